// The terminal front end in a real terminal: this test program runs itself in a private tmux
// server (TerminalChild.Run, a small program that draws a test screen and logs the keys it
// reads) and checks the screen, the decoded keys and that the terminal is given back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/tmux_session.h"
#include "platform/cp437.h"
#include "platform/terminal/terminal.h"
#include "platform/video.h"

namespace tavik::platform {
namespace {

using testing::ReadFile;
using testing::TmuxSession;
using testing::Trim;

// Environment variable holding the key log path. When it is set, this test binary acts as the
// child program that the tmux tests start.
constexpr const char* kChildVariable = "TAVIK_TERMINAL_CHILD";

// Writes one cell per byte along a row with 1-based columns, and stops after the last column
// instead of wrapping.
void WriteText(VideoMemory& video, int row, int column, const std::string& text, uint8_t attr) {
  for (const char c : text) {
    if (column > kScreenColumns) break;
    video.SetCell(row, column++, static_cast<uint8_t>(c), attr);
  }
}

// Fills the whole screen that the tmux tests read back. It has a title bar on row 1, CP437 glyphs
// 0xB0 to 0xDF on row 3, control codes 1 to 31 and 0x7F drawn as glyphs on row 4, attribute
// samples on row 5, and a last row ending in 'Z' at column 80 to show that the bottom-right cell
// is drawn.
void PaintTestScreen(VideoMemory& video) {
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) video.SetCell(row, column, ' ', 0x17);
  }
  WriteText(video, 1, 1, std::string(" TERMINAL CHILD") + std::string(65, ' '), 0x1E);
  // These 48 cells are the run that DrawsCellsColoursAndGlyphs compares in UTF-8 and
  // AsciiStandInsWithoutUtf8 compares after Cp437ToAscii.
  for (int i = 0; i < 48; ++i) video.SetCell(3, 1 + i, static_cast<uint8_t>(0xB0 + i), 0x1F);
  for (int i = 1; i < 32; ++i) video.SetCell(4, i, static_cast<uint8_t>(i), 0x07);
  video.SetCell(4, 32, 0x7F, 0x07);
  // Row 5 samples: 0x70 is black on light grey, 0x9F has the blink bit, and 0x01 and 0x0F become
  // underline and bold once mode 7 is on.
  WriteText(video, 5, 1, "REV", 0x70);
  WriteText(video, 5, 5, "BLINK", 0x9F);
  WriteText(video, 5, 11, "UNDER", 0x01);
  WriteText(video, 5, 17, "BOLD", 0x0F);
  WriteText(video, 25, 1, " LAST ROW", 0x3E);
  video.SetCell(25, 80, 'Z', 0x3E);
  // The cursor starts hidden, so the tests expect cursor_flag 0 until c is pressed.
  video.set_cursor_type(kCursorHidden);
}

