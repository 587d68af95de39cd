/*
 * Counts heap use against a fixed budget. HeapBlock ties host memory to a reservation in that
 * budget and gives the bytes back when it is freed, moved over or destroyed.
 */
#include "platform/heap.h"

#include <utility>

namespace tavik::platform {

bool HeapBudget::Reserve(uint32_t size_bytes) {
  if (size_bytes > LargestFreeBlock()) return false;
  used_bytes_ += size_bytes;
  return true;
}

void HeapBudget::Release(uint32_t size_bytes) {
  // Releasing more than is used clamps to zero instead of wrapping around.
  used_bytes_ = size_bytes > used_bytes_ ? 0 : used_bytes_ - size_bytes;
}

HeapBlock& HeapBlock::operator=(HeapBlock&& other) noexcept {
  if (this != &other) {
    Free();
    heap_ = std::exchange(other.heap_, nullptr);
    bytes_ = std::move(other.bytes_);
    other.bytes_.clear();
  }
  return *this;
}

bool HeapBlock::Allocate(HeapBudget& heap, uint32_t size_bytes) {
  // Any earlier block is released first, so a failed Allocate leaves this block empty.
  Free();
  if (!heap.Reserve(size_bytes)) return false;
  heap_ = &heap;
  bytes_.assign(size_bytes, 0);
  return true;
}

void HeapBlock::Free() {
  if (heap_ != nullptr) heap_->Release(size());
  heap_ = nullptr;
  bytes_.clear();
  bytes_.shrink_to_fit();
}

}  // namespace tavik::platform
