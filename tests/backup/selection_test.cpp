/*
 * Checks SelectForBackup, which decides from a file's name, its DOS attributes, the
 * configuration's modified_only flag and whether the index pass is running whether the backup
 * takes that file.
 */
#include "backup/selection.h"

#include <gtest/gtest.h>

namespace tavik::backup {
namespace {

TEST(SelectForBackup, SkipsOwnFilesAndHonoursModifiedOnly) {
  struct Case {
    const char* name;
    uint8_t attributes;
    uint8_t modified_only;
    IndexPass pass;
    bool taken;
  };
  // TAVIKID.DAT and TAVIKTMP.$$$ are refused in both passes. TAVIKID.IDX is taken only in the
  // index pass. With modified_only set, a file needs the 0x20 archive bit; read-only (0x01) alone
  // does not count. That rule also holds for the index file in its own pass.
  const Case cases[] = {
      {"REPORT.TXT", 0x00, 0, IndexPass::kNo, true},
      {"REPORT.TXT", 0x20, 0, IndexPass::kNo, true},
      {"HIDDEN.SYS", 0x03, 0, IndexPass::kNo, true},
      {"TAVIKID.DAT", 0x20, 0, IndexPass::kNo, false},
      {"TAVIKID.DAT", 0x20, 0, IndexPass::kYes, false},
      {"TAVIKTMP.$$$", 0x20, 0, IndexPass::kNo, false},
      {"TAVIKTMP.$$$", 0x20, 0, IndexPass::kYes, false},
      {"TAVIKID.IDX", 0x20, 0, IndexPass::kNo, false},
      {"TAVIKID.IDX", 0x20, 0, IndexPass::kYes, true},
      // Names are compared as DOS lists them: a near miss is an ordinary file.
      {"TAVIKID.DA", 0x00, 0, IndexPass::kNo, true},
      {"tavikid.dat", 0x00, 0, IndexPass::kNo, true},
      {"REPORT.TXT", 0x20, 1, IndexPass::kNo, true},
      {"REPORT.TXT", 0x01, 1, IndexPass::kNo, false},
      {"REPORT.TXT", 0x00, 1, IndexPass::kNo, false},
      {"TAVIKID.IDX", 0x00, 1, IndexPass::kYes, false},
      {"TAVIKID.IDX", 0x20, 1, IndexPass::kYes, true},
  };
  for (const Case& c : cases) {
    BackupConfiguration config;
    config.modified_only = c.modified_only;
    // A default BackupConfiguration is used, with only modified_only set, so no other field of it
    // can be what these results depend on.
    EXPECT_EQ(SelectForBackup(config, c.name, c.attributes, c.pass), c.taken)
        << c.name << " attributes " << int{c.attributes} << " modified only "
        << int{c.modified_only} << " index pass " << (c.pass == IndexPass::kYes);
  }
}

}  // namespace
}  // namespace tavik::backup