// The child: draws the test screen, then logs every key ("character,scan" lines) and shows it
// on row 10 until Esc. Keys with an effect: c shows the cursor at row 5 column 10, h hides it,
// m switches to video mode 7, b beeps, d delays, A aborts, S raises SIGSEGV.
int RunChild(const char* log_path) {
  VideoMemory video;
  PaintTestScreen(video);
  std::string error;
  // Without a terminal OpenTerminal returns null and fills error; exit status 3 then sets this
  // apart from a normal end.
  std::unique_ptr<Keyboard> keyboard = OpenTerminal(video, TerminalOptions{}, error);
  if (!keyboard) {
    std::fprintf(stderr, "OpenTerminal: %s\n", error.c_str());
    return 3;
  }
  std::unique_ptr<Clock> clock = MakeHostClock();
  std::unique_ptr<Speaker> speaker = MakeTerminalSpeaker();
  FILE* log = std::fopen(log_path, "w");
  int count = 0;
  for (;;) {
    const BiosKey key = keyboard->ReadKey();
    std::fprintf(log, "%d,%d\n", key.character, key.scan_code);
    // Each key is flushed to the log at once, so the log stays complete even if the child is then
    // killed by a signal or crashes.
    std::fflush(log);
    ++count;
    char text[81];
    std::snprintf(text, sizeof text, "KEY %d,%d #%d", key.character, key.scan_code, count);
    // Padding with 80 spaces wipes what is left of a longer earlier key text, since WriteText
    // stops at the last column anyway.
    WriteText(video, 10, 1, text + std::string(80, ' '), 0x1F);
    // Row 11 shows the keyboard's insert toggle bit, which DecodesKeysFromTmux checks after
    // sending IC.
    WriteText(video, 11, 1,
              (keyboard->flag_byte() & kInsertToggleBit) != 0 ? "INSERT ON " : "INSERT OFF", 0x1F);
    // Esc leaves the loop before the switch, so it is logged and shown but has no other effect.
    if (key.character == 27) break;
    switch (key.character) {
      case 'c':
        video.set_cursor_type(kCursorColourNormal);
        video.SetCursorPosition(5, 10);
        break;
      case 'h':
        video.set_cursor_type(kCursorHidden);
        break;
      case 'm':
        video.set_video_mode(7);
        break;
      case 'b':
        speaker->Tone(440, 10);
        break;
      case 'd':
        clock->Delay(10);
        break;
      // A and S end the child abnormally so the tests can check that the terminal is restored
      // after SIGABRT and SIGSEGV. std::abort does not return, so no break follows it.
      case 'A':
        std::abort();
      case 'S':
        raise(SIGSEGV);
        break;
      default:
        break;
    }
    PresentScreen();
  }
  std::fclose(log);
  // CloseTerminal hands the terminal back; ExpectRestored then compares the tty modes, the
  // alternate screen and the cursor with what the shell had.
  CloseTerminal();
  return 0;
}

// This acts only when the child variable is set. std::exit ends the process with the child's
// status instead of returning to gtest; otherwise the test is skipped.
TEST(TerminalChild, Run) {
  const char* log_path = std::getenv(kChildVariable);
  if (log_path == nullptr) GTEST_SKIP() << "the program that the tmux tests run";
  std::exit(RunChild(log_path));
}

// Path of the running binary, read from /proc/self/exe, so that the child can be started as this
// same program. One byte is kept back for the NUL, and the result is empty if readlink fails.
std::string SelfPath() {
  char buffer[4096];
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return std::string();
  buffer[n] = '\0';
  return buffer;
}

// Each test gets its own tmux session from the fixture, and is skipped when tmux is missing.
class TerminalInTmux : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  }

  // Shell variable prefix for the child: the terminal type and locale under test,
  // TAVIK_TITLE_IDLE, and the key log path inside the session directory as the child variable.
  std::string Environment(const std::string& term = "tmux-256color",
                          const std::string& locale = "C.UTF-8") const {
    return "TERM=" + term + " LC_ALL=" + locale + " TAVIK_TITLE_IDLE=1 " + kChildVariable + "=" +
           testing::ShellQuote(session_.Path("keys.log"));
  }
  std::string ChildCommand() const {
    // --gtest_filter limits the re-run binary to TerminalChild.Run, the one test that acts on the
    // child variable.
    return testing::ShellQuote(SelfPath()) + " --gtest_filter=TerminalChild.Run";
  }

  // Starts the child in a pane and waits until it waits for its first key.
  void StartChild(int width = 80, int height = 25, const std::string& term = "tmux-256color",
                  const std::string& locale = "C.UTF-8") {
    ASSERT_TRUE(
        session_.Start(testing::ProgramScript(session_, Environment(term, locale), ChildCommand()),
                       width, height));
    // Waiting for title idle-0 means no key is sent before the child is reading. Later titles
    // idle-N count the keys it has read.
    ASSERT_TRUE(session_.WaitTitle("idle-0")) << session_.Capture();
  }

  pid_t ChildPid() const {
    // Reads the child's pid from the pid file in the session directory; atoi yields 0 if that file
    // is empty.
    return static_cast<pid_t>(std::atoi(ReadFile(session_.Path("pid")).c_str()));
  }

  // After the child has ended: its exit status, and the terminal as the shell had it.
  void ExpectRestored(int expected_status) {
    // The status file appears only once the child has ended, so every check below runs after exit.
    ASSERT_TRUE(session_.WaitFile("status")) << session_.Capture();
    EXPECT_EQ(Trim(ReadFile(session_.Path("status"))), std::to_string(expected_status));
    const std::string before = Trim(ReadFile(session_.Path("stty.before")));
    // stty.before must not be empty, so an empty stty.after cannot pass just by matching it.
    EXPECT_FALSE(before.empty());
    EXPECT_EQ(Trim(ReadFile(session_.Path("stty.after"))), before);
    // The alternate screen must be off and the cursor visible again.
    EXPECT_EQ(session_.Format("#{alternate_on}"), "0");
    EXPECT_EQ(session_.Format("#{cursor_flag}"), "1");
  }

  // Splits keys.log into lines. "0,77\n27,1\n" gives {"0,77", "27,1"}: the loop stops at the end
  // of the text, so the final newline adds no empty entry, and a last line without a newline is
  // still kept.
  std::vector<std::string> LoggedKeys() const {
    std::vector<std::string> keys;
    std::string text = ReadFile(session_.Path("keys.log"));
    size_t start = 0;
    while (start < text.size()) {
      const size_t end = text.find('\n', start);
      keys.push_back(text.substr(start, end - start));
      if (end == std::string::npos) break;
      start = end + 1;
    }
    return keys;
  }

  TmuxSession session_;
};

