#include "platform/headless/script.h"

#include <charconv>
#include <cstdio>
#include <iostream>
#include <sstream>

#include "platform/cp437.h"
#include "platform/machine.h"

namespace tavik::platform {

namespace {

struct NamedKey {
  std::string_view name;
  BiosKey key;
};

constexpr NamedKey kNamedKeys[] = {
    {"Enter", {13, 28}},     {"Esc", {27, 1}},        {"Backspace", {8, 14}},
    {"Space", {' ', 57}},    {"Tab", {9, 15}},        {"F1", {0, 59}},
    {"F2", {0, 60}},         {"F3", {0, 61}},         {"F4", {0, 62}},
    {"F5", {0, 63}},         {"F6", {0, 64}},         {"F7", {0, 65}},
    {"F8", {0, 66}},         {"F9", {0, 67}},         {"F10", {0, 68}},
    {"Up", {0, 72}},         {"Down", {0, 80}},       {"Left", {0, 75}},
    {"Right", {0, 77}},      {"Home", {0, 71}},       {"End", {0, 79}},
    {"PgUp", {0, 73}},       {"PgDn", {0, 81}},       {"Ins", {0, 82}},
    {"Del", {0, 83}},        {"Ctrl-Left", {0, 115}}, {"Ctrl-Right", {0, 116}},
    {"Ctrl-End", {0, 117}},  {"Ctrl-PgDn", {0, 118}},
};

// Scan codes of the letter keys, A..Z, as the BIOS reports them with Alt.
constexpr uint8_t kLetterScan[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                     49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};

// Decodes one UTF-8 character of text starting at pos; returns its CP437 code (0 when the code
// page lacks it) and moves pos past it.
uint8_t NextCp437(std::string_view text, size_t& pos) {
  const auto lead = static_cast<uint8_t>(text[pos]);
  int extra = lead < 0x80 ? 0 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
  char32_t cp = extra == 0 ? lead : lead & (0x3F >> extra);
  ++pos;
  for (int i = 0; i < extra && pos < text.size(); ++i, ++pos) {
    cp = (cp << 6) | (static_cast<uint8_t>(text[pos]) & 0x3F);
  }
  return UnicodeToCp437(cp).value_or(0);
}

// 1980-01-01 based day counting (proleptic Gregorian) for the fake clock.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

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

const int64_t kEpochDays = DaysFromCivil(1980, 1, 1);

bool ParseInt(std::string_view text, int64_t& value) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

// "YYYY-MM-DD HH:MM:SS" → seconds since 1980-01-01.
bool ParseClock(std::string_view text, int64_t& seconds) {
  int y, mo, d, h, mi, s;
  char tail;
  const std::string copy(text);
  if (std::sscanf(copy.c_str(), "%d-%d-%d %d:%d:%d%c", &y, &mo, &d, &h, &mi, &s, &tail) != 6) {
    return false;
  }
  if (y < 1980 || y > 2099 || mo < 1 || mo > 12 || d < 1 || d > 31 || h < 0 || h > 23 || mi < 0 ||
      mi > 59 || s < 0 || s > 59) {
    return false;
  }
  seconds = (DaysFromCivil(y, mo, d) - kEpochDays) * 86400 + h * 3600 + mi * 60 + s;
  return true;
}

class ScriptKeyboard : public Keyboard {
 public:
  explicit ScriptKeyboard(ScriptRunner& runner) : runner_(runner) {}
  bool KeyWaiting() override { return runner_.RunUntilKey(true); }
  BiosKey ReadKey() override {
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

std::optional<BiosKey> KeyFromName(std::string_view name) {
  for (const auto& named : kNamedKeys) {
    if (named.name == name) return named.key;
  }
  if (name.size() == 5 && name.substr(0, 4) == "Alt-" && name[4] >= 'A' && name[4] <= 'Z') {
    return BiosKey{0, kLetterScan[name[4] - 'A']};
  }
  size_t pos = 0;
  if (!name.empty()) {
    const uint8_t code = NextCp437(name, pos);
    if (pos == name.size() && code >= 32) return BiosKey{code, 0};
  }
  return std::nullopt;
}

bool ParseScript(std::string_view text, const std::vector<std::string>& extra_commands,
                 std::vector<ScriptStep>& steps, std::string& error) {
  std::istringstream in{std::string(text)};
  std::string raw;
  int line_number = 0;
  auto fail = [&](const std::string& why) {
    error = "script line " + std::to_string(line_number) + ": " + why;
    return false;
  };
  while (std::getline(in, raw)) {
    ++line_number;
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    const size_t first = raw.find_first_not_of(" \t");
    if (first == std::string::npos || raw[first] == '#') continue;
    std::string_view line(raw);
    line.remove_prefix(first);
    const size_t space = line.find(' ');
    const std::string word(line.substr(0, space));
    std::string_view rest = space == std::string_view::npos ? "" : line.substr(space + 1);
    ScriptStep step{line_number, word, {}, std::string(rest)};
    if (word == "key") {
      std::string_view name = rest;
      int64_t repeat = 1;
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
      size_t pos = 0;
      while (pos < rest.size()) {
        const uint8_t code = NextCp437(rest, pos);
        if (code < 32) return fail("character not in the PC character set");
        step.command = "key";
        step.key = BiosKey{code, 0};
        steps.push_back(step);
      }
    } else if (word == "screen" || word == "sounds") {
      steps.push_back(step);
    } else if (word == "attrs") {
      int64_t row;
      if (!ParseInt(rest, row) || row < 1 || row > kScreenRows) return fail("attrs needs a row 1..25");
      steps.push_back(step);
    } else if (word == "expect") {
      if (rest.empty()) return fail("expect needs a text");
      steps.push_back(step);
    } else if (word == "expect-at") {
      std::istringstream args{std::string(rest)};
      int64_t row = 0, column = 0;
      std::string r, c;
      args >> r >> c;
      if (!ParseInt(r, row) || !ParseInt(c, column) || row < 1 || row > kScreenRows ||
          column < 1 || column > kScreenColumns) {
        return fail("expect-at needs ROW COL TEXT");
      }
      steps.push_back(step);
    } else if (word == "clock") {
      int64_t seconds;
      if (!ParseClock(rest, seconds)) return fail("clock needs YYYY-MM-DD HH:MM:SS");
      steps.push_back(step);
    } else if (word == "wait") {
      int64_t seconds;
      if (!ParseInt(rest, seconds) || seconds < 0) return fail("wait needs a number of seconds");
      steps.push_back(step);
    } else {
      bool known = false;
      for (const auto& extra : extra_commands) known = known || extra == word;
      if (!known) return fail("unknown command '" + word + "'");
      steps.push_back(step);
    }
  }
  return true;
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
  ParseClock("1990-03-07 13:45:00", clock_seconds_);
}

ScriptRunner::~ScriptRunner() = default;

std::unique_ptr<Keyboard> ScriptRunner::MakeKeyboard() {
  return std::make_unique<ScriptKeyboard>(*this);
}
std::unique_ptr<Clock> ScriptRunner::MakeClock() { return std::make_unique<ScriptClock>(*this); }
std::unique_ptr<Speaker> ScriptRunner::MakeSpeaker() {
  return std::make_unique<ScriptSpeaker>(*this);
}

void ScriptRunner::Fail(int exit_code, const std::string& message, bool print_screen) {
  if (print_screen && video_ != nullptr) out_ << RenderScreen(*video_);
  out_.flush();
  std::cerr << message << '\n';
  throw ProgramHalt{exit_code};
}

bool ScriptRunner::RunUntilKey(bool stop_after_clock) {
  while (next_ < steps_.size()) {
    const ScriptStep& step = steps_[next_];
    if (step.command == "key") return true;
    ++next_;
    RunCommand(step);
    if (stop_after_clock && (step.command == "clock" || step.command == "wait")) return false;
  }
  Fail(kExitScriptExhausted, "script ended while the program waits for a key", true);
}

BiosKey ScriptRunner::TakeKey() {
  ++keys_delivered_;
  return steps_[next_++].key;
}

void ScriptRunner::RunCommand(const ScriptStep& step) {
  const std::string& arg = step.argument;
  const std::string where = "script line " + std::to_string(step.line) + ": ";
  if (step.command == "screen") {
    if (video_ != nullptr) out_ << RenderScreen(*video_);
  } else if (step.command == "attrs") {
    if (video_ != nullptr) out_ << RenderAttrs(*video_, std::stoi(arg)) << '\n';
  } else if (step.command == "expect" || step.command == "expect-at") {
    if (video_ == nullptr) return;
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
      args >> row >> column;
      args.get();
      std::string text;
      std::getline(args, text);
      std::string at;
      for (int c = column; c <= kScreenColumns; ++c) at += Cp437ToUtf8(video_->Char(row, c));
      if (at.compare(0, text.size(), text) != 0) {
        Fail(kExitExpectFailed,
             where + "expected at row " + std::to_string(row) + " column " +
                 std::to_string(column) + ": '" + text + "', found '" +
                 at.substr(0, text.size()) + "'",
             true);
      }
    }
  } else if (step.command == "sounds") {
    for (const auto& [hz, ms] : tones_) out_ << hz << ' ' << ms << '\n';
    tones_.clear();
  } else if (step.command == "clock") {
    ParseClock(arg, clock_seconds_);
  } else if (step.command == "wait") {
    AdvanceClock(std::stoull(arg));
  } else {
    auto handler = handlers_.find(step.command);
    if (handler == handlers_.end()) {
      Fail(kExitScriptError, where + "command '" + step.command + "' not available here", false);
    }
    const std::string message = handler->second(arg);
    if (!message.empty()) Fail(kExitScriptError, where + message, false);
  }
  out_.flush();
}

DosDateTime ScriptRunner::now() const {
  const int64_t days = clock_seconds_ / 86400 + kEpochDays;
  const int64_t secs = clock_seconds_ % 86400;
  int y;
  unsigned m, d;
  CivilFromDays(days, y, m, d);
  DosDateTime t;
  t.year = static_cast<uint16_t>(y);
  t.month = static_cast<uint8_t>(m);
  t.day = static_cast<uint8_t>(d);
  t.day_of_week = static_cast<uint8_t>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
  t.hour = static_cast<uint8_t>(secs / 3600);
  t.minute = static_cast<uint8_t>(secs / 60 % 60);
  t.second = static_cast<uint8_t>(secs % 60);
  return t;
}

void ScriptRunner::SetClock(const DosDateTime& when) {
  clock_seconds_ = (DaysFromCivil(when.year, when.month, when.day) - kEpochDays) * 86400 +
                   when.hour * 3600 + when.minute * 60 + when.second;
}

void ScriptRunner::AdvanceClock(uint64_t seconds) { clock_seconds_ += static_cast<int64_t>(seconds); }

void ScriptRunner::LogTone(uint32_t frequency_hz, uint32_t duration_ms) {
  tones_.emplace_back(frequency_hz, duration_ms);
}

}  // namespace tavik::platform
