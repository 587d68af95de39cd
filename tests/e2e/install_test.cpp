// cmake --install of this build into a temporary prefix: the installed programs run, the
// installed tavik keeps its settings in its own program file (and says so when it cannot write
// it), and the manual pages render without a warning and name every option and command.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>

#include "e2e/backup_fixture.h"
#include "e2e/run_tavik.h"

namespace tavik::e2e {
namespace {

const char* const kPrograms[] = {"tavik", "tavik-apk", "tavik-disk"};

class Installed : public ::testing::Test {
 protected:
  // Each test runs in a process of its own, so each installs into a prefix of its own.
  static void SetUpTestSuite() {
    prefix_ = fs::temp_directory_path() / ("tavik-install-" + std::to_string(::getpid()));
    fs::remove_all(prefix_);
    install_log_ =
        Command(ShellQuote(TAVIK_CMAKE_COMMAND) + " --install " + ShellQuote(TAVIK_BUILD_DIR) +
                    " --prefix " + ShellQuote(prefix_.string()),
                install_status_);
  }
  static void TearDownTestSuite() { fs::remove_all(prefix_); }
  void SetUp() override { ASSERT_EQ(install_status_, 0) << install_log_; }

  static fs::path Bin(const std::string& program) { return prefix_ / "bin" / program; }
  static fs::path Page(const std::string& program) {
    return prefix_ / "share/man/man1" / (program + ".1");
  }
  // The page as man shows it in an 80-column terminal, in plain ASCII.
  static std::string Rendered(const std::string& program) {
    int status = 0;
    const std::string text = Command("{ LC_ALL=C MANWIDTH=80 man -l -P cat " +
                                         ShellQuote(Page(program).string()) + " 2>/dev/null; }",
                                     status);
    EXPECT_EQ(status, 0) << text;
    return text;
  }
  // A folder for the C: drive of the installed program.
  fs::path DriveC() {
    const fs::path c = prefix_ / "c";
    fs::create_directories(c);
    return c;
  }

