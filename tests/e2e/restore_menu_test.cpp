// The restore menu and its options form through the real program. Each test runs its own copy
// of the program, so that saving the options never touches the build.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "e2e/run_tavik.h"

namespace tavik::e2e {
namespace {

namespace fs = std::filesystem;

// Where the values of the five options stand (row 6, 9, 12, 15, 18, column 28); the editor's
// blinking "*" marks the current field in column 27.
constexpr const char* kOpenEditor = "key R\nkey U\nexpect-at 6 27 *\n";
constexpr const char* kLeave = "key Q\nkey Esc\n";
constexpr const char* kIllegalDrive = "Illegal drive specified for source drive (see SETUP)";

class RestoreMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("tavik-restore-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "prog");
    fs::create_directories(dir_ / "c" / "DATA");
    fs::copy_file(TAVIK_BINARY, program());
    fs::permissions(program(), fs::perms::owner_all);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path program() const { return dir_ / "prog" / "tavik"; }

  RunResult Run(const std::string& script) const {
    return RunTavikProgram(program().string(), script, {"--drive", "C=" + (dir_ / "c").string()},
                           dir_.string());
  }

  // The five restore option bytes in the program file's installation area.
  std::string StoredOptions() const {
    const std::string file = ReadFile(program());
    const size_t marker = file.find("ULVO INSTALLATION AREA");
    if (marker == std::string::npos) return "";
    return file.substr(marker + 22 + 1 + 39, 5);
  }

  fs::path dir_;
};

// A row inside the double frame: the text from column 2, padded to column 79.
std::string FramedRow(std::string text) {
  text.resize(78, ' ');
  return "║" + text + "║";
}

std::string OptionRow(const std::string& label, char value, const std::string& help) {
  std::string text = "  " + label;
  text.resize(26, ' ');
  return FramedRow(text + value + "  " + help);
}

std::string HelpRow(const std::string& help) {
  return FramedRow(std::string(29, ' ') + help);
}

TEST_F(RestoreMenuTest, ScreenShowsTheOptionsUnderTheBar) {
  const RunResult r = Run("key R\nscreen\nattrs 6\nattrs 22\n" + std::string(kLeave));
  ASSERT_EQ(r.exit_code, 0) << r.output << r.errors;
  const auto rows = r.Screen();
  ASSERT_EQ(rows.size(), 25u);
  EXPECT_EQ(
      rows[1], "╔" + [] {
        std::string line;
        for (int i = 0; i < 78; ++i) line += "═";
        return line;
      }() + "╗");
  EXPECT_EQ(rows[3], FramedRow(std::string(27, ' ') + "RESTORATION OPTIONS"));
  EXPECT_EQ(rows[5], OptionRow("RESTORE SOURCE DRIVE", 'A',
                               "This is the disk drive that contains the backup"));
  EXPECT_EQ(rows[6], HelpRow("files that you wish to restore to the hard disk."));
  EXPECT_EQ(rows[8], OptionRow("RESTORE TO ORIG. PATH?", 'Y',
                               "Restores backup files to disk & directory from"));
  EXPECT_EQ(rows[9], HelpRow("which they came, otherwise you choose target."));
  EXPECT_EQ(rows[11], OptionRow("PROMPT ON DUPLICATES?", 'N',
                                "Allows you to choose whether or not to replace"));
  EXPECT_EQ(rows[12], HelpRow("duplicate files encountered during restoration."));
  EXPECT_EQ(rows[14], OptionRow("PROMPT ON MOD. FILES?", 'N',
                                "Allows you to choose whether or not to replace"));
  EXPECT_EQ(rows[15], HelpRow("files that have been modified since last backup."));
  EXPECT_EQ(rows[17], OptionRow("RESTORE SELECTIVELY?", 'N',
                                "Allows you to select specific files to restore"));
  EXPECT_EQ(rows[18], HelpRow("from a file list and directory tree."));
  EXPECT_EQ(rows[21], " RESTORE:  Restore  Update  Quit " + std::string(47, ' '));
  EXPECT_EQ(rows[24].substr(0, 71),
            " RESTORE - Proceed with restoration according to current configuration ");
  // Row 6: the label in NormText, the value in InvText, the help text in LowText; row 22:
  // " Restore " highlighted.
  const auto lines = r.Lines();
  ASSERT_EQ(lines.size(), 2u);
  const auto attr = [](const std::string& line, int column) {
    return line.substr(static_cast<size_t>(column - 1) * 3, 2);
  };
  EXPECT_EQ(attr(lines[0], 4), "1F");
  EXPECT_EQ(attr(lines[0], 28), "31");
  EXPECT_EQ(attr(lines[0], 31), "13");
  EXPECT_EQ(attr(lines[1], 11), "31");
  EXPECT_EQ(attr(lines[1], 19), "31");
  EXPECT_EQ(attr(lines[1], 20), "13");
}

TEST_F(RestoreMenuTest, SourceDriveMustBeADisketteDriveOfTheSetup) {
  const RunResult r =
      Run(std::string(kOpenEditor) +
          // "c" shows as "C"; leaving the field refuses it and the cursor stays.
          "type c\nexpect-at 6 28 C\nexpect " + kIllegalDrive + "\nkey Space\n" +
          "expect-at 6 27 *\nkey Down\nexpect " + kIllegalDrive + "\nkey Space\n" +
          "expect-at 6 27 *\n"
          // "B" is taken and Enter goes on to the next field.
          "type b\nexpect-at 9 27 *\nkey Up\nexpect-at 6 27 *\nkey Enter\nexpect-at 9 27 *\n"
          // Up from field 1 goes round to field 5.
          "key Up x2\nexpect-at 18 27 *\n"
          // A blank drive is refused, also by F10.
          "key Down\nkey F8\nkey F10\nexpect " +
          kIllegalDrive + "\nkey Space\n" + "expect-at 6 27 *\nexpect-at 6 28  \n" +
          "key Esc\nexpect-at 6 28 A\n" + kLeave);
  ASSERT_EQ(r.exit_code, 0) << r.output << r.errors;
}

TEST_F(RestoreMenuTest, EscShowsTheOldValuesAndSavesNothing) {
  const std::string before = ReadFile(program());
  const RunResult r =
      Run(std::string(kOpenEditor) +
          "type b\ntype n\nexpect-at 9 28 N\nkey Down x2\nexpect-at 18 27 *\ntype y\n"
          "expect-at 18 28 Y\nexpect-at 6 27 *\nkey Esc\n"
          "expect-at 6 28 A\nexpect-at 9 28 Y\nexpect-at 18 28 N\n"
          "expect UPDATE - Update the restoration configuration\n"
          // Restore, left at its first prompt, draws the form again from the stored options:
          // still the old ones.
          "key R\nexpect Insert backup disk #1 in drive A\nkey Esc\n"
          "expect-at 6 28 A\nexpect-at 18 28 N\n" +
          kLeave);
  ASSERT_EQ(r.exit_code, 0) << r.output << r.errors;
  EXPECT_EQ(ReadFile(program()), before);
}

TEST_F(RestoreMenuTest, F10SavesAndTheNextRunShowsTheValues) {
  ASSERT_EQ(StoredOptions(), std::string("A\x01\x00\x00\x00", 5));
  const RunResult save = Run(std::string(kOpenEditor) +
                             "type b\ntype n\ntype y\ntype y\ntype y\nexpect-at 6 27 *\n"
                             "key F10\nexpect UPDATE - Update the restoration configuration\n"
                             "key R\nexpect Insert LAST backup disk in drive B\nkey Esc\n"
                             "expect-at 6 28 B\nexpect-at 9 28 N\nexpect-at 18 28 Y\n" +
                             kLeave);
  ASSERT_EQ(save.exit_code, 0) << save.output << save.errors;
  EXPECT_EQ(StoredOptions(), std::string("B\x00\x01\x01\x01", 5));
  const RunResult again =
      Run("key R\nexpect-at 6 28 B\nexpect-at 9 28 N\nexpect-at 12 28 Y\nexpect-at 15 28 Y\n"
          "expect-at 18 28 Y\n" +
          std::string(kLeave));
  ASSERT_EQ(again.exit_code, 0) << again.output << again.errors;
}

TEST_F(RestoreMenuTest, QuitAndEscLeaveAndTheMenuOpensOnRestoreAgain) {
  const RunResult r = Run(
      "key R\nkey U\nkey Esc\nexpect UPDATE - Update the restoration configuration\n"
      "key Q\nexpect MAIN MENU:\nexpect RESTORE - Restore hard disk files from floppy diskettes\n"
      "key R\nexpect RESTORE - Proceed with restoration according to current configuration\n"
      "key Right\nexpect UPDATE - Update\nkey Esc\nexpect MAIN MENU:\n"
      "key R\nexpect RESTORE - Proceed with restoration\nkey Left\nexpect QUIT - Quit to main "
      "menu\nkey Enter\nexpect MAIN MENU:\nkey Esc\n");
  ASSERT_EQ(r.exit_code, 0) << r.output << r.errors;
}

}  // namespace
}  // namespace tavik::e2e
