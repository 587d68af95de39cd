// The LZW engine: codes of 9 to 13 bits packed least significant bit first, `ClearCode` (256)
// first and whenever the dictionary is full, `EndCode` (257) last, CRC-16 over the
// uncompressed bytes. It moves whole buffers between a source and a sink, so the per-byte
// work never goes through a virtual call.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "compress/codec_result.h"

namespace tavik::compress {

inline constexpr uint32_t kClearCode = 256;
inline constexpr uint32_t kEndCode = 257;
inline constexpr uint32_t kFirstFreeCode = 258;
inline constexpr uint32_t kMaxCodes = 8192;  // 13-bit codes
inline constexpr uint32_t kMinCodeWidth = 9;
inline constexpr uint32_t kMaxCodeWidth = 13;

// Working memory of either direction, handed in by the caller (who reserves it from the heap
// budget): 88 KiB. Both directions only require it and work in tables of their thread's own,
// made on first use and kept: the encoder's (lzw_dictionary.h), empty between calls, and the
// decoder's (lzw_decoder.cpp). It must be 16-byte aligned.
inline constexpr uint32_t kDictionaryBytes = 90128;
inline constexpr uint32_t kDictionaryAlignment = 16;

// Bytes moved per read or write.
inline constexpr uint32_t kStreamBufferBytes = 65536;

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Fills the front of buffer with the next bytes and returns how many; 0 means the end,
  // -1 a read error.
  virtual int64_t Read(std::span<uint8_t> buffer) = 0;
};

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Writes all of data. Returns codec_result::kOk, kFatalDiskError (a DOS error) or
  // kInsufficientDiskSpace (the write came back short).
  virtual int16_t Write(std::span<const uint8_t> data) = 0;
};

// `EncodeStream`: compresses everything the source yields. result.crc is the CRC of the bytes
// read, result.count the length of the code stream written. Returns kOk or the sink's or
// source's failure; nothing further is read or written after a failure.
int16_t EncodeStream(ByteSource& input, ByteSink& output, std::span<uint8_t> dictionary,
                     CodecResult& result);

// `DecodeStream`: expands a code stream up to its `EndCode` (bytes after it are not read
// further than the last buffer). A stream that ends early or holds a code no encoder could
// have written gives kCrcError; the bytes decoded before it have been written.
int16_t DecodeStream(ByteSource& input, ByteSink& output, std::span<uint8_t> dictionary,
                     CodecResult& result);

// In-memory ends, for the tools, tests and fuzzers.
class SpanSource final : public ByteSource {
 public:
  explicit SpanSource(std::span<const uint8_t> data) : data_(data) {}
  int64_t Read(std::span<uint8_t> buffer) override;

 private:
  std::span<const uint8_t> data_;
};

class VectorSink final : public ByteSink {
 public:
  explicit VectorSink(std::vector<uint8_t>& out, size_t capacity_bytes = SIZE_MAX)
      : out_(out), capacity_bytes_(capacity_bytes) {}
  // Past capacity_bytes the write comes back short, as on a full disk.
  int16_t Write(std::span<const uint8_t> data) override;

 private:
  std::vector<uint8_t>& out_;
  size_t capacity_bytes_;
};

// A correctly aligned dictionary for callers outside the heap budget (tools, tests, fuzzers).
struct alignas(kDictionaryAlignment) DictionaryStorage {
  uint8_t bytes[kDictionaryBytes];
  std::span<uint8_t> span() { return bytes; }
};

}  // namespace tavik::compress
