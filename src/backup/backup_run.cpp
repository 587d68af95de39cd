#include "backup/backup_run.h"

namespace tavik::backup {

// Placeholder until the backup run lands.
void BackupRun(Context&) {}

}  // namespace tavik::backup
