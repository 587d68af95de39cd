// Ordinary mistakes during a backup that must never end in a set only this program can read, or
// in a report of success while files are missing: the same diskette put in twice, a reused
// diskette of another size, a write-protected diskette, trees the set cannot hold whole. Every
// set is judged by fsck.fat, mtools and tavik-disk verify.
#include <sys/stat.h>

#include <functional>

#include "e2e/backup_fixture.h"

namespace tavik::e2e {
namespace {

constexpr int kLeftFilesOut = 8;

class BackupTrustTest : public BackupRunTest {
 protected:
  static std::string Prelude() {
    return "key B\nexpect BACKUP:\nkey B\nexpect CAUTION - BACKUP DELETES ALL FILES ON BACKUP "
           "DISKS, Ok to continue? (Y/N)\nkey Y\n";
  }
  static std::string Ending() {
    return "expect Backup completed - store disks in a safe place\nkey Enter\nkey Q\nkey Esc\n";
  }
  std::string Verify() const {
    int status = 0;
    const std::string out =
        Command(ShellQuote(DiskTool().string()) + " verify " + ShellQuote(Box().string()), status);
    return status == 0 ? "" : out;
  }
  static fs::path DiskTool() {
    return fs::path(TAVIK_BINARY).parent_path() / "tools" / "tavik-disk" / "tavik-disk";
  }
  // A formatted, empty image made by mkfs.fat: a diskette someone reuses.
  void FormattedImage(const std::string& name, int kilobytes) const {
    int status = 0;
    const std::string out = Command(
        "mkfs.fat -C " + ShellQuote((Box() / name).string()) + " " + std::to_string(kilobytes),
        status);
    ASSERT_EQ(status, 0) << out;
  }
};

// Enter at "Insert backup disk #2" with disk #1 still in the drive would write over it.
TEST_F(BackupTrustTest, TheSameDisketteTwiceIsRefusedBeforeAnythingIsWritten) {
  Write("BIG.BIN", NoiseOf(500'000));
  Write("SMALL.TXT", TextOf(2000));
  Configure({.disk_type = 1});
  extra_args_ = {"--floppy", "A=" + Box().string() + ",type=2,autoload=off"};
  const RunResult r =
      Run(Prelude() +
          "expect Insert backup disk #1 in drive A\nkey Enter\n"
          "expect Insert backup disk #2 in drive A\nkey Enter\n"
          "expect This is backup disk #1 of this backup - insert disk #2\n"
          "key Enter\nexpect Insert backup disk #2 in drive A\nnext A:\nkey Enter\n" +
          Ending());
  ASSERT_EQ(r.exit_code, 0) << r.output << r.errors;
  const RebuiltSet set = Rebuild(Images());
  ASSERT_EQ(set.id_files.size(), 2u);
  EXPECT_EQ(set.id_files[0].disk_number, 1u);
  EXPECT_EQ(set.id_files[1].disk_number, 2u);
  ExpectSetHolds(set, {"C:\\BIG.BIN", "C:\\SMALL.TXT"});
  EXPECT_EQ(Verify(), "");
}

// A box drive puts a new blank diskette in for every backup diskette, and the restore finds
// each diskette of the newest set by its number: no F12 anywhere.
TEST_F(BackupTrustTest, TheAutoloaderChangesEveryDiskette) {
  const std::vector<Original> files = {{"BIG.BIN", NoiseOf(700'000)}, {"A.TXT", TextOf(900)}};
  WriteAll(files);
  Configure({.disk_type = 1});
  std::string script = Prelude();
  for (int n = 1; n <= 3; ++n) {
    script += "expect Insert backup disk #" + std::to_string(n) + " in drive A\n";
    if (n > 1) script += "expect Autoloader: DISK00" + std::to_string(n) + ".IMG\n";
    script += "key Enter\n";
  }
  RunResult r = Run(script + Ending());
  ASSERT_EQ(r.exit_code, 0) << r.output << r.errors;
  ASSERT_EQ(Images().size(), 3u);
  EXPECT_EQ(Images().back().filename(), "DISK003.IMG");
  ExpectSetHolds(Rebuild(Images()), {"C:\\BIG.BIN", "C:\\A.TXT"});

  DeleteAll(files);
  ConfigureRestore({});
  std::string restore = "key R\nexpect RESTORATION OPTIONS\nkey R\n";
  for (int n = 1; n <= 3; ++n) {
    restore += "expect Insert backup disk #" + std::to_string(n) + " in drive A\nkey Enter\n";
  }
  r = Run(restore + "expect Restoration completed\nkey Enter\nkey Q\nkey Esc\n");
  ASSERT_EQ(r.exit_code, 0) << r.output << r.errors;
  ExpectRestored(files);
}

// A reused diskette of another size than the configuration's type is formatted to the type; a
// volume whose boot sector and data disagree would read right only here.
TEST_F(BackupTrustTest, AReusedDisketteOfAnotherSizeIsFormattedToTheType) {
  struct Case {
    int disk_type;
    int image_kilobytes;
    uintmax_t image_bytes_after;
  };
  for (const Case c : {Case{3, 1440, 737'280}, Case{4, 720, 1'474'560}, Case{2, 1440, 1'228'800}}) {
    SCOPED_TRACE(c.disk_type);
    fs::remove_all(Box());
    fs::create_directories(Box());
    autoload_ = false;
    FormattedImage("DISK001.IMG", c.image_kilobytes);
    Write("DATA/REPORT.TXT", TextOf(40'000));
    Write("DATA/NOISE.BIN", NoiseOf(60'000));
    Configure({.disk_type = c.disk_type, .force_format = false});
    const RunResult r = Run(BackupScript(1));
    ASSERT_EQ(r.exit_code, 0) << r.output << r.errors;
    ASSERT_EQ(Images().size(), 1u);
    EXPECT_EQ(fs::file_size(Images()[0]), c.image_bytes_after);
    ExpectSetHolds(Rebuild(Images()), {"C:\\DATA\\REPORT.TXT", "C:\\DATA\\NOISE.BIN"});
    EXPECT_EQ(Verify(), "");
  }
}

// A write-protected diskette is a sound diskette: the drive's own text, and once the tab is
// moved the backup goes on.
TEST_F(BackupTrustTest, AWriteProtectedReusedDisketteSaysWriteProtect) {
  autoload_ = false;
  FormattedImage("DISK001.IMG", 1440);
  std::ofstream(Box() / "DISK001.IMG.faults") << "protect\n";
  Write("A.TXT", TextOf(3000));
  Configure({.disk_type = 4, .force_format = false});
  const RunResult r = Run(Prelude() +
                          "expect Insert backup disk #1 in drive A\nkey Enter\n"
                          "expect Write protect\nscreen\nprotect A: off\nkey Enter\n" +
                          Ending());
  ASSERT_EQ(r.exit_code, 0) << r.output << r.errors;
  EXPECT_EQ(r.output.find("System area is bad"), std::string::npos) << r.output;
  ExpectSetHolds(Rebuild(Images()), {"C:\\A.TXT"});
}

// Files the set cannot hold are named, and an unattended run that left any out does not
// end with status 0.
TEST_F(BackupTrustTest, LeftOutFilesAreNamedAndTheStatusSaysSo) {
  struct Case {
    const char* what;
    std::function<void()> make;
    std::string named;
  };
  const std::vector<Case> cases = {
      {"more than 255 directories",
       [this] {
         for (int i = 0; i < 300; ++i) Write("D" + std::to_string(i) + "/F.TXT", "x");
       },
       "Not backed up, more than 255 directories: C:\\"},
      {"a path longer than a record holds",
       [this] {
         Write("ABCDEFGH/ABCDEFGH/ABCDEFGH/ABCDEFGH/ABCDEFGH/ABCD.EFG/DEEP.TXT", "deep");
         Write("TOP.TXT", "top");
       },
       "Not backed up, path longer than 54 characters: "
       "C:\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\ABCD.EFG\\DEEP.TXT"},
      {"a FIFO",
       [this] {
         Write("TOP.TXT", "top");
         ASSERT_EQ(::mkfifo((C() / "PIPE").c_str(), 0600), 0);
       },
       "Not backed up, DOS cannot read it: C:\\PIPE"},
      {"more files in a directory than the memory lists",
       [this] {
         for (int i = 0; i < 3000; ++i) Write("DATA/F" + std::to_string(i) + ".TXT", "x");
         Write("TOP.TXT", "top");
         extra_args_ = {"--memory", "120000", "1"};
       },
       "Not backed up, too many files for the memory: C:\\DATA\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(C());
    fs::create_directories(C());
    fs::remove_all(Box());
    fs::create_directories(Box());
    extra_args_ = {"1"};
    c.make();
    Configure({.disk_type = 4});
    std::string script = ReadFile(fs::path(TAVIK_SOURCE_DIR) / "scripts" / "cron-backup.script");
    const RunResult r = Run(script);
    EXPECT_EQ(r.exit_code, kLeftFilesOut) << r.output << r.errors;
    EXPECT_NE(r.errors.find("tavik: " + c.named), std::string::npos) << r.errors;
    EXPECT_NE(r.errors.find("tavik: backup of configuration 1 completed, but "), std::string::npos)
        << r.errors;
    EXPECT_EQ(Verify(), "");
  }
}

// More than 99 diskettes: named with three digits, in number order for F12, verify and the
// autoloader, and a set of 101 comes back whole.
TEST_F(BackupTrustTest, ASetOfMoreThanNinetyNineDiskettes) {
  const std::vector<Original> files = {{"HUGE.BIN", NoiseOf(101 * 345'000)}};
  WriteAll(files);
  Configure({.disk_type = 1});
  const std::string rules =
      "on Insert backup disk #* in drive A (: key Enter\n"
      "on (press any key): key Enter\n";
  RunResult r = Run("key B\nexpect BACKUP:\nkey B\n" + rules + "on Ok to continue?: key Y\n" +
                    "key Q\nkey Esc\n");
  ASSERT_EQ(r.exit_code, 0) << r.output << r.errors;
  const std::vector<fs::path> images = Images();
  ASSERT_GT(images.size(), 100u);
  EXPECT_EQ(images[99].filename(), "DISK100.IMG");
  EXPECT_EQ(Verify(), "");
  DeleteAll(files);
  ConfigureRestore({});
  r = Run("key R\nexpect RESTORATION OPTIONS\nkey R\n" + rules + "key Q\nkey Esc\n");
  ASSERT_EQ(r.exit_code, 0) << r.output << r.errors;
  ExpectRestored(files);
}

// The demo machine's first configuration fills more than one diskette, and its set comes back
// with nothing but Enter at the prompts.
TEST_F(BackupTrustTest, TheDemoBacksUpAndRestoresSeveralDiskettesWithoutAChange) {
  const fs::path data = dir_ / "data";
  ::setenv("XDG_DATA_HOME", data.c_str(), 1);
  const fs::path box = data / "tavik" / "a";
  const fs::path ledger = data / "tavik" / "c" / "DATA" / "LEDGER.DAT";
  const RunResult backup = RunTavikProgram(
      program().string(), ReadFile(fs::path(TAVIK_SOURCE_DIR) / "scripts" / "cron-backup.script"),
      {"--demo", "1"}, dir_.string());
  ASSERT_EQ(backup.exit_code, 0) << backup.output << backup.errors;
  size_t images = 0;
  for (const auto& entry : fs::directory_iterator(box))
    images += entry.path().extension() == ".IMG";
  EXPECT_GE(images, 2u);
  const std::string original = ReadFile(ledger);
  fs::remove(ledger);
  const RunResult restore =
      RunTavikProgram(program().string(),
                      "key R\nexpect RESTORATION OPTIONS\nkey R\n"
                      "on Insert backup disk #* in drive A (: key Enter\n"
                      "on Restoration completed (press any key): key Enter\nkey Q\nkey Esc\n",
                      {"--demo"}, dir_.string());
  ::unsetenv("XDG_DATA_HOME");
  ASSERT_EQ(restore.exit_code, 0) << restore.output << restore.errors;
  EXPECT_TRUE(ReadFile(ledger) == original);
}

}  // namespace
}  // namespace tavik::e2e
