/*
 * Decodes the bytes a terminal sends into BIOS keys. KeyDecoder is a state machine: Feed moves
 * between the ground, UTF-8, escape, CSI and SS3 states, holding sequence bodies in sequence_ and
 * a partial code point in utf8_value_. Finished keys queue in keys_ for HasKey and PopKey.
 * FinishCsi and FinishSs3 read the xterm, rxvt and Linux console forms, and BiosKeyFor,
 * BiosKeyForAscii and AltKeyFor supply the character and scan code pairs. Timeout settles a lone
 * Esc or "\eO" once no more bytes follow, and DecodeKeys runs the whole path over one string.
 */
#include "platform/terminal/key_decoder.h"

#include <algorithm>
#include <array>
#include <optional>

#include "platform/cp437.h"

namespace tavik::platform {

namespace {

// Longest CSI/SS3 body kept; longer ones are dropped as garbage.
constexpr size_t kMaxSequence = 32;

// Indexed by letter position with 'a' or 'A' at 0; Ctrl-A..Ctrl-Z in BiosKeyForAscii index it by
// code - 1.
constexpr uint8_t kLetterScan[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                     49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};

// Scan code of the US-keyboard key that types a printable ASCII character.
uint8_t PrintableScan(uint8_t ch) {
  if (ch >= 'a' && ch <= 'z') return kLetterScan[ch - 'a'];
  if (ch >= 'A' && ch <= 'Z') return kLetterScan[ch - 'A'];
  // Digits 1..9 get scan codes 2..10 in order, e.g. '5' gives 6. Each shifted symbol shares the
  // code of the key that types it.
  if (ch >= '1' && ch <= '9') return static_cast<uint8_t>(ch - '1' + 2);
  switch (ch) {
    case '0':
    case ')':
      return 11;
    case '!':
      return 2;
    case '@':
      return 3;
    case '#':
      return 4;
    case '$':
      return 5;
    case '%':
      return 6;
    case '^':
      return 7;
    case '&':
      return 8;
    case '*':
      return 9;
    case '(':
      return 10;
    case '-':
    case '_':
      return 12;
    case '=':
    case '+':
      return 13;
    case '[':
    case '{':
      return 26;
    case ']':
    case '}':
      return 27;
    case ';':
    case ':':
      return 39;
    case '\'':
    case '"':
      return 40;
    case '`':
    case '~':
      return 41;
    case '\\':
    case '|':
      return 43;
    case ',':
    case '<':
      return 51;
    case '.':
    case '>':
      return 52;
    case '/':
    case '?':
      return 53;
    case ' ':
      return 57;
    default:
      // Characters outside this table get scan code 0.
      return 0;
  }
}

bool IsLetter(uint8_t b) {
  return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z');
}

// Numeric parameters of a CSI body ("1;5" → {1, 5}); empty fields are 0. Nothing when the body
// holds anything but digits and semicolons (private markers, sub-parameters, intermediates).
std::optional<std::vector<int>> ParseParams(const std::string& body) {
  // An empty body gives an empty list, not {0}, so "\e[A" carries no parameters; "1;;5" gives {1,
  // 0, 5}.
  std::vector<int> params;
  if (body.empty()) return params;
  int value = 0;
  for (const char c : body) {
    if (c >= '0' && c <= '9') {
      value = value * 10 + (c - '0');
      // Caps each field so that a long run of digits cannot overflow int; the whole body is then
      // rejected.
      if (value > 100000) return std::nullopt;
    } else if (c == ';') {
      params.push_back(value);
      value = 0;
    } else {
      return std::nullopt;
    }
  }
  params.push_back(value);
  return params;
}

// Modifier bits from an xterm modifier parameter (1 + bits); 0 and 1 are "none".
int ModifierBits(int parameter) {
  // The parameter is 1 plus a bitmask: e.g. 5 gives 4 and 2 gives 1.
  return parameter > 1 ? parameter - 1 : 0;
}

// The key of a "\e[n~" number (and rxvt's ^ $ @ finals), with extra modifier bits for the
// rxvt/Linux F11..F20 codes that are shifted F-keys. False for numbers without a BIOS key.
bool TildeKey(int number, TermKey& key, int& extra_modifiers) {
  extra_modifiers = 0;
  switch (number) {
    case 1:
    case 7:
      key = TermKey::kHome;
      return true;
    case 2:
      key = TermKey::kIns;
      return true;
    case 3:
      key = TermKey::kDel;
      return true;
    case 4:
    case 8:
      key = TermKey::kEnd;
      return true;
    case 5:
      key = TermKey::kPgUp;
      return true;
    case 6:
      key = TermKey::kPgDn;
      return true;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      // 11..15 give F1..F5 and 17..21 give F6..F10; 16 names no key here.
      key = static_cast<TermKey>(static_cast<int>(TermKey::kF1) + number - 11);
      return true;
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      key = static_cast<TermKey>(static_cast<int>(TermKey::kF6) + number - 17);
      return true;
    // rxvt and the Linux console send Shift-F1..F10 as F11..F20. F11 and F12 (23, 24) are
    // xterm's own F11/F12 as well, keys the BIOS function 0 does not report: dropped.
    case 25:
    case 26:
      // E.g. 25 gives F3 and 26 gives F4, both with Shift. 28 and 29 give Shift-F5 and Shift-F6,
      // and 31..34 give Shift-F7..Shift-F10.
      key = static_cast<TermKey>(static_cast<int>(TermKey::kF3) + number - 25);
      extra_modifiers = kModShift;
      return true;
    case 28:
    case 29:
      key = static_cast<TermKey>(static_cast<int>(TermKey::kF5) + number - 28);
      extra_modifiers = kModShift;
      return true;
    case 31:
    case 32:
    case 33:
    case 34:
      key = static_cast<TermKey>(static_cast<int>(TermKey::kF7) + number - 31);
      extra_modifiers = kModShift;
      return true;
    default:
      return false;
  }
}

// Cursor and F1..F4 keys by their CSI/SS3 final letter.
bool LetterKey(uint8_t final_byte, TermKey& key) {
  switch (final_byte) {
    case 'A':
      key = TermKey::kUp;
      return true;
    case 'B':
      key = TermKey::kDown;
      return true;
    case 'C':
      key = TermKey::kRight;
      return true;
    case 'D':
      key = TermKey::kLeft;
      return true;
    case 'H':
      key = TermKey::kHome;
      return true;
    case 'F':
      key = TermKey::kEnd;
      return true;
    case 'P':
      key = TermKey::kF1;
      return true;
    case 'Q':
      key = TermKey::kF2;
      return true;
    case 'R':
      key = TermKey::kF3;
      return true;
    case 'S':
      key = TermKey::kF4;
      return true;
    default:
      return false;
  }
}

// rxvt's lower-case finals: "\e[a" Shift-Up .. "\eOd" Ctrl-Left.
bool RxvtArrow(uint8_t final_byte, TermKey& key) {
  switch (final_byte) {
    case 'a':
      key = TermKey::kUp;
      return true;
    case 'b':
      key = TermKey::kDown;
      return true;
    case 'c':
      key = TermKey::kRight;
      return true;
    case 'd':
      key = TermKey::kLeft;
      return true;
    default:
      return false;
  }
}

}  // namespace

bool BiosKeyFor(TermKey key, int modifiers, BiosKey& out) {
  // Alt and Meta count as one modifier.
  const bool ctrl = (modifiers & kModCtrl) != 0;
  const bool alt = (modifiers & (kModAlt | kModMeta)) != 0;
  const bool shift = (modifiers & kModShift) != 0;
  const int k = static_cast<int>(key);
  // Every TermKey from kF1 on is F1 plus an offset n. The scan code is the base of the modifier's
  // row plus n, e.g. Shift-F3 gives scan::kShiftF1 + 2. Ctrl wins over Alt and Shift, and Alt wins
  // over Shift; Ctrl with Alt has no code.
  if (key >= TermKey::kF1) {
    const int n = k - static_cast<int>(TermKey::kF1);
    uint8_t base = scan::kF1;
    if (ctrl && alt) return false;
    if (ctrl) {
      base = scan::kCtrlF1;
    } else if (alt) {
      base = scan::kAltF1;
    } else if (shift) {
      base = scan::kShiftF1;
    }
    out = BiosKey{0, static_cast<uint8_t>(base + n)};
    return true;
  }
  if (alt) return false;  // Alt with a cursor key: only the enhanced BIOS functions report it.
  uint8_t code = 0;
  // Only six Ctrl cursor combinations have codes. Shift alone changes nothing here, so Shift-Up
  // gives plain Up.
  if (ctrl) {
    switch (key) {
      case TermKey::kLeft:
        code = scan::kCtrlLeft;
        break;
      case TermKey::kRight:
        code = scan::kCtrlRight;
        break;
      case TermKey::kEnd:
        code = scan::kCtrlEnd;
        break;
      case TermKey::kPgDn:
        code = scan::kCtrlPgDn;
        break;
      case TermKey::kHome:
        code = scan::kCtrlHome;
        break;
      case TermKey::kPgUp:
        code = scan::kCtrlPgUp;
        break;
      default:
        return false;  // Ctrl-Up, Ctrl-Down, Ctrl-Ins, Ctrl-Del
    }
  } else {
    switch (key) {
      case TermKey::kUp:
        code = scan::kUp;
        break;
      case TermKey::kDown:
        code = scan::kDown;
        break;
      case TermKey::kLeft:
        code = scan::kLeft;
        break;
      case TermKey::kRight:
        code = scan::kRight;
        break;
      case TermKey::kHome:
        code = scan::kHome;
        break;
      case TermKey::kEnd:
        code = scan::kEnd;
        break;
      case TermKey::kPgUp:
        code = scan::kPgUp;
        break;
      case TermKey::kPgDn:
        code = scan::kPgDn;
        break;
      case TermKey::kIns:
        code = scan::kIns;
        break;
      case TermKey::kDel:
        code = scan::kDel;
        break;
      default:
        return false;
    }
  }
  out = BiosKey{0, code};
  return true;
}

BiosKey BiosKeyForAscii(uint8_t ch) {
  switch (ch) {
    case 0:
      // NUL is typed as Ctrl-2 and reports character 0.
      return BiosKey{0, 3};  // Ctrl-@ (Ctrl-2)
    case 8:
    case 0x7F:
      return BiosKey{8, scan::kBackspace};
    case 9:
      return BiosKey{9, scan::kTab};
    case 10:
    case 13:
      return BiosKey{13, scan::kEnter};
    case 27:
      return BiosKey{27, scan::kEsc};
    case 28:
      // Ctrl codes 28..31 carry the scan codes that PrintableScan gives '\\', ']', '^' and '_'.
      return BiosKey{28, 43};
    case 29:
      return BiosKey{29, 27};
    case 30:
      return BiosKey{30, 7};
    case 31:
      return BiosKey{31, 12};
    default:
      break;
  }
  // Ctrl-A..Ctrl-Z (1..26) keep their code with the letter's scan code, e.g. 3 pairs with the scan
  // code of 'c'. Bytes 0x80 and up are CP437 characters with no key, so they get scan 0.
  if (ch >= 1 && ch <= 26) return BiosKey{ch, kLetterScan[ch - 1]};
  if (ch >= 0x80) return BiosKey{ch, 0};
  return BiosKey{ch, PrintableScan(ch)};
}

// An Alt key reports character 0. Alt-letter uses the letter's scan code, and Alt-1..Alt-9 give
// 120..128, e.g. Alt-5 gives 124. Alt-0, Alt-- and Alt-= follow at 129..131, and any other
// character has no Alt code.
bool AltKeyFor(uint8_t ch, BiosKey& out) {
  if (IsLetter(ch)) {
    out = BiosKey{0, PrintableScan(ch)};
    return true;
  }
  if (ch >= '1' && ch <= '9') {
    out = BiosKey{0, static_cast<uint8_t>(120 + ch - '1')};
    return true;
  }
  switch (ch) {
    case '0':
      out = BiosKey{0, 129};
      return true;
    case '-':
      out = BiosKey{0, 130};
      return true;
    case '=':
      out = BiosKey{0, 131};
      return true;
    default:
      return false;
  }
}

bool TermKeyForCapName(std::string_view name, TermKey& key, int& modifiers) {
  // Base names of key capabilities, without the leading 'k' and the modifier digit.
  static constexpr struct {
    std::string_view base;
    TermKey key;
  } kNames[] = {
      {"UP", TermKey::kUp},     {"DN", TermKey::kDown},  {"LFT", TermKey::kLeft},
      {"RIT", TermKey::kRight}, {"HOM", TermKey::kHome}, {"END", TermKey::kEnd},
      {"NXT", TermKey::kPgDn},  {"PRV", TermKey::kPgUp}, {"IC", TermKey::kIns},
      {"DC", TermKey::kDel},
  };
  // A name is 'k', a base and an optional modifier digit that counts as 1 + bits. No digit means
  // parameter 2, e.g. "kLFT" gives Left with ModifierBits(2) = 1, and "kDC5" gives Del with 4.
  // Digits 0 and 1 are rejected.
  if (name.size() < 2 || name[0] != 'k') return false;
  name.remove_prefix(1);
  int parameter = 2;  // no digit: the shifted key
  if (name.back() >= '0' && name.back() <= '9') {
    parameter = name.back() - '0';
    name.remove_suffix(1);
    if (parameter < 2) return false;
  }
  for (const auto& entry : kNames) {
    if (entry.base == name) {
      key = entry.key;
      modifiers = ModifierBits(parameter);
      return true;
    }
  }
  return false;
}

// Returns to ground and drops any partial sequence or code point, but keeps queued keys; Clear
// drops those as well.
void KeyDecoder::Reset() {
  state_ = State::kGround;
  sequence_.clear();
  utf8_value_ = 0;
  utf8_remaining_ = 0;
}

void KeyDecoder::Clear() {
  Reset();
  keys_.clear();
}

BiosKey KeyDecoder::PopKey() {
  // An empty queue yields a zero BiosKey, which is why DecodeKeys checks HasKey first.
  if (keys_.empty()) return BiosKey{};
  const BiosKey key = keys_.front();
  keys_.pop_front();
  return key;
}

// ASCII goes through BiosKeyForAscii to get a scan code. Any other code point becomes its CP437
// character with scan 0, or nothing when CP437 lacks it.
void KeyDecoder::EmitCodePoint(char32_t code_point) {
  if (code_point < 0x80) {
    Emit(BiosKeyForAscii(static_cast<uint8_t>(code_point)));
    return;
  }
  if (const auto code = UnicodeToCp437(code_point)) Emit(BiosKey{*code, 0});
}

void KeyDecoder::Ground(uint8_t byte) {
  if (byte == 0x1B) {
    state_ = State::kEscape;
  } else if (byte < 0x80) {
    Emit(BiosKeyForAscii(byte));
  } else if (byte >= 0xC2 && byte <= 0xDF) {
    state_ = State::kUtf8;
    utf8_value_ = byte & 0x1F;
    utf8_remaining_ = 1;
  } else if (byte >= 0xE0 && byte <= 0xEF) {
    state_ = State::kUtf8;
    utf8_value_ = byte & 0x0F;
    utf8_remaining_ = 2;
  } else if (byte >= 0xF0 && byte <= 0xF4) {
    state_ = State::kUtf8;
    utf8_value_ = byte & 0x07;
    utf8_remaining_ = 3;
  }
  // Stray continuation bytes and invalid lead bytes are dropped.
}

void KeyDecoder::Feed(uint8_t byte) {
  switch (state_) {
    case State::kGround:
      Ground(byte);
      return;

    case State::kUtf8:
      if ((byte & 0xC0) != 0x80) {  // broken sequence: drop it, start over with this byte
        Reset();
        Ground(byte);
        return;
      }
      // E.g. 0xC3 0xA9 gives (3 << 6) | 0x29 = 0xE9.
      utf8_value_ = (utf8_value_ << 6) | (byte & 0x3F);
      if (--utf8_remaining_ == 0) {
        const char32_t value = utf8_value_;
        Reset();
        if (value >= 0x80) EmitCodePoint(value);  // overlong forms of ASCII are dropped
      }
      return;

    case State::kEscape: {
      BiosKey alt;
      // After Esc, '[' and 'O' open CSI and SS3, and a letter or digit is an Alt key. A second Esc
      // emits the first and keeps the escape state. Anything else is Esc followed by that byte
      // taken afresh. 'O' is caught before AltKeyFor, which is why SS3 falls back to Alt-O.
      if (byte == '[') {
        state_ = State::kCsi;
        sequence_.clear();
      } else if (byte == 'O') {
        state_ = State::kSs3;
        sequence_.clear();
      } else if (AltKeyFor(byte, alt)) {
        Reset();
        Emit(alt);
      } else if (byte == 0x1B) {
        Emit(BiosKeyForAscii(0x1B));  // Esc, and a new escape starts
      } else {
        Reset();
        Emit(BiosKeyForAscii(0x1B));
        Ground(byte);
      }
      return;
    }

    case State::kCsiBracket:  // Linux console "\e[[A".."\e[[E"
      // Only the finals A..E give keys (F1..F5); other finals end the sequence without one.
      if (byte >= 0x40 && byte <= 0x7E) {
        Reset();
        if (byte >= 'A' && byte <= 'E') {
          BiosKey key;
          if (BiosKeyFor(static_cast<TermKey>(static_cast<int>(TermKey::kF1) + byte - 'A'), 0,
                         key)) {
            Emit(key);
          }
        }
      } else {
        Reset();
        Ground(byte);
      }
      return;

    case State::kCsi:
      // A '[' straight after "\e[" is the Linux console's function-key prefix.
      if (byte == '[' && sequence_.empty()) {
        state_ = State::kCsiBracket;
      } else if (byte >= 0x30 && byte <= 0x3F) {
        sequence_ += static_cast<char>(byte);
      } else if (byte == '$' && !sequence_.empty() && sequence_.back() >= '0' &&
                 sequence_.back() <= '9') {
        FinishCsi(byte);  // rxvt's Shift form "\e[2$"
      } else if (byte >= 0x20 && byte <= 0x2F) {
        sequence_ += static_cast<char>(byte);
      } else if (byte >= 0x40 && byte <= 0x7E) {
        FinishCsi(byte);
      } else {
        Reset();  // not a sequence after all: drop what came, take the byte afresh
        Ground(byte);
        return;
      }
      // Caps only a sequence that is still open, because FinishCsi has already reset the state.
      if (state_ == State::kCsi && sequence_.size() > kMaxSequence) Reset();
      return;

    case State::kSs3:
      // SS3 bodies hold only digits: the modifier, as in "\eO5A".
      if (byte >= '0' && byte <= '9') {
        sequence_ += static_cast<char>(byte);
        if (sequence_.size() > kMaxSequence) Reset();
      } else if (byte >= 0x40 && byte <= 0x7E) {
        FinishSs3(byte);
      } else if (sequence_.empty()) {
        // "\eO" and then something that is no SS3 final: that was Alt-O.
        Reset();
        BiosKey alt;
        // AltKeyFor always succeeds for 'O', so alt is set.
        AltKeyFor('O', alt);
        Emit(alt);
        Ground(byte);
      } else {
        Reset();
        Ground(byte);
      }
      return;
  }
}

void KeyDecoder::FinishCsi(uint8_t final_byte) {
  // The body is copied because Reset clears sequence_.
  const std::string body = sequence_;
  Reset();
  // ParseParams accepts only digits and semicolons, so bodies with private markers or
  // intermediates end here.
  const auto parsed = ParseParams(body);
  if (!parsed) return;  // private or intermediate forms: reports, not keys
  const std::vector<int>& p = *parsed;
  BiosKey out;
  TermKey key = TermKey::kUp;  // set again by every path that reads it

  switch (final_byte) {
    case '~':
    case '^':
    case '$':
    case '@': {
      if (p.empty()) return;
      // An Alt or Meta bit wins and gives the Alt key. Otherwise Ctrl with a letter gives the
      // control code ch & 0x1F, e.g. 'a' gives 1. Anything else gives the plain character.
      if (p[0] == 27 && p.size() == 3 && final_byte == '~') {
        // xterm modifyOtherKeys: "\e[27;mod;code~".
        const int bits = ModifierBits(p[1]);
        const int code = p[2];
        // Code 0 and codes of 0x80 and up give no key.
        if (code <= 0 || code >= 0x80) return;
        const auto ch = static_cast<uint8_t>(code);
        if ((bits & (kModAlt | kModMeta)) != 0) {
          if (AltKeyFor(ch, out)) Emit(out);
          return;
        }
        if ((bits & kModCtrl) != 0 && IsLetter(ch)) {
          Emit(BiosKeyForAscii(static_cast<uint8_t>((ch & 0x1F))));
          return;
        }
        Emit(BiosKeyForAscii(ch));
        return;
      }
      int extra = 0;
      // The modifier comes from the second parameter, and the rxvt finals add their own: '^' Ctrl,
      // '$' Shift and '@' both. TildeKey's extra Shift covers the shifted function-key numbers.
      // E.g. "\e[5;5~" is PgUp with ModifierBits(5) = 4.
      if (!TildeKey(p[0], key, extra)) return;
      int bits = p.size() >= 2 ? ModifierBits(p[1]) : 0;
      if (final_byte == '^') bits |= kModCtrl;
      if (final_byte == '$') bits |= kModShift;
      if (final_byte == '@') bits |= kModCtrl | kModShift;
      if (BiosKeyFor(key, bits | extra, out)) Emit(out);
      return;
    }
    case 'A':
    case 'B':
    case 'C':
    case 'D':
    case 'H':
    case 'F':
    case 'P':
    case 'Q':
    case 'R':
    case 'S': {
      // LetterKey succeeds for every one of these finals, so key is always set.
      LetterKey(final_byte, key);
      int bits = 0;
      if (p.size() == 1) bits = ModifierBits(p[0]);  // old form "\e[5D"
      if (p.size() == 2) {                           // "\e[1;5D"
        if (p[0] != 1) return;  // a cursor position report "\e[12;40R", not a key
        bits = ModifierBits(p[1]);
      }
      // Three or more parameters do not make a key.
      if (p.size() > 2) return;
      if (BiosKeyFor(key, bits, out)) Emit(out);
      return;
    }
    case 'a':
    case 'b':
    case 'c':
    case 'd':  // rxvt Shift-arrows
      if (!p.empty()) return;
      RxvtArrow(final_byte, key);
      if (BiosKeyFor(key, kModShift, out)) Emit(out);
      return;
    case 'Z':  // Shift-Tab
      Emit(BiosKey{0, scan::kTab});
      return;
    case 'u': {  // "CSI u" keys: "\e[code;mod u"
      // Non-positive code points and those from 0x110000 up are dropped. ASCII gets the same Alt
      // and Ctrl handling as modifyOtherKeys; other modifiers, and every non-ASCII code point,
      // fall through to the plain character.
      if (p.empty() || p[0] <= 0 || p[0] >= 0x110000) return;
      const int bits = p.size() >= 2 ? ModifierBits(p[1]) : 0;
      const int code = p[0];
      if (code < 0x80) {
        const auto ch = static_cast<uint8_t>(code);
        if ((bits & (kModAlt | kModMeta)) != 0) {
          if (AltKeyFor(ch, out)) Emit(out);
          return;
        }
        if ((bits & kModCtrl) != 0 && IsLetter(ch)) {
          Emit(BiosKeyForAscii(static_cast<uint8_t>(ch & 0x1F)));
          return;
        }
      }
      EmitCodePoint(static_cast<char32_t>(code));
      return;
    }
    default:
      return;  // "\e[E" (keypad 5), focus reports, anything unknown
  }
}

void KeyDecoder::FinishSs3(uint8_t final_byte) {
  const std::string body = sequence_;
  Reset();
  int parameter = 0;
  // Clamped at 1000 so that a long run of digits cannot overflow. ModifierBits then maps it as in
  // CSI, e.g. "\eO5C" is Right with bits 4.
  for (const char c : body) parameter = std::min(parameter * 10 + (c - '0'), 1000);
  const int bits = ModifierBits(parameter);
  BiosKey out;
  TermKey key;
  if (LetterKey(final_byte, key)) {
    if (BiosKeyFor(key, bits, out)) Emit(out);
    return;
  }
  if (RxvtArrow(final_byte, key)) {  // rxvt Ctrl-arrows "\eOd"
    if (BiosKeyFor(key, kModCtrl, out)) Emit(out);
    return;
  }
  // The keypad in application mode: digits and operators, with their keypad scan codes.
  static constexpr std::array<uint8_t, 10> kKeypadDigitScan = {82, 79, 80, 81, 75,
                                                               76, 77, 71, 72, 73};
  // The finals 'p'..'y' are keypad 0..9, giving the digit character and a scan code from
  // kKeypadDigitScan, e.g. 'r' gives '2'.
  if (final_byte >= 'p' && final_byte <= 'y') {
    const int digit = final_byte - 'p';
    Emit(BiosKey{static_cast<uint8_t>('0' + digit), kKeypadDigitScan[digit]});
    return;
  }
  switch (final_byte) {
    case 'M':
      // Keypad Enter, Tab and the operator keys give their character with a keypad scan code; 'X'
      // is the keypad '='.
      Emit(BiosKey{13, scan::kEnter});
      return;
    case 'I':
      Emit(BiosKey{9, scan::kTab});
      return;
    case 'j':
      Emit(BiosKey{'*', 55});
      return;
    case 'k':
      Emit(BiosKey{'+', 78});
      return;
    case 'l':
      Emit(BiosKey{',', 51});
      return;
    case 'm':
      Emit(BiosKey{'-', 74});
      return;
    case 'n':
      Emit(BiosKey{'.', 83});
      return;
    case 'o':
      Emit(BiosKey{'/', 53});
      return;
    case 'X':
      Emit(BiosKey{'=', 13});
      return;
    default:
      return;  // "\eOE" (keypad 5) and unknown
  }
}

void KeyDecoder::FeedCodePoint(char32_t code_point) {
  // ASCII still passes through the byte state machine, so escape sequences keep working. A
  // non-ASCII code point emits a pending Esc as a key, drops any other partial sequence, and is
  // then emitted itself.
  if (code_point < 0x80) {
    Feed(static_cast<uint8_t>(code_point));
    return;
  }
  if (state_ == State::kEscape) Emit(BiosKeyForAscii(0x1B));
  Reset();
  EmitCodePoint(code_point);
}

void KeyDecoder::FeedKey(const BiosKey& key) {
  // A ready-made key also ends a pending Esc as a key of its own and drops partial sequences, so
  // the keys stay in the order typed.
  if (state_ == State::kEscape) Emit(BiosKeyForAscii(0x1B));
  Reset();
  Emit(key);
}

void KeyDecoder::Timeout() {
  // For when no byte followed in time: a lone Esc is the Esc key, and a lone "\eO" is Alt-O.
  if (state_ == State::kEscape) {
    Emit(BiosKeyForAscii(0x1B));
  } else if (state_ == State::kSs3 && sequence_.empty()) {
    BiosKey alt;
    AltKeyFor('O', alt);
    Emit(alt);
  }
  // "\e[" alone would be Alt-[, which function 0 does not report; partial sequences are junk.
  Reset();
}

// Uses a fresh decoder for each string. timeout_at_end settles a trailing Esc or "\eO" as though
// the terminal fell quiet; without it, such a tail yields no key.
std::vector<BiosKey> DecodeKeys(std::string_view bytes, bool timeout_at_end) {
  KeyDecoder decoder;
  decoder.Feed(bytes);
  if (timeout_at_end) decoder.Timeout();
  std::vector<BiosKey> keys;
  while (decoder.HasKey()) keys.push_back(decoder.PopKey());
  return keys;
}

}  // namespace tavik::platform
