/*
 * Converts between the program's text forms and values: padding, trimming, case, hexadecimal,
 * whole and real numbers, and dates and times in the "MM/DD/YYYY" and "hh:mma" forms. Dates and
 * times are parsed into parts, turned into a day number or a count of minutes, and formatted back
 * through FormatDate and FormatTime, so a round trip gives the canonical form. FormatField uses
 * that round trip, with the century the caller passes, to show a form field of any type code in a
 * given width.
 */
#include "ui/format.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "ui/keys.h"

namespace tavik::ui {

namespace {

// Upper-case digits only, so HexToByte gives 0 for a lower-case digit.
constexpr char kHexDigits[] = "0123456789ABCDEF";

// The run time's Val for whole numbers: an optional sign and digits, else 0.
int64_t ValInteger(std::string_view text) {
  size_t i = 0;
  bool negative = false;
  // The sign is consumed first, so a bare "+" or "-" returns 0 at the next check.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size()) return 0;
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return 0;
    value = value * 10 + (text[i] - '0');
    // Past 4294967295 the result is 0, which also keeps the running value from overflowing int64.
    if (value > 0xFFFFFFFFll) return 0;
  }
  return negative ? -value : value;
}

// Drops every occurrence of ch, such as spaces before a text is parsed.
std::string RemoveAll(std::string_view text, char ch) {
  std::string out;
  for (const char c : text) {
    if (c != ch) out += c;
  }
  return out;
}

// Pascal's Copy(s, 1, Pos(sep, s) - 1) and Delete(s, 1, Pos(sep, s)).
std::string TakeBefore(std::string& s, char separator, size_t max_length) {
  // Without a separator the result is empty and s is left as it was. Otherwise at most max_length
  // characters are kept, but everything through the separator is removed: "12345/6" with 4 gives
  // "1234" and leaves "6".
  const size_t pos = s.find(separator);
  if (pos == std::string::npos) return "";
  std::string part = s.substr(0, std::min(pos, max_length));
  s.erase(0, pos + 1);
  return part;
}

// A width of zero or less means no padding; a text longer than the width is never cut.
std::string RightAligned(std::string text, int width) {
  return width > 0 ? PadLeft(text, ' ', width) : text;
}

}  // namespace

// Zero or negative counts give an empty string.
std::string RepeatChar(char ch, int count) { return count > 0 ? std::string(count, ch) : ""; }

std::string TrimLeft(std::string_view text, char ch) {
  // A text made only of ch trims to empty.
  const size_t first = text.find_first_not_of(ch);
  return first == std::string_view::npos ? "" : std::string(text.substr(first));
}

std::string TrimRight(std::string_view text, char ch) {
  const size_t last = text.find_last_not_of(ch);
  return last == std::string_view::npos ? "" : std::string(text.substr(0, last + 1));
}

std::string PadLeft(std::string_view text, char ch, int width) {
  // A text already at or over the width gets a negative count, so it comes back unchanged and
  // uncut.
  const int missing = width - static_cast<int>(text.size());
  return RepeatChar(ch, missing) + std::string(text);
}

std::string PadRight(std::string_view text, char ch, int width) {
  const int missing = width - static_cast<int>(text.size());
  return std::string(text) + RepeatChar(ch, missing);
}

