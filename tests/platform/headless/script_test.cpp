// Key scripts: the rules that answer the program whenever a text stands on the screen, the
// end of a run no key can continue, and the clock a script can tie to the host's.
#include "platform/headless/script.h"

#include <gtest/gtest.h>

#include <ctime>
#include <sstream>

#include "platform/cp437.h"
#include "platform/machine.h"

namespace tavik::platform {
namespace {

std::vector<ScriptStep> Parse(const std::string& text, std::string* error_out = nullptr) {
  std::vector<ScriptStep> steps;
  std::string error;
  const bool ok = ParseScript(text, {"new"}, steps, error);
  if (error_out != nullptr) *error_out = error;
  EXPECT_TRUE(ok || error_out != nullptr) << error;
  return steps;
}

// The commands of a rule's lines, a key as "key:" and its character.
std::string Actions(const ScriptStep& rule) {
  std::string out;
  for (const ScriptStep& action : rule.actions) {
    if (!out.empty()) out += ",";
    out += action.command == "key"
               ? "key:" + std::string(1, static_cast<char>(action.key.character))
               : action.command + " " + action.argument;
  }
  return out;
}

TEST(ScriptRules, ParsedTextAndLines) {
  struct Case {
    const char* script;
    const char* text;
    const char* actions;
  };
  const Case cases[] = {
      {"on CAUTION - ALL FILES, Ok to continue?: key Y\n", "CAUTION - ALL FILES, Ok to continue?",
       "key:Y"},
      // The text's own colons stay in it: the rule's colon is the one a script line follows.
      {"on Error: Write protect: key Enter\n", "Error: Write protect", "key:\r"},
      {"on Insert backup disk #* in drive A (:\n  new A:\n\n  # comment\n\tkey Enter\n",
       "Insert backup disk #* in drive A (", "new A:,key:\r"},
      {"on Disk full: new A: \n  key y x2\n", "Disk full", "new A:,key:y,key:y"},
  };
  for (const Case& c : cases) {
    const auto steps = Parse(c.script);
    ASSERT_EQ(steps.size(), 1u) << c.script;
    EXPECT_EQ(steps[0].command, "on");
    EXPECT_EQ(steps[0].argument, c.text);
    EXPECT_EQ(Actions(steps[0]), c.actions) << c.script;
  }
  // An indented line after anything but a rule is an ordinary line, as it always was.
  const auto steps = Parse("on X: key Y\nkey Esc\n  key Q\n");
  ASSERT_EQ(steps.size(), 3u);
  EXPECT_EQ(steps[0].actions.size(), 1u);
  EXPECT_EQ(steps[2].key.character, 'Q');
}

TEST(ScriptRules, MistakesAreNamedWithTheirLine) {
  struct Case {
    const char* script;
    const char* error;
  };
  const Case cases[] = {
      {"on Ok to continue? key Y\n", "script line 1: on needs TEXT: LINE"},
      {"on : key Y\n", "script line 1: on needs TEXT: LINE"},
      {"on Disk: frobnicate\n", "script line 1: on needs TEXT: LINE"},
      {"on Disk: key Nope\n", "script line 1: unknown key name 'Nope'"},
      {"key Esc\non Disk:\nkey Esc\n", "script line 2: the rule has no line to run"},
      {"on Disk:\n", "script line 1: the rule has no line to run"},
      {"on Disk:\n  on Other: key Y\n", "script line 2: a rule cannot hold a rule"},
      {"on Disk:\n  bogus A:\n", "script line 2: unknown command 'bogus'"},
  };
  for (const Case& c : cases) {
    std::string error;
    Parse(c.script, &error);
    EXPECT_EQ(error.substr(0, std::string(c.error).size()), c.error) << c.script;
  }
}

void Write(VideoMemory& video, int row, int column, const std::string& text) {
  size_t at = 0;
  for (int c = column; at < text.size(); ++c) {
    video.SetCell(row, c, static_cast<uint8_t>(text[at++]), 0x07);
  }
}

TEST(ScriptRules, TextOnScreenWithWildcards) {
  VideoMemory video;
  for (int row = 1; row <= kScreenRows; ++row) Write(video, row, 1, std::string(80, ' '));
  Write(video, 24, 1, "Insert backup disk #12 in drive A ([Cr]=cont [Esc]=abort)");
  Write(video, 2, 1, "\xC9\xCD\xCD MAIN");
  Write(video, 3, 75, "ABC");
  Write(video, 4, 1, "DEF");
  struct Case {
    const char* text;
    bool shown;
  };
  const Case cases[] = {
      {"Insert backup disk #", true},
      {"Insert backup disk #* in drive A (", true},
      {"Insert backup disk #* in drive B (", false},
      {"disk #*2 in*abort)", true},
      {"*", true},
      {"╔══ MAIN", true},  // the screen's characters as the terminal shows them
      // A text stands in one row: it does not run on into the next.
      {"ABCDEF", false},
      {"ABC*DEF", false},
  };
  for (const Case& c : cases) EXPECT_EQ(RuleTextOnScreen(video, c.text), c.shown) << c.text;
}

// A runner on a screen of its own; the test plays the program by writing the screen and
// reading keys as the program would.
struct RunnerFixture : ::testing::Test {
  void Start(const std::string& script) {
    std::string error;
    std::vector<ScriptStep> steps;
    ASSERT_TRUE(ParseScript(script, {"new"}, steps, error)) << error;
    runner = std::make_unique<ScriptRunner>(std::move(steps), out);
    runner->set_video(&video);
    runner->AddCommand("new", [this](const std::string& argument) {
      log += "new " + argument + ";";
      return std::string();
    });
    keyboard = runner->MakeKeyboard();
    Show("");
  }
  // The message line, as the program shows a prompt.
  void Show(const std::string& text) {
    std::string row = text;
    row.resize(80, ' ');
    Write(video, 24, 1, row);
  }
  char Key() {
    const BiosKey key = keyboard->ReadKey();
    log += std::string(1, static_cast<char>(key.character)) + ";";
    return static_cast<char>(key.character);
  }
  // The exit status the run ends with when the program next waits for a key.
  int HaltStatus() {
    try {
      keyboard->ReadKey();
    } catch (const ProgramHalt& halt) {
      return halt.exit_code;
    }
    return -1;
  }

