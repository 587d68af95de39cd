#include "backup/selection.h"

#include "platform/dos.h"

namespace tavik::backup {

bool SelectForBackup(const BackupConfiguration& config, std::string_view name, uint8_t attributes,
                     IndexPass index_pass) {
  // The program's own files on the hard disk: the identification file name is reserved for the
  // diskettes and the work file is rewritten while the backup runs.
  if (name == "TAVIKID.DAT" || name == "TAVIKTMP.$$$") return false;
  if (name == "TAVIKID.IDX" && index_pass != IndexPass::kYes) return false;
  if (config.modified_only != 0) return (attributes & platform::dos_attr::kArchive) != 0;
  return true;
}

}  // namespace tavik::backup
