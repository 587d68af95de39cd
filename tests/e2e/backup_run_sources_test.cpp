// The backup run and its source files: archive and read-only attributes, sources that cannot
// be read, host entries DOS cannot show, and a backup too large for one set.
#include <sys/stat.h>

#include "e2e/backup_fixture.h"

namespace tavik::e2e {
namespace {

std::string NothingSelectedScript() {
  return "key B\nexpect BACKUP:\nkey B\nkey Y\n"
         "expect No files found matching backup configuration (press any key)\nkey Enter\n"
         "expect BACKUP:\nkey Q\nkey Esc\n";
}

TEST_F(BackupRunTest, ModifiedOnlyTakesFilesWithTheArchiveBitAndClearsIt) {
  Write("A.TXT", TextOf(3000));
  Write("B.TXT", TextOf(2000, 5));
  fs::permissions(C() / "B.TXT", fs::perms::owner_read | fs::perms::group_read);
  BackupConfig config;
  config.modified_only = true;
  Configure(config);
  // New files carry the archive bit: both are taken, and both bits are cleared.
  const RunResult first = Run(BackupScript(1));
  ASSERT_EQ(first.exit_code, 0) << first.output << first.errors;
  ExpectSetHolds(Rebuild(Images()), {"C:\\A.TXT", "C:\\B.TXT"});
  EXPECT_EQ(fs::status(C() / "B.TXT").permissions() & fs::perms::owner_write, fs::perms::none)
      << "read-only stays";
  const std::string written = ReadFile(Box() / "DISK001.IMG");

  const RunResult again = Run(NothingSelectedScript());
  ASSERT_EQ(again.exit_code, 0) << again.output << again.errors;
  EXPECT_TRUE(ReadFile(Box() / "DISK001.IMG") == written) << "no diskette was asked for";

  // A changed file has its archive bit again.
  std::ofstream(C() / "A.TXT", std::ios::app) << "one more line\n";
  // The new set goes onto a new diskette beside the first.
  const RunResult third = Run(BackupScript(1));
  ASSERT_EQ(third.exit_code, 0) << third.output << third.errors;
  ExpectSetHolds(Rebuild({Images().back()}), {"C:\\A.TXT"});
}

// The diskette box is C:'s own folder, so the image in the drive is also a source: formatting
// it for another diskette type lays it out anew at that type's size while the run goes on.
class BackupOfItsOwnBox : public BackupRunTest {
 protected:
  void SetUp() override {
    BackupRunTest::SetUp();
    autoload_ = false;
  }
  RunResult RunOnC(const std::string& script, int drive_type) const {
    return RunTavikProgram(program().string(), script,
                           {"--drive", "C=" + C().string(), "--floppy",
                            "A=" + C().string() + ",type=" + std::to_string(drive_type) +
                                ",autoload=off"},
                           dir_.string());
  }
};

TEST_F(BackupOfItsOwnBox, ASourceThatGrewStoresTheSizeItWasListedWith) {
  Write("A.TXT", TextOf(3000));
  Write("B.IMG", NoiseOf(368640));
  BackupConfig config;
  config.force_format = true;
  Configure(config);
  const RunResult r = RunOnC(BackupScript(1,
                                          "expect 1 files changed size while they were backed "
                                          "up (press any key)\nkey Enter\n"),
                             4);
  ASSERT_EQ(r.exit_code, 0) << r.output << r.errors;
  ASSERT_EQ(fs::file_size(C() / "B.IMG"), 1474560u) << "the diskette grew while it was listed";
  const RebuiltSet set = Rebuild({C() / "B.IMG"});
  ASSERT_EQ(set.files.count("C:\\B.IMG"), 1u);
  EXPECT_EQ(set.files.at("C:\\B.IMG").size(), 368640u);
  ASSERT_EQ(set.index.size(), 2u);
  EXPECT_EQ(set.index[1].size, 368640u);
}

TEST_F(BackupOfItsOwnBox, ASourceThatShrankStoresWhatWasRead) {
  Write("A.TXT", TextOf(3000));
  Write("B.IMG", NoiseOf(1474560));
  BackupConfig config;
  config.disk_type = 1;
  config.force_format = true;
  Configure(config);
  // B.IMG, cut to 368,640 bytes by the format, no longer fills the second diskette as listed.
  const RunResult r =
      RunOnC(BackupScript(2,
                          "expect 1 files changed size while they were backed up (press any key)\n"
                          "key Enter\n"),
             2);
  ASSERT_EQ(r.exit_code, 0) << r.output << r.errors;
  ASSERT_EQ(fs::file_size(C() / "B.IMG"), 368640u);
  const RebuiltSet set = Rebuild({C() / "B.IMG", C() / "DISK001.IMG"});
  ASSERT_EQ(set.files.count("C:\\B.IMG"), 1u);
  EXPECT_EQ(set.files.at("C:\\B.IMG").size(), 368640u);
  ASSERT_EQ(set.index.size(), 2u);
  EXPECT_EQ(set.index[1].size, 368640u);
  EXPECT_EQ(set.index[1].last_disk, 2);
}

TEST_F(BackupRunTest, EntriesDosCannotShowAreCountedAsNotBackedUp) {
  Write("A.TXT", TextOf(3000));
  ASSERT_EQ(::mkfifo((C() / "PIPE").c_str(), 0600), 0);
  // A sparse file past DOS's 2 GiB limit takes no room on the host.
  { std::ofstream(C() / "HUGE.DAT"); }
  fs::resize_file(C() / "HUGE.DAT", uintmax_t{3} << 30);
  Configure({});
  const RunResult r =
      Run(BackupScript(1,
                       "expect 2 files not backed up: DOS cannot read them (press any key)\n"
                       "key Enter\n"));
  ASSERT_EQ(r.exit_code, 0) << r.output << r.errors;
  ExpectSetHolds(Rebuild(Images()), {"C:\\A.TXT"});
}

TEST_F(BackupRunTest, ABackupNeedingMoreThan255DisketteIsRefusedBeforeAnythingIsWritten) {
  { std::ofstream(C() / "HUGE.DAT"); }
  fs::resize_file(C() / "HUGE.DAT", 100'000'000);
  BackupConfig config;
  config.disk_type = 1;
  Configure(config);
  const RunResult r =
      Run("key B\nexpect BACKUP:\nkey B\nkey Y\n"
          "expect This backup needs 293 disks, a set can have 255 (press any key)\nkey Enter\n"
          "expect BACKUP:\nkey Q\nkey Esc\n");
  ASSERT_EQ(r.exit_code, 0) << r.output << r.errors;
  EXPECT_TRUE(Images().empty());
  EXPECT_FALSE(fs::exists(C() / "TAVIKID.IDX"));
}

}  // namespace
}  // namespace tavik::e2e
