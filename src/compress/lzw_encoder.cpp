// The encoder. Its dictionary is an open-addressing hash table keyed by (prefix code, byte):
// any structure that finds the same strings yields the same codes, and hashing keeps most
// look-ups at one probe where a chain of siblings can run to hundreds.
//
// Speed comes from the inner loop's dependency chain: the slot of one byte's look-up depends
// on the code the previous look-up found. So the home slot is the prefix exclusive-or a value
// taken from a table by the byte alone (known early), one instruction on the chain, and the
// slot holds the code itself; the key check reads per-code arrays off the chain.

#include <algorithm>
#include <array>
#include <cstring>

#include "compress/crc16.h"
#include "compress/lzw_internal.h"
#include "compress/lzw_stream.h"

namespace tavik::compress {
namespace {

using detail::Buffer;
using detail::WordTable;

// Layout of the block: kSlots 16-bit codes (0 marks an empty slot, as no string code is
// below 258; four times as many slots as entries keep most look-ups at one probe), then each
// code's key, prefix * 256 + byte, in 3 bytes (read as a 4-byte word
// and masked; one spare byte at the end keeps that read inside the block). Fewer than 7935
// entries ever exist, so a probe always reaches an empty slot.
constexpr uint32_t kSlotBits = 15;
constexpr uint32_t kSlots = 1u << kSlotBits;
constexpr uint32_t kSlotMask = kSlots - 1;
constexpr size_t kKeysOffset = kSlots * sizeof(uint16_t);
constexpr size_t kEncoderTableBytes = kKeysOffset + kMaxCodes * 3 + 1;
static_assert(kEncoderTableBytes <= kDictionaryBytes);

struct ByteHashes {
  std::array<uint16_t, 256> home;  // a scattered value per byte, below kSlots
  std::array<uint16_t, 256> step;  // odd, so a probe sequence visits every slot
};

constexpr ByteHashes MakeByteHashes() {
  ByteHashes h{};
  for (uint32_t c = 0; c < 256; ++c) {
    h.home[c] = static_cast<uint16_t>(((c + 1) * 0x9E3779B1u) >> (32 - kSlotBits));
    h.step[c] = static_cast<uint16_t>((((c + 1) * 0x85EBCA77u) >> (32 - kSlotBits)) | 1);
  }
  return h;
}

constexpr ByteHashes kByteHashes = MakeByteHashes();

// Each input byte adds at most one code plus, now and then, a clear: under 4 bytes of output.
constexpr size_t kMaxOutputPerInputByte = 4;
constexpr size_t kOutputSlack = 16;

// Everything the encoder carries from one input byte to the next.
struct EncoderState {
  uint32_t prefix = 0;
  uint32_t width = kMinCodeWidth;
  uint32_t limit = 1u << kMinCodeWidth;
  uint32_t next_free = kFirstFreeCode;
  uint64_t bits = 0;       // pending code bits, lowest first
  uint32_t bit_count = 0;  // how many (below 8 between codes)
  uint8_t* op = nullptr;   // next output byte
};

class Tables {
 public:
  explicit Tables(uint8_t* block) : block_(block), slots_(block), keys_(block + kKeysOffset) {}

  void Clear() { std::memset(block_, 0, kKeysOffset); }

  uint32_t Key(uint32_t code) const {
    uint32_t v;
    std::memcpy(&v, keys_ + code * 3, 4);
    return v & 0xFFFFFF;  // host order is fine: the table never leaves memory
  }
  void SetKey(uint32_t code, uint32_t key) {
    keys_[code * 3] = static_cast<uint8_t>(key);
    keys_[code * 3 + 1] = static_cast<uint8_t>(key >> 8);
    keys_[code * 3 + 2] = static_cast<uint8_t>(key >> 16);
  }

