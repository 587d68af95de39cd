// The heap budget: how much memory the program may hold, as a DOS machine of the time had free.
// Every reservation the program makes is counted against it, so that "out of memory" paths are
// real and reachable. Memory itself comes from the host; only the budget is modelled.
#pragma once

#include <cstdint>
#include <cstddef>
#include <vector>

namespace tavik::platform {

inline constexpr uint32_t kDefaultHeapBytes = 500'000;

class HeapBudget {
 public:
  explicit HeapBudget(uint32_t total_bytes = kDefaultHeapBytes) : total_bytes_(total_bytes) {}

  uint32_t total_bytes() const { return total_bytes_; }
  uint32_t TotalFree() const { return total_bytes_ - used_bytes_; }
  // There is no fragmentation here: the largest block is all that is free.
  uint32_t LargestFreeBlock() const { return TotalFree(); }

  // Reserves size_bytes; false (and nothing reserved) when that is more than is free.
  bool Reserve(uint32_t size_bytes);
  void Release(uint32_t size_bytes);

  // Heap mark and release, as the exit handler uses them.
  uint32_t Mark() const { return used_bytes_; }
  void ReleaseTo(uint32_t mark) {
    if (mark < used_bytes_) used_bytes_ = mark;
  }

 private:
  uint32_t total_bytes_;
  uint32_t used_bytes_ = 0;
};

// A block of heap memory counted against the budget; released when destroyed.
class HeapBlock {
 public:
  HeapBlock() = default;
  HeapBlock(const HeapBlock&) = delete;
  HeapBlock& operator=(const HeapBlock&) = delete;
  HeapBlock(HeapBlock&& other) noexcept { *this = std::move(other); }
  HeapBlock& operator=(HeapBlock&& other) noexcept;
  ~HeapBlock() { Free(); }

  // Reserves and zero-fills size_bytes; false when the budget cannot give them.
  bool Allocate(HeapBudget& heap, uint32_t size_bytes);
  void Free();

  bool empty() const { return heap_ == nullptr; }
  uint8_t* data() { return bytes_.data(); }
  const uint8_t* data() const { return bytes_.data(); }
  uint32_t size() const { return static_cast<uint32_t>(bytes_.size()); }

 private:
  HeapBudget* heap_ = nullptr;
  std::vector<uint8_t> bytes_;
};

}  // namespace tavik::platform
