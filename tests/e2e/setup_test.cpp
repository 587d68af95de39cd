// The setup screen through the real program.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "e2e/run_tavik.h"

namespace tavik::e2e {
namespace {

namespace fs = std::filesystem;

// A copy of the program in a folder of its own, which is C: when it runs there.
class ProgramCopy {
 public:
  ProgramCopy() {
    dir_ = fs::temp_directory_path() / ("tavik-setup-" + std::to_string(::getpid()) + "-" +
                                        std::to_string(counter_++));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::copy_file(TAVIK_BINARY, dir_ / "tavik");
    fs::permissions(dir_ / "tavik", fs::perms::owner_all | fs::perms::group_read |
                                        fs::perms::group_exec);
  }
  ~ProgramCopy() { fs::remove_all(dir_); }
  RunResult Run(const std::string& script, std::vector<std::string> args = {}) const {
    return RunTavikProgram((dir_ / "tavik").string(), script, args, dir_.string());
  }
  fs::path path() const { return dir_ / "tavik"; }

 private:
  static inline int counter_ = 0;
  fs::path dir_;
};

TEST(Setup, BackgroundWrapsAndTheDerivedColoursFollow) {
  const RunResult r = RunTavik(
      "key S\nexpect-at 5 18 01\nexpect-at 6 18 13\nexpect-at 8 18 31\n"
      "key Right x6\nexpect-at 5 18 07\nexpect-at 6 18 73\nexpect-at 7 18 7F\nexpect-at 8 18 37\n"
      "key Right\nexpect-at 5 18 00\nexpect-at 6 18 03\nexpect-at 7 18 0F\nexpect-at 8 18 30\n"
      "attrs 7\nkey Esc\nkey Esc\n");
  ASSERT_EQ(r.exit_code, 0) << r.output << r.errors;
  // The sample shows the new colours: "Low text" at column 27 of row 7 in 03.
  EXPECT_EQ(r.Lines()[0].substr(26 * 3, 2), "03");
}

TEST(Setup, ErrorTextAndInverseAreNeverEntered) {
  const RunResult r = RunTavik(
      "key S\nkey Down x3\nexpect-at 9 17 *\nkey Down\nexpect-at 11 17 *\n"
      "key Up\nexpect-at 9 17 *\nkey Up\nexpect-at 7 17 *\nkey Esc\nkey Esc\n");
  ASSERT_EQ(r.exit_code, 0) << r.output << r.errors;
}

TEST(Setup, MonochromeStartsOnTheBeeperAndWrapsToTheLastDisketteLetter) {
  const RunResult r = RunTavik(
      "key S\nexpect-at 4 5 (NO COLOR ON MONO)\nexpect-at 15 21 *\nkey Up\nexpect-at 9 71 *\n"
      "key Down\nexpect-at 15 21 *\nkey Esc\nkey Esc\n",
      {"--mono"});
  ASSERT_EQ(r.exit_code, 0) << r.output << r.errors;
}

TEST(Setup, EscLeavesTheColoursAsTheyWere) {
  const RunResult r = RunTavik("key S\nkey Right\nkey Esc\nattrs 22\nkey Esc\n");
  ASSERT_EQ(r.exit_code, 0) << r.output << r.errors;
  EXPECT_EQ(r.Lines()[0].substr(0, 8), "13 1F 1F");
}

TEST(Setup, F10SavesIntoTheProgramFileAndTheNextRunStartsWithIt) {
  ProgramCopy program;
  const auto mode_before = fs::status(program.path()).permissions();
  // Fields: Down from the colours reaches BEEPER ON? (8); then the drive flags A, B, C.
  const RunResult save = program.Run(
      "key S\nkey Right\nkey Down x5\nexpect-at 15 21 *\ntype N\nkey Down\n"
      "type NNN\nexpect-at 7 52 N\nkey F10\nkey Esc\n");
  ASSERT_EQ(save.exit_code, 0) << save.output << save.errors;
  EXPECT_EQ(fs::status(program.path()).permissions(), mode_before);
  const RunResult again = program.Run(
      "attrs 22\nkey S\nexpect-at 5 18 02\nexpect-at 15 22 N\nexpect-at 5 52 N\nexpect-at 6 52 N\n"
      "expect-at 7 52 Y\nkey Esc\nsounds\nkey X\nsounds\nkey Esc\n");
  ASSERT_EQ(again.exit_code, 0) << again.output << again.errors;
  // Background 2 for the bar; the beeper is off, so X on the main menu is silent.
  EXPECT_EQ(again.Lines()[0].substr(0, 8), "23 2F 2F");
  EXPECT_EQ(again.Lines().size(), 1u);
}

// A symbolic link of another name in another folder starts the same program file, and F10
// saves into it.
TEST(Setup, F10SavesIntoTheProgramFileWhenStartedThroughALinkOfAnotherName) {
  ProgramCopy program;
  const fs::path link_dir = program.path().parent_path() / "bin";
  fs::create_directories(link_dir);
  fs::create_symlink(program.path(), link_dir / "backup");
  const std::string before = ReadFile(program.path());
  const RunResult save = RunTavikProgram(
      (link_dir / "backup").string(),
      "key S\nkey Right\nkey F10\nkey Esc\n", {}, link_dir.string());
  ASSERT_EQ(save.exit_code, 0) << save.output << save.errors;
  EXPECT_EQ(save.output.find("not saved"), std::string::npos) << save.output;
  EXPECT_NE(ReadFile(program.path()), before);
  EXPECT_TRUE(fs::is_symlink(link_dir / "backup"));
}

TEST(ProgramFile, HoldsTheSettingsMarkerExactlyOnce) {
  // The save rewrites the bytes after the first copy of the marker; a second copy earlier in
  // the file (a string constant) would have it overwrite code or constants instead.
  const std::string program = ReadFile(TAVIK_BINARY);
  const std::string marker = "ULVO INSTALLATION AREA";
  const size_t first = program.find(marker);
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(program.find(marker, first + 1), std::string::npos);
  EXPECT_EQ(static_cast<uint8_t>(program[first - 1]), 22);
  EXPECT_EQ(program[first + marker.size()], ' ');
}

}  // namespace
}  // namespace tavik::e2e