  uint8_t* block_;
  WordTable<uint16_t> slots_;
  uint8_t* keys_;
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

void ResetDictionary(Tables& t, EncoderState& s) {
  t.Clear();
  s.width = kMinCodeWidth;
  s.limit = 1u << kMinCodeWidth;
  s.next_free = kFirstFreeCode;
}

// Input taken per run: the codes of a run are noted first and packed afterwards.
constexpr size_t kRunBytes = 4096;

// Packs noted codes, all of the current width, into the output.
void PackCodes(EncoderState& s, const uint16_t* codes, size_t count) {
  for (size_t i = 0; i < count; ++i) Emit(s, codes[i], s.width);
}

// After the code for entry k was noted: the width grows when k reached the limit, and a full
// dictionary is cleared. The codes noted so far go out first, at the old width.
void AfterEntry(Tables& t, EncoderState& s, const uint16_t* codes, size_t count) {
  PackCodes(s, codes, count);
  if (s.width < kMaxCodeWidth) {
    ++s.width;
    s.limit <<= 1;
  } else {
    // Full: the reader expects the clear at the width it is reading, 13 bits.
    Emit(s, kClearCode, kMaxCodeWidth);
    ResetDictionary(t, s);
  }
}

// Encodes [ip, end), at most kRunBytes, after the current prefix; the output has room for the
// worst case. The loop only notes the codes that go out: bit packing, width changes and
// clears happen outside it, so that what it carries from byte to byte stays in registers.
void EncodeRun(Tables& t, EncoderState& state, const uint8_t* ip, const uint8_t* const end) {
  uint16_t codes[kRunBytes];
  size_t count = 0;
  uint32_t prefix = state.prefix;
  uint32_t next_free = state.next_free;
  uint32_t limit = state.limit;
  const WordTable<uint16_t> slots = t.slots_;
  while (ip < end) {
    const uint32_t c = *ip++;
    const uint32_t key = (prefix << 8) | c;
    uint32_t slot = prefix ^ kByteHashes.home[c];
    uint32_t code = slots[slot];
    // One branch for the common case: an occupied slot holding this very key.
    if ((code != 0) & (t.Key(code) == key)) {
      prefix = code;
      continue;
    }
    if (code != 0) {
      const uint32_t step = kByteHashes.step[c];
      do {
        slot = (slot + step) & kSlotMask;
        code = slots[slot];
      } while ((code != 0) & (t.Key(code) != key));
      if (code != 0) {
        prefix = code;
        continue;
      }
    }
    // The string prefix + c is new: it becomes the next code (if there is room) and the
    // longest known string, prefix, goes out.
    const uint32_t k = next_free;
    if (k < kMaxCodes) {
      t.slots_.Set(slot, static_cast<uint16_t>(k));
      t.SetKey(k, key);
      next_free = k + 1;
    }
    codes[count++] = static_cast<uint16_t>(prefix);
    prefix = c;
    if (k >= limit) [[unlikely]] {
      state.next_free = next_free;
      AfterEntry(t, state, codes, count);
      count = 0;
      next_free = state.next_free;
      limit = state.limit;
    }
  }
  PackCodes(state, codes, count);
  state.prefix = prefix;
  state.next_free = next_free;
}

int16_t Encode(ByteSource& input, ByteSink& output, std::span<uint8_t> dictionary,
               CodecResult& result) {
  Tables tables(dictionary.data());
  Buffer in(kStreamBufferBytes);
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

  ResetDictionary(tables, s);
  Emit(s, kClearCode, s.width);

  bool have_prefix = false;
  for (;;) {
    const int64_t got = input.Read({in.data.get(), kStreamBufferBytes});
    if (got < 0) return codec_result::kFatalDiskError;
    if (got == 0) break;
    const uint8_t* ip = in.data.get();
    const uint8_t* const end = ip + got;
    crc = UpdateCrc16(crc, {ip, static_cast<size_t>(got)});
    if (!have_prefix) {
      s.prefix = *ip++;
      have_prefix = true;
    }
    while (ip < end) {
      const size_t room = static_cast<size_t>(out_begin + kStreamBufferBytes - s.op);
      const size_t take = std::min<size_t>(static_cast<size_t>(end - ip), room / kMaxOutputPerInputByte);
      if (take == 0) {
        if (const int16_t status = flush(); status != codec_result::kOk) return status;
        continue;
      }
      const size_t run = std::min(take, kRunBytes);
      EncodeRun(tables, s, ip, ip + run);
      ip += run;
    }
  }
  // An empty input gives just `ClearCode` and `EndCode`: bytes 00 03 02.
  if (have_prefix) Emit(s, s.prefix, s.width);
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
  if (dictionary.size() < kDictionaryBytes) return codec_result::kInsufficientMemory;
  return Encode(input, output, dictionary, result);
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
