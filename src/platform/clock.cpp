#include "platform/clock.h"

namespace tavik::platform {

uint8_t DayOfWeek(uint16_t year, uint8_t month, uint8_t day) {
  // Sakamoto's method for the Gregorian calendar; 0 = Sunday.
  static constexpr int kMonthOffset[12] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  if (month < 1 || month > 12) return 0;
  int y = year;
  if (month < 3) y -= 1;
  return static_cast<uint8_t>((y + y / 4 - y / 100 + y / 400 + kMonthOffset[month - 1] + day) % 7);
}

}  // namespace tavik::platform