TEST_F(TerminalInTmux, DrawsCellsColoursAndGlyphs) {
  // The first frame must have the alternate screen on, the cursor hidden, CP437 glyphs as UTF-8,
  // all 25 rows including the bottom-right cell, and 256-colour codes from the CGA palette.
  StartChild();
  EXPECT_EQ(session_.Format("#{alternate_on}"), "1");
  EXPECT_EQ(session_.Format("#{cursor_flag}"), "0");
  EXPECT_NE(session_.Row(1).find(" TERMINAL CHILD"), std::string::npos);
  // rfind from position 0 returns 0 only when the row starts with the given string.
  EXPECT_EQ(session_.Row(3).rfind("░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀", 0), 0u)
      << session_.Row(3);
  EXPECT_EQ(session_.Row(4).rfind("☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼⌂", 0), 0u) << session_.Row(4);
  const std::string last = Trim(session_.Row(25));
  ASSERT_FALSE(last.empty());
  EXPECT_EQ(last.back(), 'Z');  // the bottom-right cell is drawn too
  EXPECT_EQ(session_.Lines().size(), 25u);

  // Colours from the CGA palette: row 1 is yellow (227) on blue (19).
  const std::vector<std::string> coloured = session_.Lines(true);
  ASSERT_GE(coloured.size(), 5u);
  EXPECT_NE(coloured[0].find("38;5;227"), std::string::npos) << coloured[0];
  EXPECT_NE(coloured[0].find("48;5;19"), std::string::npos) << coloured[0];
  // Row 5: 0x70 black on light grey; 0x9F blinks (SGR 5).
  EXPECT_NE(coloured[4].find("48;5;248"), std::string::npos) << coloured[4];
  EXPECT_NE(coloured[4].find("5m"), std::string::npos) << coloured[4];
  session_.SendKeys({"Escape"});
  ExpectRestored(0);
}

