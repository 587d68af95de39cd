// Helpers shared by the encoder and the decoder; not part of the codec's interface.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>

namespace tavik::compress::detail {

// The code stream is little-endian whatever the host: bit k is bit k % 8 of byte k / 8.
inline void StoreLE32(uint8_t* p, uint32_t v) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(p, &v, 4);
  } else {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
  }
}

inline void StoreLE64(uint8_t* p, uint64_t v) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(p, &v, 8);
  } else {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
  }
}

inline uint64_t LoadLE64(const uint8_t* p) {
  if constexpr (std::endian::native == std::endian::little) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
  } else {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(p[i]) << (8 * i);
    return v;
  }
}

// Views of the dictionary block as tables of wider words. The block is raw bytes from the
// heap budget; these go through memcpy so no aliasing rule is bent, and compile to plain
// loads and stores.
template <typename T>
class WordTable {
 public:
  explicit WordTable(uint8_t* base) : base_(base) {}
  T operator[](uint32_t i) const {
    T v;
    std::memcpy(&v, base_ + static_cast<size_t>(i) * sizeof(T), sizeof(T));
    return v;
  }
  void Set(uint32_t i, T v) { std::memcpy(base_ + static_cast<size_t>(i) * sizeof(T), &v, sizeof(T)); }

 private:
  uint8_t* base_;
};

// I/O buffers of one call; fresh for every call so nothing carries over.
struct Buffer {
  // Left uninitialised: every byte is written before it is read.
  explicit Buffer(size_t size_bytes) : data(new uint8_t[size_bytes]) {}
  std::unique_ptr<uint8_t[]> data;
};

}  // namespace tavik::compress::detail
