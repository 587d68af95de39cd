/*
 * Converts the fixed 105-byte header between its byte form and `CompressedFile`. EncodeHeader
 * writes each field at a fixed offset through the little-endian helpers below, and DecodeHeader
 * reads them back from the same offsets. HasValidSignature then checks the decoded fields against
 * a default-built header, so the struct's initial values define what a valid file looks like.
 */
#include "compress/compressed_file.h"

#include <algorithm>

namespace tavik::compress {
namespace {

// Field offsets.
constexpr size_t kSignatureAt = 0;
constexpr size_t kFormatByte1At = 4;
constexpr size_t kHeaderSizeAt = 5;
constexpr size_t kFormatByte2At = 7;
constexpr size_t kUncompressedSizeAt = 8;
constexpr size_t kCompressedSizeAt = 12;
constexpr size_t kAttributesAt = 16;
constexpr size_t kTimeAt = 18;
constexpr size_t kCrcAt = 22;
// The name field is a length byte plus 12 characters (bytes 24 to 36), so the directory starts at
// 37. Its length byte plus 67 characters end at byte 104, which fills the 105-byte header exactly.
constexpr size_t kFileNameAt = 24;
constexpr size_t kDirectoryAt = 37;

void Put16(HeaderBytes& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}

void Put32(HeaderBytes& b, size_t at, uint32_t v) {
  for (size_t i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

uint16_t Get16(std::span<const uint8_t, kHeaderBytes> b, size_t at) {
  return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

uint32_t Get32(std::span<const uint8_t, kHeaderBytes> b, size_t at) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i) v |= static_cast<uint32_t>(b[at + i]) << (8 * i);
  return v;
}

// A length byte followed by the characters, in a field of max_chars + 1 bytes.
void PutString(HeaderBytes& b, size_t at, const std::string& text, uint32_t max_chars) {
  // Longer text is cut without notice: a 15-character name stores length 12 and its first 12
  // characters. Bytes past the length keep the zeros from EncodeHeader's value-initialised array.
  const size_t length = std::min<size_t>(text.size(), max_chars);
  b[at] = static_cast<uint8_t>(length);
  std::copy_n(text.begin(), length, b.begin() + static_cast<std::ptrdiff_t>(at + 1));
}

std::string GetString(std::span<const uint8_t, kHeaderBytes> b, size_t at, uint32_t max_chars) {
  // A damaged length byte is capped so the read stays inside its field: a stored 200 in the name
  // field yields only 12 characters.
  const size_t length = std::min<size_t>(b[at], max_chars);
  return std::string(reinterpret_cast<const char*>(&b[at + 1]), length);
}

}  // namespace

HeaderBytes EncodeHeader(const CompressedFile& header) {
  HeaderBytes b{};
  std::copy(header.signature.begin(), header.signature.end(), b.begin() + kSignatureAt);
  b[kFormatByte1At] = header.format_byte1;
  Put16(b, kHeaderSizeAt, header.header_size);
  b[kFormatByte2At] = header.format_byte2;
  Put32(b, kUncompressedSizeAt, header.uncompressed_size);
  Put32(b, kCompressedSizeAt, header.compressed_size);
  Put16(b, kAttributesAt, header.attributes);
  Put32(b, kTimeAt, header.packed_time);
  Put16(b, kCrcAt, header.crc);
  PutString(b, kFileNameAt, header.file_name, kFileNameMaxChars);
  PutString(b, kDirectoryAt, header.directory, kDirectoryMaxChars);
  return b;
}

CompressedFile DecodeHeader(std::span<const uint8_t, kHeaderBytes> b) {
  CompressedFile header;
  std::copy_n(b.begin() + kSignatureAt, 4, header.signature.begin());
  header.format_byte1 = b[kFormatByte1At];
  header.header_size = Get16(b, kHeaderSizeAt);
  header.format_byte2 = b[kFormatByte2At];
  header.uncompressed_size = Get32(b, kUncompressedSizeAt);
  header.compressed_size = Get32(b, kCompressedSizeAt);
  header.attributes = Get16(b, kAttributesAt);
  header.packed_time = Get32(b, kTimeAt);
  header.crc = Get16(b, kCrcAt);
  header.file_name = GetString(b, kFileNameAt, kFileNameMaxChars);
  header.directory = GetString(b, kDirectoryAt, kDirectoryMaxChars);
  return header;
}

bool HasValidSignature(const CompressedFile& header) {
  // The expected signature comes from a default header, so this check stays in step with the
  // struct's initial values. header_size is not checked.
  const CompressedFile expected;
  return header.signature == expected.signature && header.format_byte1 == 1 &&
         header.format_byte2 == 1;
}

}  // namespace tavik::compress
