/*
 * Parses and writes the fault list of a diskette image and answers whether a sector is bad.
 * ParseDisketteFaults splits the text into lines, drops '#' comments, splits on commas and
 * semicolons, and passes each trimmed item to ParseItem, which fills a DisketteFaults.
 * FormatDisketteFaults writes one item a line in a form the parser reads back. IsBad matches a
 * sector against the bad areas.
 */
#include "platform/disk/diskette_faults.h"

#include <cctype>

namespace tavik::platform {
namespace {

std::string_view Trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
    text.remove_prefix(1);
  }
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
    text.remove_suffix(1);
  }
  return text;
}

// A decimal number 0..255 (the range of the BIOS registers that carry it).
bool ParseSmall(std::string_view text, int& value) {
  // Three digits at most, so the value cannot overflow before the range check: "007" gives 7, and
  // "0255" is refused.
  if (text.empty() || text.size() > 3) return false;
  value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return value <= 255;
}

// Takes one to three parts split on '/', and parts not given stay -1, which matches everything.
// "12/1" gives {12, 1, -1}, a fourth part fails on count == 3, and spaces around the parts are
// allowed.
bool ParseBad(std::string_view where, DisketteFaults::BadArea& area) {
  int parts[3] = {-1, -1, -1};
  int count = 0;
  while (true) {
    const size_t slash = where.find('/');
    if (count == 3 || !ParseSmall(Trim(where.substr(0, slash)), parts[count])) return false;
    ++count;
    if (slash == std::string_view::npos) break;
    where.remove_prefix(slash + 1);
  }
  // The head may only be 0 or 1, and sector 0 is refused since sectors count from 1.
  if (parts[1] > 1 || parts[2] == 0) return false;
  area = {parts[0], parts[1], parts[2]};
  return true;
}

bool ParseItem(std::string_view item, DisketteFaults& faults) {
  if (item == "protect") {
    faults.write_protected = true;
    return true;
  }
  // "none" adds nothing, so "none, protect" still write-protects.
  if (item == "none") return true;
  // "bad" must be followed by a space or tab; "bad" alone is refused.
  if (item.substr(0, 4) != "bad " && item.substr(0, 4) != "bad\t") return false;
  DisketteFaults::BadArea area;
  if (!ParseBad(Trim(item.substr(4)), area)) return false;
  faults.bad.push_back(area);
  return true;
}

}  // namespace

// A head or sector of -1 matches any value, so "bad 12" catches every sector of cylinder 12.
bool DisketteFaults::IsBad(int cylinder, int head, int sector) const {
  for (const BadArea& area : bad) {
    if (area.cylinder == cylinder && (area.head < 0 || area.head == head) &&
        (area.sector < 0 || area.sector == sector)) {
      return true;
    }
  }
  return false;
}

bool ParseDisketteFaults(std::string_view text, DisketteFaults& faults, std::string& error) {
  // Parsed into a local copy, so faults stay as they were when an item fails.
  DisketteFaults parsed;
  size_t line_start = 0;
  // The <= also parses a last line with no newline after it; empty text gives one empty line and
  // no faults.
  while (line_start <= text.size()) {
    size_t line_end = text.find('\n', line_start);
    if (line_end == std::string_view::npos) line_end = text.size();
    std::string_view line = text.substr(line_start, line_end - line_start);
    line = line.substr(0, line.find('#'));
    while (true) {
      const size_t cut = line.find_first_of(",;");
      const std::string_view item = Trim(line.substr(0, cut));
      // Empty items are skipped, so ",," or a trailing comma is accepted.
      if (!item.empty() && !ParseItem(item, parsed)) {
        error = "bad fault item \"" + std::string(item) +
                "\" (expected protect, none, bad C, bad C/H or bad C/H/S)";
        return false;
      }
      if (cut == std::string_view::npos) break;
      line.remove_prefix(cut + 1);
    }
    line_start = line_end + 1;
  }
  faults = std::move(parsed);
  return true;
}

std::string FormatDisketteFaults(const DisketteFaults& faults) {
  std::string text;
  if (faults.write_protected) text += "protect\n";
  for (const DisketteFaults::BadArea& area : faults.bad) {
    text += "bad ";
    text += std::to_string(area.cylinder);
    for (const int part : {area.head, area.sector}) {
      // Stops at the first -1, so a sector is never written without its head.
      if (part < 0) break;
      text += '/';
      text += std::to_string(part);
    }
    text += '\n';
  }
  return text;
}

}  // namespace tavik::platform
