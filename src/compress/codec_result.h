// Result codes of the codec and their texts. Every codec operation returns one 16-bit signed
// code, 0 for success; callers show `CompressionErrorText` of any other.
#pragma once

#include <cstdint>
#include <string_view>

namespace tavik::compress {

namespace codec_result {
inline constexpr int16_t kOk = 0;
inline constexpr int16_t kInsufficientDiskSpace = -4095;  // F001: a write came back short
inline constexpr int16_t kErrorOpeningInput = -3840;      // F100
inline constexpr int16_t kErrorOpeningOutput = -3839;     // F101
inline constexpr int16_t kInsufficientMemory = -3838;     // F102
inline constexpr int16_t kAlreadyArchived = -3837;        // F103: .ZOO, .ZIP or .ARC
inline constexpr int16_t kSameFiles = -3836;              // F104
inline constexpr int16_t kNotCompressedFile = -3835;      // F105
inline constexpr int16_t kIncomplete = -3834;             // F106: size is not stream + header
inline constexpr int16_t kCrcError = -3833;               // F107: also any damaged code stream
inline constexpr int16_t kFatalDiskError = -1;            // a DOS call reported an error
}  // namespace codec_result

// What a stream operation hands back besides its result code.
struct CodecResult {
  uint16_t crc = 0;    // CRC-16 over the uncompressed bytes
  uint32_t count = 0;  // bytes written: the code stream's length, or the decompressed length
};

// `CompressionErrorText`: the message for a result code ("" for success).
std::string_view CompressionErrorText(int16_t result_code);

}  // namespace tavik::compress
