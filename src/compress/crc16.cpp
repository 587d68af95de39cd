#include "compress/crc16.h"

#include <array>

namespace tavik::compress {
namespace {

// tables[k][b] is the CRC of byte b followed by k zero bytes, starting from 0. Because the CRC
// is linear, eight bytes can then be folded in with eight independent look-ups.
using SliceTables = std::array<std::array<uint16_t, 256>, 8>;

constexpr SliceTables MakeSliceTables() {
  SliceTables tables{};
  for (uint32_t b = 0; b < 256; ++b) {
    uint32_t crc = b << 8;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1;
    tables[0][b] = static_cast<uint16_t>(crc);
  }
  for (size_t k = 1; k < 8; ++k) {
    for (uint32_t b = 0; b < 256; ++b) {
      const uint16_t prev = tables[k - 1][b];
      tables[k][b] = static_cast<uint16_t>((prev << 8) ^ tables[0][prev >> 8]);
    }
  }
  return tables;
}

constexpr SliceTables kSlices = MakeSliceTables();

}  // namespace

const uint16_t kCrc16Table[256] = {
#define TAVIK_CRC_ROW(i)                                                                   \
  kSlices[0][i + 0], kSlices[0][i + 1], kSlices[0][i + 2], kSlices[0][i + 3],              \
      kSlices[0][i + 4], kSlices[0][i + 5], kSlices[0][i + 6], kSlices[0][i + 7]
    TAVIK_CRC_ROW(0),   TAVIK_CRC_ROW(8),   TAVIK_CRC_ROW(16),  TAVIK_CRC_ROW(24),
    TAVIK_CRC_ROW(32),  TAVIK_CRC_ROW(40),  TAVIK_CRC_ROW(48),  TAVIK_CRC_ROW(56),
    TAVIK_CRC_ROW(64),  TAVIK_CRC_ROW(72),  TAVIK_CRC_ROW(80),  TAVIK_CRC_ROW(88),
    TAVIK_CRC_ROW(96),  TAVIK_CRC_ROW(104), TAVIK_CRC_ROW(112), TAVIK_CRC_ROW(120),
    TAVIK_CRC_ROW(128), TAVIK_CRC_ROW(136), TAVIK_CRC_ROW(144), TAVIK_CRC_ROW(152),
    TAVIK_CRC_ROW(160), TAVIK_CRC_ROW(168), TAVIK_CRC_ROW(176), TAVIK_CRC_ROW(184),
    TAVIK_CRC_ROW(192), TAVIK_CRC_ROW(200), TAVIK_CRC_ROW(208), TAVIK_CRC_ROW(216),
    TAVIK_CRC_ROW(224), TAVIK_CRC_ROW(232), TAVIK_CRC_ROW(240), TAVIK_CRC_ROW(248),
#undef TAVIK_CRC_ROW
};

uint16_t UpdateCrc16(uint16_t crc, std::span<const uint8_t> data) {
  const uint8_t* p = data.data();
  size_t n = data.size();
  while (n >= 8) {
    // The two CRC bytes fold into the first two data bytes; the rest pass straight through.
    const uint32_t b0 = p[0] ^ (crc >> 8);
    const uint32_t b1 = p[1] ^ (crc & 0xFF);
    crc = static_cast<uint16_t>(kSlices[7][b0] ^ kSlices[6][b1] ^ kSlices[5][p[2]] ^
                                kSlices[4][p[3]] ^ kSlices[3][p[4]] ^ kSlices[2][p[5]] ^
                                kSlices[1][p[6]] ^ kSlices[0][p[7]]);
    p += 8;
    n -= 8;
  }
  while (n-- > 0) crc = UpdateCrc16(crc, *p++);
  return crc;
}

}  // namespace tavik::compress
