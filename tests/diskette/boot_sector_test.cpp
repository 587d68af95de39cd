// The boot sector template: its fixed fields, and that only the parameter block differs
// between the four diskette types.
#include "diskette/boot_sector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace tavik::diskette {
namespace {

// Text copies the bytes from offset to offset + length into a string, so fixed-width fields are
// compared whole, NUL bytes included; Text(sector, 3, 8) takes bytes 3 to 10.
std::string Text(const BootSector& sector, size_t offset, size_t length) {
  return std::string(sector.begin() + static_cast<std::ptrdiff_t>(offset),
                     sector.begin() + static_cast<std::ptrdiff_t>(offset + length));
}

// The range is half-open, [from, to): AllZero(sector, 27, 30) checks bytes 27, 28 and 29.
bool AllZero(const BootSector& sector, size_t from, size_t to) {
  return std::all_of(sector.begin() + static_cast<std::ptrdiff_t>(from),
                     sector.begin() + static_cast<std::ptrdiff_t>(to),
                     [](uint8_t byte) { return byte == 0; });
}

TEST(BootSector, FixedFieldsAndTheTypesParameters) {
  const std::string non_system =
      "\r\nNon-System disk or disk error\r\nReplace and strike any key when ready\r\n";
  const std::string boot_failure = "\r\nDisk Boot failure\r\n";
  for (DriveType type = kFirstDriveType; type <= kLastDriveType; ++type) {
    SCOPED_TRACE(static_cast<int>(type));
    const BootSector sector = MakeBootSector(type);

    EXPECT_EQ(sector[0], 0xEB);
    EXPECT_EQ(sector[1], 0x34);
    EXPECT_EQ(sector[2], 0x90);
    EXPECT_EQ(Text(sector, 3, 8), "ULVO 3.0");
    // The field is little-endian: byte 11 is the low byte and byte 12 the high byte, so 0x00 and
    // 0x02 give 512.
    EXPECT_EQ(sector[11] | sector[12] << 8, 512);

    const auto params = GeometryOf(type).BootParams();
    EXPECT_TRUE(std::equal(params.begin(), params.end(), sector.begin() + 13));
    EXPECT_TRUE(AllZero(sector, 27, 30)) << "heads high byte and hidden sectors";

    // The loader's work area: only its two parameter table overrides are set.
    EXPECT_EQ(sector[47], 18);
    EXPECT_EQ(sector[52], 1);
    BootSector work_area = sector;
    // Clearing the two overrides on a copy lets one AllZero call cover the rest of bytes 30 to 53
    // without changing sector itself.
    work_area[47] = work_area[52] = 0;
    EXPECT_TRUE(AllZero(work_area, 30, 54));

    // The 72 characters plus a NUL fill bytes 375 to 447, so the next message starts at 448, and
    // 448 + 22 = 470 is where the file names begin.
    ASSERT_EQ(non_system.size() + 1, 73u);
    EXPECT_EQ(Text(sector, 375, 73), non_system + '\0');
    ASSERT_EQ(boot_failure.size() + 1, 22u);
    EXPECT_EQ(Text(sector, 448, 22), boot_failure + '\0');
    EXPECT_EQ(Text(sector, 470, 11), "IO      SYS");
    EXPECT_EQ(Text(sector, 481, 11), "MSDOS   SYS");
    // Bytes 492 to 509 lie between the second file name, which ends at 491, and the 0x55 0xAA
    // signature.
    EXPECT_TRUE(AllZero(sector, 492, 510)) << "including the boot-drive byte 509";
    EXPECT_EQ(sector[510], 0x55);
    EXPECT_EQ(sector[511], 0xAA);
  }
}

TEST(BootSector, OnlyTheParameterBlockDependsOnTheType) {
  const BootSector first = MakeBootSector(kFirstDriveType);
  // Some nonzero byte must exist in 54 to 374, the stretch between the work area and the first
  // message.
  EXPECT_FALSE(AllZero(first, 54, 375)) << "the loader is in place";
  for (DriveType type = kFirstDriveType + 1; type <= kLastDriveType; ++type) {
    SCOPED_TRACE(static_cast<int>(type));
    BootSector sector = MakeBootSector(type);
    // Copying the first type's bytes 13 to 26 over this sector makes any remaining difference lie
    // outside the parameter block, so EXPECT_EQ catches it.
    std::copy(first.begin() + 13, first.begin() + 27, sector.begin() + 13);
    EXPECT_EQ(sector, first);
  }
}

}  // namespace
}  // namespace tavik::diskette
