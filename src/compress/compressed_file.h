// The 105-byte header of a compressed file. It is read and written field by field in
// little-endian order, never as the memory of a struct.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace tavik::compress {

inline constexpr uint32_t kHeaderBytes = 105;
inline constexpr uint32_t kFileNameMaxChars = 12;
inline constexpr uint32_t kDirectoryMaxChars = 67;

// `CompressedFile`: the header fields in host form.
struct CompressedFile {
  std::array<char, 4> signature = {'U', 'L', 'V', 'O'};
  uint8_t format_byte1 = 1;  // `FormatByte1`
  uint16_t header_size = kHeaderBytes;
  uint8_t format_byte2 = 1;  // `FormatByte2`
  uint32_t uncompressed_size = 0;
  uint32_t compressed_size = 0;  // bytes of code stream after the header
  uint16_t attributes = 0;       // DOS attribute word of the source
  uint32_t packed_time = 0;      // DOS time in the low word, date in the high word
  uint16_t crc = 0;              // CRC-16 of the uncompressed data
  std::string file_name;         // at most 12 characters, "REPORT.TXT"
  std::string directory;         // at most 67 characters, "C:\DATA\"
};

using HeaderBytes = std::array<uint8_t, kHeaderBytes>;

// Writes the header. Over-long names are cut to their field; the bytes after a string's
// length are zero so that the same header always gives the same bytes.
HeaderBytes EncodeHeader(const CompressedFile& header);

// Reads every field back (string lengths above their field's size are cut to it).
CompressedFile DecodeHeader(std::span<const uint8_t, kHeaderBytes> bytes);

// Whether the signature and both format bytes mark a compressed file of this system.
bool HasValidSignature(const CompressedFile& header);

}  // namespace tavik::compress