  VideoMemory video;
  std::ostringstream out;
  std::unique_ptr<ScriptRunner> runner;
  std::unique_ptr<Keyboard> keyboard;
  std::string log;
};

TEST_F(RunnerFixture, RulesAnswerAheadOfTheScriptAndOncePerKey) {
  Start(
      "on Ok to continue?: key Y\n"
      "on Insert backup disk #* in drive A (:\n  new A:\n  key Enter\n"
      "on Look: screen\n"
      "key 1\nkey 2\n");
  Show("CAUTION - Ok to continue? (Y/N)");
  Key();
  Show("Insert backup disk #1 in drive A ([Cr]=cont [Esc]=abort)");
  Key();
  // No rule's text: the script's own key.
  Show("Backing up");
  Key();
  // A rule without a key runs once and the script's key follows.
  Show("Look here");
  Key();
  EXPECT_EQ(log, "Y;new A:;\r;1;2;");
  EXPECT_EQ(runner->keys_delivered(), 4u);
  EXPECT_NE(out.str().find("--- screen ---"), std::string::npos);
}

TEST_F(RunnerFixture, TheFirstRuleWhoseTextShowsIsTheOneThatAnswers) {
  Start("on disk: key a\non Insert: key b\n");
  Show("Insert disk");
  Key();
  Show("Insert tape");
  Key();
  EXPECT_EQ(log, "a;b;");
}

TEST_F(RunnerFixture, RulesHoldFromTheLineThatSetsThem) {
  Start("key 1\non Prompt: key R\nkey 2\n");
  Show("Prompt");
  Key();  // the rule is not set yet
  Key();
  EXPECT_EQ(log, "1;R;");
}

TEST_F(RunnerFixture, NoKeyToComeEndsTheRunWithStatus4) {
  Start("on Insert backup disk: key Enter\n");
  Show("Insert backup disk #1 in drive A");
  Key();
  Show("Write protect ([Cr]=cont [Esc]=abort)");
  EXPECT_EQ(HaltStatus(), kExitScriptExhausted);
  // The screen the program was left on is printed for whoever reads the output.
  EXPECT_NE(out.str().find("Write protect"), std::string::npos);
}

TEST_F(RunnerFixture, RulesAnsweringTheSameScreenOverAndOverGiveUp) {
  Start("on Write protect: key Enter\n");
  Show("Write protect ([Cr]=cont [Esc]=abort)");
  for (int i = 0; i < kMaxRuleAnswersPerScreen; ++i) EXPECT_EQ(Key(), '\r');
  EXPECT_EQ(HaltStatus(), kExitScriptExhausted);
}

TEST_F(RunnerFixture, AScreenThatMovesOnIsNoLoop) {
  Start("on (press any key): key Space\n");
  for (int file = 0; file < 3 * kMaxRuleAnswersPerScreen; ++file) {
    Show("Compression error in file " + std::to_string(file) + " (press any key)");
    ASSERT_EQ(Key(), ' ');
  }
  // The clock running on alone does not make a new screen.
  Start("on (press any key): key Space\n");
  Show("Disk unusable for backup (press any key)");
  for (int minute = 0; minute < kMaxRuleAnswersPerScreen; ++minute) {
    Write(video, 1, 75, std::to_string(10 + minute));
    Key();
  }
  EXPECT_EQ(HaltStatus(), kExitScriptExhausted);
}

TEST_F(RunnerFixture, AKeyOfTheScriptStartsTheCountAfresh) {
  std::string script = "on Again: key a\n";
  for (int i = 0; i < 3; ++i) script += "key Esc\n";
  Start(script);
  Show("Again");
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < kMaxRuleAnswersPerScreen; ++i) ASSERT_EQ(Key(), 'a');
    Show("Elsewhere");
    ASSERT_EQ(Key(), 27);
    Show("Again");
  }
}

TEST(ScriptClock, FollowsTheHostAfterClockHost) {
  std::ostringstream out;
  std::vector<ScriptStep> steps;
  std::string error;
  ASSERT_TRUE(ParseScript("clock host\nwait 3600\nkey Esc\n", {}, steps, error)) << error;
  ScriptRunner runner(std::move(steps), out);
  EXPECT_EQ(runner.now().year, 1990);
  runner.RunUntilKey(false);
  const std::time_t host_now = std::time(nullptr) + 3600;
  std::tm local{};
  localtime_r(&host_now, &local);
  const DosDateTime t = runner.now();
  EXPECT_EQ(t.year, local.tm_year + 1900);
  EXPECT_EQ(t.month, local.tm_mon + 1);
  EXPECT_EQ(t.day, local.tm_mday);
  EXPECT_NEAR(t.hour * 60 + t.minute, local.tm_hour * 60 + local.tm_min, 1);
  // A fixed time ends it.
  runner.SetClock(DosDateTime{});
  EXPECT_EQ(runner.now().year, 1990);
}

}  // namespace
}  // namespace tavik::platform
