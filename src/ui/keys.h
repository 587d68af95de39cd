// Keys, the clock on row 1, the message line (row 24) and the help line (row 25).
#pragma once

#include <bitset>
#include <cstdint>
#include <string>
#include <string_view>

#include "context.h"

namespace tavik::ui {

// Key codes: a character code, or 128 + the scan code for extended keys.
namespace key {
inline constexpr uint8_t kBackspace = 8;
inline constexpr uint8_t kEnter = 13;
inline constexpr uint8_t kEsc = 27;
inline constexpr uint8_t kF1 = 187;
inline constexpr uint8_t kF2 = 188;
inline constexpr uint8_t kF3 = 189;
inline constexpr uint8_t kF4 = 190;
inline constexpr uint8_t kF5 = 191;
inline constexpr uint8_t kF6 = 192;
inline constexpr uint8_t kF7 = 193;
inline constexpr uint8_t kF8 = 194;
inline constexpr uint8_t kF9 = 195;
inline constexpr uint8_t kF10 = 196;
inline constexpr uint8_t kHome = 199;
inline constexpr uint8_t kUp = 200;
inline constexpr uint8_t kPgUp = 201;
inline constexpr uint8_t kLeft = 203;
inline constexpr uint8_t kRight = 205;
inline constexpr uint8_t kEnd = 207;
inline constexpr uint8_t kDown = 208;
inline constexpr uint8_t kPgDn = 209;
inline constexpr uint8_t kIns = 210;
inline constexpr uint8_t kDel = 211;
inline constexpr uint8_t kCtrlLeft = 243;
inline constexpr uint8_t kCtrlRight = 244;
inline constexpr uint8_t kCtrlEnd = 245;
inline constexpr uint8_t kCtrlPgDn = 246;
inline constexpr uint8_t kAltFirst = 144;
inline constexpr uint8_t kAltLast = 178;
inline constexpr uint8_t kAltM = 178;
}  // namespace key

using KeySet = std::bitset<256>;

// A set of keys: the listed codes and the inclusive ranges given as pairs.
KeySet MakeKeySet(std::initializer_list<uint8_t> codes,
                  std::initializer_list<std::pair<uint8_t, uint8_t>> ranges = {});

std::string FormatTime(unsigned hour, unsigned minute);
// century: the two digits put in front of one- and two-digit years (may be empty).
std::string FormatDate(unsigned month, unsigned day, unsigned year, std::string_view century);
std::string FormatDate(Context& ctx, unsigned month, unsigned day, unsigned year);
// The first two digits of the year of the clock's last redraw; empty before the first.
std::string CurrentCentury(const Context& ctx);

void UpdateClock(Context& ctx);
// Makes the next UpdateClock redraw, for screens that have overwritten row 1.
void ForceClockRedraw(Context& ctx);

uint8_t GetKey(Context& ctx);
uint8_t ReadCommandKey(Context& ctx, const KeySet& allowed, uint8_t cursor_shape);

void ShowHelpLine(Context& ctx, std::string_view text);
// In an unattended run, a message the screen shows goes to the machine's message log as well,
// one line each (a line repeated at once is logged once). The questions and messages below
// log themselves.
void LogMessage(Context& ctx, std::string_view text);
void ShowMessageLine(Context& ctx, uint8_t attr, std::string_view text);
void ShowMessage(Context& ctx, std::string_view text);
bool AskYesNo(Context& ctx, std::string_view question);
bool AskContinue(Context& ctx, std::string_view text);

// Saves row 24 and shows a progress text on it in NormText; the row comes back when the note
// goes out of scope.
class MessageLineNote {
 public:
  MessageLineNote(Context& ctx, std::string_view text);
  ~MessageLineNote();
  MessageLineNote(const MessageLineNote&) = delete;
  MessageLineNote& operator=(const MessageLineNote&) = delete;

 private:
  Context& ctx_;
  uint8_t saved_[160];
};

}  // namespace tavik::ui