TEST_F(TerminalInTmux, DecodesKeysFromTmux) {
  // After each key the test waits for title idle-N before sending the next one, so each step
  // matches exactly one logged key. A lost or extra key shows up as a title timeout or a log
  // mismatch.
  StartChild();
  struct Step {
    std::vector<std::string> keys;  // tmux key names; a first word "-H" sends hex bytes
    std::string expected;           // "character,scan" of the one key the child reads
  };
  const std::vector<Step> steps = {
      {{"Right"}, "0,77"},
      {{"Left"}, "0,75"},
      {{"Up"}, "0,72"},
      {{"Down"}, "0,80"},
      {{"Home"}, "0,71"},
      {{"End"}, "0,79"},
      {{"PPage"}, "0,73"},
      {{"NPage"}, "0,81"},
      {{"IC"}, "0,82"},
      {{"DC"}, "0,83"},
      {{"F1"}, "0,59"},
      {{"F4"}, "0,62"},
      {{"F5"}, "0,63"},
      {{"F10"}, "0,68"},
      {{"C-Left"}, "0,115"},
      {{"C-Right"}, "0,116"},
      {{"C-End"}, "0,117"},
      {{"C-NPage"}, "0,118"},
      {{"M-x"}, "0,45"},
      {{"M-q"}, "0,16"},
      {{"M-m"}, "0,50"},
      {{"BSpace"}, "8,14"},
      {{"Enter"}, "13,28"},
      {{"Tab"}, "9,15"},
      {{"a"}, "97,30"},
      {{"C-c"}, "3,46"},
      {{"-l", "é"}, "130,0"},
      {{"-l", "─"}, "196,0"},
      {{"-H", "1b 5b 31 3b 35 44"}, "0,115"},  // Ctrl-Left as raw bytes
      {{"-H", "1b 5b 5b 41"}, "0,59"},         // Linux console F1
      {{"-H", "1b 4f 64"}, "0,115"},           // rxvt Ctrl-Left
      {{"-H", "1b 5b 37 7e"}, "0,71"},         // rxvt Home
      {{"-H", "1b 5b 39 39 7e 62"}, "98,48"},  // an unknown sequence is dropped, b is kept
  };
  std::vector<std::string> expected;
  int count = 0;
  for (const Step& step : steps) {
    // -H sends raw bytes and -l sends literal text, bypassing tmux's own key encoding, so
    // sequences of other terminals and UTF-8 input can be tried too.
    if (step.keys.front() == "-H") {
      session_.SendHex(step.keys[1]);
    } else if (step.keys.front() == "-l") {
      session_.SendLiteral(step.keys[1]);
    } else {
      session_.SendKeys(step.keys);
    }
    ++count;
    ASSERT_TRUE(session_.WaitTitle("idle-" + std::to_string(count)))
        << "after " << step.keys.back() << ": " << session_.Title();
    expected.push_back(step.expected);
    // IC toggles insert mode, and after this first press row 11 must show it on.
    if (step.keys.front() == "IC") {
      EXPECT_NE(session_.Row(11).find("INSERT ON"), std::string::npos);
    }
  }
  session_.SendKeys({"Escape"});
  ExpectRestored(0);
  // Esc ends the child and is always its last logged key, 27,1.
  expected.push_back("27,1");
  EXPECT_EQ(LoggedKeys(), expected);
}

TEST_F(TerminalInTmux, ShowsAndHidesTheCursor) {
  StartChild();
  EXPECT_EQ(session_.Format("#{cursor_flag}"), "0");
  session_.SendKeys({"c"});
  ASSERT_TRUE(session_.WaitTitle("idle-1"));
  EXPECT_EQ(session_.Format("#{cursor_flag}"), "1");
  // c puts the cursor at row 5, column 10 counted from 1, which tmux reports from 0 as 4,9.
  EXPECT_EQ(session_.Format("#{cursor_y},#{cursor_x}"), "4,9");
  session_.SendKeys({"h"});
  ASSERT_TRUE(session_.WaitTitle("idle-2"));
  EXPECT_EQ(session_.Format("#{cursor_flag}"), "0");
  session_.SendKeys({"b"});  // the bell
  // The bell and the delay have no visible effect here; the test only checks that the child comes
  // back to idle after each.
  ASSERT_TRUE(session_.WaitTitle("idle-3"));
  session_.SendKeys({"d"});  // a delay
  ASSERT_TRUE(session_.WaitTitle("idle-4"));
  session_.SendKeys({"Escape"});
  ExpectRestored(0);
}

TEST_F(TerminalInTmux, MonochromeUsesMdaAttributes) {
  StartChild();
  // Mode 7 switches to monochrome, so the colour codes go away and attribute bits map to reverse,
  // underline and bold.
  session_.SendKeys({"m"});
  ASSERT_TRUE(session_.WaitTitle("idle-1"));
  const std::vector<std::string> lines = session_.Lines(true);
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[0].find("38;5;"), std::string::npos) << lines[0];  // no colours any more
  EXPECT_NE(lines[4].find("7m"), std::string::npos) << lines[4];     // reverse for 0x70
  EXPECT_NE(lines[4].find("4m"), std::string::npos) << lines[4];     // underline for 0x01
  EXPECT_NE(lines[4].find("1m"), std::string::npos) << lines[4];     // bold for 0x0F
  session_.SendKeys({"Escape"});
  ExpectRestored(0);
}

