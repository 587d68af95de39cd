// The encoder. Its dictionary is found through hash tables keyed by (prefix code, byte): any
// structure that finds the same strings yields the same codes.
//
// Speed comes from the inner loop. The look-up of one byte depends on the code found for the
// byte before, and whether a string goes on or ends cannot be predicted, so the common step
// has no branch on it: a string that ends emits its code through a mask, and the next prefix
// is picked with a conditional move. That needs a look-up that answers with one load: each
// string has two candidate slots in a first table, the prefix exclusive-or one of two values
// taken by the byte alone, and a slot keeps the code with the byte and which candidate it is;
// since slot, byte and candidate give back the prefix, that is the whole key. A string whose
// two slots are both taken by others goes to a second, ordinary open-addressing table; only
// those strings take a branch.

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

// Layout of the block:
//  - first table: 16384 32-bit slots, code | tag << 13, the tag being the byte with bit 8 set
//    (first candidate) or bits 8 and 9 set (second); 0 = empty;
//  - second table: 8192 16-bit codes (0 = empty; no string code is below 258), probed with an
//    odd step from a multiplicative hash; fewer than 7935 entries ever exist, so a probe
//    always reaches an empty slot;
//  - the key, prefix * 256 + byte, of each code in the second table, in 3 bytes (read as a
//    4-byte word and masked; one spare byte at the end keeps that read inside the block).
constexpr uint32_t kDirectBits = 14;
constexpr uint32_t kDirectSlots = 1u << kDirectBits;
constexpr uint32_t kProbedBits = 13;
constexpr uint32_t kProbedSlots = 1u << kProbedBits;
constexpr uint32_t kProbedMask = kProbedSlots - 1;
constexpr uint32_t kCodeMask = 0x1FFF;
constexpr uint32_t kTagShift = 13;
constexpr uint32_t kFirstTag = 0x100;
constexpr uint32_t kSecondTag = 0x300;
constexpr size_t kProbedOffset = kDirectSlots * sizeof(uint32_t);
constexpr size_t kKeysOffset = kProbedOffset + kProbedSlots * sizeof(uint16_t);
constexpr size_t kEncoderTableBytes = kKeysOffset + kMaxCodes * 3 + 1;
static_assert(kEncoderTableBytes <= kDictionaryBytes);

// Two scattered 14-bit values per byte, never equal: the candidate slots of (prefix, byte)
// are prefix ^ first[byte] and prefix ^ second[byte].
struct ByteHashes {
  std::array<uint16_t, 256> first;
  std::array<uint16_t, 256> second;
};

