// Boots diskette images carrying the program's boot sector in a PC emulator (qemu-system-i386
// with its SeaBIOS) and reads what the loader left on the text screen. The system file on the
// images is a small test system (boot_test_system.asm) that reports how it was started.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "diskette/boot_sector.h"
#include "diskette/boot_test_system_code.h"
#include "diskette/disk_geometry.h"
#include "platform/disk/fat12_layout.h"
#include "support/pc_emulator.h"

namespace tavik::diskette {
namespace {

namespace fs = std::filesystem;
namespace fat12 = platform::fat12;
using tavik::testing::CountRows;
using tavik::testing::Emulator;
using tavik::testing::kBiosBooting;
using tavik::testing::kEmulator;
using tavik::testing::OnPath;
using tavik::testing::Printed;
using tavik::testing::Screen;
using tavik::testing::ShowsAny;

constexpr const char* kNonSystem = "Non-System disk or disk error";
constexpr const char* kStrikeAKey = "Replace and strike any key when ready";
constexpr const char* kBootFailure = "Disk Boot failure";
constexpr const char* kTestSystem = "TAVIK TEST SYSTEM";

// What a test diskette holds. The first root entry, when it is IO.SYS, gets the test system
// in its clusters (those that lie on the image).
struct Diskette {
  DriveType type = 4;
  std::vector<std::string> root_names{};  // the first root directory entries, in order
  uint16_t system_cluster = 2;            // first cluster of the first entry
  uint32_t system_bytes = kBootTestSystem.size();
  uint16_t reserved_sectors = 1;
  uint32_t image_sectors = 0;  // 0: the whole volume; fewer: a smaller medium in the drive
};

std::vector<uint8_t> BuildImage(const Diskette& diskette) {
  const DiskGeometry& geometry = GeometryOf(diskette.type);
  std::vector<uint8_t> image(size_t{geometry.TotalSectors()} * kSectorBytes, 0);

  BootSector boot = MakeBootSector(diskette.type);
  fat12::PutLe16(&boot[14], diskette.reserved_sectors);
  std::copy(boot.begin(), boot.end(), image.begin());

  const uint32_t fat_start = diskette.reserved_sectors;
  const uint32_t root_start = fat_start + 2u * geometry.FatSectors();
  const uint32_t data_start = root_start + geometry.RootSectors();
  const uint32_t sectors_per_cluster = geometry.SectorsPerCluster();
  std::vector<uint8_t> fat(size_t{geometry.FatSectors()} * kSectorBytes, 0);
  fat[0] = geometry.MediaByte();
  fat[1] = fat[2] = 0xFF;

  uint8_t* root = &image[size_t{root_start} * kSectorBytes];
  for (size_t i = 0; i < diskette.root_names.size(); ++i) {
    fat12::PutEntryName(root + i * fat12::kDirEntryBytes, diskette.root_names[i]);
    root[i * fat12::kDirEntryBytes + fat12::dir::kAttributes] = 0x07;  // read-only system hidden
  }
  if (!diskette.root_names.empty() && diskette.root_names[0] == "IO.SYS") {
    fat12::PutLe16(root + fat12::dir::kFirstCluster, diskette.system_cluster);
    fat12::PutLe32(root + fat12::dir::kSize, diskette.system_bytes);
    const size_t at =
        (data_start + (size_t{diskette.system_cluster} - 2) * sectors_per_cluster) * kSectorBytes;
    if (diskette.system_cluster >= 2 && at + kBootTestSystem.size() <= image.size()) {
      std::copy(kBootTestSystem.begin(), kBootTestSystem.end(), image.begin() + at);
      const uint32_t cluster_bytes = sectors_per_cluster * kSectorBytes;
      const uint32_t clusters = (diskette.system_bytes + cluster_bytes - 1) / cluster_bytes;
      for (uint32_t i = 0; i < clusters; ++i) {
        const uint32_t cluster = diskette.system_cluster + i;
        fat12::SetFatEntry(
            fat, cluster,
            i + 1 == clusters ? fat12::kFatEndOfChain : static_cast<uint16_t>(cluster + 1));
      }
    }
  }
  for (uint32_t copy = 0; copy < 2; ++copy) {
    std::copy(fat.begin(), fat.end(),
              image.begin() + (fat_start + copy * geometry.FatSectors()) * kSectorBytes);
  }
  if (diskette.image_sectors != 0) image.resize(size_t{diskette.image_sectors} * kSectorBytes);
  return image;
}

std::string Hex(uint32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof(text), "%0*X", digits, value);
  return text;
}

// The line the test system writes when it was loaded whole: drive 0, the media byte and the
// first data sector, as the loader handed them over.
std::string LoadedLine(DriveType type) {
  return std::string(kTestSystem) + " LOADED DL=00 CH=" + Hex(GeometryOf(type).MediaByte(), 2) +
         " BX=" + Hex(kSystemSectors[type], 4);
}

struct BootFixture : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(OnPath(kEmulator))
        << kEmulator << " is not installed; the boot sector is tested by booting it "
        << "(scripts/test.sh installs the Debian package qemu-system-x86)";
    static int counter = 0;
    dir = fs::temp_directory_path() /
          ("tavik-boot-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    fs::create_directories(dir);
  }
  void TearDown() override {
    if (!dir.empty()) fs::remove_all(dir);
  }

