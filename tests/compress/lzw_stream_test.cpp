#include "compress/lzw_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <string_view>

#include "compress/crc16.h"
#include "lzw_test_support.h"

namespace tavik::compress {
namespace {

using testing::EmittedCode;
using testing::Pack;
using testing::PackForReader;
using testing::ReferenceEncode;

std::vector<uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> out(n);
  for (auto& b : out) b = static_cast<uint8_t>(rng());
  return out;
}

// Words drawn from a small vocabulary: long repeats, the way text compresses.
std::vector<uint8_t> TextLike(size_t n, uint32_t seed) {
  static const char* const kWords[] = {"the ", "codec ", "backup ", "diskette ", "restore ",
                                       "of ", "and ", "file\r\n", "DIRECTORY ", "a "};
  std::mt19937 rng(seed);
  std::vector<uint8_t> out;
  while (out.size() < n) {
    const std::string_view word = kWords[rng() % std::size(kWords)];
    out.insert(out.end(), word.begin(), word.end());
  }
  out.resize(n);
  return out;
}

struct Encoded {
  int16_t status;
  CodecResult result;
  std::vector<uint8_t> stream;
};

Encoded Encode(std::span<const uint8_t> input) {
  DictionaryStorage dictionary;
  Encoded e{};
  SpanSource source(input);
  VectorSink sink(e.stream);
  e.status = EncodeStream(source, sink, dictionary.span(), e.result);
  return e;
}

struct Decoded {
  int16_t status;
  CodecResult result;
  std::vector<uint8_t> data;
};

Decoded Decode(std::span<const uint8_t> stream) {
  DictionaryStorage dictionary;
  Decoded d{};
  SpanSource source(stream);
  VectorSink sink(d.data);
  d.status = DecodeStream(source, sink, dictionary.span(), d.result);
  return d;
}

TEST(Crc16Test, MatchesTheXmodemCheckValueAndTheBytewiseForm) {
  EXPECT_EQ(kCrc16Table[1], 0x1021);
  const auto check = Bytes("123456789");
  EXPECT_EQ(UpdateCrc16(0, check), 0x31C3);

  // The block form against the one-step form, with a non-zero starting value: every tail
  // length, and blocks around the size where they are split into four quarters.
  const auto data = RandomBytes(5000, 7);
  std::vector<size_t> lengths;
  for (size_t length = 0; length <= 100; ++length) lengths.push_back(length);
  for (size_t length : {2047, 2048, 2049, 2055, 2056, 4099, 5000}) lengths.push_back(length);
  for (const size_t length : lengths) {
    uint16_t bytewise = 0xBEEF;
    for (size_t i = 0; i < length; ++i) bytewise = UpdateCrc16(bytewise, data[i]);
    EXPECT_EQ(UpdateCrc16(0xBEEF, std::span(data).first(length)), bytewise) << length;
  }
}

TEST(EncodeStreamTest, KnownStreams) {
  struct Case {
    std::string_view input;
    std::vector<uint8_t> stream;
    uint16_t crc;
  };
  const Case cases[] = {
      // 256, 'a', 'b', 'c', 257 at 9 bits.
      {"abc", {0x00, 0xC3, 0x88, 0x19, 0x13, 0x10}, 0x9DD6},
      // An empty input is a clear followed by the end.
      {"", {0x00, 0x03, 0x02}, 0x0000},
      {"A", Pack({{256, 9}, {'A', 9}, {257, 9}}), UpdateCrc16(0, 'A')},
  };
  for (const Case& c : cases) {
    const Encoded e = Encode(Bytes(c.input));
    ASSERT_EQ(e.status, codec_result::kOk) << c.input;
    EXPECT_EQ(e.stream, c.stream) << c.input;
    EXPECT_EQ(e.result.crc, c.crc) << c.input;
    EXPECT_EQ(e.result.count, c.stream.size()) << c.input;

    const Decoded d = Decode(e.stream);
    ASSERT_EQ(d.status, codec_result::kOk) << c.input;
    EXPECT_EQ(d.data, Bytes(c.input));
    EXPECT_EQ(d.result.crc, c.crc);
    EXPECT_EQ(d.result.count, c.input.size());
  }
}

TEST(EncodeStreamTest, AbababaUsesTheCodeThatIsNotYetDefined) {
  const auto input = Bytes("ABABABA");
  const std::vector<uint32_t> codes = {256, 'A', 'B', 258, 260, 257};
  const Encoded e = Encode(input);
  ASSERT_EQ(e.status, codec_result::kOk);
  EXPECT_EQ(e.stream, PackForReader(codes));
  const Decoded d = Decode(e.stream);
  ASSERT_EQ(d.status, codec_result::kOk);
  EXPECT_EQ(d.data, input);
}

// The fast dictionary must find exactly the strings the plain one finds, including at the
// ends of inputs that stop right at a width change.
TEST(EncodeStreamTest, MatchesTheReferenceEncoderBitForBit) {
  const std::vector<std::pair<std::string, std::vector<uint8_t>>> inputs = {
      {"random", RandomBytes(200'000, 1)},
      {"text", TextLike(300'000, 2)},
      {"zeros", std::vector<uint8_t>(100'000, 0)},
      {"two symbols", [] {
         std::vector<uint8_t> v = RandomBytes(150'000, 3);
         for (auto& b : v) b &= 1;
         return v;
       }()},
  };
  for (const auto& [name, input] : inputs) {
    const Encoded e = Encode(input);
    ASSERT_EQ(e.status, codec_result::kOk) << name;
    EXPECT_EQ(e.stream, Pack(ReferenceEncode(input))) << name;
  }
  const auto random = RandomBytes(1200, 4);
  const auto text = TextLike(3000, 5);
  for (size_t length = 0; length <= random.size(); ++length) {
    const auto piece = std::span(random).first(length);
    ASSERT_EQ(Encode(piece).stream, Pack(ReferenceEncode(piece))) << "random " << length;
  }
  for (size_t length = 0; length <= text.size(); length += 3) {
    const auto piece = std::span(text).first(length);
    ASSERT_EQ(Encode(piece).stream, Pack(ReferenceEncode(piece))) << "text " << length;
  }
}

TEST(RoundTripTest, RandomDataPassesEveryWidthAndSeveralClears) {
  const auto input = RandomBytes(200'000, 11);
  const std::vector<EmittedCode> codes = ReferenceEncode(input);
  bool width_seen[14] = {};
  int clears_at_13 = 0;
  for (const EmittedCode& c : codes) {
    width_seen[c.width] = true;
    if (c.code == kClearCode && c.width == 13) ++clears_at_13;
  }
  for (uint32_t w = 9; w <= 13; ++w) EXPECT_TRUE(width_seen[w]) << w;
  EXPECT_GE(clears_at_13, 3);

  const Encoded e = Encode(input);
  ASSERT_EQ(e.status, codec_result::kOk);
  const double growth = static_cast<double>(e.stream.size()) / input.size();
  EXPECT_GT(growth, 1.40);
  EXPECT_LT(growth, 1.48);
  const Decoded d = Decode(e.stream);
  ASSERT_EQ(d.status, codec_result::kOk);
  EXPECT_TRUE(d.data == input);
  EXPECT_EQ(d.result.crc, e.result.crc);
  EXPECT_EQ(d.result.crc, UpdateCrc16(0, input));
}

TEST(RoundTripTest, EveryLengthAroundTheWidthChanges) {
  // Random bytes make one code per byte early on, so lengths up to 1200 end the stream at
  // each of the 512 and 1024 boundaries, where the reader widens one code before the writer.
  for (uint32_t seed : {21u, 22u}) {
    const auto data = seed == 21 ? RandomBytes(1200, seed) : TextLike(4000, seed);
    for (size_t length = 0; length <= data.size(); ++length) {
      const auto piece = std::span(data).first(length);
      const Decoded d = Decode(Encode(piece).stream);
      ASSERT_EQ(d.status, codec_result::kOk) << length;
      ASSERT_TRUE(std::equal(d.data.begin(), d.data.end(), piece.begin(), piece.end())) << length;
    }
  }
}

TEST(RoundTripTest, StringsFromLongAgoAreRebuiltFromTheirChain) {
  // The decoder copies strings longer than an entry's first 16 bytes from the output it still
  // holds; "The quick...", repeated until its strings run to 20-odd bytes, is coded again only
  // after more than a megabyte of zeros has been written away.
  const std::string_view phrase = "The quick brown fox jumps over the lazy dog. ";
  std::vector<uint8_t> input;
  for (int i = 0; i < 300; ++i) input.insert(input.end(), phrase.begin(), phrase.end());
  input.insert(input.end(), 1'500'000, 0);
  for (int i = 0; i < 300; ++i) input.insert(input.end(), phrase.begin(), phrase.end());
  const Encoded e = Encode(input);
  ASSERT_EQ(e.stream, Pack(ReferenceEncode(input)));
  const Decoded d = Decode(e.stream);
  ASSERT_EQ(d.status, codec_result::kOk);
  EXPECT_TRUE(d.data == input);
}

// A repeat makes codes that name the entry being made, for strings well past an entry's first
// 16 bytes; a period above one byte tells a copy from the wrong place apart.
TEST(RoundTripTest, RepeatsOfShortPeriods) {
  for (const std::string_view unit : {"Z", "xyz", "abcdefghijklmnopq"}) {
    std::vector<uint8_t> input(50'000);
    for (size_t i = 0; i < input.size(); ++i) {
      input[i] = static_cast<uint8_t>(unit[i % unit.size()]);
    }
    const Encoded e = Encode(input);
    ASSERT_EQ(e.status, codec_result::kOk) << unit;
    const Decoded d = Decode(e.stream);
    ASSERT_EQ(d.status, codec_result::kOk) << unit;
    EXPECT_TRUE(d.data == input) << unit;
  }
}

// Both directions keep tables of their own between calls, and the block they are handed may
// hold anything: a call after another, even one that stopped on a damaged stream, gives what a
// first call gives.
TEST(RoundTripTest, NothingCarriesOverFromOneCallToTheNext) {
  const auto first = TextLike(50'000, 31);
  const auto second = RandomBytes(50'000, 32);
  const Encoded fresh = Encode(second);

  DictionaryStorage dictionary;
  std::memset(dictionary.bytes, 0xA5, sizeof dictionary.bytes);
  for (const auto* input : {&first, &second}) {
    std::vector<uint8_t> stream;
    SpanSource source(*input);
    VectorSink sink(stream);
    CodecResult result;
    ASSERT_EQ(EncodeStream(source, sink, dictionary.span(), result), codec_result::kOk);
    if (input == &second) {
      EXPECT_EQ(stream, fresh.stream);
    }
  }
  const auto text_stream = Encode(first).stream;
  const std::vector<uint8_t> cut(text_stream.begin(), text_stream.begin() + text_stream.size() / 2);
  EXPECT_EQ(Decode(cut).status, codec_result::kCrcError);

  std::memset(dictionary.bytes, 0x5A, sizeof dictionary.bytes);
  std::vector<uint8_t> out;
  SpanSource source(fresh.stream);
  VectorSink sink(out);
  CodecResult result;
  ASSERT_EQ(DecodeStream(source, sink, dictionary.span(), result), codec_result::kOk);
  EXPECT_EQ(out, second);
}

class FailingSource final : public ByteSource {
 public:
  int64_t Read(std::span<uint8_t>) override { return -1; }
};

TEST(StreamFailureTest, ShortWritesAndReadErrorsStopBothDirections) {
  const auto input = RandomBytes(300'000, 41);
  const Encoded e = Encode(input);
  DictionaryStorage dictionary;
  CodecResult result;
  {
    std::vector<uint8_t> out;
    SpanSource source(input);
    VectorSink full(out, 1000);
    EXPECT_EQ(EncodeStream(source, full, dictionary.span(), result), codec_result::kInsufficientDiskSpace);
  }
  {
    std::vector<uint8_t> out;
    SpanSource source(e.stream);
    VectorSink full(out, 100'000);
    EXPECT_EQ(DecodeStream(source, full, dictionary.span(), result), codec_result::kInsufficientDiskSpace);
    EXPECT_LE(out.size(), 100'000u);
  }
  std::vector<uint8_t> out;
  VectorSink sink(out);
  FailingSource failing;
  EXPECT_EQ(EncodeStream(failing, sink, dictionary.span(), result), codec_result::kFatalDiskError);
  EXPECT_EQ(DecodeStream(failing, sink, dictionary.span(), result), codec_result::kFatalDiskError);
  EXPECT_TRUE(out.empty());
}

// Streams no encoder writes must end in an error, not a hang, a crash or a wild write.
TEST(DecodeStreamTest, DamagedStreamsAreRefused) {
  std::vector<uint32_t> full_dictionary = {256, 'a'};
  full_dictionary.insert(full_dictionary.end(), 8192 - 258, 'a');  // entries 258..8191
  std::vector<uint32_t> one_entry_too_many = full_dictionary;
  one_entry_too_many.push_back('a');
  one_entry_too_many.push_back(257);

  const auto valid = Encode(TextLike(20'000, 51)).stream;
  struct Case {
    const char* name;
    std::vector<uint8_t> stream;
  };
  const Case cases[] = {
      {"empty input", {}},
      {"ends before the end code", PackForReader({256, 'a', 'b'})},
      {"valid stream cut short", {valid.begin(), valid.end() - 3}},
      {"valid stream cut in half", {valid.begin(), valid.begin() + valid.size() / 2}},
      {"first code is not a clear", PackForReader({'a', 'b', 257})},
      {"clear right after a clear", PackForReader({256, 256, 'a', 257})},
      {"string code right after a clear", PackForReader({256, 258, 257})},
      {"code above the next free code", PackForReader({256, 'a', 'b', 260, 257})},
      {"an 8193rd entry", PackForReader(one_entry_too_many)},
  };
  for (const Case& c : cases) {
    const Decoded d = Decode(c.stream);
    EXPECT_EQ(d.status, codec_result::kCrcError) << c.name;
  }

  // The same full dictionary is fine when a clear follows, as the encoder writes it.
  std::vector<uint32_t> full_then_clear = full_dictionary;
  full_then_clear.insert(full_then_clear.end(), {256, 'b', 257});
  const Decoded d = Decode(PackForReader(full_then_clear));
  ASSERT_EQ(d.status, codec_result::kOk);
  EXPECT_EQ(d.data.size(), 8192u - 258 + 1 + 1);
  EXPECT_EQ(d.data.back(), 'b');
}

// The encoder clears only a full dictionary, but a clear anywhere starts afresh: 258 then
// names the new string.
TEST(DecodeStreamTest, AClearBeforeTheDictionaryIsFull) {
  const Decoded d = Decode(PackForReader({256, 'a', 'b', 258, 256, 'c', 'd', 258, 257}));
  ASSERT_EQ(d.status, codec_result::kOk);
  EXPECT_EQ(d.data, Bytes("ababcdcd"));
  EXPECT_EQ(d.result.crc, UpdateCrc16(0, Bytes("ababcdcd")));
}

// This encoder writes an empty input as a clear and the end; an end alone, with nothing before
// it to expand, is the same empty output with the CRC of nothing.
TEST(DecodeStreamTest, AnEmptyStreamIsAClearAndTheEndOrTheEndAlone) {
  const std::vector<uint8_t> clear_and_end = Encode({}).stream;
  ASSERT_EQ(clear_and_end, PackForReader({256, 257}));
  for (const std::vector<uint8_t>& stream : {clear_and_end, std::vector<uint8_t>{0x01, 0x01}}) {
    SCOPED_TRACE(::testing::PrintToString(stream));
    const Decoded d = Decode(stream);
    ASSERT_EQ(d.status, codec_result::kOk);
    EXPECT_TRUE(d.data.empty());
    EXPECT_EQ(d.result.crc, 0);
    EXPECT_EQ(d.result.count, 0u);
  }
}

TEST(DecodeStreamTest, BytesAfterTheEndCodeAreIgnored) {
  auto stream = Encode(Bytes("abc")).stream;
  stream.insert(stream.end(), {0xFF, 0xFF, 0xFF});
  const Decoded d = Decode(stream);
  ASSERT_EQ(d.status, codec_result::kOk);
  EXPECT_EQ(d.data, Bytes("abc"));
}

}  // namespace
}  // namespace tavik::compress
