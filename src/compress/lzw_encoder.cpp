// The encoder: reads the input in large blocks, has the dictionary (lzw_dictionary.h) find the
// codes, and packs them at the current width, widening and clearing where the format says.

#include <algorithm>

#include "compress/crc16.h"
#include "compress/lzw_dictionary.h"
#include "compress/lzw_internal.h"
#include "compress/lzw_stream.h"

namespace tavik::compress {
namespace {

using detail::Buffer;
using detail::EncoderDictionary;
using detail::MatchLoop;

// Each input byte adds at most one code plus, now and then, a clear: under 4 bytes of output.
constexpr size_t kMaxOutputPerInputByte = 4;
constexpr size_t kOutputSlack = 16;

// Input taken per run: the codes of a run are noted first and packed afterwards.
constexpr size_t kRunBytes = 4096;

// A run in which more than this share of the bytes (in tenths) ended a string is followed by
// one that expects new strings: random-like data, where almost every byte starts one.
constexpr size_t kNewStringTenthsForExpecting = 6;

// Everything the encoder carries between runs besides the dictionary.
struct EncoderState {
  uint32_t width = kMinCodeWidth;
  uint64_t bits = 0;       // pending code bits, lowest first
  uint32_t bit_count = 0;  // how many (below 8 between codes)
  uint8_t* op = nullptr;   // next output byte
  MatchLoop loop = MatchLoop::kSelect;
};

// Appends a code LSB first: the whole accumulator is stored and the pointer advances past
// the bytes that are complete. The caller leaves room for the 8-byte store.
inline void Emit(EncoderState& s, uint32_t code, uint32_t width) {
  s.bits |= static_cast<uint64_t>(code) << s.bit_count;
  s.bit_count += width;
  detail::StoreLE64(s.op, s.bits);
  s.op += s.bit_count >> 3;
  s.bits >>= s.bit_count & ~7u;
  s.bit_count &= 7;
}

// Packs noted codes, all of the current width, into the output. Four codes of at most 13 bits
// and the 7 bits that may be pending fill at most 59 bits, so they go out as one group.
void PackCodes(EncoderState& s, const uint16_t* codes, size_t count) {
  uint64_t bits = s.bits;
  uint32_t bit_count = s.bit_count;
  uint8_t* op = s.op;
  const uint32_t width = s.width;
  auto put = [&](uint64_t group, uint32_t group_bits) {
    bits |= group << bit_count;
    bit_count += group_bits;
    detail::StoreLE64(op, bits);
    op += bit_count >> 3;
    bits >>= bit_count & ~7u;
    bit_count &= 7;
  };
  size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    const uint64_t group = codes[i] | (static_cast<uint64_t>(codes[i + 1]) << width) |
                           (static_cast<uint64_t>(codes[i + 2]) << (2 * width)) |
                           (static_cast<uint64_t>(codes[i + 3]) << (3 * width));
    put(group, 4 * width);
  }
  for (; i < count; ++i) put(codes[i], width);
  s.bits = bits;
  s.bit_count = bit_count;
  s.op = op;
}

// Encodes [ip, end) after the current string; the output has room for the worst case. The
// byte before ip is readable (the current string's last byte).
void EncodeRun(EncoderDictionary& dictionary, EncoderState& s, const uint8_t* ip,
               const uint8_t* const end) {
  uint16_t codes[kRunBytes];
  size_t count = 0;
  size_t run_codes = 0;
  const size_t run_bytes = static_cast<size_t>(end - ip);
  while (ip < end) {
    ip = dictionary.Match(ip, end, s.loop, codes, count);
    if (!dictionary.limit_reached()) break;
    // The entry just made reached the limit: the codes so far go out at the old width.
    PackCodes(s, codes, count);
    run_codes += count;
    count = 0;
    if (s.width < kMaxCodeWidth) {
      ++s.width;
      dictionary.Widen();
    } else {
      // Full: the reader expects the clear at the width it is reading, 13 bits.
      Emit(s, kClearCode, kMaxCodeWidth);
      dictionary.Clear();
      s.width = kMinCodeWidth;
    }
  }
  PackCodes(s, codes, count);
  run_codes += count;
  s.loop = run_codes * 10 > run_bytes * kNewStringTenthsForExpecting ? MatchLoop::kExpectNewStrings
                                                                     : MatchLoop::kSelect;
}

int16_t Encode(ByteSource& input, ByteSink& output, CodecResult& result) {
  EncoderDictionary& dictionary = EncoderDictionary::ForThisThread();
  dictionary.Reset();
  // Byte 0 holds the last byte of the previous read: the dictionary reads the byte before.
  Buffer in(1 + kStreamBufferBytes);
  uint8_t* const data = in.data.get() + 1;
  Buffer out(kStreamBufferBytes + kOutputSlack);
  uint8_t* const out_begin = out.data.get();
  uint32_t written_bytes = 0;
  uint16_t crc = 0;
  EncoderState s;
  s.op = out_begin;

  auto flush = [&]() -> int16_t {
    const size_t n = static_cast<size_t>(s.op - out_begin);
    s.op = out_begin;
    if (n == 0) return codec_result::kOk;
    written_bytes += static_cast<uint32_t>(n);
    return output.Write({out_begin, n});
  };

  Emit(s, kClearCode, s.width);

  bool have_prefix = false;
  for (;;) {
    const int64_t got = input.Read({data, kStreamBufferBytes});
    if (got < 0) return codec_result::kFatalDiskError;
    if (got == 0) break;
    const uint8_t* ip = data;
    const uint8_t* const end = ip + got;
    crc = UpdateCrc16(crc, {ip, static_cast<size_t>(got)});
    if (!have_prefix) {
      // The first byte is the first string.
      ++ip;
      have_prefix = true;
    }
    while (ip < end) {
      const size_t room = static_cast<size_t>(out_begin + kStreamBufferBytes - s.op);
      const size_t take =
          std::min<size_t>(static_cast<size_t>(end - ip), room / kMaxOutputPerInputByte);
      if (take == 0) {
        if (const int16_t status = flush(); status != codec_result::kOk) return status;
        continue;
      }
      const size_t run = std::min(take, kRunBytes);
      EncodeRun(dictionary, s, ip, ip + run);
      ip += run;
    }
    in.data[0] = end[-1];
  }
  // An empty input gives just `ClearCode` and `EndCode`: bytes 00 03 02.
  if (have_prefix) Emit(s, dictionary.CurrentCode(in.data[0]), s.width);
  Emit(s, kEndCode, s.width);
  // The last byte holding bits of a code; its unused high bits are zero.
  if (s.bit_count > 0) *s.op++ = static_cast<uint8_t>(s.bits);
  if (const int16_t status = flush(); status != codec_result::kOk) return status;
  result.crc = crc;
  result.count = written_bytes;
  return codec_result::kOk;
}

}  // namespace

int16_t EncodeStream(ByteSource& input, ByteSink& output, std::span<uint8_t> dictionary,
                     CodecResult& result) {
  result = {};
  // The block is the caller's proof that the heap budget holds a dictionary; the tables
  // themselves are the thread's own (see lzw_dictionary.h), faster than any layout that fits.
  if (dictionary.size() < kDictionaryBytes) return codec_result::kInsufficientMemory;
  return Encode(input, output, result);
}

int64_t SpanSource::Read(std::span<uint8_t> buffer) {
  const size_t n = std::min(buffer.size(), data_.size());
  std::copy_n(data_.begin(), n, buffer.begin());
  data_ = data_.subspan(n);
  return static_cast<int64_t>(n);
}

int16_t VectorSink::Write(std::span<const uint8_t> data) {
  const size_t room = capacity_bytes_ - std::min(capacity_bytes_, out_.size());
  const size_t n = std::min(room, data.size());
  out_.insert(out_.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n));
  return n < data.size() ? codec_result::kInsufficientDiskSpace : codec_result::kOk;
}

}  // namespace tavik::compress
