/*
 * Converts code page 437 bytes through the kCp437ToUnicode table: a reverse lookup from Unicode,
 * UTF-8 encoding for output, and a one-character ASCII approximation for plain-text output.
 */
#include "platform/cp437.h"

namespace tavik::platform {

std::optional<uint8_t> UnicodeToCp437(char32_t code_point) {
  if (code_point >= 0x20 && code_point < 0x7F) return static_cast<uint8_t>(code_point);
  // Linear search from code 1, so 0 is never returned and the lowest matching code wins.
  for (int code = 1; code < 256; ++code) {
    if (kCp437ToUnicode[code] == code_point) return static_cast<uint8_t>(code);
  }
  return std::nullopt;
}

std::string Cp437ToUtf8(uint8_t code) {
  const char32_t cp = kCp437ToUnicode[code];
  std::string out;
  // Standard UTF-8 in one to three bytes; 0x2502, for example, becomes E2 94 82.
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

char Cp437ToAscii(uint8_t code) {
  if (code >= 0x20 && code < 0x7F) return static_cast<char>(code);
  if (code == 179 || code == 186) return '|';
  if (code == 196 || code == 205) return '-';
  // Only reached after the single and double lines above, so 179, 186, 196 and 205 keep their own
  // characters; 176..178 and 219 lie outside this range and go to the switch.
  if (code >= 180 && code <= 218) return '+';  // corners, tees and crossings of the box set
  switch (code) {
    case 0: return ' ';
    case 16: case 26: return '>';
    case 17: case 27: return '<';
    case 24: case 30: return '^';
    case 25: case 31: return 'v';
    case 176: case 177: case 178: case 219: return '#';
    case 220: return '_';
    case 223: return '-';
    case 250: case 249: case 7: return '.';
    default: return '?';
  }
}

}  // namespace tavik::platform
