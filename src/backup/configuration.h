// `BackupConfiguration` and `SourcePathLine`: the ten records of backup settings kept in the
// installation area. The stored form is 731 packed bytes per record; the editor works on those
// bytes in the form buffer, everything else reads them decoded through the functions here.
//
// A record read from the program file may hold anything (a damaged file, another program's
// copy), so decoding never trusts a length byte or a flag: lengths are clamped to their fields
// and the raw type and flag bytes are kept as they are, for `CheckDestination` to judge.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "settings/installation_area.h"

namespace tavik::backup {

inline constexpr size_t kConfigurationBytes = settings::kConfigurationBytes;  // 731
inline constexpr size_t kSourceLineBytes = 69;
inline constexpr int kSourceLineCount = 10;
inline constexpr int kConfigurationCount = 10;

// Offsets inside a record.
inline constexpr size_t kDescriptionOffset = 0;
inline constexpr size_t kDescriptionChars = 35;
inline constexpr size_t kDestDriveOffset = 36;
inline constexpr size_t kDiskTypeOffset = 37;
inline constexpr size_t kForceFormatOffset = 38;
inline constexpr size_t kModifiedOnlyOffset = 39;
inline constexpr size_t kCompressOffset = 40;
inline constexpr size_t kSourceLinesOffset = 41;
// Offsets inside a `SourcePathLine`.
inline constexpr size_t kPathOffset = 0;
inline constexpr size_t kPathChars = 54;
inline constexpr size_t kIncludeOffset = 55;
inline constexpr size_t kIncludeChars = 12;
inline constexpr size_t kTrailsOffset = 68;

using ConfigurationBytes = std::array<uint8_t, kConfigurationBytes>;
using SourceLineBytes = std::array<uint8_t, kSourceLineBytes>;

struct SourcePathLine {
  std::string path;     // trailing blanks stripped; empty: the line is not used
  std::string include;  // trailing blanks stripped
  uint8_t trails = 0;   // as stored; anything but 0 counts as set
};

struct BackupConfiguration {
  std::string description;  // trailing blanks stripped
  char dest_drive = 'A';
  uint8_t disk_type = 1;  // as stored: may be outside 1..4 in a damaged record
  uint8_t force_format = 0;
  uint8_t modified_only = 0;
  uint8_t compress = 0;
  std::array<SourcePathLine, kSourceLineCount> source_lines;
};

BackupConfiguration DecodeConfiguration(std::span<const uint8_t, kConfigurationBytes> bytes);
// Writes every text blank-padded to its full field, with the full length in its length byte.
void EncodeConfiguration(const BackupConfiguration& config,
                         std::span<uint8_t, kConfigurationBytes> bytes);

// `BlankSourceLine`: 54 blanks, "*.*" and nine blanks under a length of 12, `Trails` 1.
SourceLineBytes BlankSourceLine();
// `BlankConfiguration`: 35 blanks, "A", type 1, flags 0, ten blank lines.
ConfigurationBytes BlankConfiguration();

// The stored line k (1..10) of a record.
std::span<uint8_t, kSourceLineBytes> SourceLineOf(std::span<uint8_t, kConfigurationBytes> record,
                                                  int line);

}  // namespace tavik::backup
