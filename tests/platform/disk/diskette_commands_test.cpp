// The diskette commands of key scripts that an unattended run relies on.
#include "platform/disk/diskette_commands.h"

#include <gtest/gtest.h>

#include "disk_test_support.h"

namespace tavik::platform {
namespace {

using testing::TempBox;
using testing::WriteHostFile;

TEST(DisketteCommands, NewPutsABlankPastTheBoxAndKeepsEveryImage) {
  TempBox box;
  for (const char* name : {"DISK01.IMG", "DISK03.IMG", "OLD.IMG"}) {
    WriteHostFile(box.File(name), std::vector<uint8_t>(1'474'560, 0xF6));
  }
  ImageBiosDisk bios;
  DisketteLetters letters{};
  std::string error;
  ASSERT_TRUE(SetUpDisketteDrives({"A=" + box.path}, bios, letters, error)) << error;
  ASSERT_EQ(bios.InsertedName(0), "DISK01.IMG");
  // `next` would go on to DISK03.IMG, a diskette of an earlier set; `new` never does.
  EXPECT_EQ(RunDisketteCommand(bios, letters, "new", "A:"), "");
  EXPECT_EQ(bios.InsertedName(0), "DISK004.IMG");
  EXPECT_FALSE(bios.InsertedIsFormatted(0));
  // Once the blank is written it counts, and the next new one is numbered past it.
  std::vector<FormatAddress> fields;
  for (uint8_t sector = 1; sector <= 18; ++sector) fields.push_back({0, 0, sector, 2});
  ASSERT_TRUE(bios.FormatTrack(0, 0, 0, 18, fields).ok());
  EXPECT_EQ(RunDisketteCommand(bios, letters, "new", "a"), "");
  EXPECT_EQ(bios.InsertedName(0), "DISK005.IMG");
  EXPECT_EQ(bios.ListBox(0),
            (std::vector<std::string>{"DISK01.IMG", "DISK03.IMG", "DISK004.IMG", "OLD.IMG"}));
  EXPECT_NE(RunDisketteCommand(bios, letters, "new", "A: DISK09.IMG"), "");
  EXPECT_NE(RunDisketteCommand(bios, letters, "new", "B:"), "");
}

}  // namespace
}  // namespace tavik::platform
