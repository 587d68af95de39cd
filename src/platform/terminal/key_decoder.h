// Turns what a terminal sends for the keys into the keys of the PC keyboard BIOS.
//
// A pure state machine: it is fed the bytes that came from the terminal (or characters and keys
// that ncurses has already decoded) and told when the input has been idle for a while; it never
// reads a clock or a device. It knows the sequences of xterm and its kin (tmux, screen, VTE,
// konsole), the Linux console and rxvt, in both normal and application cursor/keypad modes, and
// the modifier forms of both families ("\e[1;5D" and "\e[5D", rxvt's "\eOd" and "\e[6^").
//
// What comes out is what INT 16h function 0 would report: {character, scan code}, character 0
// for extended keys. Keys that function 0 does not report (Ctrl-Up, Alt-arrows, F11, ...) and
// sequences it does not know are swallowed whole, never turned into stray characters.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "platform/keyboard.h"

namespace tavik::platform {

// Scan codes of the keys the system uses (PC/AT keyboard, set 1).
namespace scan {
inline constexpr uint8_t kEsc = 1;
inline constexpr uint8_t kBackspace = 14;
inline constexpr uint8_t kTab = 15;
inline constexpr uint8_t kEnter = 28;
inline constexpr uint8_t kF1 = 59;  // F1..F10 are 59..68
inline constexpr uint8_t kHome = 71;
inline constexpr uint8_t kUp = 72;
inline constexpr uint8_t kPgUp = 73;
inline constexpr uint8_t kLeft = 75;
inline constexpr uint8_t kRight = 77;
inline constexpr uint8_t kEnd = 79;
inline constexpr uint8_t kDown = 80;
inline constexpr uint8_t kPgDn = 81;
inline constexpr uint8_t kIns = 82;
inline constexpr uint8_t kDel = 83;
inline constexpr uint8_t kShiftF1 = 84;  // .. 93
inline constexpr uint8_t kCtrlF1 = 94;   // .. 103
inline constexpr uint8_t kAltF1 = 104;   // .. 113
inline constexpr uint8_t kCtrlLeft = 115;
inline constexpr uint8_t kCtrlRight = 116;
inline constexpr uint8_t kCtrlEnd = 117;
inline constexpr uint8_t kCtrlPgDn = 118;
inline constexpr uint8_t kCtrlHome = 119;
inline constexpr uint8_t kCtrlPgUp = 132;
}  // namespace scan

// The keys a terminal reports by a sequence (or ncurses by a KEY_ code), before modifiers.
enum class TermKey : uint8_t {
  kUp,
  kDown,
  kLeft,
  kRight,
  kHome,
  kEnd,
  kPgUp,
  kPgDn,
  kIns,
  kDel,
  kF1,
  kF2,
  kF3,
  kF4,
  kF5,
  kF6,
  kF7,
  kF8,
  kF9,
  kF10,
};

// xterm modifier bits (the sequence carries 1 + these).
inline constexpr int kModShift = 1;
inline constexpr int kModAlt = 2;
inline constexpr int kModCtrl = 4;
inline constexpr int kModMeta = 8;

// The BIOS key for a terminal key with modifier bits; false when function 0 has no such key
// (Ctrl-Up, Alt-Home, ...). Shift alone does not change the cursor keys.
bool BiosKeyFor(TermKey key, int modifiers, BiosKey& out);

// The BIOS key of an ASCII character code 0..127 as typed on a US keyboard: the character with
// the scan code of its key (control codes as Ctrl+letter; 0x7F and 0x08 as Backspace, \n and \r
// as Enter, 0x1B as Esc).
BiosKey BiosKeyForAscii(uint8_t ch);

// Alt with a letter or digit key (case-insensitive letters, '-' and '='); false for others.
bool AltKeyFor(uint8_t ch, BiosKey& out);

// The key of a terminfo key capability name of the xterm family: "kLFT5" is Left with the xterm
// modifier 5 (Ctrl), "kUP" (no digit) is Shift-Up. Names: UP DN LFT RIT HOM END NXT PRV IC DC.
bool TermKeyForCapName(std::string_view name, TermKey& key, int& modifiers);

class KeyDecoder {
 public:
  // One byte from the terminal. Bytes 0x80 and up are taken as UTF-8.
  void Feed(uint8_t byte);
  void Feed(std::string_view bytes) {
    for (const char c : bytes) Feed(static_cast<uint8_t>(c));
  }
  // A character already decoded (get_wch): below 0x80 as Feed, otherwise mapped to CP437.
  void FeedCodePoint(char32_t code_point);
  // A key decoded elsewhere (an ncurses KEY_ code): ends whatever sequence was pending first.
  void FeedKey(const BiosKey& key);
  // The input has been idle for the escape delay: a pending ESC is the Esc key, "\eO" is Alt-O,
  // anything else unfinished is dropped.
  void Timeout();

  // A sequence is started and waits for more bytes or for Timeout().
  bool Pending() const { return state_ != State::kGround; }
  bool HasKey() const { return !keys_.empty(); }
  BiosKey PopKey();
  // Drops the decoded keys and any partial sequence.
  void Clear();

 private:
  enum class State { kGround, kEscape, kCsi, kCsiBracket, kSs3, kUtf8 };

  void Ground(uint8_t byte);
  void Emit(const BiosKey& key) { keys_.push_back(key); }
  void EmitCodePoint(char32_t code_point);
  void FinishCsi(uint8_t final_byte);
  void FinishSs3(uint8_t final_byte);
  void Reset();

  State state_ = State::kGround;
  std::string sequence_;  // parameter and intermediate bytes of the pending CSI/SS3 sequence
  char32_t utf8_value_ = 0;
  int utf8_remaining_ = 0;
  std::deque<BiosKey> keys_;
};

// Test helper: every key the bytes give, with the input idle at the end when timeout_at_end.
std::vector<BiosKey> DecodeKeys(std::string_view bytes, bool timeout_at_end = true);

}  // namespace tavik::platform
