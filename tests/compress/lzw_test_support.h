// Test helpers for the code stream: a plain first-child/next-sibling encoder written for
// clarity rather than speed (the optimised encoder must produce its codes bit for bit), and a
// packer that lays out hand-made code sequences at the widths a reader expects.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace tavik::compress::testing {

struct EmittedCode {
  uint32_t code;
  uint32_t width;
};

class BitPacker {
 public:
  void Put(uint32_t code, uint32_t width) {
    for (uint32_t i = 0; i < width; ++i, ++bit_) {
      if (bit_ % 8 == 0) bytes_.push_back(0);
      if ((code >> i) & 1) bytes_.back() |= static_cast<uint8_t>(1u << (bit_ % 8));
    }
  }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
  uint64_t bit_ = 0;
};

// The encoder step by step: dictionary of (first child, next sibling, byte), children chained
// in order of creation, widths growing after the entry that reaches the limit is created.
inline std::vector<EmittedCode> ReferenceEncode(std::span<const uint8_t> input) {
  struct Entry {
    uint16_t first_child = 0xFFFF;
    uint16_t next_sibling = 0xFFFF;
    uint8_t byte = 0;
  };
  std::vector<Entry> dict(8192);
  std::vector<EmittedCode> codes;
  uint32_t width = 9, limit = 512, next_free = 258;
  auto reset = [&] {
    width = 9;
    limit = 512;
    next_free = 258;
    for (uint32_t i = 0; i < 256; ++i) dict[i] = Entry{};
  };
  reset();
  codes.push_back({256, 9});
  if (input.empty()) {
    codes.push_back({257, 9});
    return codes;
  }
  uint32_t prefix = input[0];
  for (size_t pos = 1; pos < input.size(); ++pos) {
    const uint8_t c = input[pos];
    uint32_t child = dict[prefix].first_child;
    uint32_t last = 0xFFFF;
    while (child != 0xFFFF && dict[child].byte != c) {
      last = child;
      child = dict[child].next_sibling;
    }
    if (child != 0xFFFF) {
      prefix = child;
      continue;
    }
    const uint32_t k = next_free;
    if (k < 8192) {
      dict[k] = Entry{0xFFFF, 0xFFFF, c};
      if (last == 0xFFFF) {
        dict[prefix].first_child = static_cast<uint16_t>(k);
      } else {
        dict[last].next_sibling = static_cast<uint16_t>(k);
      }
      ++next_free;
    }
    codes.push_back({prefix, width});
    prefix = c;
    if (k >= limit) {
      if (width < 13) {
        ++width;
        limit *= 2;
      } else {
        codes.push_back({256, 13});
        reset();
      }
    }
  }
  codes.push_back({prefix, width});
  codes.push_back({257, width});
  return codes;
}

inline std::vector<uint8_t> Pack(const std::vector<EmittedCode>& codes) {
  BitPacker packer;
  for (const EmittedCode& c : codes) packer.Put(c.code, c.width);
  return packer.bytes();
}

// Packs codes at the width the decoder reads them: 9 after each clear, one more each time the
// entry count it keeps reaches a power of two.
inline std::vector<uint8_t> PackForReader(const std::vector<uint32_t>& codes) {
  BitPacker packer;
  uint32_t width = 9, limit = 512, next_free = 258;
  bool after_clear = false;
  for (uint32_t code : codes) {
    packer.Put(code, width);
    if (code == 256) {
      width = 9;
      limit = 512;
      next_free = 258;
      after_clear = true;
    } else if (after_clear) {
      after_clear = false;
    } else if (code != 257) {
      ++next_free;
      if (next_free == limit && width < 13) {
        ++width;
        limit *= 2;
      }
    }
  }
  return packer.bytes();
}

}  // namespace tavik::compress::testing
