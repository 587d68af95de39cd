// tavik itself in a terminal: a private tmux server at 80x25 with TERM=tmux-256color runs the
// program (in its test mode, TAVIK_TITLE_IDLE=1, so that each wait for a key can be seen in the
// pane title), moves the main menu highlight and quits, and checks that the terminal is given
// back the same way after Esc and after SIGTERM.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/tmux_session.h"

namespace tavik {
namespace {

using testing::ReadFile;
using testing::ShellQuote;
using testing::TmuxSession;
using testing::Trim;

// The characters of a `capture-pane -e` line whose background is the 256-colour index `colour`.
std::string TextWithBackground(const std::string& line, int colour) {
  std::string text;
  int background = -1;
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] == '\x1b' && i + 1 < line.size() && line[i + 1] == '[') {
      const size_t end = line.find('m', i);
      if (end == std::string::npos) break;
      std::vector<int> params;
      std::string body = line.substr(i + 2, end - i - 2);
      size_t start = 0;
      while (start <= body.size()) {
        const size_t semi = body.find(';', start);
        const std::string field =
            body.substr(start, semi == std::string::npos ? std::string::npos : semi - start);
        params.push_back(field.empty() ? 0 : std::atoi(field.c_str()));
        if (semi == std::string::npos) break;
        start = semi + 1;
      }
      for (size_t p = 0; p < params.size(); ++p) {
        const int v = params[p];
        if (v == 0 || v == 49) {
          background = -1;
        } else if ((v == 38 || v == 48) && p + 1 < params.size()) {
          const int skip = params[p + 1] == 5 ? 2 : params[p + 1] == 2 ? 4 : 1;
          if (v == 48 && params[p + 1] == 5 && p + 2 < params.size()) background = params[p + 2];
          p += static_cast<size_t>(skip);
        } else if (v >= 40 && v <= 47) {
          background = v - 40;
        }
      }
      i = end + 1;
      continue;
    }
    if (background == colour) text += line[i];
    ++i;
  }
  return text;
}

// InvText, the highlight of a menu bar: 0x31, blue on cyan; cyan is palette index 37.
constexpr int kHighlightBackground = 37;

class TavikInTmux : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  }

  void StartTavik() {
    const std::string environment = "TERM=tmux-256color LC_ALL=C.UTF-8 TAVIK_TITLE_IDLE=1";
    const std::string command = ShellQuote(TAVIK_BINARY);
    ASSERT_TRUE(session_.Start(testing::ProgramScript(session_, environment, command), 80, 25));
    ASSERT_TRUE(session_.WaitTitle("idle-0", 20000)) << "title " << session_.Title() << "\n"
                                                     << session_.Capture();
    EXPECT_NE(session_.Row(1).find("T&K BACKUP/RESTORE 2.0"), std::string::npos)
        << session_.Capture();
    EXPECT_NE(session_.Row(22).find("MAIN MENU:"), std::string::npos) << session_.Capture();
  }

  std::string Highlighted(int row) const {
    const std::vector<std::string> lines = session_.Lines(true);
    if (row < 1 || row > static_cast<int>(lines.size())) return std::string();
    std::string text = TextWithBackground(lines[row - 1], kHighlightBackground);
    while (!text.empty() && text.front() == ' ') text.erase(text.begin());
    return Trim(text);
  }

  void ExpectRestored(const std::string& expected_status) {
    ASSERT_TRUE(session_.WaitFile("status", 20000)) << session_.Capture();
    EXPECT_EQ(Trim(ReadFile(session_.Path("status"))), expected_status);
    const std::string before = Trim(ReadFile(session_.Path("stty.before")));
    EXPECT_FALSE(before.empty());
    EXPECT_EQ(Trim(ReadFile(session_.Path("stty.after"))), before);
    EXPECT_EQ(session_.Format("#{alternate_on}"), "0");
    EXPECT_EQ(session_.Format("#{cursor_flag}"), "1");
  }

  TmuxSession session_;
};

TEST_F(TavikInTmux, MenuHighlightMovesAndEscQuits) {
  StartTavik();
  EXPECT_EQ(Highlighted(22), "Backup") << session_.Capture(true);
  session_.SendKeys({"Right"});
  ASSERT_TRUE(session_.WaitTitle("idle-1")) << session_.Capture();
  EXPECT_EQ(Highlighted(22), "Compression") << session_.Capture(true);
  EXPECT_EQ(Trim(session_.Row(25)), " COMPRESSION - Compress/decompress single files");
  session_.SendKeys({"Escape"});
  ExpectRestored("0");
}

TEST_F(TavikInTmux, SigtermRestoresTheTerminal) {
  StartTavik();
  const pid_t pid = static_cast<pid_t>(std::atoi(ReadFile(session_.Path("pid")).c_str()));
  ASSERT_GT(pid, 0);
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  ExpectRestored(std::to_string(128 + SIGTERM));
}

TEST_F(TavikInTmux, F12AndTheChooserChangeDiskettesAndGiveTheScreenBack) {
  const std::string box = session_.Path("box");
  ASSERT_EQ(testing::RunCommand({"mkdir", "-p", box}).status, 0);
  for (const char* name : {"DISK001.IMG", "DISK002.IMG"}) {
    std::ofstream(box + "/" + name, std::ios::binary) << std::string(1'474'560, '\0');
  }
  const std::string environment = "TERM=tmux-256color LC_ALL=C.UTF-8 TAVIK_TITLE_IDLE=1";
  const std::string command =
      ShellQuote(TAVIK_BINARY) + " --floppy " + ShellQuote("A=" + box);
  ASSERT_TRUE(session_.Start(testing::ProgramScript(session_, environment, command), 80, 28));
  ASSERT_TRUE(session_.WaitTitle("idle-0", 20000)) << session_.Capture();
  // What the drive holds stands below the program's 25 rows.
  EXPECT_EQ(Trim(session_.Row(26)), "A: DISK001.IMG") << session_.Capture();
  session_.SendKeys({"F12"});
  EXPECT_TRUE(session_.WaitScreenContains("A: DISK002.IMG")) << session_.Capture();
  session_.SendKeys({"F12"});  // after the last image: a new blank diskette
  EXPECT_TRUE(session_.WaitScreenContains("A: DISK003.IMG")) << session_.Capture();

  std::vector<std::string> before = session_.Lines();
  before.resize(25);
  session_.SendKeys({"F11"});
  ASSERT_TRUE(session_.WaitScreenContains("Diskette in drive A:")) << session_.Capture();
  EXPECT_TRUE(session_.WaitScreenContains("DISK002.IMG")) << session_.Capture();
  session_.SendKeys({"Escape"});
  ASSERT_TRUE(session_.WaitTitle("idle-1")) << session_.Capture();
  std::vector<std::string> after = session_.Lines();
  after.resize(25);
  EXPECT_EQ(after, before);
  EXPECT_EQ(Trim(session_.Row(26)), "A: DISK003.IMG");

  // The chooser puts the first image back in.
  session_.SendKeys({"F11"});
  ASSERT_TRUE(session_.WaitScreenContains("Diskette in drive A:")) << session_.Capture();
  session_.SendKeys({"Home"});  // not a chooser key: nothing happens
  session_.SendKeys({"Up", "Up", "Up", "Up", "Enter"});
  EXPECT_TRUE(session_.WaitScreenContains("A: DISK001.IMG")) << session_.Capture();
  session_.SendKeys({"Escape"});
  ExpectRestored("0");
}

}  // namespace
}  // namespace tavik