TEST_F(TerminalInTmux, EightColourTerminal) {
  StartChild(80, 25, "screen");
  const std::vector<std::string> lines = session_.Lines(true);
  ASSERT_GE(lines.size(), 1u);
  // Yellow on blue: brown (ANSI 3) in bold on blue (ANSI 4).
  EXPECT_NE(lines[0].find("33"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("44"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("1"), std::string::npos) << lines[0];
  // Keys still decode under TERM=screen: C-Left and Home come out as 115 and 71.
  session_.SendKeys({"C-Left"});
  ASSERT_TRUE(session_.WaitTitle("idle-1"));
  session_.SendKeys({"Home"});
  ASSERT_TRUE(session_.WaitTitle("idle-2"));
  session_.SendKeys({"Escape"});
  ExpectRestored(0);
  const std::vector<std::string> keys = LoggedKeys();
  EXPECT_EQ(keys, (std::vector<std::string>{"0,115", "0,71", "27,1"}));
}

TEST_F(TerminalInTmux, AsciiStandInsWithoutUtf8) {
  StartChild(80, 25, "tmux-256color", "C");
  std::string expected;
  for (int i = 0; i < 48; ++i) expected += Cp437ToAscii(static_cast<uint8_t>(0xB0 + i));
  EXPECT_EQ(session_.Row(3).rfind(expected, 0), 0u) << session_.Row(3);
  EXPECT_EQ(session_.Row(1).find(" TERMINAL CHILD"), 0u);
  session_.SendKeys({"Escape"});
  ExpectRestored(0);
}

TEST_F(TerminalInTmux, SmallAndLargeTerminals) {
  StartChild();
  // Below the minimum size the child shows a notice instead of the screen. After growing it
  // redraws the screen at the top left and leaves the extra rows blank.
  session_.Resize(60, 20);
  ASSERT_TRUE(session_.WaitScreenContains("tavik needs a terminal of at least 80x25"))
      << session_.Capture();
  session_.Resize(100, 30);
  ASSERT_TRUE(session_.WaitScreenContains("TERMINAL CHILD")) << session_.Capture();
  const std::vector<std::string> lines = session_.Lines();
  ASSERT_EQ(lines.size(), 30u);
  // Indices 25 to 29 are rows 26 to 30, which lie past the drawn screen.
  for (int row = 25; row < 30; ++row) EXPECT_EQ(Trim(lines[row]), "") << "row " << row + 1;
  EXPECT_EQ(Trim(lines[24]).back(), 'Z');
  // Keys still work after the resizes.
  session_.SendKeys({"Escape"});
  ExpectRestored(0);
}

TEST_F(TerminalInTmux, RestoresOnSigterm) {
  StartChild();
  ASSERT_EQ(kill(ChildPid(), SIGTERM), 0);
  // A signal ending the child must still restore the terminal. The shell then reports 128 plus the
  // signal number, here 128 + 15 = 143.
  ExpectRestored(128 + SIGTERM);
}

TEST_F(TerminalInTmux, RestoresOnSigint) {
  StartChild();
  session_.SendKeys({"C-c"});  // raw mode: a key, not a signal
  ASSERT_TRUE(session_.WaitTitle("idle-1"));
  // The real SIGINT comes from kill, because C-c in raw mode arrives as the key 3,46.
  ASSERT_EQ(kill(ChildPid(), SIGINT), 0);
  ExpectRestored(128 + SIGINT);
  EXPECT_EQ(LoggedKeys(), (std::vector<std::string>{"3,46"}));
}

TEST_F(TerminalInTmux, RestoresOnSighup) {
  StartChild();
  ASSERT_EQ(kill(ChildPid(), SIGHUP), 0);
  ExpectRestored(128 + SIGHUP);
}

TEST_F(TerminalInTmux, RestoresAfterAbort) {
  StartChild();
  session_.SendKeys({"A"});
  // abort raises SIGABRT, so the expected status is 128 + 6 = 134.
  ExpectRestored(128 + SIGABRT);
}

TEST_F(TerminalInTmux, RestoresAfterSegmentationFault) {
  StartChild();
  session_.SendKeys({"S"});
  ASSERT_TRUE(session_.WaitFile("status"));
  EXPECT_NE(Trim(ReadFile(session_.Path("status"))), "0");  // 139, or a sanitizer's report
  // Whatever nonzero status was recorded is accepted; only the terminal restore is checked here.
  ExpectRestored(std::atoi(Trim(ReadFile(session_.Path("status"))).c_str()));
}

TEST_F(TerminalInTmux, StopAndContinue) {
  // A shell with job control, as a user has: the stopped program gives the terminal back, the
  // shell goes on (and records the modes), then brings the program back with fg.
  const std::string d = testing::ShellQuote(session_.dir());
  {
    // run.sh records its own pid and then execs into the child, so the pid file holds the child's
    // pid.
    std::ofstream run(session_.Path("run.sh"));
    run << "echo $$ > " << d << "/pid\n"
        << "exec env " << Environment() << " " << ChildCommand() << "\n";
  }
  // set -m turns on job control, so SIGTSTP stops the child and returns control to the script. The
  // script records the tty modes while the child is stopped, waits for the go file, resumes the
  // child with fg, and records its status and modes. The status is renamed into place last, so
  // WaitFile never sees it half written.
  const std::string script =
      "set -m\n"
      "stty -g > " +
      d +
      "/stty.before\n"
      "/bin/sh " +
      d +
      "/run.sh\n"
      "stty -g > " +
      d +
      "/stty.stopped\n"
      "while [ ! -e " +
      d +
      "/go ]; do sleep 0.05; done\n"
      "fg > /dev/null\n"
      "echo $? > " +
      d +
      "/status.tmp\n"
      "stty -g > " +
      d +
      "/stty.after\n"
      "mv " +
      d + "/status.tmp " + d +
      "/status\n"
      "exec sleep 600\n";
  ASSERT_TRUE(session_.Start(script));
  ASSERT_TRUE(session_.WaitTitle("idle-0")) << session_.Capture();
  session_.SendKeys({"Right"});
  ASSERT_TRUE(session_.WaitTitle("idle-1"));

  // The child must give the terminal back before it stops: stty.stopped must equal stty.before,
  // and the alternate screen must be off.
  ASSERT_EQ(kill(ChildPid(), SIGTSTP), 0);
  ASSERT_TRUE(session_.WaitFile("stty.stopped")) << session_.Capture();
  EXPECT_EQ(Trim(ReadFile(session_.Path("stty.stopped"))),
            Trim(ReadFile(session_.Path("stty.before"))));
  EXPECT_EQ(session_.Format("#{alternate_on}"), "0");
  EXPECT_EQ(session_.Format("#{cursor_flag}"), "1");

  {
    // Creating go lets the script leave its loop and run fg.
    std::ofstream go(session_.Path("go"));
    go << "1";
  }
  // After fg the child must re-enter the alternate screen and redraw everything, including the key
  // line from before the stop.
  ASSERT_TRUE(TmuxSession::WaitFor([&] { return session_.Format("#{alternate_on}") == "1"; }));
  ASSERT_TRUE(session_.WaitScreenContains("KEY 0,77 #1")) << session_.Capture();
  EXPECT_NE(session_.Row(1).find("TERMINAL CHILD"), std::string::npos);
  session_.SendKeys({"Left"});
  ASSERT_TRUE(session_.WaitTitle("idle-2"));
  session_.SendKeys({"Escape"});
  ExpectRestored(0);
  EXPECT_EQ(LoggedKeys(), (std::vector<std::string>{"0,77", "0,75", "27,1"}));
}

TEST(OpenTerminal, RefusesWithoutATerminal) {
  // stdin is pointed at /dev/null and restored before any expectation, so the rest of the run
  // keeps the real stdin.
  const int saved = dup(STDIN_FILENO);
  const int null_fd = open("/dev/null", O_RDONLY);
  ASSERT_GE(null_fd, 0);
  dup2(null_fd, STDIN_FILENO);
  VideoMemory video;
  std::string error;
  std::unique_ptr<Keyboard> keyboard = OpenTerminal(video, TerminalOptions{}, error);
  dup2(saved, STDIN_FILENO);
  close(saved);
  close(null_fd);
  EXPECT_EQ(keyboard, nullptr);
  EXPECT_FALSE(error.empty());
  CloseTerminal();  // nothing open: harmless
  // PresentScreen with no terminal open must also return quietly.
  PresentScreen();
}

}  // namespace
}  // namespace tavik::platform
