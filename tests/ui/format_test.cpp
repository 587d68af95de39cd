/*
 * Tests the text helpers with century "19" for two-digit years. FormatField is checked type letter
 * by type letter, dates are converted to and from a day count starting at 1980, and times are
 * parsed on a twelve-hour clock. Padding, trimming, case changes, trailing backslashes, hex bytes
 * and real-number parsing are covered too.
 */
#include "ui/format.h"

#include <gtest/gtest.h>

namespace tavik::ui {
namespace {

struct FieldCase {
  FieldValue value;
  int width;
  int decimals;
  char type;
  const char* expected;
};

TEST(FormatField, EveryTypeAsShown) {
  // Each case gives a value with text, integer and real parts, then width, decimals and type
  // letter. Numbers and 'A' text are never cut. 'C' keeps only the first character. 'R' shows 2.5
  // with no decimals as 2. 'D' rolls 02/30/1990 over to 03/02/1990. 'T' normalises 1:5p to 01:05p
  // and 00:30a to 12:30a, but keeps 00:00a. The unknown type 'Z' gives blanks of the width.
  const FieldCase cases[] = {
      {{"", -42, 0}, 6, 0, 'I', "   -42"},
      {{"", 65535, 0}, 0, 0, 'W', "65535"},
      {{"", 123456, 0}, 10, 0, 'L', "    123456"},
      {{"", 123456, 0}, 3, 0, 'L', "123456"},  // numbers are never cut
      {{"", 0, 3.14159}, 8, 2, 'R', "    3.14"},
      {{"", 0, 2.5}, 4, 0, 'R', "   2"},
      {{"", 10, 0}, 0, 0, 'H', "0A"},
      {{"", 10, 0}, 4, 0, 'H', "  0A"},
      {{"", 1, 0}, 3, 0, 'Y', "  Y"},
      {{"", 0, 0}, 1, 0, 'Y', "N"},
      {{"", 0, 0}, 5, 0, 'O', "Off"},
      {{"", 7, 0}, 5, 0, 'O', "On "},
      {{"", 255, 0}, 4, 0, 'B', " 255"},
      {{"ABC", 0, 0}, 6, 0, 'A', "ABC   "},
      {{"ABCDEF", 0, 0}, 3, 0, 'A', "ABCDEF"},
      {{"XY", 0, 0}, 3, 0, 'C', "X  "},
      {{"02/30/1990", 0, 0}, 10, 0, 'D', "03/02/1990"},
      {{"02/28/1990", 0, 0}, 10, 0, 'D', "02/28/1990"},
      {{"00/00/0000", 0, 0}, 10, 0, 'D', "00/00/0000"},
      {{"1:5p", 0, 0}, 6, 0, 'T', "01:05p"},
      {{"00:30a", 0, 0}, 6, 0, 'T', "12:30a"},
      {{"00:00a", 0, 0}, 6, 0, 'T', "00:00a"},
      {{"ABC", 9, 0}, 4, 0, 'Z', "    "},
  };
  for (const auto& c : cases) {
    // Century "19" is passed throughout, though only 'D' among these cases could need it.
    EXPECT_EQ(FormatField(c.value, c.width, c.decimals, c.type, "19"), c.expected)
        << "type " << c.type << " value " << c.value.text << c.value.number;
  }
}

// Day 1 is 01/01/1980. For 03/07/1990, the ten years 1980–1989 hold three leap years, giving 3653
// days to 01/01/1990 (day 3654). Adding 31 + 28 + 6 gives 3719. Likewise, 01/01/2000 is day 7306,
// and 31 + 28 more gives 7365, which is 02/29/2000.
TEST(DayNumbers, MeeusWithTheCalendarSwitch) {
  EXPECT_EQ(DateToDayNumber("01/01/1980", "19"), 1);
  EXPECT_EQ(DateToDayNumber("12/31/1979", "19"), 0);
  EXPECT_EQ(DateToDayNumber("03/07/1990", "19"), 3719);
  EXPECT_EQ(DayNumberToDate(7365, "19"), "02/29/2000");
  // Months and days out of range roll over.
  EXPECT_EQ(DayNumberToDate(DateToDayNumber("13/01/1990", "19"), "19"), "01/01/1991");
  EXPECT_EQ(DayNumberToDate(DateToDayNumber("03/00/1990", "19"), "19"), "02/28/1990");
  // Every day of a few centuries survives the round trip, across leap years and 1900/2000.
  for (double n = -40000; n <= 60000; n += 1) {
    const std::string text = DayNumberToDate(n, "19");
    ASSERT_EQ(DateToDayNumber(text, "19"), n) << text;
  }
  // Before 15 October 1582 the Julian calendar counts: 4 October 1582 is the day before.
  EXPECT_EQ(DateToDayNumber("10/15/1582", "19") - DateToDayNumber("10/04/1582", "19"), 1);
}

TEST(ParseDateAndTime, TwoDigitYearsAndTwelveHourClock) {
  const DateParts d = ParseDate("03/07/90", "19");
  EXPECT_EQ(d.month, 3);
  EXPECT_EQ(d.day, 7);
  EXPECT_EQ(d.year, 1990);
  // A month that is not digits parses as 0.
  EXPECT_EQ(ParseDate("xx/07/1990", "19").month, 0);
  struct {
    const char* text;
    uint16_t hour, minute;
  } times[] = {{"12:30a", 0, 30}, {"12:30p", 12, 30}, {"01:45p", 13, 45}, {"13:00", 0, 0}};
  for (const auto& t : times) {
    const TimeParts parts = ParseTime(t.text);
    EXPECT_EQ(parts.hour, t.hour) << t.text;
    EXPECT_EQ(parts.minute, t.minute) << t.text;
  }
  EXPECT_EQ(MinutesToTime(TimeToMinutes("01:45p")), "01:45p");
}

TEST(Texts, PaddingTrimmingCaseAndPaths) {
  // Padding never cuts a longer text.
  EXPECT_EQ(PadRight("ABCDEF", ' ', 3), "ABCDEF");
  EXPECT_EQ(PadLeft("7", '0', 3), "007");
  EXPECT_EQ(TrimLeft("0007", '0'), "7");
  EXPECT_EQ(TrimRight("AB  ", ' '), "AB");
  EXPECT_EQ(RepeatChar('x', 0), "");
  EXPECT_EQ(ChangeCase("aBc1", 'U'), "ABC1");
  EXPECT_EQ(ChangeCase("aBc1", 'L'), "abc1");
  // An unknown mode letter leaves the text unchanged.
  EXPECT_EQ(ChangeCase("aBc1", 'X'), "aBc1");
  struct {
    const char* path;
    int mode;
    const char* expected;
  } paths[] = {{"C:\\DATA", 1, "C:\\DATA\\"}, {"C:\\DATA\\", 0, "C:\\DATA"}, {"C:", 0, "C:\\"},
               {"C:\\", 0, "C:\\"},         {"C:\\DATA  ", 1, "C:\\DATA\\"}, {"", 1, "\\"},
               {"C:\\A\\\\", 0, "C:\\A"}};
  for (const auto& p : paths) {
    EXPECT_EQ(SetTrailingBackslash(p.path, p.mode), p.expected) << p.path << " mode " << p.mode;
  }
}

TEST(Numbers, HexAndReals) {
  EXPECT_EQ(ByteToHex(0xAF), "AF");
  EXPECT_EQ(HexToByte("7F"), 127);
  EXPECT_EQ(HexToByte("F"), 15);
  // Only upper-case hex digits are taken; lower-case or other characters give 0.
  EXPECT_EQ(HexToByte("7f"), 0);
  EXPECT_EQ(HexToByte("G1"), 0);
  EXPECT_DOUBLE_EQ(ParseReal(" 12. "), 12.0);
  EXPECT_DOUBLE_EQ(ParseReal("-1.5e2"), -150.0);
  // Malformed text, such as a second point, gives 0 rather than a partial value.
  EXPECT_DOUBLE_EQ(ParseReal("12.3.4"), 0.0);
  EXPECT_DOUBLE_EQ(ParseReal("abc"), 0.0);
  double value = 2.675;
  RoundReal(value, 1);
  // 2.675 rounded to one decimal is 2.7.
  EXPECT_DOUBLE_EQ(value, 2.7);
}

}  // namespace
}  // namespace tavik::ui
