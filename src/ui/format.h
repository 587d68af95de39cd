// Text operations every screen uses: padding and trimming, case, hexadecimal, numbers, the
// date and time texts with their day numbers and minutes, and the display form of form fields.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tavik::ui {

std::string RepeatChar(char ch, int count);
std::string TrimLeft(std::string_view text, char ch);
std::string TrimRight(std::string_view text, char ch);
std::string PadLeft(std::string_view text, char ch, int width);
std::string PadRight(std::string_view text, char ch, int width);
// mode 'U' upper-cases a..z, 'L' lower-cases A..Z, anything else leaves the text alone.
std::string ChangeCase(std::string_view text, char mode);
// mode 1: ends with "\"; mode 0: no trailing "\" except for a bare drive or a root.
std::string SetTrailingBackslash(std::string_view path, int mode);
std::string ByteToHex(uint8_t value);
uint8_t HexToByte(std::string_view text);
double ParseReal(std::string_view text);
void RoundReal(double& value, int decimals);

struct DateParts {
  uint16_t month = 0, day = 0, year = 0;
};
struct TimeParts {
  uint16_t hour = 0, minute = 0, second = 0;
};

// century: the two digits that complete a one- or two-digit year (see CurrentCentury).
DateParts ParseDate(std::string_view text, std::string_view century);
TimeParts ParseTime(std::string_view text);
double DateToDayNumber(std::string_view text, std::string_view century);
std::string DayNumberToDate(double day_number, std::string_view century);
double TimeToMinutes(std::string_view text);
std::string MinutesToTime(double minutes);

// A field's value, whichever of its members the type uses: text types (and "C", "D", "T") the
// text, whole-number types and the booleans the number, "R" the real.
struct FieldValue {
  std::string text;
  int64_t number = 0;
  double real = 0;
};

std::string FormatField(const FieldValue& value, int width, int decimals, char type,
                        std::string_view century);

}  // namespace tavik::ui
