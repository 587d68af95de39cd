// The backup menu and the configuration editor through the real program. Each test runs its
// own copy of the program, so that saving the configurations never touches the build, on a
// C: drive of a few directories.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "e2e/run_tavik.h"

namespace tavik::e2e {
namespace {

namespace fs = std::filesystem;

// Where the fields of the configuration screen stand, for `expect-at ROW COLUMN`; the editor's
// blinking "*" marks the current field one column to the left of it.
constexpr const char* kOpenEditor = "key B\nkey U\n";
constexpr const char* kToLine1Include = "key Enter x6\nexpect-at 11 58 *\n";

class BackupMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("tavik-backup-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "prog");
    fs::create_directories(dir_ / "c" / "DOCS" / "LETTERS");
    fs::create_directories(dir_ / "c" / "GAMES");
    fs::copy_file(TAVIK_BINARY, program());
    fs::permissions(program(), fs::perms::owner_all);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path program() const { return dir_ / "prog" / "tavik"; }

  RunResult Run(const std::string& script, std::vector<std::string> args = {}) const {
    std::vector<std::string> all = {"--drive", "C=" + (dir_ / "c").string()};
    all.insert(all.end(), args.begin(), args.end());
    return RunTavikProgram(program().string(), script, all, dir_.string());
  }

  // Overwrites bytes of configuration n (1..10) in the program file, as a damaged or foreign
  // copy of the program could hold them.
  void PatchConfiguration(int n, size_t offset, uint8_t value) const {
    std::string file = ReadFile(program());
    const size_t marker = file.find("ULVO INSTALLATION AREA");
    ASSERT_NE(marker, std::string::npos);
    const size_t area = marker + 22 + 1;
    file[area + 44 + static_cast<size_t>(n - 1) * 731 + offset] = static_cast<char>(value);
    std::ofstream(program(), std::ios::binary | std::ios::trunc) << file;
  }

  fs::path dir_;
};

TEST_F(BackupMenuTest, ScreenShowsTheConfigurationUnderTheBar) {
  const RunResult r = Run("key B\nscreen\nkey Q\nkey Esc\n");
  ASSERT_EQ(r.exit_code, 0) << r.output << r.errors;
  const auto rows = r.Screen();
  ASSERT_EQ(rows.size(), 25u);
  EXPECT_EQ(rows[2],
            "║  BACKUP CONFIGURATION DESCRIPTION #1  Configuration #1                       ║");
  EXPECT_EQ(rows[4],
            "║  DESTINATION DRIVE  A                             FORCE DISK FORMAT?    N    ║");
  EXPECT_EQ(rows[6],
            "║  BACKUP DRIVE TYPE  1  1 = 360K   3 = 720K        USE FILE COMPRESSION? N    ║");
  EXPECT_EQ(rows[9],
            "║ BACKUP SOURCE PATHS                                     FILE SEARCH  TRAILS? ║");
  EXPECT_EQ(rows[10],
            "║ C:\\                                                     *.*             Y    ║");
  EXPECT_EQ(rows[21],
            " BACKUP:  Backup  Calculate  Delete  Format  Update  Quit         [PgUp] [PgDn] ");
  EXPECT_EQ(rows[24].substr(0, 65),
            " BACKUP - Proceed with backup according to current configuration ");
}

TEST_F(BackupMenuTest, PgUpAndPgDnStepThroughTheTenAndStopAtTheEnds) {
  const RunResult r =
      Run("key B\nkey PgUp\nexpect-at 3 38 1 \nexpect-at 3 41 Configuration #1 \n"
          "key PgDn\nexpect-at 3 41 Configuration #2 \nexpect-at 11 3       \n"
          "key PgDn x8\nexpect-at 3 38 10 \nexpect-at 3 41 Configuration #10 \n"
          "key PgDn\nexpect-at 3 38 10 \nexpect-at 3 41 Configuration #10 \n"
          // In the editor too: PgDn on 10 and PgUp on 1 leave the configuration and the field.
          "key U\nkey Enter\nexpect-at 5 22 *\nkey PgDn\nexpect-at 3 38 10 \nexpect-at 5 22 *\n"
          "key PgUp x9\nexpect-at 3 38 1 \nexpect-at 3 40 *\nkey Enter\nkey PgUp\n"
          "expect-at 3 38 1 \nexpect-at 5 22 *\nkey Esc\nkey Y\nkey Q\nkey Esc\n");
  ASSERT_EQ(r.exit_code, 0) << r.output << r.errors;
}

TEST_F(BackupMenuTest, QuitAndEscLeaveAndTheMenuOpensOnBackupAgain) {
  const RunResult r =
      Run("key B\nkey Right x2\nexpect DELETE - Delete the current backup configuration\nkey Esc\n"
          "expect MAIN MENU:\nkey B\nexpect BACKUP - Proceed with backup\nkey Left\n"
          "expect QUIT - Quit to main menu\nkey Enter\nexpect MAIN MENU:\nkey Esc\n");
  ASSERT_EQ(r.exit_code, 0) << r.output << r.errors;
}

TEST_F(BackupMenuTest, EnterOnTheLastFlagGoesToTheIncludeOfLineOne) {
  const RunResult r =
      Run(std::string(kOpenEditor) +
          "key Enter x5\nexpect-at 7 74 *\nkey Enter\nexpect-at 11 58 *\n"
          // Left goes back to the flag; in fields 1..6 Up acts as Left and Down as Enter.
          "key Left\nexpect-at 7 74 *\nkey Up\nexpect-at 6 74 *\nkey Down x2\n"
          "expect-at 11 58 *\n"
          "key Esc\nkey Y\nkey Q\nkey Esc\n");
  ASSERT_EQ(r.exit_code, 0) << r.output << r.errors;
}

TEST_F(BackupMenuTest, AnIncludeClearedToBlanksGetsItsWildcardBack) {
  const RunResult r = Run(std::string(kOpenEditor) + kToLine1Include +
                          // F8 blanks the field; leaving it puts "*.*" back.
                          "key F8\nexpect-at 11 59             \nkey Enter\n"
                          "expect-at 11 74 *\nexpect-at 11 59 *.*         \n"
                          // Deleting the characters one by one does the same.
                          "key Left\nexpect-at 11 58 *\nkey Del x3\nexpect-at 11 59             \n"
                          "key Down\nexpect-at 12 58 *\nexpect-at 11 59 *.*         \n"
                          // A real pattern stays as typed, upper-cased.
                          "key Up\nkey F8\ntype *.doc\nkey Enter\nexpect-at 11 59 *.DOC       \n"
                          "key Esc\nkey Y\nkey Q\nkey Esc\n");
  ASSERT_EQ(r.exit_code, 0) << r.output << r.errors;
}

TEST_F(BackupMenuTest, UpAndDownInTheLinesWrapBetweenLineOneAndTen) {
  const RunResult r = Run(std::string(kOpenEditor) + kToLine1Include +
                          "key Up\nexpect-at 20 58 *\nkey Down\nexpect-at 11 58 *\n"
                          "key Enter\nexpect-at 11 74 *\nkey Up\nexpect-at 20 74 *\n"
                          "key Up\nexpect-at 19 74 *\nkey Down x2\nexpect-at 11 74 *\n"
                          "key Esc\nkey Y\nkey Q\nkey Esc\n");
  ASSERT_EQ(r.exit_code, 0) << r.output << r.errors;
}

TEST_F(BackupMenuTest, EscAfterPagingPutsBackEveryConfiguration) {
  const RunResult r =
      Run(std::string(kOpenEditor) +
          "type X\nkey Enter\nkey PgDn\nexpect-at 3 38 2 \ntype Y\nkey Enter\ntype b\n"
          "key PgDn\ntype Z\nkey Enter x6\nkey F7\nkey Down\nkey Enter\nexpect-at 11 3 C:\\DOCS \n"
          "expect-at 3 41 ZConfiguration #3\n"
          // No goes on editing; yes puts all ten back.
          "key Esc\nexpect Abandon changes to backup configurations? (Y/N)\nkey N\n"
          "expect-at 3 41 ZConfiguration #3\nkey Esc\nkey Y\n"
          "expect-at 3 38 3 \nexpect-at 3 41 Configuration #3 \nexpect-at 11 3       \n"
          "key PgUp\nexpect-at 3 41 Configuration #2 \nexpect-at 5 23 A\n"
          "key PgUp\nexpect-at 3 41 Configuration #1 \nexpect-at 11 3 C:\\ \n"
          "key Q\nkey Esc\n");
  ASSERT_EQ(r.exit_code, 0) << r.output << r.errors;
  // Nothing was saved.
  const RunResult again = Run("key B\nexpect-at 3 41 Configuration #1 \nkey Q\nkey Esc\n");
  ASSERT_EQ(again.exit_code, 0) << again.output << again.errors;
}

TEST_F(BackupMenuTest, F10SavesAndTheNextRunShowsTheValues) {
  const RunResult save =
      Run("key B\nkey PgDn\nkey U\nkey F8\ntype Weekly letters\nkey Enter\n"
          "type b4yny\nexpect-at 11 58 *\nkey F8\ntype *.doc\nkey Enter\ntype n\n"
          "key F7\nkey Down x2\nkey Enter\nkey F10\nexpect-at 12 3 C:\\DOCS\\LETTERS \nkey Q\nkey "
          "Esc\n");
  ASSERT_EQ(save.exit_code, 0) << save.output << save.errors;
  const RunResult again =
      Run("key B\nexpect-at 3 41 Configuration #1 \nkey PgDn\n"
          "expect-at 3 41 Weekly letters                     \nexpect-at 5 23 B\n"
          "expect-at 7 23 4\nexpect-at 5 75 Y\nexpect-at 6 75 N\nexpect-at 7 75 Y\n"
          "expect-at 11 59 *.DOC       \nexpect-at 11 75 N\nexpect-at 12 3 C:\\DOCS\\LETTERS \n"
          "expect-at 12 59 *.*         \nexpect-at 12 75 Y\nkey Q\nkey Esc\n");
  ASSERT_EQ(again.exit_code, 0) << again.output << again.errors;
}

TEST_F(BackupMenuTest, F7PutsTheChosenDirectoryInThePath) {
  const RunResult r = Run(std::string(kOpenEditor) + kToLine1Include +
                          "key Down\nkey F7\nexpect-at 4 45 SELECTION:\n"
                          "expect-at 4 56 [Cr]=select [Esc]=abort\nexpect-at 6 45 C: (root)\n"
                          "expect-at 12 2 *\nkey Down x2\nkey Enter\n"
                          "expect-at 12 3 C:\\DOCS\\LETTERS \nexpect-at 12 2  \n"
                          // The box is gone and the screen under it back.
                          "expect-at 3 41 Configuration #1 \nexpect-at 12 58 *\n"
                          // Esc keeps the path; the root is taken with its backslash.
                          "key F7\nkey Down\nkey Esc\nexpect-at 12 3 C:\\DOCS\\LETTERS \n"
                          "key F7\nkey Enter\nexpect-at 12 3 C:\\ \n"
                          "key Esc\nkey Y\nkey Q\nkey Esc\n");
  ASSERT_EQ(r.exit_code, 0) << r.output << r.errors;
}

TEST_F(BackupMenuTest, F6SwitchesTwoLines) {
  const RunResult r = Run(std::string(kOpenEditor) + kToLine1Include +
                          "type x\nkey F6\nexpect [↑↓] selects line to switch with\n"
                          "expect [Cr]=accept  [Esc]=abort\nexpect-at 11 2 *\nexpect-at 12 2 *\n"
                          // Esc leaves both lines.
                          "key Esc\nexpect-at 11 3 C:\\ \nexpect-at 11 59 X*.*\n"
                          // Up from line 2 goes round to line 10, Down back to 2 and on to 3.
                          "key F6\nkey Up x2\nexpect-at 20 2 *\nkey Down x3\nexpect-at 13 2 *\n"
                          "key Enter\nexpect-at 13 3 C:\\ \nexpect-at 13 59 X*.*\n"
                          "expect-at 11 3       \nexpect-at 11 59 *.*  \nexpect-at 13 2  \n"
                          "key Esc\nkey Y\nkey Q\nkey Esc\n");
  ASSERT_EQ(r.exit_code, 0) << r.output << r.errors;
}

TEST_F(BackupMenuTest, F5DeletesTheLineAfterAsking) {
  const RunResult r = Run(std::string(kOpenEditor) + kToLine1Include +
                          "key F5\nexpect Delete the current line? (Y/N)\nexpect-at 11 2 *\n"
                          "key N\nexpect-at 11 3 C:\\ \nkey F8\ntype *.txt\nkey F5\nkey Y\n"
                          "expect-at 11 3       \nexpect-at 11 59 *.*         \nexpect-at 11 2  \n"
                          "key Esc\nkey Y\nkey Q\nkey Esc\n");
  ASSERT_EQ(r.exit_code, 0) << r.output << r.errors;
}

TEST_F(BackupMenuTest, DeleteBlanksTheConfigurationAndSavesIt) {
  const RunResult r =
      Run("key B\nkey D\nexpect Delete this configuration? (Y/N)\nkey N\nexpect-at 3 41 "
          "Configuration #1 \n"
          "key D\nkey Y\nexpect-at 3 41                                    \nexpect-at 11 3    \n"
          "expect-at 5 23 A\nexpect-at 7 23 1\nkey Q\nkey Esc\n");
  ASSERT_EQ(r.exit_code, 0) << r.output << r.errors;
  const RunResult again =
      Run("key B\nexpect-at 3 41                                    \nexpect-at 11 3    \n"
          "expect-at 11 59 *.*         \nexpect-at 11 75 Y\nkey PgDn\nexpect-at 3 41 Configuration "
          "#2 \n"
          "key Q\nkey Esc\n");
  ASSERT_EQ(again.exit_code, 0) << again.output << again.errors;
}

TEST_F(BackupMenuTest, DiskType5CannotBeTypedAndABadDriveIsRefused) {
  const RunResult r = Run(std::string(kOpenEditor) +
                          "key Enter x2\nexpect-at 7 22 *\nsounds\ntype 5\nsounds\n"
                          "expect-at 7 22 *\nexpect-at 7 23 1\ntype 3\nexpect-at 5 74 *\n"
                          "expect-at 7 23 3\n"
                          // Back to the drive: a letter that is no diskette drive is refused.
                          "key Up x2\nexpect-at 5 22 *\ntype c\n"
                          "expect Illegal drive specified for backup target (refer to SETUP)\n"
                          "key Space\nexpect-at 5 22 *\nexpect-at 5 23 C\n"
                          // A blank drive is refused too.
                          "key F8\nkey Up\nexpect Illegal drive specified\nkey Space\n"
                          "expect-at 5 22 *\ntype b\nexpect-at 7 22 *\n"
                          "key Esc\nkey Y\nkey Q\nkey Esc\n");
  ASSERT_EQ(r.exit_code, 0) << r.output << r.errors;
  // The refused "5" beeped, once.
  EXPECT_EQ(r.Lines(), std::vector<std::string>{"440 125"});
}

TEST_F(BackupMenuTest, DamagedRecordIsShownAndRefusedAsADestination) {
  PatchConfiguration(1, 37, 9);   // `DiskType`
  PatchConfiguration(1, 39, 7);   // `ModifiedOnly`
  PatchConfiguration(1, 0, 200);  // a description length beyond its field
  const RunResult r =
      Run("key B\nexpect-at 7 23 9\nexpect-at 6 75 Y\nscreen\n"
          "key B\nexpect Invalid drive request, refer to SETUP (press any key)\nkey Space\n"
          "key F\nexpect Insert disk in drive A\nkey Enter\n"
          "expect Invalid drive request, refer to SETUP (press any key)\nkey Space\n"
          // The editor lets the type through until the cursor leaves its field.
          "key U\nkey Enter x2\nexpect-at 7 22 *\nkey Enter\n"
          "expect Illegal drive type specified for backup target (must be 1..4)\nkey Space\n"
          "expect-at 7 22 *\nkey F8\ntype 2\nexpect-at 5 74 *\nkey Esc\nkey Y\n"
          "expect-at 7 23 9\nkey Q\nkey Esc\n");
  ASSERT_EQ(r.exit_code, 0) << r.output << r.errors;
  // The description shows what its field holds, and the frame stays whole.
  EXPECT_EQ(r.Screen()[2],
            "║  BACKUP CONFIGURATION DESCRIPTION #1  Configuration #1                       ║");
}

TEST_F(BackupMenuTest, ATypeTooWideForItsFieldShowsAsAStar) {
  PatchConfiguration(1, 37, 200);
  const RunResult r = Run("key B\nscreen\nkey U\nkey Enter x2\ntype 4\nkey Enter\nscreen\n"
                          "key F10\nkey Q\nkey Esc\n");
  ASSERT_EQ(r.exit_code, 0) << r.output << r.errors;
  // Nothing runs over the label after the one-wide field, and typing over the star gives 4.
  EXPECT_NE(r.Screen(0)[6].find("BACKUP DRIVE TYPE  *  1 = 360K"), std::string::npos)
      << r.Screen(0)[6];
  EXPECT_NE(r.Screen(1)[6].find("BACKUP DRIVE TYPE  4  1 = 360K"), std::string::npos)
      << r.Screen(1)[6];
}

TEST_F(BackupMenuTest, ADriveSwitchedOffInSetupIsNoDestination) {
  // Setup: Down seven times reaches the flag of drive A.
  const RunResult r = Run(
      "key S\nkey Down x7\nexpect-at 5 51 *\ntype N\nkey F10\nkey B\nkey B\n"
      "expect Invalid drive request, refer to SETUP (press any key)\nkey Space\nkey Q\nkey Esc\n");
  ASSERT_EQ(r.exit_code, 0) << r.output << r.errors;
}

TEST_F(BackupMenuTest, UnattendedBackupRunsAtOnceAndQuits) {
  // A valid destination: the backup runs and the program ends without a key (with the status
  // of a backup that did not complete: this one is not confirmed).
  const RunResult r = Run("on Ok to continue?: key N\n", {"3"});
  EXPECT_NE(r.exit_code, 0) << r.output << r.errors;
  EXPECT_NE(r.exit_code, 4) << r.output << r.errors;
  // An invalid one says so and waits for a key, then the program ends all the same.
  PatchConfiguration(4, 36, 'C');
  const RunResult refused =
      Run("expect-at 3 38 4 \nexpect Invalid drive request, refer to SETUP\nkey Space\n", {"4"});
  EXPECT_EQ(refused.exit_code, 7) << refused.output << refused.errors;
}

}  // namespace
}  // namespace tavik::e2e
