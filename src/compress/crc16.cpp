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

namespace {

// a * b mod the polynomial, both taken as polynomials of degree below 16.
uint16_t MultiplyMod(uint16_t a, uint16_t b) {
  uint32_t r = 0;
  for (int bit = 15; bit >= 0; --bit) {
    r <<= 1;
    if (r & 0x10000) r ^= 0x11021;
    if ((b >> bit) & 1) r ^= a;
  }
  return static_cast<uint16_t>(r);
}

// x to the power 8 * byte_count mod the polynomial: what a CRC is multiplied by when that
// many zero bytes follow.
uint16_t ZeroBytesFactor(size_t byte_count) {
  uint16_t result = 1;
  uint16_t square = 0x100;  // x^8
  for (size_t n = byte_count; n > 0; n >>= 1) {
    if (n & 1) result = MultiplyMod(result, square);
    square = MultiplyMod(square, square);
  }
  return result;
}

// One eight-byte step.
inline uint16_t Step8(uint16_t crc, const uint8_t* p) {
  // The two CRC bytes fold into the first two data bytes; the rest pass straight through.
  const uint32_t b0 = p[0] ^ (crc >> 8);
  const uint32_t b1 = p[1] ^ (crc & 0xFF);
  return static_cast<uint16_t>(kSlices[7][b0] ^ kSlices[6][b1] ^ kSlices[5][p[2]] ^
                               kSlices[4][p[3]] ^ kSlices[3][p[4]] ^ kSlices[2][p[5]] ^
                               kSlices[1][p[6]] ^ kSlices[0][p[7]]);
}

// Below this a block is not worth splitting.
constexpr size_t kLaneMinBytes = 512;

}  // namespace

uint16_t UpdateCrc16(uint16_t crc, std::span<const uint8_t> data) {
  const uint8_t* p = data.data();
  size_t n = data.size();
  if (n >= 4 * kLaneMinBytes) {
    // Each step waits for the one before, so four quarters of the block run side by side
    // and their CRCs are joined after: the CRC of A followed by B is the CRC of A carried
    // over as many zero bytes as B holds, exclusive-or the CRC of B from zero.
    const size_t lane = (n / 4) & ~size_t{7};
    uint16_t c0 = crc, c1 = 0, c2 = 0, c3 = 0;
    for (size_t i = 0; i < lane; i += 8) {
      c0 = Step8(c0, p + i);
      c1 = Step8(c1, p + lane + i);
      c2 = Step8(c2, p + 2 * lane + i);
      c3 = Step8(c3, p + 3 * lane + i);
    }
    const uint16_t one_lane = ZeroBytesFactor(lane);
    const uint16_t two_lanes = MultiplyMod(one_lane, one_lane);
    const uint16_t three_lanes = MultiplyMod(two_lanes, one_lane);
    crc = static_cast<uint16_t>(MultiplyMod(c0, three_lanes) ^ MultiplyMod(c1, two_lanes) ^
                                MultiplyMod(c2, one_lane) ^ c3);
    p += 4 * lane;
    n -= 4 * lane;
  }
  while (n >= 8) {
    crc = Step8(crc, p);
    p += 8;
    n -= 8;
  }
  while (n-- > 0) crc = UpdateCrc16(crc, *p++);
  return crc;
}

}  // namespace tavik::compress
