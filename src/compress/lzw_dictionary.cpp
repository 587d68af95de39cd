#include "compress/lzw_dictionary.h"

#include <bit>
#include <cstring>
#include <memory>

namespace tavik::compress::detail {

// The home slot of (code, byte) is code ^ column_hashes_[byte]: a scattered value per byte,
// with the hash table's place in the slots folded in. Codes made close together have a byte's
// entries in neighbouring slots, as in a table with a column per byte, while the columns of
// different bytes fall apart.
std::array<uint32_t, 256> EncoderDictionary::MakeColumnHashes() {
  static_assert(kHashSlots == 1u << 16 && kMaxCodes <= 1u << 16,
                "a code exclusive-or a column hash stays inside the hash table");
  std::array<uint32_t, 256> hashes{};
  for (uint32_t c = 0; c < 256; ++c) hashes[c] = kByteSlots + (((c + 1) * 0x9E3779B1u) >> 16);
  return hashes;
}

namespace {

// The slot after a hash slot, wrapping round inside the hash table.
inline uint32_t NextHashSlot(uint32_t slot) {
  return EncoderDictionary::kByteSlots + ((slot + 1) & (EncoderDictionary::kHashSlots - 1));
}

inline uint32_t LoadLE16(const uint8_t* p) {
  if constexpr (std::endian::native == std::endian::little) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
  } else {
    return p[0] | (p[1] << 8);
  }
}

// The outcome of one byte's look-up: the code found (0: none), the prefix that goes out if
// none, the slot looked at and the key to keep if an entry is made there.
struct Step {
  uint32_t code;
  uint32_t prefix;
  uint32_t slot;
  uint32_t key;
};

// Takes the byte-prefix result when the current string is a single byte (found == 0). The
// look-up chain runs through these selections, so they must be conditional moves: a branch
// would mispredict on every string that ends.
inline void SelectForSingleByte(uint32_t found, Step& step, const Step& single) {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  asm("test %[found], %[found]\n\t"
      "cmovz %[code1], %[code]\n\t"
      "cmovz %[prefix1], %[prefix]\n\t"
      "cmovz %[slot1], %[slot]\n\t"
      "cmovz %[key1], %[key]"
      : [code] "+r"(step.code), [prefix] "+r"(step.prefix), [slot] "+r"(step.slot),
        [key] "+r"(step.key)
      : [found] "r"(found), [code1] "r"(single.code), [prefix1] "r"(single.prefix),
        [slot1] "r"(single.slot), [key1] "r"(single.key)
      : "cc");
#else
  if (found == 0) step = single;
#endif
}

// What goes into the slot looked at: the code found again, or the next free code as a new
// entry; and 1 for a new entry. Without a branch, for the same reason.
inline uint32_t SlotValue(uint32_t code, uint32_t next_free, uint32_t& is_new) {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  uint32_t value;
  is_new = 0;
  asm("mov %[next], %[value]\n\t"
      "test %[code], %[code]\n\t"
      "cmovnz %[code], %[value]\n\t"
      "setz %b[is_new]"
      : [value] "=&r"(value), [is_new] "+q"(is_new)
      : [code] "r"(code), [next] "r"(next_free)
      : "cc");
  return value;
#else
  is_new = code == 0;
  return code != 0 ? code : next_free;
#endif
}

}  // namespace

EncoderDictionary& EncoderDictionary::ForThisThread() {
  thread_local const std::unique_ptr<EncoderDictionary> dictionary =
      std::make_unique<EncoderDictionary>();
  return *dictionary;
}

void EncoderDictionary::Reset() {
  Clear();
  found_ = 0;
}

