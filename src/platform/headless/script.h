// Headless runs: the program driven by a key script instead of a terminal, for tests and for
// users who automate. The script supplies the keyboard, the clock and the speaker; its other
// lines look at the screen and the sounds when the program next waits for a key.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/speaker.h"
#include "platform/video.h"

namespace tavik::platform {

// Exit statuses of a headless run besides the program's own.
inline constexpr int kExitScriptError = 2;
inline constexpr int kExitExpectFailed = 3;
inline constexpr int kExitScriptExhausted = 4;

// The BIOS key of a script key name ("Enter", "F3", "Alt-M", "a", ...).
std::optional<BiosKey> KeyFromName(std::string_view name);

// How many times rules may answer one and the same screen before the run is given up: a
// program that keeps asking the same question (a write-protected diskette answered with Enter)
// would otherwise go round for ever. Keys of the script itself start the count afresh.
inline constexpr int kMaxRuleAnswersPerScreen = 10;

// One parsed script line.
struct ScriptStep {
  int line = 0;
  std::string command;  // "key" for a key to deliver, "on" for a rule, else the command word
  BiosKey key;
  std::string argument;  // the rest of the line, for commands; the text looked for, for rules
  std::vector<ScriptStep> actions;  // the lines a rule runs
};

// Parses a whole script; false with "line N: ..." in error on the first bad line. Commands
// named in extra_commands are accepted as they are (other parts of the machine add their own).
bool ParseScript(std::string_view text, const std::vector<std::string>& extra_commands,
                 std::vector<ScriptStep>& steps, std::string& error);

// Whether a rule's text stands in one row of the screen; "*" in it stands for any characters
// of that row.
bool RuleTextOnScreen(const VideoMemory& video, std::string_view text);

// Prints the 25 rows as the `screen` command does.
std::string RenderScreen(const VideoMemory& video);
std::string RenderAttrs(const VideoMemory& video, int row);

class ScriptRunner {
 public:
  // A handler for an extra command: returns an empty string, or an error message (which ends
  // the run with status 2).
  using CommandHandler = std::function<std::string(const std::string& argument)>;

  ScriptRunner(std::vector<ScriptStep> steps, std::ostream& out);
  ~ScriptRunner();

  // The video memory the screen commands read; set before the program runs.
  void set_video(const VideoMemory* video) { video_ = video; }
  void AddCommand(const std::string& name, CommandHandler handler) {
    handlers_[name] = std::move(handler);
  }

  std::unique_ptr<Keyboard> MakeKeyboard();
  std::unique_ptr<Clock> MakeClock();
  std::unique_ptr<Speaker> MakeSpeaker();

  // Runs the commands up to the next key line, then gives the rules their turn: the first rule
  // whose text stands on the screen runs its lines, once for each key the program waits for,
  // ahead of the script's next key. Returns true when a key is there to take. Called when the
  // program is about to wait; with stop_after_clock it returns false after a clock change, so
  // the program can redraw its clock before later commands look at the screen. Ends the run
  // (status 4) when no key can come: the script has ended and no rule answers the screen, or
  // rules have answered the same screen kMaxRuleAnswersPerScreen times.
  bool RunUntilKey(bool stop_after_clock);
  BiosKey TakeKey();
  size_t keys_delivered() const { return keys_delivered_; }

  DosDateTime now() const;
  void SetClock(const DosDateTime& when);
  // From now on the clock shows the host's local time (the `clock host` line).
  void FollowHostClock();
  void AdvanceClock(uint64_t seconds);
  void LogTone(uint32_t frequency_hz, uint32_t duration_ms);

 private:
  [[noreturn]] void Fail(int exit_code, const std::string& message, bool print_screen);
  void RunCommand(const ScriptStep& step);
  // Queues the lines of the first rule whose text is on the screen; false when none is.
  bool FireRule();
  int64_t ClockSeconds() const;

  std::vector<ScriptStep> steps_;
  size_t next_ = 0;
  size_t keys_delivered_ = 0;
  std::vector<ScriptStep> rules_;      // in the order the script set them
  std::deque<ScriptStep> rule_lines_;  // lines of the rule that fired, not yet run
  bool rule_fired_for_this_key_ = false;
  std::map<size_t, int> rule_answers_;  // screen fingerprint -> times rules answered it
  std::ostream& out_;
  const VideoMemory* video_ = nullptr;
  std::map<std::string, CommandHandler> handlers_;
  int64_t clock_seconds_ = 0;  // seconds since 1980-01-01 00:00:00; an offset on the host clock
  bool host_clock_ = false;
  std::vector<std::pair<uint32_t, uint32_t>> tones_;
};

}  // namespace tavik::platform
