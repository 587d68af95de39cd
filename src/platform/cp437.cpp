#include "platform/cp437.h"

namespace tavik::platform {

std::optional<uint8_t> UnicodeToCp437(char32_t code_point) {
  if (code_point >= 0x20 && code_point < 0x7F) return static_cast<uint8_t>(code_point);
  for (int code = 1; code < 256; ++code) {
    if (kCp437ToUnicode[code] == code_point) return static_cast<uint8_t>(code);
  }
  return std::nullopt;
}

std::string Cp437ToUtf8(uint8_t code) {
  const char32_t cp = kCp437ToUnicode[code];
  std::string out;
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
  switch (code) {
    case 179: case 186: case 180: case 181: case 182: case 185: case 195: case 198: case 199:
    case 204:
      return code == 179 || code == 186 ? '|' : '+';
    case 196: case 205:
      return '-';
    case 218: case 191: case 192: case 217: case 201: case 187: case 200: case 188: case 194:
    case 193: case 197: case 203: case 202: case 206:
      return '+';
    case 24: return '^';
    case 25: return 'v';
    case 26: return '>';
    case 27: return '<';
    case 16: return '>';
    case 17: return '<';
    case 176: case 177: case 178: case 219: return '#';
    default:
      return code == 0 ? ' ' : '?';
  }
}

}  // namespace tavik::platform
