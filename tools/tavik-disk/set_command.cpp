// tavik-disk set: the backup set of a box, diskette by diskette and file by file, as text or
// as one JSON document.
#include <cstdio>
#include <iostream>
#include <sstream>

#include "box_commands.h"
#include "platform/cp437.h"

namespace tavik::disk_tool {

namespace {

using restore::BackupSet;
using restore::DisketteKind;
using restore::SetDiskette;
using restore::SetFile;

// "1-3" for a run of diskettes, "1,3" otherwise.
std::string DisketteList(const std::vector<uint32_t>& numbers) {
  // A file with no diskettes is shown as "-".
  if (numbers.empty()) return "-";
  bool run = true;
  // Each number must be one more than the one before it, so {2,3,4} is a run and {2,4} or {3,2} is
  // not.
  for (size_t i = 1; i < numbers.size(); ++i) run &= numbers[i] == numbers[i - 1] + 1;
  if (run) {
    // A single number such as {5} is printed as "5", not "5-5".
    return numbers.size() == 1
               ? std::to_string(numbers.front())
               : std::to_string(numbers.front()) + "-" + std::to_string(numbers.back());
  }
  std::string text;
  // A list that is not a run is printed in full, so {2,3,5} becomes "2,3,5".
  for (const uint32_t n : numbers) text += (text.empty() ? "" : ",") + std::to_string(n);
  return text;
}

std::string KindName(DisketteKind kind) {
  switch (kind) {
    case DisketteKind::kData:
      return "data";
    case DisketteKind::kIndexOnly:
      return "index";
    case DisketteKind::kNoBackup:
      return "none";
    case DisketteKind::kUnreadable:
      return "unreadable";
  }
  // Reached only for a value outside the four enumerators, which gives an empty name.
  return "";
}

// A JSON string: the set's bytes are code page 437, as DOS showed them.
std::string Json(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      out += escaped;
    } else if (byte >= 0x80) {
      // Bytes from 0x80 up are taken as code page 437 and written as UTF-8, so the output is valid
      // UTF-8 whatever the set holds.
      out += platform::Cp437ToUtf8(byte);
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string JsonDate(uint32_t packed_time) {
  // The date is in the high 16 bits: year minus 1980 in bits 9 to 15, month in bits 5 to 8, day in
  // bits 0 to 4. For 0x2A43, (0x2A43 >> 9) is 21, giving "2001-02-03".
  const unsigned date = packed_time >> 16;
  char text[16];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u", 1980 + (date >> 9), (date >> 5) & 15,
                date & 31);
  return Json(text);
}

std::string JsonTime(uint32_t packed_time) {
  // Hours are in bits 11 to 15, minutes in bits 5 to 10 and seconds halved in bits 0 to 4. For
  // 0x20A3 this gives "04:05:06".
  const unsigned time = packed_time & 0xFFFF;
  char text[16];
  std::snprintf(text, sizeof text, "%02u:%02u:%02u", time >> 11, (time >> 5) & 63, (time & 31) * 2);
  return Json(text);
}

std::string JsonNumbers(const std::vector<uint32_t>& numbers) {
  std::string out = "[";
  for (size_t i = 0; i < numbers.size(); ++i) out += (i ? ", " : "") + std::to_string(numbers[i]);
  return out + "]";
}

void PrintJson(const std::string& box, const ChosenSet& chosen, std::ostream& out) {
  const BackupSet& set = chosen.sets[chosen.index];
  // "set" is 1-based, matching the --set N option.
  out << "{\n  \"box\": " << Json(box) << ",\n  \"sets\": " << chosen.sets.size()
      << ",\n  \"set\": " << chosen.index + 1 << ",\n  \"diskettes\": [";
  for (size_t i = 0; i < set.diskettes.size(); ++i) {
    const SetDiskette& d = set.diskettes[i];
    const bool data = d.kind == DisketteKind::kData;
    // "number" is null and "last" false for any diskette that is not a data diskette, since only
    // data diskettes carry these.
    out << (i ? "," : "") << "\n    {\"image\": " << Json(d.image)
        << ", \"kind\": " << Json(KindName(d.kind))
        << ", \"number\": " << (data ? std::to_string(d.number) : "null")
        << ", \"last\": " << (data && d.last_mark ? "true" : "false")
        << ", \"files\": " << d.records.size()
        << ", \"index\": " << (d.has_index ? "true" : "false")
        << ", \"free_bytes\": " << d.free_bytes << ", \"total_bytes\": " << d.total_bytes
        << ", \"image_bytes\": " << d.image_bytes << "}";
  }
  out << "\n  ],\n  \"index\": ";
  // A negative index_diskette means the set has no index diskette, and the field is printed as
  // null.
  if (set.index_diskette >= 0) {
    out << "{\"image\": " << Json(set.diskettes[static_cast<size_t>(set.index_diskette)].image)
        << ", \"usable\": " << (set.index_usable ? "true" : "false")
        << ", \"files\": " << set.index.records.size() << "}";
  } else {
    out << "null";
  }
  out << ",\n  \"files\": [";
  for (size_t i = 0; i < set.files.size(); ++i) {
    const SetFile& f = set.files[i];
    out << (i ? "," : "") << "\n    {\"path\": " << Json(f.DosPath())
        << ", \"directory\": " << Json(f.directory) << ", \"name\": " << Json(f.name)
        << ", \"size\": " << (f.original_bytes ? std::to_string(*f.original_bytes) : "null")
        << ", \"stored_bytes\": " << f.stored_bytes << ", \"date\": " << JsonDate(f.time_stamp)
        << ", \"time\": " << JsonTime(f.time_stamp)
        << ", \"attributes\": " << Json(AttributeLetters(f.attributes))
        << ", \"compressed\": " << (f.compressed ? "true" : "false")
        << ", \"diskettes\": " << JsonNumbers(f.diskettes) << ", \"pieces\": [";
    for (size_t p = 0; p < f.pieces.size(); ++p) {
      const restore::SetPiece& piece = f.pieces[p];
      out << (p ? ", " : "") << "{\"image\": " << Json(set.diskettes[piece.diskette].image)
          << ", \"name\": " << Json(restore::RecordStoredName(piece.record))
          << ", \"bytes\": " << piece.record.size_bytes << "}";
    }
    out << "], \"fault\": " << (f.fault.empty() ? "null" : Json(f.fault)) << "}";
  }
  out << "\n  ],\n  \"problems\": [";
  for (size_t i = 0; i < set.problems.size(); ++i) {
    out << (i ? "," : "") << "\n    {\"where\": " << Json(set.problems[i].where)
        << ", \"text\": " << Json(set.problems[i].text) << "}";
  }
  // An empty list closes on the same line, giving "[]".
  out << (set.problems.empty() ? "]" : "\n  ]") << "\n}\n";
}

void PrintText(const std::string& box, const ChosenSet& chosen, std::ostream& out) {
  const BackupSet& set = chosen.sets[chosen.index];
  uint64_t bytes = 0;
  // Files of unknown size count as 0, so the total can be below the set's real size.
  for (const SetFile& f : set.files) bytes += f.original_bytes.value_or(0);
  out << "Backup set in " << restore::Printable(box) << ": " << chosen.Describe() << ", "
      << set.diskettes.size() << (set.diskettes.size() == 1 ? " diskette, " : " diskettes, ")
      << set.files.size() << (set.files.size() == 1 ? " file, " : " files, ") << bytes
      << " bytes\n\n";
  // snprintf truncates any row longer than the buffer instead of overrunning it.
  char line[1024];
  std::snprintf(line, sizeof line, "%-12s %4s %4s %5s %10s  %s\n", "Image", "Disk", "Last", "Files",
                "Free bytes", "Holds");
  out << line;
  for (const SetDiskette& d : set.diskettes) {
    const bool data = d.kind == DisketteKind::kData;
    // Later assignments override earlier ones, so an unreadable diskette shows its fault and never
    // "TAVIKID.IDX".
    std::string holds = d.has_index ? "TAVIKID.IDX" : "";
    if (d.kind == DisketteKind::kIndexOnly) holds = "TAVIKID.IDX alone";
    if (d.kind == DisketteKind::kNoBackup) holds = "no backup";
    if (d.kind == DisketteKind::kUnreadable) holds = d.fault;
    std::snprintf(line, sizeof line, "%-12s %4s %4s %5zu %10llu  %s\n",
                  restore::Printable(d.image).c_str(),
                  data ? std::to_string(d.number).c_str() : "-", data && d.last_mark ? "yes" : "",
                  d.records.size(), static_cast<unsigned long long>(d.free_bytes), holds.c_str());
    out << line;
  }
  // The path column is at least as wide as its "Path" header and grows to the longest printable
  // path, so the columns line up.
  size_t width = 4;
  for (const SetFile& f : set.files)
    width = std::max(width, restore::Printable(f.DosPath()).size());
  out << "\n";
  std::snprintf(line, sizeof line, "%-*s %10s  %-19s  %-6s  %-10s  %s\n", static_cast<int>(width),
                "Path", "Size", "Date and time", "Attr", "Stored", "Diskettes");
  out << line;
  for (const SetFile& f : set.files) {
    // An unknown size is shown as "?", while the JSON output uses null.
    const std::string size = f.original_bytes ? std::to_string(*f.original_bytes) : "?";
    std::snprintf(line, sizeof line, "%-*s %10s  %-19s  %-6s  %-10s  %s\n", static_cast<int>(width),
                  restore::Printable(f.DosPath()).c_str(), size.c_str(),
                  DosDateTime(f.time_stamp).c_str(), AttributeLetters(f.attributes).c_str(),
                  f.compressed ? "compressed" : "as is", DisketteList(f.diskettes).c_str());
    out << line;
  }
  if (!set.problems.empty()) {
    out << "\nProblems of the set's make-up (tavik-disk verify also reads the files' data):\n";
    for (const restore::SetProblem& p : set.problems) {
      out << restore::Printable(p.where) << ": " << restore::Printable(p.text) << "\n";
    }
  }
}

}  // namespace

int SetCommand(const std::vector<std::string>& args) {
  BoxArguments arguments;
  std::string error;
  // Only --json is accepted among the options, and any operand after BOX is a usage error.
  if (!ParseBoxArguments(args, {"--json"}, arguments, error)) return UsageError(error);
  if (!arguments.operands.empty()) return UsageError("set takes one BOX");
  HostBox box(arguments.box);
  Progress progress;
  ChosenSet chosen;
  if (!ReadChosenSet(box, arguments, progress, chosen, error)) return Fail(error);
  // The output is built in full before printing, so a failure while reading the set prints nothing
  // to standard output.
  std::ostringstream out;
  if (arguments.json) {
    PrintJson(arguments.box, chosen, out);
  } else {
    PrintText(arguments.box, chosen, out);
  }
  std::cout << out.str();
  // The exit status is 1 when standard output reports a write failure, such as a full disk.
  return std::cout.flush() ? 0 : 1;
}

}  // namespace tavik::disk_tool
