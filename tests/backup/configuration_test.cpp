// The stored form of the backup configurations.
#include <gtest/gtest.h>

#include <algorithm>

#include "backup/configuration.h"
#include "settings/installation_area.h"

namespace tavik::backup {
namespace {

// Each stored text is a length byte followed by its characters, so this skips the length byte and
// returns the characters after it.
std::string Text(std::span<const uint8_t> bytes, size_t offset, size_t chars) {
  return std::string(reinterpret_cast<const char*>(bytes.data() + offset + 1), chars);
}

// Every delivered record is numbered in its description and is alike, except that record 1's first
// line has the path C:\.
TEST(Configuration, DeliveredRecordsDecode) {
  settings::InstallationImage image = settings::DefaultInstallationImage();
  settings::InstallationArea area(image);
  for (int n = 1; n <= kConfigurationCount; ++n) {
    SCOPED_TRACE(n);
    const BackupConfiguration c = DecodeConfiguration(area.configuration(n));
    EXPECT_EQ(c.description, "Configuration #" + std::to_string(n));
    EXPECT_EQ(c.dest_drive, 'A');
    EXPECT_EQ(c.disk_type, 1);
    EXPECT_EQ(c.force_format + c.modified_only + c.compress, 0);
    for (int k = 0; k < kSourceLineCount; ++k) {
      EXPECT_EQ(c.source_lines[k].path, n == 1 && k == 0 ? "C:\\" : "");
      EXPECT_EQ(c.source_lines[k].include, "*.*");
      EXPECT_EQ(c.source_lines[k].trails, 1);
    }
  }
}

// A blank record gives every text a length byte equal to its full width: 35 for the description,
// 54 for a path, and 12 for an include holding "*.*" and nine blanks.
TEST(Configuration, BlankRecordIsPaddedToFullFields) {
  ConfigurationBytes blank = BlankConfiguration();
  EXPECT_EQ(blank[kDescriptionOffset], 35);
  EXPECT_EQ(Text(blank, kDescriptionOffset, 35), std::string(35, ' '));
  EXPECT_EQ(blank[kDestDriveOffset], 'A');
  EXPECT_EQ(blank[kDiskTypeOffset], 1);
  for (int k = 1; k <= kSourceLineCount; ++k) {
    const auto line = SourceLineOf(blank, k);
    EXPECT_EQ(line[kPathOffset], 54);
    EXPECT_EQ(Text(line, kPathOffset, 54), std::string(54, ' '));
    EXPECT_EQ(line[kIncludeOffset], 12);
    EXPECT_EQ(Text(line, kIncludeOffset, 12), "*.*         ");
    EXPECT_EQ(line[kTrailsOffset], 1);
  }
  // Encoding what was decoded gives the same bytes back.
  ConfigurationBytes again{};
  // Since the blank record is already padded to full widths, decoding and encoding it again must
  // give identical bytes.
  EncodeConfiguration(DecodeConfiguration(blank), again);
  EXPECT_EQ(again, blank);
}

// Decoding yields an empty description for a length of 255 and "*.*" for an include of length 99,
// and takes all 54 stored characters for a path of length 200; the disk type and compress bytes
// pass through unchanged.
TEST(Configuration, DamagedLengthsStayInsideTheirFields) {
  ConfigurationBytes record = BlankConfiguration();
  record[kDescriptionOffset] = 255;
  record[kDiskTypeOffset] = 9;
  record[kCompressOffset] = 7;
  auto line = SourceLineOf(record, 10);
  line[kPathOffset] = 200;
  std::fill(line.begin() + 1, line.begin() + 55, 'X');
  line[kIncludeOffset] = 99;
  const BackupConfiguration c = DecodeConfiguration(record);
  EXPECT_EQ(c.description, "");
  EXPECT_EQ(c.disk_type, 9);
  EXPECT_EQ(c.compress, 7);
  EXPECT_EQ(c.source_lines[9].path, std::string(54, 'X'));
  EXPECT_EQ(c.source_lines[9].include, "*.*");
}

}  // namespace
}  // namespace tavik::backup