  fs::path WriteImage(const Diskette& diskette) {
    const fs::path image = dir / "diskette.img";
    const auto bytes = BuildImage(diskette);
    std::ofstream(image, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return image;
  }

  fs::path dir;
};

// Waits until the loader or the test system has had its say.
Screen WaitForTheLoader(Emulator& emulator) {
  return emulator.WaitForScreen([](const Screen& screen) {
    return ShowsAny(screen, {kStrikeAKey, kBootFailure, kTestSystem});
  });
}

struct BootCase {
  std::string name;
  Diskette diskette;
  std::vector<std::string> expected_rows;  // consecutive rows of the screen
};

void PrintTo(const BootCase& boot_case, std::ostream* out) {
  *out << boot_case.name;
}

std::string TypeName(DriveType type) {
  static const char* const names[] = {"", "360K", "1200K", "720K", "1440K"};
  return names[type];
}

std::vector<BootCase> BootCases() {
  const std::vector<std::string> system = {"IO.SYS", "MSDOS.SYS"};
  const std::vector<std::string> non_system = {kNonSystem, kStrikeAKey};
  std::vector<BootCase> cases;
  for (DriveType type = kFirstDriveType; type <= kLastDriveType; ++type) {
    cases.push_back({"EmptyRoot" + TypeName(type), {.type = type}, non_system});
    cases.push_back(
        {"System" + TypeName(type), {.type = type, .root_names = system}, {LoadedLine(type)}});
  }
  cases.push_back({"SystemNamesSwapped", {.root_names = {"MSDOS.SYS", "IO.SYS"}}, non_system});
  cases.push_back({"SecondEntryNotMsdos", {.root_names = {"IO.SYS", "COMMAND.COM"}}, non_system});
  // A 720 KB volume in a drive holding a 360 KB medium: cylinders 40 and up cannot be read.
  cases.push_back({"RootDirectoryUnreadable",
                   {.type = 3, .root_names = system, .reserved_sectors = 900, .image_sectors = 720},
                   non_system});
  cases.push_back({"SystemOnAnUnreadableCylinder",
                   {.type = 3, .root_names = system, .system_cluster = 445, .image_sectors = 720},
                   {kBootFailure}});
  cases.push_back(
      {"SystemBeyondTheVolume", {.root_names = system, .system_cluster = 3000}, {kBootFailure}});
  cases.push_back({"EmptySystemFile", {.root_names = system, .system_bytes = 0}, {kBootFailure}});
  // IO.SYS further on, across a track and a head: the cluster size and the CHS conversion.
  cases.push_back({"SystemInALaterCluster",
                   {.type = 3, .root_names = system, .system_cluster = 30},
                   {LoadedLine(3)}});
  // Only the part that fits below the loader is loaded; the loader survives to jump to it.
  for (const uint32_t size_bytes : {60000u, 200000u}) {
    cases.push_back({"SystemLargerThanTheMemoryBelowTheLoader" + std::to_string(size_bytes),
                     {.root_names = system, .system_bytes = size_bytes},
                     {LoadedLine(4)}});
  }
  return cases;
}

struct BootsInEmulator : BootFixture, ::testing::WithParamInterface<BootCase> {};

TEST_P(BootsInEmulator, ScreenShowsTheOutcome) {
  const BootCase& boot_case = GetParam();
  Emulator emulator(WriteImage(boot_case.diskette), dir);
  ASSERT_TRUE(emulator.Running()) << "the emulator did not start:\n" << emulator.Log();
  const Screen screen = WaitForTheLoader(emulator);
  const auto first = std::find(screen.begin(), screen.end(), boot_case.expected_rows[0]);
  ASSERT_NE(first, screen.end()) << "after " << emulator.SecondsSinceStart() << " s:\n"
                                 << Printed(screen);
  ASSERT_LE(boot_case.expected_rows.size(), static_cast<size_t>(screen.end() - first));
  EXPECT_TRUE(std::equal(boot_case.expected_rows.begin(), boot_case.expected_rows.end(), first))
      << Printed(screen);
  // Nothing else was said after the BIOS handed over.
  EXPECT_EQ(CountRows(screen, kBiosBooting), 1) << Printed(screen);
  const auto said = std::count_if(screen.begin(), screen.end(), [](const std::string& row) {
    return ShowsAny({row}, {kNonSystem, kStrikeAKey, kBootFailure, kTestSystem});
  });
  EXPECT_EQ(static_cast<size_t>(said), boot_case.expected_rows.size()) << Printed(screen);
}

INSTANTIATE_TEST_SUITE_P(Diskettes, BootsInEmulator, ::testing::ValuesIn(BootCases()),
                         [](const auto& info) { return info.param.name; });

// After the message a key boots the PC again; the BIOS's diskette parameter table vector is
// back by then, so the second boot copies the BIOS's table again and not the first loader's
// leftovers.
TEST_F(BootFixture, AKeyRebootsWithTheBiosParameterTableRestored) {
  Emulator emulator(WriteImage({.type = 4}), dir);
  ASSERT_TRUE(emulator.Running()) << emulator.Log();
  Screen screen = WaitForTheLoader(emulator);
  ASSERT_EQ(CountRows(screen, kStrikeAKey), 1) << Printed(screen);

  const auto vector = emulator.Memory(0x1E * 4, 4);
  ASSERT_TRUE(vector);
  EXPECT_EQ(*vector, (std::vector<uint8_t>{0x2B, 0x7C, 0x00, 0x00})) << "points at offset 43";
  const auto first_table = emulator.Memory(0x7C00 + 43, 11);
  ASSERT_TRUE(first_table);
  EXPECT_EQ((*first_table)[3], 2) << "the BIOS's sector size code, copied";
  EXPECT_EQ((*first_table)[4], 18) << "the sector's last sector number";
  EXPECT_EQ((*first_table)[9], 1) << "the sector's head settle time";

  ASSERT_TRUE(emulator.SendKey("ret"));
  screen = emulator.WaitForScreen(
      [](const Screen& shown) { return CountRows(shown, kStrikeAKey) == 2; });
  ASSERT_EQ(CountRows(screen, kStrikeAKey), 2) << Printed(screen);
  EXPECT_EQ(CountRows(screen, kBiosBooting), 2) << Printed(screen);
  EXPECT_EQ(emulator.Memory(0x7C00 + 43, 11), first_table);
}

}  // namespace
}  // namespace tavik::diskette
