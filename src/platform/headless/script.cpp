/*
 * Turns a script's text into steps and plays them back as the keyboard, clock and speaker of a
 * headless run. ParseScript checks each line once and builds ScriptStep lists, with each rule
 * holding its own action steps; ScriptRunner later runs them without checking again. Each time the
 * program waits for a key, the keyboard calls RunUntilKey, which runs pending commands and lets at
 * most one rule answer the screen; TakeKey then hands over the next key from the rule's queue or
 * the script. The clock counts seconds since 1980-01-01, either fixed or as an offset on host
 * time, and the speaker only records tones for `sounds`.
 */
#include "platform/headless/script.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <sstream>

#include "platform/cp437.h"
#include "platform/machine.h"

namespace tavik::platform {

namespace {

// Pairs a script key name with the BIOS character and scan code that KeyFromName returns for it;
// names are compared exactly, case included.
struct NamedKey {
  std::string_view name;
  BiosKey key;
};

constexpr NamedKey kNamedKeys[] = {
    {"Enter", {13, 28}},    {"Esc", {27, 1}},        {"Backspace", {8, 14}},
    {"Space", {' ', 57}},   {"Tab", {9, 15}},        {"F1", {0, 59}},
    {"F2", {0, 60}},        {"F3", {0, 61}},         {"F4", {0, 62}},
    {"F5", {0, 63}},        {"F6", {0, 64}},         {"F7", {0, 65}},
    {"F8", {0, 66}},        {"F9", {0, 67}},         {"F10", {0, 68}},
    {"Up", {0, 72}},        {"Down", {0, 80}},       {"Left", {0, 75}},
    {"Right", {0, 77}},     {"Home", {0, 71}},       {"End", {0, 79}},
    {"PgUp", {0, 73}},      {"PgDn", {0, 81}},       {"Ins", {0, 82}},
    {"Del", {0, 83}},       {"Ctrl-Left", {0, 115}}, {"Ctrl-Right", {0, 116}},
    {"Ctrl-End", {0, 117}}, {"Ctrl-PgDn", {0, 118}},
};

// Scan codes of the letter keys, A..Z, as the BIOS reports them with Alt.
constexpr uint8_t kLetterScan[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                     49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};

// Decodes one UTF-8 character of text starting at pos; returns its CP437 code (0 when the code
// page lacks it) and moves pos past it.
uint8_t NextCp437(std::string_view text, size_t& pos) {
  const auto lead = static_cast<uint8_t>(text[pos]);
  // The lead byte gives the count of continuation bytes. For "é" (C3 A9), extra is 1 and the lead
  // keeps its low five bits (3); the loop then adds A9's low six bits, giving 0xE9. A stray
  // continuation byte is taken as itself.
  int extra = lead < 0x80 ? 0 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
  char32_t cp = extra == 0 ? lead : lead & (0x3F >> extra);
  ++pos;
  // A sequence cut short at the end of text stops at text.size(), so pos never runs past the end.
  for (int i = 0; i < extra && pos < text.size(); ++i, ++pos) {
    cp = (cp << 6) | (static_cast<uint8_t>(text[pos]) & 0x3F);
  }
  return UnicodeToCp437(cp).value_or(0);
}

// 1980-01-01 based day counting (proleptic Gregorian) for the fake clock.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Moves January and February to the end of the previous year so the leap day falls last. The
  // result counts days from 1970-01-01 (that date gives 0), and callers subtract kEpochDays to
  // count from 1980-01-01.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Inverse of DaysFromCivil: day 0 gives 1970-01-01, and now() passes it days counted the same way.
void CivilFromDays(int64_t z, int& y, unsigned& m, unsigned& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

// Day number of 1980-01-01 in DaysFromCivil's count (3652), subtracted so that clock seconds start
// at zero on that date.
const int64_t kEpochDays = DaysFromCivil(1980, 1, 1);

bool ParseInt(std::string_view text, int64_t& value) {
  // The whole text must be digits with an optional leading minus. from_chars refuses a leading
  // plus or blanks, and a value outside int64_t fails.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

// "YYYY-MM-DD HH:MM:SS" → seconds since 1980-01-01.
bool ParseClock(std::string_view text, int64_t& seconds) {
  int y, mo, d, h, mi, s;
  char tail;
  // sscanf needs a terminated string, and a string_view need not end in one.
  const std::string copy(text);
  // The trailing %c turns any text after the seconds into a seventh match, so a count of exactly 6
  // means nothing follows. Fields may lack leading zeros, as in "1990-3-7 9:5:0".
  if (std::sscanf(copy.c_str(), "%d-%d-%d %d:%d:%d%c", &y, &mo, &d, &h, &mi, &s, &tail) != 6) {
    return false;
  }
  // Each field is checked only against its own fixed range, not against the length of its month.
  if (y < 1980 || y > 2099 || mo < 1 || mo > 12 || d < 1 || d > 31 || h < 0 || h > 23 || mi < 0 ||
      mi > 59 || s < 0 || s > 59) {
    return false;
  }
  // For example, 1980-01-02 00:01:05 gives 1 * 86400 + 65 = 86465.
  seconds = (DaysFromCivil(y, mo, d) - kEpochDays) * 86400 + h * 3600 + mi * 60 + s;
  return true;
}

// Keyboard whose keys come from the runner: asking for or reading a key is what lets the script's
// commands and rules run.
class ScriptKeyboard : public Keyboard {
 public:
  explicit ScriptKeyboard(ScriptRunner& runner) : runner_(runner) {}
  // Asking only whether a key waits already runs pending script commands.
  bool KeyWaiting() override { return runner_.RunUntilKey(true); }
  BiosKey ReadKey() override {
    // With false, RunUntilKey never returns false: it either returns true once a key is queued or
    // throws ProgramHalt through Fail.
    while (!runner_.RunUntilKey(false)) {
    }
    const BiosKey key = runner_.TakeKey();
    NoteKey(key);
    return key;
  }
  // Script keys are typed when the program waits, never ahead of it: nothing to discard.
  void FlushTypeAhead() override {}

 private:
  ScriptRunner& runner_;
};

// Clock that reads the runner's time, whether scripted or offset from the host.
class ScriptClock : public Clock {
 public:
  explicit ScriptClock(ScriptRunner& runner) : runner_(runner) {}
  DosDateTime Now() override { return runner_.now(); }
  // Delays take no time in a script, so that runs are fast and the clock moves only when the
  // script says.
  void Delay(uint32_t) override {}

 private:
  ScriptRunner& runner_;
};

// Speaker that records each tone's frequency and length for the `sounds` command; Pause and Off
// leave nothing to record.
class ScriptSpeaker : public Speaker {
 public:
  explicit ScriptSpeaker(ScriptRunner& runner) : runner_(runner) {}
  void Tone(uint32_t frequency_hz, uint32_t duration_ms) override {
    runner_.LogTone(frequency_hz, duration_ms);
  }
  void Pause(uint32_t) override {}
  void Off() override {}

 private:
  ScriptRunner& runner_;
};

}  // namespace

// Tries, in order: the named keys, "Alt-" with one uppercase letter, then a single character. "a"
// gives character 97 with scan 0, while "Alt-m" and "ab" give nullopt.
std::optional<BiosKey> KeyFromName(std::string_view name) {
  for (const auto& named : kNamedKeys) {
    if (named.name == name) return named.key;
  }
  // Alt letters carry character 0 and the letter's scan code, the same form as the function keys.
  if (name.size() == 5 && name.substr(0, 4) == "Alt-" && name[4] >= 'A' && name[4] <= 'Z') {
    return BiosKey{0, kLetterScan[name[4] - 'A']};
  }
  size_t pos = 0;
  if (!name.empty()) {
    const uint8_t code = NextCp437(name, pos);
    // Only one character is allowed. Codes below 32 are refused, including 0 for characters with
    // no CP437 code, so control keys come only by name.
    if (pos == name.size() && code >= 32) return BiosKey{code, 0};
  }
  return std::nullopt;
}

namespace {

// "on" is not in the list, so ParseRule never takes a nested rule as a rule's action.
bool IsCommandWord(std::string_view word, const std::vector<std::string>& extra_commands) {
  static constexpr std::string_view kOwn[] = {"key",    "type",      "screen", "sounds", "attrs",
                                              "expect", "expect-at", "clock",  "wait"};
  for (const auto own : kOwn) {
    if (own == word) return true;
  }
  for (const auto& extra : extra_commands) {
    if (extra == word) return true;
  }
  return false;
}

// One script line, without its indentation, into steps (a key line with "xN" gives N of them).
// Rules are not handled here. False with the reason in why.
bool ParseLine(std::string_view line, int line_number,
               const std::vector<std::string>& extra_commands, std::vector<ScriptStep>& steps,
               std::string& why) {
  // The command word runs to the first space; with no space, rest is empty and the whole line is
  // the word.
  const size_t space = line.find(' ');
  const std::string word(line.substr(0, space));
  std::string_view rest = space == std::string_view::npos ? "" : line.substr(space + 1);
  // The argument keeps the unparsed rest; RunCommand parses it again later and relies on the
  // checks below having passed.
  ScriptStep step{line_number, word, {}, std::string(rest), {}};
  auto fail = [&why](const std::string& reason) {
    why = reason;
    return false;
  };
  if (word == "key") {
    std::string_view name = rest;
    int64_t repeat = 1;
    // For "key Down x3", the last word is x3, so name becomes "Down" and three identical steps are
    // pushed. A last word like "xy" fails ParseInt and stays part of the name.
    const size_t last_space = rest.rfind(' ');
    if (last_space != std::string_view::npos && rest.size() > last_space + 2 &&
        rest[last_space + 1] == 'x' && ParseInt(rest.substr(last_space + 2), repeat)) {
      name = rest.substr(0, last_space);
      if (repeat < 1 || repeat > 100000) return fail("bad repeat count");
    }
    const auto key = KeyFromName(name);
    if (!key) return fail("unknown key name '" + std::string(name) + "'");
    step.key = *key;
    for (int64_t i = 0; i < repeat; ++i) steps.push_back(step);
  } else if (word == "type") {
    // Each character of the text becomes its own key step with scan code 0; an empty text adds no
    // steps.
    size_t pos = 0;
    while (pos < rest.size()) {
      const uint8_t code = NextCp437(rest, pos);
      // Refuses control characters and characters missing from CP437, which NextCp437 reports as
      // 0.
      if (code < 32) return fail("character not in the PC character set");
      step.command = "key";
      step.key = BiosKey{code, 0};
      steps.push_back(step);
    }
  } else if (word == "screen" || word == "sounds") {
    steps.push_back(step);
  } else if (word == "attrs") {
    int64_t row;
    if (!ParseInt(rest, row) || row < 1 || row > kScreenRows)
      return fail("attrs needs a row 1..25");
    steps.push_back(step);
  } else if (word == "expect") {
    if (rest.empty()) return fail("expect needs a text");
    steps.push_back(step);
  } else if (word == "expect-at") {
    // Only row and column are checked here; the text after them may be empty.
    std::istringstream args{std::string(rest)};
    int64_t row = 0, column = 0;
    std::string r, c;
    args >> r >> c;
    if (!ParseInt(r, row) || !ParseInt(c, column) || row < 1 || row > kScreenRows || column < 1 ||
        column > kScreenColumns) {
      return fail("expect-at needs ROW COL TEXT");
    }
    steps.push_back(step);
  } else if (word == "clock") {
    int64_t seconds;
    // The clock value is checked here and parsed again when the step runs.
    if (rest != "host" && !ParseClock(rest, seconds)) {
      return fail("clock needs YYYY-MM-DD HH:MM:SS or host");
    }
    steps.push_back(step);
  } else if (word == "wait") {
    int64_t seconds;
    if (!ParseInt(rest, seconds) || seconds < 0) return fail("wait needs a number of seconds");
    steps.push_back(step);
  } else {
    // Extra commands are accepted unchecked; whether a handler exists is only known when
    // RunCommand reaches the step.
    if (!IsCommandWord(word, extra_commands)) return fail("unknown command '" + word + "'");
    steps.push_back(step);
  }
  return true;
}

// Trims spaces and tabs only; an all-blank text gives an empty view.
std::string_view TrimBlanks(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// "on TEXT: LINE" or "on TEXT:" (its lines follow, indented). The text may hold colons of its
// own ("Error: Write protect"): the rule's colon is the first one followed by a script line.
bool ParseRule(std::string_view rest, int line_number,
               const std::vector<std::string>& extra_commands, ScriptStep& rule, std::string& why) {
  rule = ScriptStep{line_number, "on", {}, "", {}};
  for (size_t colon = rest.find(':'); colon != std::string_view::npos;
       colon = rest.find(':', colon + 1)) {
    // A colon directly followed by a non-blank, as in "12:30", belongs to the text. A colon at the
    // very end passes, giving a rule whose lines follow indented.
    if (colon + 1 < rest.size() && rest[colon + 1] != ' ' && rest[colon + 1] != '\t') continue;
    const std::string_view text = TrimBlanks(rest.substr(0, colon));
    const std::string_view action = TrimBlanks(rest.substr(colon + 1));
    // For example, "on : key Enter" is refused here.
    if (text.empty()) break;
    rule.argument = std::string(text);
    if (action.empty()) return true;
    const std::string_view word = action.substr(0, action.find(' '));
    // For "Error: Write protect: key Enter", the action after "Error" starts with "Write", which
    // is no command, so the search moves on. After "protect" the action is "key Enter" and the
    // text is "Error: Write protect".
    if (word == "on" || !IsCommandWord(word, extra_commands)) continue;
    // A bad inline line fails the whole rule; no later colon is tried.
    return ParseLine(action, line_number, extra_commands, rule.actions, why);
  }
  why = "on needs TEXT: LINE, or TEXT: with its lines indented below";
  return false;
}

}  // namespace

bool ParseScript(std::string_view text, const std::vector<std::string>& extra_commands,
                 std::vector<ScriptStep>& steps, std::string& error) {
  std::istringstream in{std::string(text)};
  std::string raw;
  int line_number = 0;
  // The rule that indented lines below it add to; none after an unindented line.
  constexpr size_t kNoRule = static_cast<size_t>(-1);
  size_t open_rule = kNoRule;
  auto fail = [&](const std::string& why) {
    error = "script line " + std::to_string(line_number) + ": " + why;
    return false;
  };
  auto check_rule_has_lines = [&]() {
    // Runs whenever a rule's block can no longer grow; the error is reported at the rule's own
    // line, not at the line being read.
    if (open_rule == kNoRule || !steps[open_rule].actions.empty()) return true;
    line_number = steps[open_rule].line;
    return fail("the rule has no line to run");
  };
  std::string why;
  while (std::getline(in, raw)) {
    ++line_number;
    // Accepts CRLF line ends.
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    const size_t first = raw.find_first_not_of(" \t");
    // Blank lines and comment lines are skipped without closing an open rule, so they may sit
    // between a rule's lines.
    if (first == std::string::npos || raw[first] == '#') continue;
    std::string_view line(raw);
    line.remove_prefix(first);
    // Indentation matters only under an open rule; elsewhere an indented line is read like an
    // unindented one.
    if (first > 0 && open_rule != kNoRule) {
      if (line.substr(0, line.find(' ')) == "on") return fail("a rule cannot hold a rule");
      if (!ParseLine(line, line_number, extra_commands, steps[open_rule].actions, why)) {
        return fail(why);
      }
      continue;
    }
    // Any unindented line closes the open rule. Until then, indented lines after "on TEXT: LINE"
    // add to its inline action.
    if (!check_rule_has_lines()) return false;
    open_rule = kNoRule;
    if (line.substr(0, line.find(' ')) == "on") {
      ScriptStep rule;
      // Drops "on "; a bare "on" leaves an empty rest, which ParseRule refuses.
      const std::string_view rest = line.size() > 3 ? line.substr(3) : "";
      if (!ParseRule(rest, line_number, extra_commands, rule, why)) return fail(why);
      // Keeps an index rather than a pointer, because later push_backs may move the vector's
      // storage.
      open_rule = steps.size();
      steps.push_back(std::move(rule));
      continue;
    }
    if (!ParseLine(line, line_number, extra_commands, steps, why)) return fail(why);
  }
  return check_rule_has_lines();
}

// A row matches when the pieces between stars appear in it in order: "Insert*drive A" needs
// "Insert" and, later in the same row, "drive A". Rows are compared as UTF-8, like the script
// text.
bool RuleTextOnScreen(const VideoMemory& video, std::string_view text) {
  std::vector<std::string_view> pieces;
  for (size_t start = 0;;) {
    const size_t star = text.find('*', start);
    // With no star, the length covers the rest of the text; consecutive stars give empty pieces,
    // which always match.
    pieces.push_back(text.substr(start, star - start));
    if (star == std::string_view::npos) break;
    start = star + 1;
  }
  for (int row = 1; row <= kScreenRows; ++row) {
    std::string row_text;
    for (int column = 1; column <= kScreenColumns; ++column) {
      row_text += Cp437ToUtf8(video.Char(row, column));
    }
    // Each piece as early as it can stand after the one before: if any placement fits, this
    // one does.
    size_t at = 0;
    bool found = true;
    for (const auto piece : pieces) {
      const size_t hit = row_text.find(piece, at);
      if (hit == std::string::npos) {
        found = false;
        break;
      }
      at = hit + piece.size();
    }
    if (found) return true;
  }
  return false;
}

std::string RenderScreen(const VideoMemory& video) {
  std::string out = "--- screen ---\n";
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      out += Cp437ToUtf8(video.Char(row, column));
    }
    out += '\n';
  }
  out += "--- end ---\n";
  return out;
}

std::string RenderAttrs(const VideoMemory& video, int row) {
  // Two uppercase hex digits per cell, high nibble first, separated by single spaces.
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (int column = 1; column <= kScreenColumns; ++column) {
    const uint8_t attr = video.Attr(row, column);
    if (column > 1) out += ' ';
    out += kHex[attr >> 4];
    out += kHex[attr & 15];
  }
  return out;
}

ScriptRunner::ScriptRunner(std::vector<ScriptStep> steps, std::ostream& out)
    : steps_(std::move(steps)), out_(out) {
  // Every run starts from this fixed time unless the script sets the clock; the literal parses, so
  // the unchecked return does not matter.
  ParseClock("1990-03-07 13:45:00", clock_seconds_);
}

ScriptRunner::~ScriptRunner() = default;

// Each device holds a reference to this runner, so the runner must outlive it.
std::unique_ptr<Keyboard> ScriptRunner::MakeKeyboard() {
  return std::make_unique<ScriptKeyboard>(*this);
}
std::unique_ptr<Clock> ScriptRunner::MakeClock() {
  return std::make_unique<ScriptClock>(*this);
}
std::unique_ptr<Speaker> ScriptRunner::MakeSpeaker() {
  return std::make_unique<ScriptSpeaker>(*this);
}

// out_ is flushed before the message goes to stderr, so output already printed comes first. The
// throw carries exit_code to whatever runs the program.
void ScriptRunner::Fail(int exit_code, const std::string& message, bool print_screen) {
  if (print_screen && video_ != nullptr) out_ << RenderScreen(*video_);
  out_.flush();
  std::cerr << message << '\n';
  throw ProgramHalt{exit_code};
}

namespace {

bool MovesClock(const ScriptStep& step) {
  return step.command == "clock" || step.command == "wait";
}

// The screen as rules see it, to tell whether it changed between two answers: every cell with
// its attribute, but for the clock in row 1 (columns 52..80), which runs on by itself.
size_t ScreenFingerprint(const VideoMemory& video) {
  std::string cells(reinterpret_cast<const char*>(video.Bytes()), kVideoBytes);
  const auto clock_start = static_cast<size_t>(VideoMemory::Offset(1, 52));
  // Cuts the bytes from row 1 column 52 up to the start of row 2, so only the clock area is left
  // out of the hash.
  cells.replace(clock_start, static_cast<size_t>(VideoMemory::Offset(2, 1)) - clock_start, "");
  return std::hash<std::string>{}(cells);
}

}  // namespace

// Precedence on each pass: queued rule lines, then the script's non-key lines, then one rule
// firing, then the script's own key.
bool ScriptRunner::RunUntilKey(bool stop_after_clock) {
  for (;;) {
    if (!rule_lines_.empty()) {
      // A queued rule key waits for TakeKey; the script's steps stay untouched until the rule's
      // lines are used up.
      if (rule_lines_.front().command == "key") return true;
      // Moved out before popping, so the step stays valid while it runs.
      const ScriptStep step = std::move(rule_lines_.front());
      rule_lines_.pop_front();
      RunCommand(step);
      if (stop_after_clock && MovesClock(step)) return false;
      continue;
    }
    const bool script_key = next_ < steps_.size() && steps_[next_].command == "key";
    if (next_ < steps_.size() && !script_key) {
      const ScriptStep& step = steps_[next_++];
      // Rule definitions ("on" steps) take effect here, when the script reaches them.
      RunCommand(step);
      if (stop_after_clock && MovesClock(step)) return false;
      continue;
    }
    // At most one rule fires per key the program waits for; TakeKey clears the flag. The rule's
    // lines go ahead of the script's next key, and continue runs them.
    if (!rule_fired_for_this_key_ && FireRule()) continue;
    // Either no rule answered or its lines held no key, so the script's own key is delivered.
    if (script_key) return true;
    // Neither the script nor any rule can give a key, so the run ends with status 4 and the screen
    // printed.
    Fail(kExitScriptExhausted,
         rules_.empty() ? "script ended while the program waits for a key"
                        : "script ended while the program waits for a key that no rule gives",
         true);
  }
}

// Precondition: RunUntilKey has just returned true, so either a rule key heads rule_lines_ or
// steps_[next_] is a key step.
BiosKey ScriptRunner::TakeKey() {
  ++keys_delivered_;
  rule_fired_for_this_key_ = false;
  if (!rule_lines_.empty()) {
    const BiosKey key = rule_lines_.front().key;
    rule_lines_.pop_front();
    return key;
  }
  // The script's own key: whatever rules answered before, the script has moved on.
  rule_answers_.clear();
  return steps_[next_++].key;
}

// Rules are tried in the order the script set them, and the first match wins.
bool ScriptRunner::FireRule() {
  // Without video memory no rule can see a screen.
  if (video_ == nullptr) return false;
  for (const ScriptStep& rule : rules_) {
    if (!RuleTextOnScreen(*video_, rule.argument)) continue;
    rule_fired_for_this_key_ = true;
    // Answers are counted per screen fingerprint. The 11th answer to one screen (11 > 10) ends the
    // run, so ten are allowed until the script's own key resets the counts.
    if (++rule_answers_[ScreenFingerprint(*video_)] > kMaxRuleAnswersPerScreen) {
      Fail(kExitScriptExhausted,
           "script line " + std::to_string(rule.line) + ": rules answered the same screen " +
               std::to_string(kMaxRuleAnswersPerScreen) +
               " times and the program still asks; giving up (rule 'on " + rule.argument + "')",
           true);
    }
    // Appends all actions, so a rule with several key lines answers several waits in a row.
    rule_lines_.insert(rule_lines_.end(), rule.actions.begin(), rule.actions.end());
    return true;
  }
  return false;
}

void ScriptRunner::RunCommand(const ScriptStep& step) {
  const std::string& arg = step.argument;
  const std::string where = "script line " + std::to_string(step.line) + ": ";
  if (step.command == "screen") {
    if (video_ != nullptr) out_ << RenderScreen(*video_);
  } else if (step.command == "attrs") {
    // The row was checked against kScreenRows at parse time, so stoi gets a valid number.
    if (video_ != nullptr) out_ << RenderAttrs(*video_, std::stoi(arg)) << '\n';
  } else if (step.command == "expect" || step.command == "expect-at") {
    // Without video, expectations are not checked.
    if (video_ == nullptr) return;
    // Rows are built as UTF-8 so they compare byte for byte with the script's text.
    std::string screen_rows[kScreenRows];
    for (int row = 1; row <= kScreenRows; ++row) {
      for (int column = 1; column <= kScreenColumns; ++column) {
        screen_rows[row - 1] += Cp437ToUtf8(video_->Char(row, column));
      }
    }
    if (step.command == "expect") {
      // The text may run over the end of a row into the next one, as screen writes do.
      std::string all;
      for (const auto& r : screen_rows) all += r;
      if (all.find(arg) == std::string::npos) {
        Fail(kExitExpectFailed, where + "expected text not on the screen: " + arg, true);
      }
    } else {
      std::istringstream args(arg);
      int row = 0, column = 0;
      // Reads row and column; get() then drops the single blank before the text, and any further
      // blanks become part of the text.
      args >> row >> column;
      args.get();
      std::string text;
      std::getline(args, text);
      std::string at;
      // Takes the row from the given column to its end, so a text longer than that never matches.
      for (int c = column; c <= kScreenColumns; ++c) at += Cp437ToUtf8(video_->Char(row, c));
      // A prefix match: only the first text.size() bytes from the column are compared.
      if (at.compare(0, text.size(), text) != 0) {
        Fail(kExitExpectFailed,
             where + "expected at row " + std::to_string(row) + " column " +
                 std::to_string(column) + ": '" + text + "', found '" + at.substr(0, text.size()) +
                 "'",
             true);
      }
    }
  } else if (step.command == "sounds") {
    // Prints and clears the tones, so each `sounds` line shows only the tones since the previous
    // one.
    for (const auto& [hz, ms] : tones_) out_ << hz << ' ' << ms << '\n';
    tones_.clear();
  } else if (step.command == "on") {
    // From here on the rule can fire; rules are never removed.
    rules_.push_back(step);
  } else if (step.command == "clock") {
    if (arg == "host") {
      FollowHostClock();
    } else {
      host_clock_ = false;
      // Leaves host mode; the argument was checked when it was parsed.
      ParseClock(arg, clock_seconds_);
    }
  } else if (step.command == "wait") {
    // In host mode this grows the offset over host time; otherwise it moves the fixed time.
    AdvanceClock(std::stoull(arg));
  } else {
    auto handler = handlers_.find(step.command);
    if (handler == handlers_.end()) {
      // Status 2 without a screen dump, because a command missing at run time is a setup error.
      Fail(kExitScriptError, where + "command '" + step.command + "' not available here", false);
    }
    const std::string message = handler->second(arg);
    // A handler's non-empty answer ends the run with status 2 and no screen.
    if (!message.empty()) Fail(kExitScriptError, where + message, false);
  }
  // Flushes after every command so its output reaches out_ before the program goes on.
  out_.flush();
}

int64_t ScriptRunner::ClockSeconds() const {
  if (!host_clock_) return clock_seconds_;
  const std::time_t host_now = std::time(nullptr);
  std::tm local{};
  // POSIX localtime_r fills the struct given to it, not a shared buffer.
  localtime_r(&host_now, &local);
  // Host local time in seconds since 1980, plus clock_seconds_, which here holds only what wait
  // lines added. A leap second of 60 is clamped to 59.
  return (DaysFromCivil(local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1),
                        static_cast<unsigned>(local.tm_mday)) -
          kEpochDays) *
             86400 +
         local.tm_hour * 3600 + local.tm_min * 60 + std::min(local.tm_sec, 59) + clock_seconds_;
}

DosDateTime ScriptRunner::now() const {
  const int64_t seconds = ClockSeconds();
  // Back to DaysFromCivil's count from 1970-01-01.
  const int64_t days = seconds / 86400 + kEpochDays;
  const int64_t secs = seconds % 86400;
  int y;
  unsigned m, d;
  CivilFromDays(days, y, m, d);
  DosDateTime t;
  t.year = static_cast<uint16_t>(y);
  t.month = static_cast<uint8_t>(m);
  t.day = static_cast<uint8_t>(d);
  // With Sunday as 0: 1980-01-01 is day 3652, 3652 % 7 = 5, and (5 + 11) % 7 = 2, a Tuesday.
  t.day_of_week = static_cast<uint8_t>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
  t.hour = static_cast<uint8_t>(secs / 3600);
  t.minute = static_cast<uint8_t>(secs / 60 % 60);
  t.second = static_cast<uint8_t>(secs % 60);
  return t;
}

void ScriptRunner::SetClock(const DosDateTime& when) {
  host_clock_ = false;
  // The fields are taken as given, without range checks, and stored as seconds since 1980.
  clock_seconds_ = (DaysFromCivil(when.year, when.month, when.day) - kEpochDays) * 86400 +
                   when.hour * 3600 + when.minute * 60 + when.second;
}

void ScriptRunner::FollowHostClock() {
  host_clock_ = true;
  clock_seconds_ = 0;  // from now on the distance `wait` puts between the host and the PC
}

void ScriptRunner::AdvanceClock(uint64_t seconds) {
  clock_seconds_ += static_cast<int64_t>(seconds);
}

void ScriptRunner::LogTone(uint32_t frequency_hz, uint32_t duration_ms) {
  // Tones build up until a `sounds` line prints and clears them.
  tones_.emplace_back(frequency_hz, duration_ms);
}

}  // namespace tavik::platform
