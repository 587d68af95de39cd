/*
 * Reads keys, keeps the clock on row 1 current and asks questions on the message line. GetKey
 * redraws the clock while it waits, so every key read refreshes it; the clock's key text in
 * ctx.clock is both the change test that limits redraws and the source of the century that
 * CurrentCentury gives to date formatting. Questions and messages log themselves, save row 24,
 * show their text, wait for an accepted key and put the row back.
 */
#include "ui/keys.h"

#include "ui/format.h"
#include "ui/screen.h"

namespace tavik::ui {

namespace {

// Right-aligned to nine characters, the length of "Wednesday", so the date after the name keeps
// its place.
constexpr const char* kDayNames[7] = {"   Sunday", "   Monday", "  Tuesday", "Wednesday",
                                      " Thursday", "   Friday", " Saturday"};

std::string TwoDigits(unsigned value) {
  std::string text = std::to_string(value);
  // Pads single digits only; longer numbers stay as they are.
  if (text.size() == 1) text = "0" + text;
  return text;
}

enum class Answer { kAnyKey, kYesNo, kContinue };

// The frame every message-line question shares: save row 24, show, beep, wait, restore.
uint8_t AskOnMessageLine(Context& ctx, std::string_view text, Answer answer) {
  // For continue questions the type-ahead is emptied so that a key pressed earlier cannot answer.
  if (answer == Answer::kContinue) ctx.machine.keyboard().FlushTypeAhead();
  const uint8_t saved_shape = ctx.screen.cursor_shape;
  SetCursorShape(ctx, kCursorHidden);
  // One screen row of cells, a character and an attribute byte each.
  uint8_t saved_row[platform::kScreenColumns * 2];
  SaveRows(ctx, 24, 1, saved_row);
  ShowMessageLine(ctx, ColorOf(ctx, settings::kErrorText), text);
  Beep(ctx);
  uint8_t k = 0;
  for (;;) {
    k = GetKey(ctx);
    if (answer == Answer::kAnyKey) break;
    // Esc is accepted here, and AskYesNo counts it as no; any other key beeps and waits again.
    if (answer == Answer::kYesNo && (k == 'Y' || k == 'y' || k == 'N' || k == 'n' || k == key::kEsc)) {
      break;
    }
    if (answer == Answer::kContinue && (k == key::kEnter || k == key::kEsc)) break;
    Beep(ctx);
  }
  RestoreRows(ctx, 24, 1, saved_row);
  SetCursorShape(ctx, saved_shape);
  return k;
}

}  // namespace

KeySet MakeKeySet(std::initializer_list<uint8_t> codes,
                  std::initializer_list<std::pair<uint8_t, uint8_t>> ranges) {
  KeySet set;
  for (const uint8_t code : codes) set.set(code);
  for (const auto& [first, last] : ranges) {
    // The counter is unsigned so that a range ending at 255 stops; a range whose first code is
    // above its last adds nothing.
    for (unsigned code = first; code <= last; ++code) set.set(code);
  }
  return set;
}

std::string FormatTime(unsigned hour, unsigned minute) {
  // Twelve-hour form: hour 0 shows as 12a, 12 as 12p, 13 as 01p.
  const bool pm = hour > 11;
  if (hour > 12) hour -= 12;
  if (hour == 0) hour = 12;
  std::string text = TwoDigits(hour) + ":" + TwoDigits(minute) + (pm ? "p" : "a");
  // Caps the text at six characters.
  return text.substr(0, 6);
}

std::string FormatDate(unsigned month, unsigned day, unsigned year, std::string_view century) {
  std::string year_text = std::to_string(year).substr(0, 4);
  // Year 5 becomes "05" and then gets the century in front, "1905" with "19"; four-digit years are
  // kept as they are.
  if (year_text.size() == 1) year_text = "0" + year_text;
  if (year_text.size() < 3) year_text = std::string(century) + year_text;
  return (TwoDigits(month) + "/" + TwoDigits(day) + "/" + year_text).substr(0, 10);
}

std::string FormatDate(Context& ctx, unsigned month, unsigned day, unsigned year) {
  return FormatDate(month, day, year, CurrentCentury(ctx));
}

std::string CurrentCentury(const Context& ctx) {
  const std::string& key_text = ctx.clock.key_text;
  // The key text begins with the "MM/DD/YYYY" date, so characters 6 and 7 are the first two digits
  // of the year.
  return key_text.size() >= 8 ? key_text.substr(6, 2) : std::string();
}

void UpdateClock(Context& ctx) {
  const platform::DosDateTime now = ctx.machine.clock().Now();
  const std::string date_text = FormatDate(ctx, now.month, now.day, now.year);
  const std::string time_text = FormatTime(now.hour, now.minute);
  const std::string key_text = date_text + "  " + time_text;
  // The key text changes once a minute, so nothing is redrawn between minute changes.
  if (key_text == ctx.clock.key_text) return;
  ctx.clock.key_text = key_text;
  ctx.clock.date_text = date_text;
  ctx.clock.time_text = time_text;
  // Nine characters of day name, a space, the date without its leading zero in ten, the time
  // without its leading zero in eight and an "m": 29 characters from column 52 to 80, with
  // "02:30p" read as "2:30pm".
  const std::string display = std::string(kDayNames[now.day_of_week % 7]) + " " +
                              PadLeft(TrimLeft(date_text, '0'), ' ', 10) +
                              PadLeft(TrimLeft(time_text, '0'), ' ', 8) + "m";
  WriteAt(ctx, 52, 1, ColorOf(ctx, settings::kHeadline), display);
  // This point is reached only on the first call after the minute changes, so the chime sounds
  // only if that call falls in second 0.
  if (ctx.install.hourly_chime() && now.minute == 0 && now.second == 0) {
    platform::Speaker& speaker = ctx.machine.speaker();
    speaker.Tone(880, 125);
    speaker.Pause(125);
    speaker.Tone(880, 125);
    speaker.Off();
  }
}

void ForceClockRedraw(Context& ctx) {
  // An empty key text never equals a new one, so the next call redraws.
  ctx.clock.key_text.clear();
  UpdateClock(ctx);
}

uint8_t GetKey(Context& ctx) {
  platform::Keyboard& keyboard = ctx.machine.keyboard();
  do {
    // The clock keeps running while no key is waiting.
    UpdateClock(ctx);
  } while (!keyboard.KeyWaiting());
  const platform::BiosKey k = keyboard.ReadKey();
  if (k.character != 0) return k.character;
  // Extended keys have character 0; F1, scan code 59, gives 187, which is key::kF1.
  return static_cast<uint8_t>(128 + k.scan_code);
}

uint8_t ReadCommandKey(Context& ctx, const KeySet& allowed, uint8_t cursor_shape) {
  const uint8_t saved_shape = ctx.screen.cursor_shape;
  SetCursorShape(ctx, cursor_shape);
  uint8_t k = 0;
  do {
    k = GetKey(ctx);
    const bool alt_letter = k >= key::kAltFirst && k <= key::kAltLast;
    // Alt letters never beep, even when not allowed, and Alt+M shows the free memory whether
    // allowed or not; only an allowed key ends the loop.
    if (!allowed.test(k) && !alt_letter) Beep(ctx);
    if (k == key::kAltM) {
      ShowMessage(ctx, std::to_string(ctx.machine.heap.TotalFree()) + " Bytes available memory");
    }
  } while (!allowed.test(k));
  SetCursorShape(ctx, saved_shape);
  return k;
}

MessageLineNote::MessageLineNote(Context& ctx, std::string_view text) : ctx_(ctx) {
  // Row 24 is saved before it is overwritten; overlapping notes put the row back correctly only
  // when they end in reverse order.
  SaveRows(ctx, 24, 1, saved_);
  ShowMessageLine(ctx, ColorOf(ctx, settings::kNormText), text);
}

MessageLineNote::~MessageLineNote() { RestoreRows(ctx_, 24, 1, saved_); }

void ShowHelpLine(Context& ctx, std::string_view text) {
  WriteAt(ctx, 1, 25, ColorOf(ctx, settings::kHelpLine), PadRight(" " + std::string(text), ' ', 80));
}

void ShowMessageLine(Context& ctx, uint8_t attr, std::string_view text) {
  WriteAt(ctx, 1, 24, attr, PadRight(" " + std::string(text), ' ', 80));
}

void LogMessage(Context& ctx, std::string_view text) {
  std::string shown = TrimRight(text, ' ');
  // Logs only in an unattended run that has a log set, and skips empty text and a repeat of the
  // last line logged; trailing spaces are ignored in both tests.
  if (ctx.shell.start_configuration == 0 || !ctx.machine.message_log || shown.empty() ||
      shown == ctx.screen.last_logged_message) {
    return;
  }
  ctx.machine.message_log(shown);
  ctx.screen.last_logged_message = std::move(shown);
}

void ShowMessage(Context& ctx, std::string_view text) {
  LogMessage(ctx, text);
  AskOnMessageLine(ctx, std::string(text) + " (press any key)", Answer::kAnyKey);
}

bool AskYesNo(Context& ctx, std::string_view question) {
  LogMessage(ctx, question);
  const uint8_t k = AskOnMessageLine(ctx, std::string(question) + " (Y/N)", Answer::kYesNo);
  // Only Y or y is yes; N, n and Esc all give false.
  return k == 'Y' || k == 'y';
}

bool AskContinue(Context& ctx, std::string_view text) {
  LogMessage(ctx, text);
  // Enter gives true, Esc false; no other key ends the question.
  return AskOnMessageLine(ctx, std::string(text) + " ([Cr]=cont [Esc]=abort)", Answer::kContinue) ==
         key::kEnter;
}

}  // namespace tavik::ui
