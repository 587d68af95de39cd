// DOS packed date and time (local time, 2-second resolution) and host time.
#pragma once

#include <cstdint>

namespace tavik::platform {

// Packed DOS time: time in the low word (hours << 11 | minutes << 5 | seconds / 2), date in the
// high word ((year - 1980) << 9 | month << 5 | day).
inline constexpr uint32_t kDosTimeMin = 0x00210000;  // 1 Jan 1980 00:00:00
inline constexpr uint32_t kDosTimeMax = 0xFF9FBF7D;  // 31 Dec 2107 23:59:58

// The packed local time of a host time (seconds since the epoch); times before 1980 or after
// 2107 are clamped to the first or last DOS time.
uint32_t PackDosTime(int64_t unix_seconds);

// The host time of a packed local time. Out-of-range fields are normalised as mktime does
// (DOS stores whatever it is given); false only when the host cannot represent it.
bool UnpackDosTime(uint32_t packed, int64_t& unix_seconds);

}  // namespace tavik::platform
