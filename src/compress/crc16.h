// CRC-16 of the uncompressed data kept in every compressed file: polynomial 0x1021, most
// significant bit first, initial value 0, no final exclusive-or ("123456789" gives 0x31C3).
#pragma once

#include <cstdint>
#include <span>

namespace tavik::compress {

// The standard one-byte-a-step table for the polynomial (entry 1 is 0x1021).
extern const uint16_t kCrc16Table[256];

// One step: the byte-at-a-time form every other form must agree with.
inline uint16_t UpdateCrc16(uint16_t crc, uint8_t byte) {
  return static_cast<uint16_t>((crc << 8) ^ kCrc16Table[(crc >> 8) ^ byte]);
}

// The same CRC over a whole block, eight bytes a step; the codec runs it over each buffer it
// reads or writes instead of updating the CRC byte by byte inside its inner loops.
uint16_t UpdateCrc16(uint16_t crc, std::span<const uint8_t> data);

}  // namespace tavik::compress