std::string ChangeCase(std::string_view text, char mode) {
  std::string out(text);
  for (char& c : out) {
    // ASCII letters only; bytes above 127 stay as they are.
    if (mode == 'U' && c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (mode == 'L' && c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

std::string SetTrailingBackslash(std::string_view path, int mode) {
  // Trailing spaces go first, in both modes.
  std::string p = TrimRight(path, ' ');
  if (mode == 1) {
    if (p.empty() || p.back() != '\\') p += '\\';
    return p;
  }
  // Any mode other than 1: texts of up to two characters, such as "C:" or empty, get a backslash;
  // a three-character text such as "C:\" is kept; longer ones lose all trailing backslashes.
  if (p.size() <= 2) return p + "\\";
  if (p.size() == 3) return p;
  return TrimRight(p, '\\');
}

std::string ByteToHex(uint8_t value) {
  return std::string{kHexDigits[value >> 4], kHexDigits[value & 15]};
}

uint8_t HexToByte(std::string_view text) {
  // Only the first two characters count, padded on the left with '0': "F" reads as "0F", which is
  // 15, and an empty text as "00", which is 0.
  const std::string digits = PadLeft(text.substr(0, 2), '0', 2);
  const std::string_view hex(kHexDigits);
  const size_t high = hex.find(digits[0]);
  const size_t low = hex.find(digits[1]);
  if (high == std::string_view::npos || low == std::string_view::npos) return 0;
  return static_cast<uint8_t>(high * 16 + low);
}

double ParseReal(std::string_view text) {
  std::string s = RemoveAll(text, ' ');
  // Spaces anywhere are dropped, so "1 234" reads as 1234; the grammar below needs digits after a
  // point, so "12." becomes "12.0".
  if (!s.empty() && s.back() == '.') s += '0';
  // Optional sign, digits, optional point and digits, optional exponent; nothing else.
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  const size_t digits_start = i;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
  // At least one digit is needed before any point, so ".5" gives 0.
  if (i == digits_start) return 0;
  if (i < s.size() && s[i] == '.') {
    const size_t fraction_start = ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    if (i == fraction_start) return 0;
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    const size_t exponent_start = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    if (i == exponent_start) return 0;
  }
  // Anything left over makes the whole text 0; only a fully accepted text reaches strtod.
  if (i != s.size()) return 0;
  return std::strtod(s.c_str(), nullptr);
}

void RoundReal(double& value, int decimals) {
  char text[400];
  // Rounds by printing with the given decimals and reading the text back; ParseReal removes the
  // leading spaces of the width-12 field. 3.14159 with 2 decimals becomes 3.14, and negative
  // decimals count as 0.
  std::snprintf(text, sizeof text, "%12.*f", decimals < 0 ? 0 : decimals, value);
  value = ParseReal(text);
}

DateParts ParseDate(std::string_view text, std::string_view century) {
  // Only the first ten characters count, and one leading zero is dropped, so "02/05/90" reads like
  // "2/05/90".
  std::string s = RemoveAll(text.substr(0, 10), ' ');
  if (!s.empty() && s[0] == '0') s.erase(0, 1);
  DateParts parts;
  // Month and day are the texts before each '/': "2/5/90" gives month 2 and day 5 and leaves "90",
  // which the century "19" turns into 1990. A missing '/' gives 0 for that part.
  parts.month = static_cast<uint16_t>(ValInteger(TakeBefore(s, '/', 4)));
  parts.day = static_cast<uint16_t>(ValInteger(TakeBefore(s, '/', 4)));
  if (s.size() < 3) s = std::string(century) + s;
  parts.year = static_cast<uint16_t>(ValInteger(s.substr(0, 4)));
  return parts;
}

TimeParts ParseTime(std::string_view text) {
  // Only the first six characters count, and one leading zero is dropped.
  std::string s = RemoveAll(text.substr(0, 6), ' ');
  if (!s.empty() && s[0] == '0') s.erase(0, 1);
  // Any 'p' marks the afternoon; then every 'a' and 'p' is removed so only digits and the colon
  // remain.
  const bool pm = s.find('p') != std::string::npos;
  s = RemoveAll(RemoveAll(s, 'a'), 'p');
  TimeParts parts;
  const size_t colon = s.find(':');
  // Without a colon the hour is 0 and the whole remaining text is read as minutes.
  const std::string hour_text = colon == std::string::npos ? "" : s.substr(0, std::min<size_t>(colon, 2));
  int64_t hour = ValInteger(hour_text);
  // Hours above 11 fold to 0 before the afternoon offset: "12:30a" gives hour 0, "12:30p" hour 12,
  // "01:15p" hour 13.
  if (hour > 11) hour = 0;
  if (pm) hour += 12;
  parts.hour = static_cast<uint16_t>(hour);
  if (colon != std::string::npos) s.erase(0, colon + 1);
  parts.minute = static_cast<uint16_t>(ValInteger(s));
  return parts;
}

double DateToDayNumber(std::string_view text, std::string_view century) {
  const DateParts d = ParseDate(text, century);
  double y = d.year;
  double m = d.month;
  // January and February count as months 13 and 14 of the year before: "02/05/1990" is worked as
  // month 14 of 1989.
  if (d.month < 3) {
    m += 12;
    y -= 1;
  }
  double n = std::floor(365.25 * y) + std::trunc(30.6001 * (m + 1)) + d.day - 723244;
  // The century correction is added only from this day number on.
  if (n >= -145068) {
    const double a = std::floor(y / 100);
    n = n + 2 - a + std::floor(a / 4);
  }
  return n;
}

std::string DayNumberToDate(double day_number, std::string_view century) {
  // Reverses DateToDayNumber: the number is shifted, given the century correction above its own
  // threshold, then split into year, month and day.
  const double z = day_number + 2444239;
  double a = z;
  if (day_number >= -145078) {
    const double alpha = std::floor((z - 1867216.25) / 36524.25);
    a = z + 1 + alpha - std::floor(alpha / 4);
  }
  const double b = a + 1524;
  const double c = std::trunc((b - 122.1) / 365.25);
  const double d = std::trunc(365.25 * c);
  const double e = std::trunc((b - d) / 30.6001);
  const double day = b - d - std::trunc(30.6001 * e);
  // An e above 13.5 is January or February, which belong to the following calendar year, c - 4715.
  const double month = e > 13.5 ? e - 13 : e - 1;
  const double year = month > 2 ? c - 4716 : c - 4715;
  // Each part is cut to 16 bits before formatting.
  auto as_word = [](double v) { return static_cast<unsigned>(static_cast<uint16_t>(static_cast<int64_t>(v))); };
  return FormatDate(as_word(month), as_word(day), as_word(year), century);
}

double TimeToMinutes(std::string_view text) {
  const TimeParts t = ParseTime(text);
  // Seconds are not parsed, so the result is whole minutes.
  return t.hour * 60.0 + t.minute;
}

std::string MinutesToTime(double minutes) {
  // 750 minutes gives hour 12 and minute 30, which FormatTime shows as "12:30p".
  const double hour = std::trunc(minutes / 60);
  const double minute = std::trunc(minutes - hour * 60);
  return FormatTime(static_cast<unsigned>(hour), static_cast<unsigned>(minute));
}

std::string FormatField(const FieldValue& value, int width, int decimals, char type,
                        std::string_view century) {
  switch (type) {
    case 'A': case 'E': case 'N': case 'P': case 'S':
      // Text types are left-aligned and padded, never cut.
      return PadRight(value.text, ' ', width);
    case 'C':
      // Only the first character is shown.
      return PadRight(value.text.substr(0, 1), ' ', width);
    case 'B':
      // Whole-number types are cast to their size before printing, so values wrap: 300 as "B"
      // shows 44, 40000 as "I" shows -25536.
      return RightAligned(std::to_string(static_cast<uint8_t>(value.number)), width);
    case 'I':
      return RightAligned(std::to_string(static_cast<int16_t>(value.number)), width);
    case 'W':
      return RightAligned(std::to_string(static_cast<uint16_t>(value.number)), width);
    case 'L':
      return RightAligned(std::to_string(static_cast<int32_t>(value.number)), width);
    case 'R': {
      char text[400];
      std::snprintf(text, sizeof text, "%.*f", decimals < 0 ? 0 : decimals, value.real);
      return RightAligned(text, width);
    }
    case 'H': {
      const std::string hex = ByteToHex(static_cast<uint8_t>(value.number));
      return width > 0 ? PadLeft(hex, ' ', width) : hex;
    }
    case 'D': {
      // The all-zero date is shown as it stands; any other date goes through the day number and
      // back, which pads its parts: "2/5/90" with century "19" shows "02/05/1990".
      if (value.text == "00/00/0000") return PadRight(value.text, ' ', width);
      return PadRight(DayNumberToDate(DateToDayNumber(value.text, century), century), ' ', width);
    }
    case 'T': {
      // The same for times: the zero time is kept, any other is rebuilt through its minutes.
      if (value.text == "00:00a") return PadRight(value.text, ' ', width);
      return PadRight(MinutesToTime(TimeToMinutes(value.text)), ' ', width);
    }
    case 'O':
      // The width is ignored; the text is always three characters.
      return value.number != 0 ? "On " : "Off";
    case 'Y':
      return PadLeft(value.number != 0 ? "Y" : "N", ' ', width);
    default:
      // An unknown type code shows blanks of the field's width.
      return RepeatChar(' ', width);
  }
}

}  // namespace tavik::ui
