// Real diskette drives: a block device of one of the four diskette sizes is a diskette drive,
// anything else is refused untouched.
//
// Where the machine lets the test make loop devices (root with losetup), every case runs on a
// loop device over an image file and goes in as `--floppy A=/dev/loopN` does (AddDisketteDrive).
// Elsewhere the same checks and transfers run on the image file itself through AddDeviceDrive;
// only the size then comes from fstat instead of the BLKGETSIZE64 ioctl, and the cases that
// need a block device (a device in use; a read-only medium when running as root) are skipped
// with a message. The trace of each test says which it ran on.
#include "platform/disk/block_device.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "loop_device.h"
#include "platform/disk/diskette_commands.h"
#include "platform/disk/image_bios_disk.h"

namespace tavik::platform {
namespace {

using testing::Backing;
using testing::DiskDevice;
using testing::MediumAccess;

constexpr uint64_t kMiB = 1024 * 1024;

// Every sector of the pattern differs from the others.
std::vector<uint8_t> Pattern(uint32_t size_bytes) {
  std::vector<uint8_t> bytes(size_bytes);
  for (uint32_t i = 0; i < size_bytes; ++i) bytes[i] = static_cast<uint8_t>(i / 512 * 7 + i);
  return bytes;
}

const char* BackingName(const DiskDevice& device) {
  return device.backing() == Backing::kLoopDevice ? "on a loop device" : "on an image file";
}

// Puts the device in drive A: (unit 0) the way --floppy A=DEVICE does. A file standing in for a
// device goes to AddDeviceDrive directly, since AddDrive takes a file's name for a box folder.
bool AddRealDrive(ImageBiosDisk& bios, const DiskDevice& device, std::string& error) {
  if (device.backing() == Backing::kLoopDevice) {
    DisketteLetters letters{};
    return AddDisketteDrive("A=" + device.path(), bios, letters, error) == 0;
  }
  return bios.AddDeviceDrive(0, device.path(), kDefaultBiosDriveType, error) &&
         bios.InsertNext(0, error);
}

std::vector<FormatAddress> Fields(uint8_t cylinder, uint8_t head, uint8_t count) {
  std::vector<FormatAddress> fields;
  for (uint8_t s = 1; s <= count; ++s) fields.push_back({cylinder, head, s, 2});
  return fields;
}

TEST(RealDisketteDrive, TakesEachDisketteSizeWithItsGeometry) {
  for (const ImageGeometry& g : kImageGeometries) {
    SCOPED_TRACE(std::to_string(g.image_bytes) + " bytes");
    const std::vector<uint8_t> original = Pattern(g.image_bytes);
    DiskDevice device(original, g.image_bytes);
    ASSERT_FALSE(device.path().empty());
    SCOPED_TRACE(BackingName(device));
    ImageBiosDisk bios;
    std::string error;
    ASSERT_TRUE(AddRealDrive(bios, device, error)) << error;
    EXPECT_TRUE(bios.IsDeviceDrive(0));
    EXPECT_EQ(bios.InsertedName(0), device.path());
    EXPECT_TRUE(bios.InsertedIsFormatted(0));

    // The last sector of the last track, at the place its geometry gives.
    std::vector<uint8_t> sector(512);
    const uint8_t last_cylinder = static_cast<uint8_t>(g.cylinders - 1);
    ASSERT_TRUE(bios.Read(0, last_cylinder, 1, g.sectors_per_track, 1, sector).ok());
    EXPECT_TRUE(std::equal(sector.begin(), sector.end(), original.end() - 512));
    EXPECT_EQ(bios.Read(0, 0, 0, static_cast<uint8_t>(g.sectors_per_track + 1), 1, sector).status,
              bios_status::kSectorNotFound);
    EXPECT_EQ(bios.Read(0, g.cylinders, 0, 1, 1, sector).status, bios_status::kSectorNotFound);

    // A write reaches the medium at once, at cylinder 1, head 0, sector 1.
    const std::vector<uint8_t> written(512, 0xA5);
    ASSERT_TRUE(bios.Write(0, 1, 0, 1, 1, written).ok());
    std::vector<uint8_t> expected = original;
    std::fill_n(expected.begin() + 2 * g.sectors_per_track * 512, 512, 0xA5);
    EXPECT_EQ(device.Contents(), expected);
  }
}

TEST(RealDisketteDrive, RefusesEveryOtherSizeBeforeTouchingIt) {
  struct Case {
    uint64_t size_bytes;
    const char* size_text;
    const char* what;
  } cases[] = {
      {1'474'048, "1,474,048", "one sector short of 1.44 MB"},
      {2'949'120, "2,949,120", "a 2.88 MB diskette"},
      {100 * kMiB, "104,857,600", "a USB stick"},
      {2048 * kMiB, "2,147,483,648", "a hard disk"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> first = Pattern(64 * 1024);
    DiskDevice device(first, c.size_bytes);
    ASSERT_FALSE(device.path().empty());
    SCOPED_TRACE(BackingName(device));
    const auto modified_before = std::filesystem::last_write_time(device.image());
    ImageBiosDisk bios;
    std::string error;
    EXPECT_FALSE(AddRealDrive(bios, device, error));
    EXPECT_FALSE(bios.HasDrive(0));
    EXPECT_EQ(error, device.path() + " is no diskette: its size, " + c.size_text +
                         " bytes, is none of 368,640, 737,280, 1,228,800 and 1,474,560 (360 KB, "
                         "720 KB, 1.2 MB, 1.44 MB); it was neither read nor written");
    EXPECT_EQ(device.FirstBytes(first.size()), first);
    EXPECT_EQ(std::filesystem::last_write_time(device.image()), modified_before);
  }
}

TEST(RealDisketteDrive, ADriveWithoutAMediumIsEmpty) {
  DiskDevice device({}, 0);
  ASSERT_FALSE(device.path().empty());
  SCOPED_TRACE(BackingName(device));
  ImageBiosDisk bios;
  std::string error;
  ASSERT_TRUE(AddRealDrive(bios, device, error)) << error;
  EXPECT_EQ(bios.InsertedName(0), "");
  std::vector<uint8_t> sector(512);
  EXPECT_EQ(bios.Read(0, 0, 0, 1, 1, sector).status, bios_status::kNotReady);
}

TEST(RealDisketteDrive, AWriteProtectedMediumAnswersWriteProtect) {
  const std::vector<uint8_t> original = Pattern(737'280);
  DiskDevice device(original, original.size(), MediumAccess::kReadOnly);
  ASSERT_FALSE(device.path().empty());
  if (device.backing() == Backing::kFile && geteuid() == 0) {
    GTEST_SKIP() << "root writes a read-only file: a read-only medium needs a loop device";
  }
  SCOPED_TRACE(BackingName(device));
  ImageBiosDisk bios;
  std::string error;
  ASSERT_TRUE(AddRealDrive(bios, device, error)) << error;
  std::vector<uint8_t> track(9 * 512);
  EXPECT_TRUE(bios.Read(0, 3, 1, 1, 9, track).ok());
  EXPECT_EQ(bios.Write(0, 3, 1, 1, 9, track).status, bios_status::kWriteProtect);
  EXPECT_EQ(bios.FormatTrack(0, 3, 1, 9, Fields(3, 1, 9)).status, bios_status::kWriteProtect);
  EXPECT_EQ(device.Contents(), original);
}

TEST(RealDisketteDrive, ADeviceInUseIsRefused) {
  const std::vector<uint8_t> original = Pattern(368'640);
  DiskDevice device(original, original.size());
  ASSERT_FALSE(device.path().empty());
  if (device.backing() != Backing::kLoopDevice) {
    GTEST_SKIP() << "a device held exclusively (as a mount holds it) needs a loop device";
  }
  // The exclusive open that a mount of the diskette holds.
  const int held = open(device.path().c_str(), O_RDONLY | O_EXCL | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ImageBiosDisk bios;
  std::string error;
  EXPECT_FALSE(AddRealDrive(bios, device, error));
  EXPECT_EQ(error,
            device.path() + " is in use (mounted?): unmount it before tavik uses it as a diskette");
  close(held);
  EXPECT_EQ(device.Contents(), original);
}

TEST(RealDisketteDrive, ChangingDisketteReadsTheDriveAnew) {
  const std::vector<uint8_t> original = Pattern(1'474'560);
  DiskDevice device(original, original.size());
  ASSERT_FALSE(device.path().empty());
  SCOPED_TRACE(BackingName(device));
  ImageBiosDisk bios;
  std::string error;
  ASSERT_TRUE(AddRealDrive(bios, device, error)) << error;
  std::vector<uint8_t> sector(512);
  ASSERT_TRUE(bios.Read(0, 0, 0, 1, 1, sector).ok());
  EXPECT_EQ(sector[1], original[1]);

  // Another diskette in the drive, written behind the program's back; F12 reads it.
  std::vector<uint8_t> other = original;
  std::fill_n(other.begin(), 512, 0x5A);
  std::ofstream(device.image(), std::ios::binary | std::ios::in | std::ios::out)
      .write(reinterpret_cast<const char*>(other.data()), 512);
  const uint64_t version = bios.MediaVersion(0);
  ASSERT_TRUE(bios.InsertNext(0, error)) << error;
  EXPECT_NE(bios.MediaVersion(0), version);
  EXPECT_EQ(bios.InsertedName(0), device.path());
  ASSERT_TRUE(bios.Read(0, 0, 0, 1, 1, sector).ok());
  EXPECT_EQ(sector, std::vector<uint8_t>(512, 0x5A));

  // The drive's one "image" is the device; there are no blank ones, and its faults are its own.
  EXPECT_EQ(bios.ListBox(0), std::vector<std::string>{device.path()});
  EXPECT_EQ(bios.NextBlankName(0), "");
  EXPECT_FALSE(bios.Insert(0, "DISK02.IMG", error));
  EXPECT_NE(error.find("is a real diskette drive"), std::string::npos) << error;
  EXPECT_FALSE(bios.SetWriteProtected(0, true, error));
  EXPECT_FALSE(bios.SetFaults(0, "bad 3", error));
  EXPECT_FALSE(std::filesystem::exists(device.path() + ".faults"));

  bios.Eject(0);
  EXPECT_EQ(bios.Read(0, 0, 0, 1, 1, sector).status, bios_status::kNotReady);
  ASSERT_TRUE(bios.Insert(0, device.path(), error)) << error;
  EXPECT_TRUE(bios.Read(0, 0, 0, 1, 1, sector).ok());
  EXPECT_EQ(device.Contents(), other);
}

TEST(RealDisketteDrive, DisketteChangedByHandIsReadAnew) {
  const std::vector<uint8_t> original = Pattern(737'280);
  DiskDevice device(original, original.size());
  ASSERT_FALSE(device.path().empty());
  SCOPED_TRACE(BackingName(device));
  // Another program holding the drive open (as a desktop's disk monitor does): closing the
  // device then keeps what the host cached of it.
  const int holder = device.backing() == Backing::kLoopDevice
                         ? open(device.path().c_str(), O_RDONLY | O_CLOEXEC)
                         : -1;
  ImageBiosDisk bios;
  std::string error;
  ASSERT_TRUE(AddRealDrive(bios, device, error)) << error;
  std::vector<uint8_t> sector(512);
  ASSERT_TRUE(bios.Read(0, 0, 0, 1, 1, sector).ok());
  EXPECT_EQ(sector[1], original[1]);

  // Another diskette: new bytes in the backing file, never through the device, so that the
  // host's cache of the device still holds the old ones.
  std::ofstream(device.image(), std::ios::binary | std::ios::in | std::ios::out)
      .write(std::string(512, '\x5A').data(), 512);
  const uint64_t version = bios.MediaVersion(0);
  bios.DisketteMayHaveChanged(0);
  EXPECT_NE(bios.MediaVersion(0), version);
  EXPECT_EQ(bios.InsertedName(0), device.path());
  ASSERT_TRUE(bios.Read(0, 0, 0, 1, 1, sector).ok());
  EXPECT_EQ(sector, std::vector<uint8_t>(512, 0x5A));

  if (holder < 0) {
    GTEST_SKIP() << "a write-protect tab moved behind the program's back needs a loop device";
  }
  // The write-protect tab moved: the device turns read-only, then writable again.
  for (const int read_only : {1, 0}) {
    SCOPED_TRACE(read_only ? "write-protected" : "writable again");
    ASSERT_EQ(ioctl(holder, BLKROSET, &read_only), 0);
    bios.DisketteMayHaveChanged(0);
    EXPECT_EQ(bios.Write(0, 2, 0, 1, 1, sector).status,
              read_only ? bios_status::kWriteProtect : bios_status::kOk);
    EXPECT_TRUE(bios.Read(0, 0, 0, 1, 1, sector).ok());
  }
  close(holder);
}

TEST(RealDisketteDrive, HasNoAutoloader) {
  const std::vector<uint8_t> original = Pattern(1'474'560);
  DiskDevice device(original, original.size());
  ASSERT_FALSE(device.path().empty());
  SCOPED_TRACE(BackingName(device));
  ImageBiosDisk bios;
  std::string error;
  ASSERT_TRUE(AddRealDrive(bios, device, error)) << error;
  EXPECT_EQ(bios.autoloader(0), Autoloader::kOff);
  const uint64_t version = bios.MediaVersion(0);
  for (const auto purpose :
       {DisketteRequest::Purpose::kBackupDisk, DisketteRequest::Purpose::kRestoreDisk,
        DisketteRequest::Purpose::kRestoreLast}) {
    EXPECT_EQ(bios.Autoload(0, {purpose, 1}), "");
  }
  EXPECT_EQ(bios.MediaVersion(0), version);
  const std::string refusal = device.path() + " is a real diskette drive: it has no autoloader";
  EXPECT_FALSE(bios.SetAutoloader(0, Autoloader::kOn, error));
  EXPECT_EQ(error, refusal);
  EXPECT_TRUE(bios.SetAutoloader(0, Autoloader::kOff, error)) << error;
  if (device.backing() != Backing::kLoopDevice) {
    GTEST_SKIP() << "--floppy A=DEVICE,autoload=on needs a block device";
  }
  bios.Eject(0);  // lets go of the device, which the drives below open exclusively
  for (const auto& [setting, unit] : {std::pair{",autoload=on", -1}, {",autoload=off", 0}}) {
    ImageBiosDisk other;
    DisketteLetters letters{};
    EXPECT_EQ(AddDisketteDrive("A=" + device.path() + setting, other, letters, error), unit);
    if (unit < 0) {
      EXPECT_EQ(error, "--floppy A=" + device.path() + setting + ": " + refusal);
    }
  }
  EXPECT_EQ(device.Contents(), original);
}

TEST(RealDisketteDrive, FormattingKeepsTheDisketteSize) {
  const std::vector<uint8_t> original = Pattern(1'474'560);
  DiskDevice device(original, original.size());
  ASSERT_FALSE(device.path().empty());
  SCOPED_TRACE(BackingName(device));
  ImageBiosDisk bios;
  std::string error;
  ASSERT_TRUE(AddRealDrive(bios, device, error)) << error;
  ASSERT_TRUE(bios.FormatTrack(0, 5, 1, 18, Fields(5, 1, 18)).ok());
  std::vector<uint8_t> expected = original;
  const uint8_t fill = bios.param_table_vector()[8];
  std::fill_n(expected.begin() + (5 * 2 + 1) * 18 * 512, 18 * 512, fill);
  EXPECT_EQ(device.Contents(), expected);
  // A 720 KB or 1.2 MB format cannot change the size of the diskette in a real drive.
  EXPECT_EQ(bios.FormatTrack(0, 0, 0, 9, Fields(0, 0, 9)).status, bios_status::kInvalidRequest);
  EXPECT_EQ(bios.FormatTrack(0, 0, 0, 15, Fields(0, 0, 15)).status, bios_status::kInvalidRequest);
  EXPECT_EQ(device.Contents(), expected);
  EXPECT_TRUE(bios.InsertedIsFormatted(0));
}

}  // namespace
}  // namespace tavik::platform
