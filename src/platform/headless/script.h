// Headless runs: the program driven by a key script instead of a terminal, for tests and for
// users who automate. The script supplies the keyboard, the clock and the speaker; its other
// lines look at the screen and the sounds when the program next waits for a key.
#pragma once

#include <cstdint>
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

// One parsed script line.
struct ScriptStep {
  int line = 0;
  std::string command;  // "key" for a key to deliver, else the command word
  BiosKey key;
  std::string argument;  // the rest of the line, for commands
};

// Parses a whole script; false with "line N: ..." in error on the first bad line. Commands
// named in extra_commands are accepted as they are (other parts of the machine add their own).
bool ParseScript(std::string_view text, const std::vector<std::string>& extra_commands,
                 std::vector<ScriptStep>& steps, std::string& error);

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

  // Runs the commands up to the next key line. Returns false when the script has ended. Called
  // when the program is about to wait; with stop_after_clock it stops after a clock change, so
  // the program can redraw its clock before later commands look at the screen.
  bool RunUntilKey(bool stop_after_clock);
  BiosKey TakeKey();
  size_t keys_delivered() const { return keys_delivered_; }

  DosDateTime now() const;
  void SetClock(const DosDateTime& when);
  void AdvanceClock(uint64_t seconds);
  void LogTone(uint32_t frequency_hz, uint32_t duration_ms);

 private:
  [[noreturn]] void Fail(int exit_code, const std::string& message, bool print_screen);
  void RunCommand(const ScriptStep& step);

  std::vector<ScriptStep> steps_;
  size_t next_ = 0;
  size_t keys_delivered_ = 0;
  std::ostream& out_;
  const VideoMemory* video_ = nullptr;
  std::map<std::string, CommandHandler> handlers_;
  int64_t clock_seconds_ = 0;  // seconds since 1980-01-01 00:00:00
  std::vector<std::pair<uint32_t, uint32_t>> tones_;
};

}  // namespace tavik::platform
