/*
 * Checks the default installation image byte by byte. It has a 24-byte length-prefixed title, then
 * an area read through InstallationArea, whose accessors give colours, switches, drive usage,
 * floppy letters and numbered configuration records.
 */
#include "settings/installation_area.h"

#include <gtest/gtest.h>

namespace tavik::settings {
namespace {

TEST(InstallationArea, DeliveredBytes) {
  InstallationImage image = DefaultInstallationImage();
  // 24 = a length byte of 22, the 22 title characters, and a trailing blank.
  ASSERT_EQ(image.size(), 24u + 7355u);
  EXPECT_EQ(image[0], 22);
  EXPECT_EQ(std::string(image.begin() + 1, image.begin() + 23), "ULVO INSTALLATION AREA");
  EXPECT_EQ(image[23], ' ');
  InstallationArea area(image);
  const uint8_t colours[7] = {1, 0x13, 0x1F, 0x31, 0x1E, 0x4F, 0x3E};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(area.color(i), colours[i]);
  EXPECT_TRUE(area.beeper_on());
  EXPECT_TRUE(area.hourly_chime());
  EXPECT_TRUE(area.drive_usage('A') && area.drive_usage('B') && area.drive_usage('C'));
  EXPECT_FALSE(area.drive_usage('D'));
  EXPECT_EQ(std::string({area.floppy_letter(0), area.floppy_letter(1), area.floppy_letter(2),
                         area.floppy_letter(3)}),
            "AB  ");
  EXPECT_EQ(area.at(39), 'A');
  EXPECT_EQ(area.at(40), 1);
  EXPECT_EQ(area.at(41) + area.at(42) + area.at(43), 0);
  EXPECT_EQ(area.at(7354), 0x20);

  // A configuration record is a length byte and a 35-character name, five bytes, then 69-byte
  // lines starting at byte 41.
  auto record = area.configuration(10);
  EXPECT_EQ(record[0], 35);
  EXPECT_EQ(std::string(record.begin() + 1, record.begin() + 36),
            "Configuration #10                  ");
  EXPECT_EQ(record[36], 'A');
  EXPECT_EQ(record[37], 1);
  EXPECT_EQ(record[38] + record[39] + record[40], 0);
  // Each line is a length byte and 54 characters, then a length byte and a 10-character pattern,
  // then three bytes.
  const uint8_t* line = record.data() + 41;
  EXPECT_EQ(line[0], 54);
  EXPECT_EQ(std::string(line + 1, line + 55), std::string(54, ' '));
  EXPECT_EQ(line[55], 10);
  EXPECT_EQ(std::string(line + 56, line + 66), "*.*       ");
  EXPECT_EQ(line[66] + line[67], 0);
  EXPECT_EQ(line[68], 1);
  auto first = area.configuration(1);
  EXPECT_EQ(std::string(first.begin() + 42, first.begin() + 96), "C:\\" + std::string(51, ' '));
  EXPECT_EQ(first[41 + 69], 54);  // line 2 of configuration 1 is blank
  EXPECT_EQ(first[41 + 69 + 1], ' ');
}

}  // namespace
}  // namespace tavik::settings
