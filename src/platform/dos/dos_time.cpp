/*
 * Converts between host seconds and packed DOS local time through localtime_r and mktime, so both
 * directions follow the host's time zone.
 */
#include "platform/dos/dos_time.h"

#include <ctime>

namespace tavik::platform {

uint32_t PackDosTime(int64_t unix_seconds) {
  const time_t t = static_cast<time_t>(unix_seconds);
  struct tm local {};
  // When localtime_r cannot convert the time, its sign picks which end of the DOS range is
  // returned.
  if (localtime_r(&t, &local) == nullptr) return unix_seconds < 0 ? kDosTimeMin : kDosTimeMax;
  const int year = local.tm_year + 1900;
  if (year < 1980) return kDosTimeMin;
  if (year > 2107) return kDosTimeMax;
  // Example: 3 July 1992 gives (12 << 9) | (7 << 5) | 3 = 6371, and 16:42:00 below gives (16 <<
  // 11) | (42 << 5) | 0 = 34112; odd seconds are rounded down by the / 2.
  const uint32_t date =
      static_cast<uint32_t>(((year - 1980) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
  // A leap second (60) would overflow the 5-bit field: it counts as 58.
  const int seconds = local.tm_sec > 59 ? 59 : local.tm_sec;
  const uint32_t time =
      static_cast<uint32_t>((local.tm_hour << 11) | (local.tm_min << 5) | (seconds / 2));
  return date << 16 | time;
}

bool UnpackDosTime(uint32_t packed, int64_t& unix_seconds) {
  const uint32_t date = packed >> 16;
  const uint32_t time = packed & 0xFFFF;
  struct tm local {};
  // tm counts years from 1900 and DOS from 1980, hence + 80.
  local.tm_year = static_cast<int>(date >> 9) + 80;
  local.tm_mon = static_cast<int>((date >> 5) & 0x0F) - 1;
  local.tm_mday = static_cast<int>(date & 0x1F);
  local.tm_hour = static_cast<int>(time >> 11);
  local.tm_min = static_cast<int>((time >> 5) & 0x3F);
  local.tm_sec = static_cast<int>(time & 0x1F) * 2;
  // -1 lets mktime decide whether daylight saving applies; a month field of 0 or seconds up to 62
  // are normalised by it too.
  local.tm_isdst = -1;
  const time_t t = mktime(&local);
  if (t == static_cast<time_t>(-1)) return false;  // no DOS time is 1969-12-31 23:59:59
  unix_seconds = static_cast<int64_t>(t);
  return true;
}

}  // namespace tavik::platform