void EncoderDictionary::Clear() {
  // Codes are cleared in the order they were made, so every probe below still passes the
  // slots it passed when its code was placed, now or already zeroed, and meets its own code.
  // A byte-prefix code's key is its slot; the choice is made without a branch, which would
  // be guessed wrong about as often as the two kinds alternate.
  for (uint32_t code = kFirstFreeCode; code < next_free_; ++code) {
    const uint32_t key = keys_[code];
    const uint32_t home = (key >> 8) ^ column_hashes_[key & 0xFF];
    uint32_t slot = key < kByteSlots ? key : home;
    while (slots_[slot] != code) slot = NextHashSlot(slot);
    slots_[slot] = 0;
  }
  next_free_ = kFirstFreeCode;
  limit_ = 1u << kMinCodeWidth;
}

[[gnu::noinline]] uint32_t EncoderDictionary::Probe(uint32_t home, uint32_t key) const {
  // Fewer than kMaxCodes of the kHashSlots slots are ever full, so an empty one comes.
  uint32_t slot = home;
  for (;;) {
    slot = NextHashSlot(slot);
    const uint32_t code = slots_[slot];
    if (code == 0 || keys_[code] == key) return slot;
  }
}

template <MatchLoop kLoop>
const uint8_t* EncoderDictionary::MatchWith(const uint8_t* ip, const uint8_t* const end,
                                            uint16_t* const codes, size_t& count) {
  // What passes from byte to byte is kept in locals so that it stays in registers; the tables
  // are all reached from `this`, which leaves registers for the rest.
  const uint32_t limit = limit_;
  uint32_t found = found_;
  uint32_t next_free = next_free_;
  uint16_t* out = codes + count;
  while (ip < end) {
    // The byte-prefix slot: this byte above the one before.
    const uint32_t byte_slot = LoadLE16(ip - 1);
    const uint32_t byte = byte_slot >> 8;
    ++ip;
    Step step;
    if constexpr (kLoop == MatchLoop::kExpectNewStrings) {
      if (found == 0) [[likely]] {
        step = {slots_[byte_slot], byte_slot & 0xFF, byte_slot, byte_slot};
      } else {
        const uint32_t key = (found << 8) | byte;
        uint32_t slot = found ^ column_hashes_[byte];
        uint32_t code = slots_[slot];
        // The product is 0 only for an empty home slot or one holding this very key.
        if (static_cast<uint64_t>(keys_[code] ^ key) * code != 0) [[unlikely]] {
          slot = Probe(slot, key);
          code = slots_[slot];
        }
        step = {code, found, slot, key};
      }
    } else {
      const Step single = {slots_[byte_slot], byte_slot & 0xFF, byte_slot, byte_slot};
      const uint32_t key = (found << 8) | byte;
      uint32_t slot = found ^ column_hashes_[byte];
      uint32_t code = slots_[slot];
      // As above, and only when the current string has a code: otherwise this look-up is not
      // used, whatever it met.
      uint64_t other_key = static_cast<uint64_t>(keys_[code] ^ key) * code * found;
#if defined(__GNUC__) || defined(__clang__)
      // One rarely taken branch, not three guessed ones.
      asm("" : "+r"(other_key));
#endif
      if (other_key != 0) [[unlikely]] {
        slot = Probe(slot, key);
        code = slots_[slot];
      }
      step = {code, found, slot, key};
      SelectForSingleByte(found, step, single);
    }
    uint32_t is_new;
    slots_[step.slot] = static_cast<uint16_t>(SlotValue(step.code, next_free, is_new));
    // Written for every byte; it only counts once next_free moves past it.
    keys_[next_free] = step.key;
    *out = static_cast<uint16_t>(step.prefix);
    out += is_new;
    next_free += is_new;
    found = step.code;
    if (next_free > limit) [[unlikely]]
      break;
  }
  found_ = found;
  next_free_ = next_free;
  count = static_cast<size_t>(out - codes);
  return ip;
}

const uint8_t* EncoderDictionary::Match(const uint8_t* ip, const uint8_t* end, MatchLoop loop,
                                        uint16_t* codes, size_t& count) {
  return loop == MatchLoop::kSelect
             ? MatchWith<MatchLoop::kSelect>(ip, end, codes, count)
             : MatchWith<MatchLoop::kExpectNewStrings>(ip, end, codes, count);
}

}  // namespace tavik::compress::detail
