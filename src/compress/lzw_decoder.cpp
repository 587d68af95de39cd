// The decoder. Every string in the dictionary is some earlier code's string plus one byte, and
// so it appeared in the output as one piece: the old string followed by the first byte of the
// next. Each entry therefore keeps where that piece starts in the output and its length, and
// a code is expanded by copying it from the output kept in memory. Only when that piece has
// already left the kept part is the string rebuilt from the prefix chain, backwards.
//
// Every entry is built from codes already known, so prefixes point to lower codes, lengths
// match their chains and positions lie behind the write position: nothing a damaged stream
// holds can make a copy or a walk leave the buffer.

#include <algorithm>
#include <cstring>

#include "compress/crc16.h"
#include "compress/lzw_internal.h"
#include "compress/lzw_stream.h"

namespace tavik::compress {
namespace {

using detail::Buffer;
using detail::LoadLE64;
using detail::WordTable;

// Layout of the block.
constexpr size_t kPositionOffset = 0;                               // 8192 x 32-bit start
constexpr size_t kLengthOffset = kPositionOffset + kMaxCodes * 4;   // 8192 x 16-bit length
constexpr size_t kPrefixOffset = kLengthOffset + kMaxCodes * 2;     // 8192 x 16-bit prefix
constexpr size_t kByteOffset = kPrefixOffset + kMaxCodes * 2;       // 8192 x last byte
constexpr size_t kDecoderTableBytes = kByteOffset + kMaxCodes;
static_assert(kDecoderTableBytes <= kDictionaryBytes);

// The longest string: each new entry is one byte longer than an older one.
constexpr size_t kMaxStringBytes = kMaxCodes - kFirstFreeCode + 1;
// Output kept in memory: strings are copied from it, and it is written out in large pieces.
constexpr size_t kOutputBytes = 4 * kStreamBufferBytes;
// After a write, this much of the latest output stays for copying from.
constexpr size_t kKeptOutputBytes = kStreamBufferBytes;
// Copies move 16 bytes at a time and may run that far past the string.
constexpr size_t kCopySlack = 16;
// Room the input buffer keeps after its data so that an 8-byte load never leaves it.
constexpr size_t kInputSlack = 8;
static_assert(kKeptOutputBytes >= kMaxStringBytes);

// The code reader's state. It is passed by value to the rare out-of-line steps and handed
// back, so that in the hot loop it lives in registers.
struct BitInput {
  uint8_t* ip = nullptr;    // next byte to load
  uint8_t* end = nullptr;   // end of the buffered data (zeros follow it)
  uint64_t bits = 0;        // loaded bits, lowest first
  uint32_t count = 0;       // how many
  bool source_done = false;
  int16_t status = codec_result::kOk;
};

// Moves the unread bytes to the front and tops the buffer up until it is full or the source
// is exhausted. The bytes after the data are zero.
[[gnu::noinline]] BitInput Refill(BitInput b, ByteSource& input, uint8_t* buf) {
  const size_t rest = static_cast<size_t>(b.end - b.ip);
  std::memmove(buf, b.ip, rest);
  b.ip = buf;
  b.end = buf + rest;
  while (b.end < buf + kStreamBufferBytes) {
    const int64_t got = input.Read({b.end, static_cast<size_t>(buf + kStreamBufferBytes - b.end)});
    if (got < 0) {
      b.status = codec_result::kFatalDiskError;
      break;
    }
    if (got == 0) {
      b.source_done = true;
      break;
    }
    b.end += got;
  }
  std::fill_n(b.end, kInputSlack, uint8_t{0});
  return b;
}

// Tops up the accumulator near the end of the buffered input. Past the last byte the stream
// reads as zero bits, so a final `EndCode` written one bit narrower than the reader expects
// (the reader widens one entry earlier at the very end) still reads as `EndCode`; a code
// starting beyond the data is an error.
[[gnu::noinline]] BitInput FillSlowly(BitInput b, uint32_t width, ByteSource& input, uint8_t* buf) {
  if (b.end - b.ip < 8 && !b.source_done) {
    b = Refill(b, input, buf);
    if (b.status != codec_result::kOk) return b;
  }
  b.bits |= LoadLE64(b.ip) << b.count;
  const size_t take = std::min<size_t>((63 - b.count) >> 3, static_cast<size_t>(b.end - b.ip));
  b.ip += take;
  b.count += static_cast<uint32_t>(take * 8);
  if (b.count < width) {
    if (b.count == 0) {
      b.status = codec_result::kCrcError;  // the stream ends before its `EndCode`
      return b;
    }
    b.count = width;
  }
  return b;
}

// Takes the next code. While eight bytes are buffered the accumulator is topped up to 56 or
// more bits every time, without a branch on how many it holds.
[[gnu::always_inline]] inline bool NextCode(BitInput& b, uint32_t width, ByteSource& input,
                                            uint8_t* buf, uint32_t& code) {
  if (b.end - b.ip >= 8) [[likely]] {
    b.bits |= LoadLE64(b.ip) << b.count;
    b.ip += (63 - b.count) >> 3;
    b.count |= 56;
  } else if (b.count < width) {
    b = FillSlowly(b, width, input, buf);
    if (b.status != codec_result::kOk) return false;
  }
  code = static_cast<uint32_t>(b.bits) & ((1u << width) - 1);
  b.bits >>= width;
  b.count -= width;
  return true;
}

// The output side: out[0, fill) is the latest output, stream position base onwards;
// out[unwritten, fill) has not gone to the sink yet.
struct Output {
  size_t fill = 0;
  size_t unwritten = 0;
  uint32_t base = 0;  // modulo 2^32; no entry is ever that far behind
  uint16_t crc = 0;
  uint32_t written_bytes = 0;
  int16_t status = codec_result::kOk;
};

[[gnu::noinline]] Output WriteOut(Output o, uint8_t* out, ByteSink& sink) {
  const std::span<const uint8_t> piece(out + o.unwritten, o.fill - o.unwritten);
  o.unwritten = o.fill;
  if (piece.empty()) return o;
  o.crc = UpdateCrc16(o.crc, piece);
  o.written_bytes += static_cast<uint32_t>(piece.size());
  o.status = sink.Write(piece);
  return o;
}

// Writes the output out, keeping its latest part to copy from.
[[gnu::noinline]] Output MakeRoom(Output o, uint8_t* out, ByteSink& sink) {
  o = WriteOut(o, out, sink);
  if (o.status != codec_result::kOk) return o;
  const size_t drop = o.fill - kKeptOutputBytes;
  std::memmove(out, out + drop, kKeptOutputBytes);
  o.base += static_cast<uint32_t>(drop);
  o.fill = o.unwritten = kKeptOutputBytes;
  return o;
}

// Copies a string that lies wholly before dst, 16 bytes a step (the tail may overshoot).
inline void CopyForward(uint8_t* dst, const uint8_t* src, size_t length) {
  size_t i = 0;
  do {
    uint8_t chunk[16];
    std::memcpy(chunk, src + i, 16);
    std::memcpy(dst + i, chunk, 16);
    i += 16;
  } while (i < length);
}

int16_t Decode(ByteSource& input, ByteSink& sink, std::span<uint8_t> dictionary,
               CodecResult& result) {
  uint8_t* const block = dictionary.data();
  WordTable<uint32_t> position(block + kPositionOffset);
  WordTable<uint16_t> length(block + kLengthOffset);
  WordTable<uint16_t> prefix(block + kPrefixOffset);
  uint8_t* const last_byte = block + kByteOffset;

  Buffer in(kStreamBufferBytes + kInputSlack);
  uint8_t* const in_buf = in.data.get();
  Buffer out_buffer(kOutputBytes + kCopySlack);
  uint8_t* const out = out_buffer.data.get();

  BitInput b;
  b.ip = b.end = in_buf;
  b = Refill(b, input, in_buf);
  if (b.status != codec_result::kOk) return b.status;
  Output o;

  auto finish = [&]() -> int16_t {
    o = WriteOut(o, out, sink);
    if (o.status != codec_result::kOk) return o.status;
    result.crc = o.crc;
    result.count = o.written_bytes;
    return codec_result::kOk;
  };

  uint32_t width = kMinCodeWidth;
  uint32_t code = 0;
  if (!NextCode(b, width, input, in_buf, code)) return b.status;
  if (code != kClearCode) return codec_result::kCrcError;  // every stream starts with a clear

  for (;;) {
    // After a clear: 9-bit codes, an empty dictionary, and a single byte (or the end).
    width = kMinCodeWidth;
    uint32_t limit = 1u << kMinCodeWidth;
    uint32_t next_free = kFirstFreeCode;
    if (!NextCode(b, width, input, in_buf, code)) return b.status;
    if (code == kEndCode) return finish();
    if (code > 0xFF) return codec_result::kCrcError;
    if (o.fill + kMaxStringBytes + kCopySlack > kOutputBytes) {
      o = MakeRoom(o, out, sink);
      if (o.status != codec_result::kOk) return o.status;
    }
    uint32_t old = code;
    uint32_t old_length = 1;
    size_t old_at = o.fill;  // where the old code's string starts in out
    size_t fill = o.fill;
    out[fill++] = static_cast<uint8_t>(code);

    for (;;) {
      if (!NextCode(b, width, input, in_buf, code)) return b.status;
      if (next_free == kMaxCodes) {
        // Only a clear or the end may follow a full dictionary; anything else would need an
        // 8193rd entry.
        if (code == kClearCode) break;
        if (code != kEndCode) return codec_result::kCrcError;
      }
      if (fill + kMaxStringBytes + kCopySlack > kOutputBytes) {
        o.fill = fill;
        o = MakeRoom(o, out, sink);
        if (o.status != codec_result::kOk) return o.status;
        fill = o.fill;
        old_at = fill - old_length;
      }
      uint8_t* const dst = out + fill;
      uint32_t string_length;
      if (code < 256) {
        *dst = static_cast<uint8_t>(code);
        string_length = 1;
      } else if (code >= kFirstFreeCode && code < next_free) {
        string_length = length[code];
        const uint32_t offset = position[code] - o.base;
        if (offset < fill) {
          CopyForward(dst, out + offset, string_length);
        } else {
          // That piece of output has been written away: rebuild the string from its chain.
          uint8_t* p = dst + string_length;
          uint32_t walk = code;
          while (walk > 0xFF) {
            *--p = last_byte[walk];
            walk = prefix[walk];
          }
          *--p = static_cast<uint8_t>(walk);
        }
      } else if (code == next_free && code < kMaxCodes) {
        // Not yet in the dictionary: the old string plus its own first byte.
        string_length = old_length + 1;
        CopyForward(dst, out + old_at, old_length);
        dst[old_length] = out[old_at];
      } else if (code == kClearCode) {
        break;
      } else if (code == kEndCode) {
        o.fill = fill;
        return finish();
      } else {
        return codec_result::kCrcError;  // a code the encoder cannot have sent yet
      }
      // The new entry is the old string and the first byte of this one, just as they stand.
      position.Set(next_free, o.base + static_cast<uint32_t>(old_at));
      length.Set(next_free, static_cast<uint16_t>(old_length + 1));
      prefix.Set(next_free, static_cast<uint16_t>(old));
      last_byte[next_free] = *dst;
      ++next_free;
      if (next_free == limit && width < kMaxCodeWidth) {
        ++width;
        limit <<= 1;
      }
      old = code;
      old_length = string_length;
      old_at = fill;
      fill += string_length;
    }
    o.fill = fill;
  }
}

}  // namespace

int16_t DecodeStream(ByteSource& input, ByteSink& output, std::span<uint8_t> dictionary,
                     CodecResult& result) {
  result = {};
  if (dictionary.size() < kDictionaryBytes) return codec_result::kInsufficientMemory;
  return Decode(input, output, dictionary, result);
}

}  // namespace tavik::compress
