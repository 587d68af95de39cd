// The bodies of the codec's fuzz targets, shared by the libFuzzer programs and by the corpus
// replay test that runs in every ordinary build. A failed check aborts, which both report.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "../tests/compress/lzw_test_support.h"
#include "compress/crc16.h"
#include "compress/lzw_stream.h"

namespace tavik::compress::fuzz {

// Hands out the data in pieces of a fixed size, so the engines' buffer refills happen at
// every possible offset.
class ChunkedSource final : public ByteSource {
 public:
  ChunkedSource(std::span<const uint8_t> data, size_t chunk_bytes)
      : data_(data), chunk_bytes_(std::max<size_t>(chunk_bytes, 1)) {}
  int64_t Read(std::span<uint8_t> buffer) override {
    const size_t n = std::min({buffer.size(), data_.size(), chunk_bytes_});
    std::copy_n(data_.begin(), n, buffer.begin());
    data_ = data_.subspan(n);
    return static_cast<int64_t>(n);
  }

 private:
  std::span<const uint8_t> data_;
  size_t chunk_bytes_;
};

inline void Check(bool ok) {
  if (!ok) std::abort();
}

// Arbitrary bytes as a code stream: the decoder must stop by itself, inside its buffers, with
// success or an error code it is allowed to return. The first byte picks the read size.
inline int FuzzDecode(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t chunk_bytes = 1 + data[0] * 37u;
  const std::span<const uint8_t> stream(data + 1, size - 1);
  // A few kilobytes of codes can stand for many megabytes; the cap keeps memory bounded and
  // exercises the short-write path too.
  constexpr size_t kOutputCap = 8u << 20;
  static DictionaryStorage dictionary;
  std::vector<uint8_t> out;
  ChunkedSource source(stream, chunk_bytes);
  VectorSink sink(out, kOutputCap);
  CodecResult result;
  const int16_t status = DecodeStream(source, sink, dictionary.span(), result);
  Check(status == codec_result::kOk || status == codec_result::kCrcError ||
        status == codec_result::kInsufficientDiskSpace);
  if (status == codec_result::kOk) {
    Check(result.count == out.size());
    Check(result.crc == UpdateCrc16(0, out));
  }
  return 0;
}

// Any bytes must come back unchanged, with the same CRC on both sides, and the code stream must
// be the plain reference encoder's bit for bit; (checked on every fourth input, to keep the
// runs quick) it must not depend on how the input was split into reads.
inline void CheckRoundTrip(std::span<const uint8_t> input, bool check_splits) {
  static DictionaryStorage dictionary;
  const size_t size = input.size();
  std::vector<uint8_t> stream;
  {
    ChunkedSource source(input, size > 0 ? 1 + input[size - 1] * 29u : 1);
    VectorSink sink(stream);
    CodecResult result;
    Check(EncodeStream(source, sink, dictionary.span(), result) == codec_result::kOk);
    Check(result.count == stream.size());
    Check(result.crc == UpdateCrc16(0, input));
  }
  Check(stream == testing::Pack(testing::ReferenceEncode(input)));
  if (check_splits) {
    std::vector<uint8_t> again;
    ChunkedSource source(input, 1 + input[0] % 13);
    VectorSink sink(again);
    CodecResult result;
    Check(EncodeStream(source, sink, dictionary.span(), result) == codec_result::kOk);
    Check(again == stream);
  }
  std::vector<uint8_t> out;
  ChunkedSource source(stream, 1 + size % 251);
  VectorSink sink(out);
  CodecResult result;
  Check(DecodeStream(source, sink, dictionary.span(), result) == codec_result::kOk);
  Check(std::equal(out.begin(), out.end(), input.begin(), input.end()));
  Check(result.crc == UpdateCrc16(0, input));
}

// Fuzzed inputs are a few kilobytes, too short to fill the dictionary. Every sixteenth one is
// therefore also stretched to about 24 KB, each repetition changed by its number, so that the
// dictionary fills and is cleared in the input's own mix of long and short strings (two or
// three times for random-like inputs).
inline std::vector<uint8_t> Stretched(std::span<const uint8_t> input) {
  constexpr size_t kStretchedBytes = 24000;
  std::vector<uint8_t> out;
  if (input.empty()) return out;
  out.reserve(kStretchedBytes + input.size());
  for (uint32_t round = 0; out.size() < kStretchedBytes; ++round) {
    for (uint8_t b : input) out.push_back(static_cast<uint8_t>(b ^ (round * 0x9D)));
  }
  return out;
}

inline int FuzzRoundTrip(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> input(data, size);
  CheckRoundTrip(input, size % 4 == 1);
  if (size % 16 == 3) CheckRoundTrip(Stretched(input), false);
  return 0;
}

}  // namespace tavik::compress::fuzz
