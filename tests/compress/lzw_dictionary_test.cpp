// The encoder's dictionary against the plain reference encoder, where its layout could go wrong:
// at the clear of a full dictionary, when it switches between its two loops, and in the
// tables it keeps from one call to the next.
#include <gtest/gtest.h>

#include <random>
#include <string_view>
#include <vector>

#include "compress/lzw_stream.h"
#include "lzw_test_support.h"

namespace tavik::compress {
namespace {

using testing::EmittedCode;
using testing::Pack;
using testing::ReferenceEncode;

std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> out(n);
  for (auto& b : out) b = static_cast<uint8_t>(rng());
  return out;
}

// Words from a small vocabulary: strings of several bytes, as in text.
std::vector<uint8_t> TextLike(size_t n, uint32_t seed) {
  static const char* const kWords[] = {"the ", "codec ", "backup ",  "diskette ",  "restore ",
                                       "of ",  "and ",   "file\r\n", "DIRECTORY ", "a "};
  std::mt19937 rng(seed);
  std::vector<uint8_t> out;
  while (out.size() < n) {
    const std::string_view word = kWords[rng() % std::size(kWords)];
    out.insert(out.end(), word.begin(), word.end());
  }
  out.resize(n);
  return out;
}

std::vector<uint8_t> Encode(std::span<const uint8_t> input, size_t capacity_bytes = SIZE_MAX,
                            int16_t* status = nullptr) {
  DictionaryStorage dictionary;
  std::vector<uint8_t> stream;
  SpanSource source(input);
  VectorSink sink(stream, capacity_bytes);
  CodecResult result;
  const int16_t s = EncodeStream(source, sink, dictionary.span(), result);
  if (status != nullptr) *status = s;
  return stream;
}

std::vector<uint8_t> Decode(std::span<const uint8_t> stream) {
  DictionaryStorage dictionary;
  std::vector<uint8_t> out;
  SpanSource source(stream);
  VectorSink sink(out);
  CodecResult result;
  EXPECT_EQ(DecodeStream(source, sink, dictionary.span(), result), codec_result::kOk);
  return out;
}

bool HasFullDictionaryClear(std::span<const uint8_t> input) {
  for (const EmittedCode& c : ReferenceEncode(input)) {
    if (c.code == kClearCode && c.width == kMaxCodeWidth) return true;
  }
  return false;
}

// The shortest prefix of input whose stream clears a full dictionary.
size_t LengthAtFirstClear(std::span<const uint8_t> input) {
  size_t low = 0, high = input.size();  // no clear at low, a clear at high
  while (high - low > 1) {
    const size_t mid = low + (high - low) / 2;
    (HasFullDictionaryClear(input.first(mid)) ? high : low) = mid;
  }
  return high;
}

TEST(EncoderDictionaryTest, InputsEndingAroundTheFirstClearMatchTheReference) {
  // Random data reaches the clear in the loop that expects new strings, text in the other.
  for (const auto& data : {RandomBytes(20'000, 61), TextLike(120'000, 62)}) {
    ASSERT_TRUE(HasFullDictionaryClear(data));
    const size_t at_clear = LengthAtFirstClear(data);
    for (size_t length = at_clear - 3; length <= at_clear + 3; ++length) {
      const auto piece = std::span(data).first(length);
      const std::vector<uint8_t> stream = Encode(piece);
      ASSERT_EQ(stream, Pack(ReferenceEncode(piece))) << length;
      ASSERT_TRUE(Decode(stream) == std::vector<uint8_t>(piece.begin(), piece.end())) << length;
    }
  }
}

TEST(EncoderDictionaryTest, InputSwitchingBetweenTextAndRandomDataMatchesTheReference) {
  // Pieces of either kind and of many sizes, so that the encoder changes loops at every phase
  // of the dictionary, and strings made in one loop are found in the other.
  std::mt19937 rng(63);
  std::vector<uint8_t> input;
  for (uint32_t piece = 0; input.size() < 400'000; ++piece) {
    const size_t n = 500 + rng() % 12'000;
    const auto part = piece % 2 == 0 ? TextLike(n, piece) : RandomBytes(n, piece);
    input.insert(input.end(), part.begin(), part.end());
  }
  const std::vector<uint8_t> stream = Encode(input);
  EXPECT_EQ(stream, Pack(ReferenceEncode(input)));
  EXPECT_TRUE(Decode(stream) == input);
}

TEST(EncoderDictionaryTest, AnEncodingStoppedByAFullDiskLeavesNothingForTheNext) {
  // The thread's tables outlive a call; one that stops early must not leave entries behind.
  const auto first = TextLike(200'000, 64);
  int16_t status = codec_result::kOk;
  Encode(first, 5'000, &status);
  ASSERT_EQ(status, codec_result::kInsufficientDiskSpace);
  const auto second = TextLike(50'000, 64);  // the same strings again
  EXPECT_EQ(Encode(second), Pack(ReferenceEncode(second)));
}

}  // namespace
}  // namespace tavik::compress
