// The decoder. Every string in the dictionary is some earlier code's string plus one byte, and
// so it appeared in the output as one piece: the old string followed by the first byte of the
// next. Each entry keeps the first 16 bytes of its string, its length and where that piece
// starts in the output. Most strings are short, so a code is expanded by one 16-byte copy of
// its entry: the same steps for a single byte as for a string, without a branch between the
// two, which on program code and random data would be guessed wrong again and again. A longer
// string is copied from the output kept in memory, and only when that piece has already left
// the kept part is it rebuilt from the prefix chain, backwards.
//
// Every entry is built from codes already known, so prefixes point to lower codes, lengths
// match their chains and positions lie behind the write position: nothing a damaged stream
// holds can make a copy or a walk leave the buffer.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>

#include "compress/crc16.h"
#include "compress/lzw_internal.h"
#include "compress/lzw_stream.h"

namespace tavik::compress {
namespace {

using detail::Buffer;
using detail::LoadLE64;

// The longest string: each new entry is one byte longer than an older one.
constexpr size_t kMaxStringBytes = kMaxCodes - kFirstFreeCode + 1;
// Output kept in memory: strings are copied from it, and it is written out in large pieces.
constexpr size_t kOutputBytes = 4 * kStreamBufferBytes;
// After a write, this much of the latest output stays for copying from.
constexpr size_t kKeptOutputBytes = kStreamBufferBytes;
// Strings are stored 16 bytes at a time and may run that far past their end.
constexpr size_t kCopySlack = 16;
// Room the input buffer keeps after its data so that an 8-byte load never leaves it.
constexpr size_t kInputSlack = 8;
static_assert(kKeptOutputBytes >= kMaxStringBytes);

// Bytes of a string its entry holds.
constexpr uint32_t kHeadBytes = 16;
// The length that `ClearCode` and `EndCode` carry, so that the step that finds a string longer
// than its head also finds them.
constexpr uint16_t kControlLength = 0xFFFF;
static_assert(kMaxStringBytes < kControlLength);

// One code, in half a cache line.
struct Entry {
  // The string's first kHeadBytes bytes; after them its last byte, when it is longer. The
  // byte that makes a new entry is stored at the old string's length, capped at kHeadBytes, so
  // one store puts it in the head or in that last place.
  uint8_t head[kHeadBytes + 1];
  uint8_t unused_byte;
  uint16_t length;    // bytes of the string, or kControlLength
  uint32_t position;  // where the string starts in the output, modulo 2^32
  uint16_t prefix;    // the code of the string without its last byte
  uint8_t unused[6];
};
static_assert(sizeof(Entry) == 32);

// The dictionary of each thread that decodes, made on first use and kept: 256 KiB. Entries
// 0-257 never change; every entry above is written before the stream can name it.
struct DecoderTables {
  DecoderTables() {
    for (uint32_t c = 0; c < 256; ++c) {
      entries[c].head[0] = static_cast<uint8_t>(c);
      entries[c].length = 1;
    }
    entries[kClearCode].length = kControlLength;
    entries[kEndCode].length = kControlLength;
  }
  static DecoderTables& ForThisThread() {
    thread_local const std::unique_ptr<DecoderTables> tables = std::make_unique<DecoderTables>();
    return *tables;
  }
  alignas(64) Entry entries[kMaxCodes] = {};
};

// The input side: in[0, size) is buffered, zeros follow. Codes are taken at a bit position
// into it.
struct Input {
  uint8_t* data = nullptr;
  size_t size = 0;
  bool source_done = false;
  uint64_t bit_count() const { return uint64_t{size} * 8; }
};

// Moves the unread bytes (from the one holding bit) to the front and tops the buffer up until
// it is full or the source is exhausted.
[[gnu::noinline]] int16_t Refill(Input& in, uint64_t& bit, ByteSource& source) {
  const size_t from = std::min<size_t>(bit >> 3, in.size);
  in.size -= from;
  std::memmove(in.data, in.data + from, in.size);
  bit -= uint64_t{from} * 8;
  int16_t status = codec_result::kOk;
  while (in.size < kStreamBufferBytes) {
    const int64_t got = source.Read({in.data + in.size, kStreamBufferBytes - in.size});
    if (got < 0) {
      status = codec_result::kFatalDiskError;
      break;
    }
    if (got == 0) {
      in.source_done = true;
      break;
    }
    in.size += static_cast<size_t>(got);
  }
  std::fill_n(in.data + in.size, kInputSlack, uint8_t{0});
  return status;
}

inline uint32_t CodeAt(const uint8_t* in, uint64_t bit, uint32_t mask) {
  return static_cast<uint32_t>(LoadLE64(in + (bit >> 3)) >> (bit & 7)) & mask;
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

// Copies a string that lies before dst, or overlaps it by at least 16 bytes, 16 bytes a step
// (the tail may overshoot).
inline void CopyForward(uint8_t* dst, const uint8_t* src, size_t length) {
  size_t i = 0;
  do {
    uint8_t chunk[16];
    std::memcpy(chunk, src + i, 16);
    std::memcpy(dst + i, chunk, 16);
    i += 16;
  } while (i < length);
}

// What the expansion loop carries from one call to the next.
struct Run {
  uint64_t bit = 0;       // position of the next code in the input
  uint8_t* op = nullptr;  // next output byte
  Entry* next = nullptr;  // the entry the next code creates
  uint32_t old = 0;       // the code before
  uint32_t width = kMinCodeWidth;
  uint32_t codes = 0;      // how many codes it may take; on return, how many it did not
  uint32_t stop_code = 0;  // the code it stopped at, after Stop::kControl
};

// What it only reads.
struct Frame {
  const uint8_t* in = nullptr;
  Entry* entries = nullptr;
  uint8_t* out = nullptr;
  const uint8_t* room_end = nullptr;  // output at or below this has room for any string
  uint32_t base = 0;                  // stream position of out[0]
};

enum class Stop {
  kCodesTaken,  // all it was allowed
  kRoom,        // the output needs room before the next code
  kBadCode,     // a code above the next free one: no encoder sends it
  kControl,     // `ClearCode` or `EndCode`, taken
};

// The hot loop: expands codes of one width, all lying wholly in the buffered input, until
// something needs the code around it. Its own function, so that its state stays in registers.
[[gnu::noinline]] Stop Expand(Run& r, const Frame& f) {
  uint64_t bit = r.bit;
  uint8_t* op = r.op;
  Entry* next = r.next;
  uint32_t old = r.old;
  uint32_t n = r.codes;
  const uint32_t width = r.width;
  const uint32_t mask = (1u << width) - 1;
  const uint8_t* const in = f.in;
  Entry* const entries = f.entries;
  // The old string's head and length travel in registers rather than through its entry.
  uint32_t old_length = entries[old].length;
  uint8_t old_head[kHeadBytes];
  std::memcpy(old_head, entries[old].head, kHeadBytes);

  Stop stop = Stop::kCodesTaken;
  uint32_t code = 0;
  for (; n != 0; --n) {
    code = CodeAt(in, bit, mask);
    if (op > f.room_end) [[unlikely]] {
      stop = Stop::kRoom;
      break;
    }
    Entry* const e = entries + code;
    if (e > next) [[unlikely]] {
      stop = Stop::kBadCode;
      break;
    }
    // The new entry is the old string and the first byte of this one. The old head goes in
    // first, so that the code not yet in the dictionary (e == next) finds its own first byte,
    // the old string's, there.
    std::memcpy(next->head, old_head, kHeadBytes);
    const uint8_t first = e->head[0];
    next->head[std::min(old_length, kHeadBytes)] = first;
    next->length = static_cast<uint16_t>(old_length + 1);
    next->position = static_cast<uint32_t>(op - f.out) + f.base - old_length;
    next->prefix = static_cast<uint16_t>(old);

    const uint32_t length = e->length;
    uint8_t head[kHeadBytes];
    std::memcpy(head, e->head, kHeadBytes);
    std::memcpy(op, head, kHeadBytes);
    if (length > kHeadBytes) [[unlikely]] {
      if (length == kControlLength) {
        // The entry written above is never named: a clear starts the dictionary afresh, and
        // the end ends it.
        stop = Stop::kControl;
        bit += width;
        break;
      }
      const uint32_t offset = e->position - f.base;
      if (offset < static_cast<size_t>(op - f.out)) {
        // For e == next this overlaps the string being written by the old length, at least
        // 16 bytes, and the copy reads each byte after it is written.
        CopyForward(op + kHeadBytes, f.out + offset + kHeadBytes, length - kHeadBytes);
      } else {
        // That piece of output has been written away: rebuild the string's tail from its
        // chain, backwards down to the head already in place.
        uint8_t* p = op + length;
        for (const Entry* walk = e; walk->length > kHeadBytes; walk = entries + walk->prefix) {
          *--p = walk->head[kHeadBytes];
        }
      }
    }
    bit += width;
    op += length;
    old = code;
    old_length = length;
    std::memcpy(old_head, head, kHeadBytes);
    ++next;
  }
  r.bit = bit;
  r.op = op;
  r.next = next;
  r.old = old;
  r.codes = n;
  r.stop_code = code;
  return stop;
}

int16_t Decode(ByteSource& source, ByteSink& sink, CodecResult& result) {
  Entry* const entries = DecoderTables::ForThisThread().entries;
  Buffer in_buffer(kStreamBufferBytes + kInputSlack);
  Buffer out_buffer(kOutputBytes + kCopySlack);
  uint8_t* const out = out_buffer.data.get();
  Input in{in_buffer.data.get()};
  uint64_t bit = 0;
  if (const int16_t status = Refill(in, bit, source); status != codec_result::kOk) return status;
  Output o;

  // Takes one code outside the loop. Past the last byte the stream reads as zero bits, so a
  // final `EndCode` written one bit narrower than the reader expects (the reader widens one
  // entry earlier at the very end) still reads as `EndCode`; a code starting beyond the data
  // means the stream ends before its `EndCode`.
  auto read_code = [&](uint32_t width, uint32_t& code) -> int16_t {
    if (in.bit_count() - std::min(bit, in.bit_count()) < 64 + width && !in.source_done) {
      if (const int16_t status = Refill(in, bit, source); status != codec_result::kOk)
        return status;
    }
    if (bit >= in.bit_count()) return codec_result::kCrcError;
    code = CodeAt(in.data, bit, (1u << width) - 1);
    bit += width;
    return codec_result::kOk;
  };
  auto finish = [&]() -> int16_t {
    o = WriteOut(o, out, sink);
    if (o.status != codec_result::kOk) return o.status;
    result.crc = o.crc;
    result.count = o.written_bytes;
    return codec_result::kOk;
  };

  uint32_t code = 0;
  if (const int16_t status = read_code(kMinCodeWidth, code); status != codec_result::kOk)
    return status;
  // The encoder starts every stream with a clear; an end alone is an empty file all the same,
  // and the steps after a clear would end there just as cleanly.
  if (code == kEndCode) return finish();
  if (code != kClearCode) return codec_result::kCrcError;

  Frame f;
  f.in = in.data;
  f.entries = entries;
  f.out = out;
  f.room_end = out + kOutputBytes - kMaxStringBytes - kCopySlack;
  for (;;) {
    // After a clear: 9-bit codes, an empty dictionary, and a single byte (or the end).
    if (const int16_t status = read_code(kMinCodeWidth, code); status != codec_result::kOk)
      return status;
    if (code == kEndCode) return finish();
    if (code > 0xFF) return codec_result::kCrcError;
    if (out + o.fill > f.room_end) {
      o = MakeRoom(o, out, sink);
      if (o.status != codec_result::kOk) return o.status;
    }
    out[o.fill++] = static_cast<uint8_t>(code);
    Run r;
    r.bit = bit;
    r.op = out + o.fill;
    r.next = entries + kFirstFreeCode;
    r.old = code;
    uint32_t limit = 1u << kMinCodeWidth;

    for (;;) {
      // Codes up to the next width change, as many as lie wholly in the buffered input; when
      // none does, the input is topped up, and the very last code is taken alone.
      const uint64_t bits_left = in.bit_count() - std::min(r.bit, in.bit_count());
      const uint32_t codes_to_limit = limit - static_cast<uint32_t>(r.next - entries);
      r.codes = static_cast<uint32_t>(std::min<uint64_t>(codes_to_limit, bits_left / r.width));
      if (r.codes == 0 && codes_to_limit != 0) {
        if (!in.source_done) {
          if (const int16_t status = Refill(in, r.bit, source); status != codec_result::kOk)
            return status;
          continue;
        }
        if (bits_left == 0) return codec_result::kCrcError;
        r.codes = 1;
      }
      Stop stop = Stop::kCodesTaken;
      if (r.codes != 0) {
        f.base = o.base;
        stop = Expand(r, f);
        o.fill = static_cast<size_t>(r.op - out);
      }
      if (stop == Stop::kRoom) {
        o = MakeRoom(o, out, sink);
        if (o.status != codec_result::kOk) return o.status;
        r.op = out + o.fill;
        continue;
      }
      if (stop == Stop::kBadCode) return codec_result::kCrcError;
      bit = r.bit;
      if (stop == Stop::kControl) {
        if (r.stop_code == kClearCode) break;
        return finish();
      }
      if (r.next - entries != limit) continue;
      if (r.width < kMaxCodeWidth) {
        ++r.width;
        limit <<= 1;
        continue;
      }
      // Only a clear or the end may follow a full dictionary; anything else would need an
      // 8193rd entry.
      if (const int16_t status = read_code(r.width, code); status != codec_result::kOk)
        return status;
      if (code == kClearCode) break;
      if (code == kEndCode) return finish();
      return codec_result::kCrcError;
    }
  }
}

}  // namespace

int16_t DecodeStream(ByteSource& input, ByteSink& output, std::span<uint8_t> dictionary,
                     CodecResult& result) {
  result = {};
  // As for the encoder: the block is the caller's proof that the heap budget holds a
  // dictionary; the tables are the thread's own.
  if (dictionary.size() < kDictionaryBytes) return codec_result::kInsufficientMemory;
  return Decode(input, output, result);
}

}  // namespace tavik::compress
