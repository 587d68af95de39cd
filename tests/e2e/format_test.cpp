// Formatting diskettes from the backup menu through the real program, judged by mtools and
// dosfstools rather than by the program's own FAT code.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "e2e/backup_fixture.h"
#include "e2e/run_tavik.h"

namespace tavik::e2e {
namespace {

// A program copy in a folder of its own (saving the settings rewrites the program file), a C:
// drive and a diskette box for A:.
class FormatFromMenu : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("tavik-format-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "c");
    fs::create_directories(dir_ / "box");
    fs::copy_file(TAVIK_BINARY, dir_ / "tavik");
    fs::permissions(dir_ / "tavik", fs::perms::owner_all);
  }
  void TearDown() override { fs::remove_all(dir_); }

  RunResult Run(const std::string& script, int drive_type) {
    return RunTavikProgram((dir_ / "tavik").string(), script,
                           {"--drive", "C=" + (dir_ / "c").string(), "--floppy",
                            "A=" + (dir_ / "box").string() + ",type=" + std::to_string(drive_type)},
                           dir_.string());
  }
  fs::path Image() const { return dir_ / "box" / "DISK001.IMG"; }

  fs::path dir_;
};

// Backup menu, Update: Enter twice to the type field, the type, F10; then Format, Enter at
// "Insert disk in drive A", a look at the summary, any key, Quit, and the main menu's Quit.
std::string FormatScript(int disk_type, const std::string& expectations) {
  return "key B\nexpect BACKUP:\nkey U\nkey Enter\nkey Enter\ntype " + std::to_string(disk_type) +
         "\nkey F10\nkey F\nexpect Insert disk in drive A\nkey Enter\n" + expectations +
         "screen\nkey x\nkey Q\nkey Esc\n";
}

TEST_F(FormatFromMenu, EachTypeGivesAVolumeThatMtoolsAndFsckAccept) {
  struct Case {
    int disk_type;
    int drive_type;
    uintmax_t image_bytes;
    const char* total_line;
    const char* free_line;
  } cases[] = {
      {1, 2, 368640, " 362496 bytes total", " 362496 bytes available"},
      {2, 2, 1228800, "1213952 bytes total", "1213952 bytes available"},
      {3, 3, 737280, " 730112 bytes total", " 730112 bytes available"},
      {4, 4, 1474560, "1457664 bytes total", "1457664 bytes available"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.disk_type);
    fs::remove(Image());
    const RunResult r = Run(FormatScript(c.disk_type, std::string("expect ") + c.total_line +
                                                          "\nexpect       0 marked as bad\nexpect " +
                                                          c.free_line + "\n"),
                            c.drive_type);
    ASSERT_EQ(r.exit_code, 0) << r.output << r.errors;
    ASSERT_TRUE(fs::exists(Image()));
    EXPECT_EQ(fs::file_size(Image()), c.image_bytes);
    int status = 0;
    const std::string listing =
        Command("MTOOLS_SKIP_CHECK=1 mdir -i " + ShellQuote(Image().string()) + " ::", status);
    EXPECT_EQ(status, 0) << listing;
    EXPECT_NE(listing.find("No files"), std::string::npos) << listing;
    EXPECT_EQ(FsckComplaints(Image()), "");
  }
}

TEST_F(FormatFromMenu, BadTrackIsMarkedAndReported) {
  // Type 4 in a 1.44 MB drive, with cylinder 40, head 1 unreadable.
  std::ofstream(dir_ / "box" / "DISK001.IMG.faults") << "bad 40/1\n";
  const RunResult r = Run(FormatScript(4, "expect    9216 marked as bad\n"), 4);
  ASSERT_EQ(r.exit_code, 0) << r.output << r.errors;
  int status = 0;
  const std::string listing =
      Command("MTOOLS_SKIP_CHECK=1 mdir -i " + ShellQuote(Image().string()) + " ::", status);
  EXPECT_NE(listing.find("1 448 448 bytes free"), std::string::npos) << listing;
}

TEST_F(FormatFromMenu, WriteProtectedDiskAsksAbortOrRetry) {
  std::ofstream(dir_ / "box" / "DISK001.IMG.faults") << "protect\n";
  const RunResult r = Run(
      "key B\nexpect BACKUP:\nkey F\nkey Enter\nexpect A)bort or R)etry?\nexpect Write protect\n"
      "key A\nexpect BACKUP:\nkey Q\nkey Esc\n",
      2);
  ASSERT_EQ(r.exit_code, 0) << r.output << r.errors;
  EXPECT_FALSE(fs::exists(Image()) && fs::file_size(Image()) > 0);
}

}  // namespace
}  // namespace tavik::e2e
