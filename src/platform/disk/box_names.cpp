/*
 * Handles the names of diskette image files in a box. It decides which files count as images by
 * extension and orders them naturally, with digit runs compared by value and letter case ignored.
 * It also numbers new blank diskettes as DISKnnn.IMG, taking the next name as one above the
 * highest number already present.
 */
#include "platform/disk/box_names.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace tavik::platform {

namespace {

char LowerChar(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return LowerChar(x) == LowerChar(y);
         });
}

// -1, 0 or 1 as a sorts before, with or after b.
int CompareChars(char a, char b) {
  const auto x = static_cast<unsigned char>(LowerChar(a));
  const auto y = static_cast<unsigned char>(LowerChar(b));
  return x < y ? -1 : (x > y ? 1 : 0);
}

// Digit runs by their value: without leading zeros, the shorter run is the smaller number.
int CompareNumbers(std::string_view a, std::string_view b) {
  while (a.size() > 1 && a.front() == '0') a.remove_prefix(1);
  while (b.size() > 1 && b.front() == '0') b.remove_prefix(1);
  // Leading zeros are gone, so a longer run is a larger number: "007" against "10" becomes "7"
  // against "10", and "7" is smaller.
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  const int order = a.compare(b);
  return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

size_t DigitRunEnd(std::string_view text, size_t at) {
  while (at < text.size() && IsDigit(text[at])) ++at;
  return at;
}

int CompareNatural(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    int order = 0;
    if (IsDigit(a[i]) && IsDigit(b[j])) {
      const size_t end_a = DigitRunEnd(a, i), end_b = DigitRunEnd(b, j);
      order = CompareNumbers(a.substr(i, end_a - i), b.substr(j, end_b - j));
      i = end_a;
      j = end_b;
    } else {
      // A digit against any other character: every digit sorts alike, so the order of the
      // characters stands for the run's.
      order = CompareChars(a[i], b[j]);
      ++i;
      ++j;
    }
    if (order != 0) return order;
  }
  // When every compared piece is equal, the name with characters left over sorts after the other,
  // so "disk1" comes before "disk1a".
  if (i < a.size()) return 1;
  return j < b.size() ? -1 : 0;
}

}  // namespace

bool IsBoxImageName(std::string_view name) {
  const size_t dot = name.rfind('.');
  // A name with no dot, or one starting with a dot, is not an image. The extension is taken from
  // the last dot, so "a.img.bak" does not count.
  if (dot == std::string_view::npos || name.front() == '.') return false;
  static constexpr std::array<std::string_view, 5> kExtensions{".img", ".ima", ".vfd", ".flp",
                                                               ".dsk"};
  const std::string_view ext = name.substr(dot);
  return std::any_of(kExtensions.begin(), kExtensions.end(),
                     [&](std::string_view known) { return EqualsIgnoringCase(ext, known); });
}

bool BoxNameLess(std::string_view a, std::string_view b) {
  if (const int order = CompareNatural(a, b); order != 0) return order < 0;
  // DISK7.IMG, disk07.img, DISK07.IMG: the same place in the box; any fixed order will do.
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    // Names the natural order calls equal, such as "DISK7" and "disk07", are split by their
    // characters with case ignored, then by length, then by exact bytes, so any two distinct names
    // get a fixed order.
    if (const int order = CompareChars(a[i], b[i]); order != 0) return order < 0;
  }
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

int BlankDisketteNumber(std::string_view name) {
  constexpr size_t kMaxDigits = 6;
  // Nine characters is the shortest possible match: "disk", one digit and ".img".
  if (name.size() < 9 || !EqualsIgnoringCase(name.substr(0, 4), "disk") ||
      !EqualsIgnoringCase(name.substr(name.size() - 4), ".img")) {
    return -1;
  }
  const std::string_view digits = name.substr(4, name.size() - 8);
  // At most six digits keeps the number well inside int; more digits, or any non-digit, gives -1.
  if (digits.size() > kMaxDigits || !std::all_of(digits.begin(), digits.end(), IsDigit)) return -1;
  int number = 0;
  for (const char c : digits) number = number * 10 + (c - '0');
  return number;
}

std::string BlankDisketteName(int number) {
  char name[32];
  std::snprintf(name, sizeof name, "DISK%03d.IMG", number);
  return name;
}

std::string NextBlankDisketteName(const std::vector<std::string>& names) {
  int highest = 0;
  // Names that are not blank diskettes give -1 and cannot lower the highest number, so an empty
  // box gives DISK001.IMG, and DISK009.IMG alone gives DISK010.IMG.
  for (const std::string& name : names) highest = std::max(highest, BlankDisketteNumber(name));
  return BlankDisketteName(highest + 1);
}

}  // namespace tavik::platform