  static inline fs::path prefix_;
  static inline std::string install_log_;
  static inline int install_status_ = -1;
};

TEST_F(Installed, PutsTheProgramsAndTheirPagesUnderThePrefix) {
  for (const std::string program : kPrograms) {
    SCOPED_TRACE(program);
    EXPECT_EQ(access(Bin(program).c_str(), X_OK), 0);
    ASSERT_TRUE(fs::exists(Page(program)));
    EXPECT_EQ(ReadFile(Page(program)),
              ReadFile(fs::path(TAVIK_SOURCE_DIR) / "man" / (program + ".1")));
  }
  EXPECT_TRUE(fs::exists(prefix_ / "share/doc/tavik/cron-backup.script"));
}

TEST_F(Installed, TheInstalledProgramsRun) {
  struct Case {
    std::string command;
    int status;
    const char* output;
  } cases[] = {
      {"tavik --help", 0, "Usage: tavik [OPTIONS] [CONFIGURATION]"},
      {"tavik --no-such-option", 2, "tavik: unknown option --no-such-option"},
      {"tavik-apk", 2, "usage: tavik-apk compress IN OUT"},
      {"tavik-disk", 2, "usage: tavik-disk list IMAGE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    int status = 0;
    const std::string output = Command((prefix_ / "bin").string() + "/" + c.command, status);
    EXPECT_EQ(status, c.status) << output;
    EXPECT_NE(output.find(c.output), std::string::npos) << output;
  }

  const RunResult run = RunTavikProgram(Bin("tavik").string(), "expect MAIN MENU:\nkey Esc\n",
                                        {"--drive", "C=" + DriveC().string()}, "");
  EXPECT_EQ(run.exit_code, 0) << run.output << run.errors;

  // A file through the installed codec and back.
  const fs::path text = DriveC() / "notes.txt";
  std::string contents;
  for (int i = 0; i < 500; ++i) contents += "line " + std::to_string(i % 37) + " of the notes\n";
  std::ofstream(text, std::ios::binary) << contents;
  const fs::path packed = DriveC() / "NOTES.APK";
  const fs::path back = DriveC() / "back.txt";
  int status = 0;
  const std::string compress =
      Command(Bin("tavik-apk").string() + " compress " + ShellQuote(text.string()) + " " +
                  ShellQuote(packed.string()),
              status);
  ASSERT_EQ(status, 0) << compress;
  EXPECT_LT(fs::file_size(packed), contents.size());
  const std::string expand =
      Command(Bin("tavik-apk").string() + " decompress " + ShellQuote(packed.string()) + " " +
                  ShellQuote(back.string()),
              status);
  ASSERT_EQ(status, 0) << expand;
  EXPECT_EQ(ReadFile(back), contents);
}

// Setup: Right steps the background colour, Down x5 reaches BEEPER ON?, N turns it off, F10
// accepts and saves.
constexpr const char* kSaveSetup =
    "key S\nkey Right\nkey Down x5\nexpect-at 15 21 *\ntype N\nkey F10\nscreen\nkey Esc\n";

TEST_F(Installed, TheInstalledTavikKeepsItsSettingsInItsOwnFile) {
  const std::string before = ReadFile(Bin("tavik"));
  const RunResult save =
      RunTavikProgram(Bin("tavik").string(), kSaveSetup, {"--drive", "C=" + DriveC().string()}, "");
  ASSERT_EQ(save.exit_code, 0) << save.output << save.errors;
  EXPECT_NE(ReadFile(Bin("tavik")), before);
  const RunResult again =
      RunTavikProgram(Bin("tavik").string(), "key S\nexpect-at 15 22 N\nkey Esc\nkey Esc\n",
                      {"--drive", "C=" + DriveC().string()}, "");
  EXPECT_EQ(again.exit_code, 0) << again.output << again.errors;
}

// A system-wide install: the user may run the program file but not write it.
TEST_F(Installed, AProgramFileTheUserCannotWriteReportsTheFailedSave) {
  std::string program = Bin("tavik").string();
  if (geteuid() == 0) {
    // Root writes any file: run as nobody, who cannot.
    const std::string setpriv = "/usr/bin/setpriv";
    if (access(setpriv.c_str(), X_OK) != 0) GTEST_SKIP() << "root without setpriv";
    const fs::path wrapper = prefix_ / "as-nobody";
    std::ofstream(wrapper) << "#!/bin/sh\nexec " << setpriv
                           << " --reuid=65534 --regid=65534 --clear-groups " << ShellQuote(program)
                           << " \"$@\"\n";
    fs::permissions(wrapper, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
    program = wrapper.string();
  }
  chmod(Bin("tavik").c_str(), 0555);
  const std::string before = ReadFile(Bin("tavik"));
  // The failed save waits for a key on the message line; the second Esc then quits.
  const RunResult r = RunTavikProgram(program, std::string(kSaveSetup) + "key Esc\n",
                                      {"--drive", "C=" + DriveC().string()}, prefix_.string());
  EXPECT_EQ(r.exit_code, 0) << r.output << r.errors;
  const std::vector<std::string> screen = r.Screen();
  ASSERT_EQ(screen.size(), 25u) << r.output << r.errors;
  EXPECT_NE(screen[23].find("Error: Read-only or duplicate file, or non-empty directory"),
            std::string::npos)
      << r.output;
  EXPECT_EQ(ReadFile(Bin("tavik")), before);
}

TEST_F(Installed, TheManualPagesRenderWithoutWarnings) {
  for (const std::string program : kPrograms) {
    SCOPED_TRACE(program);
    const std::string page = ShellQuote(Page(program).string());
    int status = 0;
    EXPECT_EQ(Command("groff -ww -man -z " + page, status), "");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(
        Command("{ MANWIDTH=80 man --warnings=w -l -P cat " + page + " >/dev/null; }", status), "");
    EXPECT_EQ(status, 0);
    for (const std::string& line : SplitLines(Rendered(program))) {
      EXPECT_LE(line.size(), 80u) << line;
    }
  }
}

TEST_F(Installed, TheManualPagesNameEveryOptionAndCommand) {
  int status = 0;
  // Every option tavik --help lists.
  const std::string help = Command(Bin("tavik").string() + " --help", status);
  const std::string tavik_page = Rendered("tavik");
  const std::regex option(R"(--[a-z]+)");
  std::set<std::string> options;
  for (auto it = std::sregex_iterator(help.begin(), help.end(), option);
       it != std::sregex_iterator(); ++it) {
    options.insert(it->str());
  }
  EXPECT_GE(options.size(), 9u) << help;
  for (const std::string& name : options) {
    EXPECT_NE(tavik_page.find(name), std::string::npos) << name;
  }
  // Every command of the tools' usage, in the synopsis of their pages.
  for (const std::string tool : {"tavik-apk", "tavik-disk"}) {
    SCOPED_TRACE(tool);
    const std::string usage = Command(Bin(tool).string(), status);
    const std::string page = Rendered(tool);
    const std::regex command(tool + " ([a-z]+)");
    int commands = 0;
    for (auto it = std::sregex_iterator(usage.begin(), usage.end(), command);
         it != std::sregex_iterator(); ++it, ++commands) {
      EXPECT_NE(page.find(tool + " " + (*it)[1].str()), std::string::npos) << it->str();
    }
    EXPECT_GE(commands, 3) << usage;
    for (auto it = std::sregex_iterator(usage.begin(), usage.end(), option);
         it != std::sregex_iterator(); ++it) {
      EXPECT_NE(page.find(it->str()), std::string::npos) << it->str();
    }
  }
}

}  // namespace
}  // namespace tavik::e2e
