// The DOS clock (INT 21h functions 2Ah and 2Ch) and millisecond delays.
#pragma once

#include <cstdint>

namespace tavik::platform {

struct DosDateTime {
  uint16_t year = 1990;
  uint8_t month = 3;
  uint8_t day = 7;
  uint8_t day_of_week = 3;  // 0 = Sunday
  uint8_t hour = 13;
  uint8_t minute = 45;
  uint8_t second = 0;
  uint8_t hundredths = 0;
  bool operator==(const DosDateTime&) const = default;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual DosDateTime Now() = 0;
  virtual void Delay(uint32_t delay_ms) = 0;
};

// Day of the week (0 = Sunday) of a Gregorian date.
uint8_t DayOfWeek(uint16_t year, uint8_t month, uint8_t day);

}  // namespace tavik::platform
