// Drives the FAT12 driver through a whole image: lists every directory (three levels deep),
// reads every file, then creates, writes and erases a file. What the fuzzer runs on every
// input, and what the seed replay test runs on the seeds; nothing here may crash or hang
// whatever the image holds.
#pragma once

#include <cstdint>
#include <span>

namespace tavik::platform {

// input: one byte choosing the geometry (its value mod 4: 360 KB, 1.2 MB, 720 KB, 1.44 MB),
// then the image from its first byte, zero-padded. Returns the number of files read whole.
int ExerciseFat12Image(std::span<const uint8_t> input);

}  // namespace tavik::platform