constexpr ByteHashes MakeByteHashes() {
  ByteHashes h{};
  for (uint32_t c = 0; c < 256; ++c) {
    h.first[c] = static_cast<uint16_t>(((c + 1) * 0x9E3779B1u) >> (32 - kDirectBits));
    h.second[c] = static_cast<uint16_t>(((c + 1) * 0x85EBCA77u) >> (32 - kDirectBits));
    if (h.second[c] == h.first[c]) h.second[c] ^= 1;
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
  explicit Tables(uint8_t* block)
      : block_(block), direct_(block), probed_(block + kProbedOffset), keys_(block + kKeysOffset) {}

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
  WordTable<uint32_t> direct_;
  WordTable<uint16_t> probed_;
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

// Encodes [ip, end) after the current prefix. The output has room for the worst case, so the
// loop never stops to flush. Its state lives in locals so that it stays in registers; the
// rare steps that need the whole state get it stored and reloaded around them.
void EncodeRun(Tables& t, EncoderState& state, const uint8_t* ip, const uint8_t* const end) {
  uint32_t prefix = state.prefix;
  uint32_t width = state.width;
  uint32_t limit = state.limit;
  uint32_t next_free = state.next_free;
  uint64_t bits = state.bits;
  uint32_t bit_count = state.bit_count;
  uint8_t* op = state.op;
  const WordTable<uint32_t> direct = t.direct_;

  auto put = [&](uint32_t code) {
    bits |= static_cast<uint64_t>(code) << bit_count;
    bit_count += width;
    detail::StoreLE64(op, bits);
    op += bit_count >> 3;
    bits >>= bit_count & ~7u;
    bit_count &= 7;
  };
  // Entry k has just been made (or not, for lack of room) and a code went out.
  auto after_entry = [&](uint32_t k) {
    if (k < limit) return;
    if (width < kMaxCodeWidth) {
      ++width;
      limit <<= 1;
    } else {
      // Full: the reader expects the clear at the width it is reading, 13 bits.
      put(kClearCode);
      t.Clear();
      width = kMinCodeWidth;
      limit = 1u << kMinCodeWidth;
      next_free = kFirstFreeCode;
    }
  };

  while (ip < end) {
    const uint32_t c = *ip++;
    const uint32_t slot_a = prefix ^ kByteHashes.first[c];
    const uint32_t slot_b = prefix ^ kByteHashes.second[c];
    const uint32_t entry_a = direct[slot_a];
    const uint32_t entry_b = direct[slot_b];
    // All-ones or zero masks rather than booleans, so that the compiler keeps this branch-free.
    const uint32_t hit_a = 0u - static_cast<uint32_t>((entry_a >> kTagShift) == (c | kFirstTag));
    const uint32_t hit_b = 0u - static_cast<uint32_t>((entry_b >> kTagShift) == (c | kSecondTag));
    const uint32_t hit = hit_a | hit_b;
    // No deletions: when a candidate slot is still empty, the string was never stored
    // anywhere else. With both taken by other strings it may be in the second table.
    if ((hit == 0) & (entry_a != 0) & (entry_b != 0)) [[unlikely]] {
      const uint32_t key = (prefix << 8) | c;
      const uint32_t hash = key * 0x9E3779B1u;
      uint32_t slot = hash >> (32 - kProbedBits);
      uint32_t code = t.probed_[slot];
      if (code != 0 && t.Key(code) != key) {
        const uint32_t step = (hash >> (32 - 2 * kProbedBits)) | 1;
        do {
          slot = (slot + step) & kProbedMask;
          code = t.probed_[slot];
        } while (code != 0 && t.Key(code) != key);
      }
      if (code != 0) {
        prefix = code;
        continue;
      }
      const uint32_t k = next_free;
      if (k < kMaxCodes) {
        t.probed_.Set(slot, static_cast<uint16_t>(k));
        t.SetKey(k, key);
        next_free = k + 1;
      }
      put(prefix);
      prefix = c;
      after_entry(k);
      continue;
    }
    // The common step, without a branch on whether the string ends here. When it does, the
    // prefix goes out, prefix + c becomes entry k in an empty candidate slot (if there is
    // room), and c starts the next string; otherwise the slot is written back unchanged.
    const uint32_t k = next_free;
    const uint32_t ends = ~hit;
    const uint32_t stores = ends & (0u - static_cast<uint32_t>(k < kMaxCodes));
    const uint32_t into_a = 0u - static_cast<uint32_t>(entry_a == 0);
    const uint32_t target = slot_b ^ ((slot_a ^ slot_b) & into_a);
    const uint32_t current = entry_b ^ ((entry_a ^ entry_b) & into_a);
    const uint32_t tag = kSecondTag ^ ((kFirstTag ^ kSecondTag) & into_a);
    const uint32_t fresh = k | ((c | tag) << kTagShift);
    t.direct_.Set(target, current ^ ((fresh ^ current) & stores));
    next_free = k + (stores & 1);

    const uint64_t mask = 0 - static_cast<uint64_t>(ends & 1);
    bits |= (static_cast<uint64_t>(prefix) & mask) << bit_count;
    bit_count += width & ends;
    detail::StoreLE64(op, bits);
    op += bit_count >> 3;
    bits >>= bit_count & ~7u;
    bit_count &= 7;

    prefix = (((entry_a & hit_a) | (entry_b & hit_b)) & kCodeMask) | (c & ends);
    if ((ends & 1) & (k >= limit)) [[unlikely]] after_entry(k);
  }
  state.prefix = prefix;
  state.width = width;
  state.limit = limit;
  state.next_free = next_free;
  state.bits = bits;
  state.bit_count = bit_count;
  state.op = op;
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
      EncodeRun(tables, s, ip, ip + take);
      ip += take;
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
