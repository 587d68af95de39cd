// The encoder's dictionary: finds the code of "current string + next byte" for each input byte
// and creates the entries the stream format calls for. Any structure that finds the same
// strings yields the same codes; this one is laid out so that the look-up of one byte waits for
// as little as possible of the look-up before it.
//
// The strings are split by the kind of their prefix:
// - a prefix that is a single byte: a direct table indexed by (byte << 8) | previous byte. Both
//   come from the input, not from the last look-up, so this load starts early, off the chain of
//   dependent look-ups;
// - a prefix that is a code: an open-addressing hash table of codes, the home slot being the
//   prefix exclusive-or a value taken by the byte (one instruction on the chain), checked
//   against the key kept for the code found. A look-up whose home holds another key takes a
//   probe outside the loop.
// The step after a look-up then only selects between the two results. Creating an entry is a
// store into the slot just looked at, and each code's key is kept, so that clearing zeroes only
// the slots of the codes made since the last clear instead of both tables.
//
// The tables take about 290 KiB; each thread that encodes makes its own on its first use and
// keeps it, empty between calls, so no call pays for making or zeroing it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "compress/lzw_stream.h"

namespace tavik::compress::detail {

// How `EncoderDictionary::Match` steps from byte to byte. Both find the same codes.
enum class MatchLoop {
  // Selects each result without a branch: the best when strings run several bytes and whether
  // the next look-up finds a string cannot be guessed (text, most program code).
  kSelect,
  // Branches on whether the last look-up found a string, expecting that it did not: when
  // almost every byte starts a new string (random or compressed data), the next look-up then
  // need not wait for the last one at all.
  kExpectNewStrings,
};

class EncoderDictionary {
 public:
  // The calling thread's dictionary, made on first use.
  static EncoderDictionary& ForThisThread();

  // Empties the dictionary (a fresh one after a call that stopped early, too) and starts the
  // current string anew: the next `Match` takes the byte before its input as that string.
  void Reset();

  // Extends the current string byte by byte over [ip, end). The byte before ip must be
  // readable: it is the last byte of the current string. Each time a string is not in the
  // dictionary, its prefix code is appended to codes[count++] and an entry is made for it.
  // Returns where it stopped: at end, or right after the byte whose entry reached the code
  // width limit (`limit_reached()`), where the caller widens the codes or clears.
  const uint8_t* Match(const uint8_t* ip, const uint8_t* end, MatchLoop loop, uint16_t* codes,
                       size_t& count);

  bool limit_reached() const { return next_free_ > limit_; }
  // After the limit was reached below 13 bits: the codes are one bit wider from now on.
  void Widen() { limit_ <<= 1; }
  // After it was reached at 13 bits: empties the dictionary; the current string (the last
  // byte matched) stays.
  void Clear();

  // The code of the current string, whose last byte is last_byte.
  uint32_t CurrentCode(uint8_t last_byte) const { return found_ != 0 ? found_ : last_byte; }

  // The sizes of the two tables, in slots.
  static constexpr uint32_t kByteSlots = 1u << 16;
  static constexpr uint32_t kHashSlots = 1u << 16;

 private:
  // Finds the slot of key in the hash table starting after home, whose code has another key:
  // the slot holding key, or the empty slot where it belongs.
  uint32_t Probe(uint32_t home, uint32_t key) const;

  template <MatchLoop kLoop>
  const uint8_t* MatchWith(const uint8_t* ip, const uint8_t* end, uint16_t* codes, size_t& count);

  static std::array<uint32_t, 256> MakeColumnHashes();

  // slots_[0, kByteSlots): codes of strings with a one-byte prefix; then kHashSlots slots of
  // the hash table. 0 marks an empty slot: no string code is below 258.
  std::array<uint16_t, kByteSlots + kHashSlots> slots_{};
  // The key of each code made since the last clear: (prefix << 8) | byte for a code prefix
  // (at least 258 << 8), (byte << 8) | prefix for a byte prefix (below 1 << 16), which is also
  // its slot. One more than the codes: the overflowing entry at 13 bits is written (and cleared
  // at once) like any other.
  std::array<uint32_t, kMaxCodes + 1> keys_{};
  // Kept here rather than as a constant so that the loop reaches it from `this` as well.
  const std::array<uint32_t, 256> column_hashes_ = MakeColumnHashes();
  uint32_t found_ = 0;  // the current string's code, or 0 while it is a single byte
  uint32_t next_free_ = kFirstFreeCode;
  uint32_t limit_ = 1u << kMinCodeWidth;
};

}  // namespace tavik::compress::detail
