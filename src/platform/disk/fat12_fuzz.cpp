// libFuzzer target: a fuzzed diskette image, listed, read through and written to.
#include <cstddef>
#include <cstdint>

#include "platform/disk/image_exercise.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tavik::platform::ExerciseFat12Image(std::span<const uint8_t>(data, size));
  return 0;
}
