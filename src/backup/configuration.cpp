/*
 * Converts a 731-byte backup configuration record to and from `BackupConfiguration`, and builds
 * blank records and blank source lines. Each text is stored as a length byte followed by a
 * blank-padded field. Decoding clamps the length to the field and strips trailing blanks, while
 * encoding always pads to the full field. Ten 69-byte source lines follow the 41-byte header, and
 * `SourceLineOf` addresses them counting from 1.
 */
#include "backup/configuration.h"

#include <algorithm>

namespace tavik::backup {
namespace {

// A length-prefixed text of at most max_chars characters, trailing blanks stripped; a length
// byte beyond the field is taken as the whole field.
std::string GetText(std::span<const uint8_t> bytes, size_t offset, size_t max_chars) {
  // The length byte comes from the record and is clamped, so a stored 200 in the 35-character
  // description yields 35 characters; bytes must reach offset + max_chars.
  const size_t length = std::min<size_t>(bytes[offset], max_chars);
  // The characters start right after the length byte; stripping the blanks then turns a fully
  // padded field back into the text as entered.
  std::string text(reinterpret_cast<const char*>(bytes.data() + offset + 1), length);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

void PutPadded(std::span<uint8_t> bytes, size_t offset, const std::string& text, size_t max_chars) {
  // The length byte always holds the field width, never the text's own length, so a later decode
  // reads the whole field and relies on the blank stripping.
  bytes[offset] = static_cast<uint8_t>(max_chars);
  for (size_t i = 0; i < max_chars; ++i) {
    // Text longer than max_chars is cut at the field end; shorter text is padded with blanks.
    bytes[offset + 1 + i] = i < text.size() ? static_cast<uint8_t>(text[i]) : ' ';
  }
}

}  // namespace

BackupConfiguration DecodeConfiguration(std::span<const uint8_t, kConfigurationBytes> bytes) {
  BackupConfiguration config;
  config.description = GetText(bytes, kDescriptionOffset, kDescriptionChars);
  config.dest_drive = static_cast<char>(bytes[kDestDriveOffset]);
  config.disk_type = bytes[kDiskTypeOffset];
  config.force_format = bytes[kForceFormatOffset];
  config.modified_only = bytes[kModifiedOnlyOffset];
  config.compress = bytes[kCompressOffset];
  // Lines are counted from 0 here but from 1 in `SourceLineOf`; in both, line k starts at 41 + k *
  // 69, and the tenth ends at 41 + 10 * 69 = 731, the record's end.
  for (int k = 0; k < kSourceLineCount; ++k) {
    const std::span<const uint8_t> line =
        bytes.subspan(kSourceLinesOffset + static_cast<size_t>(k) * kSourceLineBytes,
                      kSourceLineBytes);
    SourcePathLine& out = config.source_lines[static_cast<size_t>(k)];
    out.path = GetText(line, kPathOffset, kPathChars);
    out.include = GetText(line, kIncludeOffset, kIncludeChars);
    // `trails` is copied as stored, with no check of its value.
    out.trails = line[kTrailsOffset];
  }
  return config;
}

void EncodeConfiguration(const BackupConfiguration& config,
                         std::span<uint8_t, kConfigurationBytes> bytes) {
  PutPadded(bytes, kDescriptionOffset, config.description, kDescriptionChars);
  bytes[kDestDriveOffset] = static_cast<uint8_t>(config.dest_drive);
  bytes[kDiskTypeOffset] = config.disk_type;
  bytes[kForceFormatOffset] = config.force_format;
  bytes[kModifiedOnlyOffset] = config.modified_only;
  bytes[kCompressOffset] = config.compress;
  for (int k = 0; k < kSourceLineCount; ++k) {
    // k + 1 because `SourceLineOf` numbers lines from 1.
    const std::span<uint8_t> line = SourceLineOf(bytes, k + 1);
    const SourcePathLine& in = config.source_lines[static_cast<size_t>(k)];
    PutPadded(line, kPathOffset, in.path, kPathChars);
    PutPadded(line, kIncludeOffset, in.include, kIncludeChars);
    line[kTrailsOffset] = in.trails;
  }
}

SourceLineBytes BlankSourceLine() {
  SourceLineBytes line{};
  PutPadded(line, kPathOffset, "", kPathChars);
  PutPadded(line, kIncludeOffset, "*.*", kIncludeChars);
  line[kTrailsOffset] = 1;
  return line;
}

ConfigurationBytes BlankConfiguration() {
  // Zero-initialised, so the three flag bytes at 38..40 stay 0, as no call below writes them.
  ConfigurationBytes record{};
  PutPadded(record, kDescriptionOffset, "", kDescriptionChars);
  record[kDestDriveOffset] = 'A';
  record[kDiskTypeOffset] = 1;
  const SourceLineBytes line = BlankSourceLine();
  for (int k = 1; k <= kSourceLineCount; ++k) {
    // Each of the ten lines gets a copy of the same blank line.
    std::copy(line.begin(), line.end(), SourceLineOf(record, k).begin());
  }
  return record;
}

std::span<uint8_t, kSourceLineBytes> SourceLineOf(std::span<uint8_t, kConfigurationBytes> record,
                                                  int line) {
  return std::span<uint8_t, kSourceLineBytes>(
      record.data() + kSourceLinesOffset + static_cast<size_t>(line - 1) * kSourceLineBytes,
      kSourceLineBytes);
}

}  // namespace tavik::backup
