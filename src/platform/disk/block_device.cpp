#include "platform/disk/block_device.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/bios_disk.h"
#include "platform/disk/image_bios_disk.h"

namespace tavik::platform {

namespace {

// 8004304896 as "8,004,304,896".
std::string Grouped(uint64_t number) {
  std::string digits = std::to_string(number);
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) {
    digits.insert(static_cast<size_t>(at), ",");
  }
  return digits;
}

bool IsNoMedium(int error_number) {
  return error_number == ENOMEDIUM || error_number == ENXIO;
}

bool IsWriteRefused(int error_number) {
  return error_number == EROFS || error_number == EACCES || error_number == EPERM;
}

// What a failed open of the device means; the message names the device.
DeviceCheck OpenFailure(const std::string& path, int error_number, std::string& error) {
  if (IsNoMedium(error_number)) return DeviceCheck::kNoDiskette;
  if (error_number == EBUSY) {
    error = path + " is in use (mounted?): unmount it before tavik uses it as a diskette";
  } else {
    error = "cannot open " + path + ": " + std::strerror(error_number);
  }
  return DeviceCheck::kRefused;
}

// The size of the open device, or of a regular file standing in for one.
bool SizeOf(int fd, uint64_t& size_bytes, int& error_number) {
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    error_number = errno;
    return false;
  }
  if (S_ISBLK(st.st_mode)) {
    if (ioctl(fd, BLKGETSIZE64, &size_bytes) == 0) return true;
    error_number = errno;
    return false;
  }
  if (S_ISREG(st.st_mode)) {
    size_bytes = static_cast<uint64_t>(st.st_size);
    return true;
  }
  error_number = ENOTBLK;
  return false;
}

// Judges the size of the open device: the geometry of a diskette, or why it is none.
DeviceCheck JudgeSize(const std::string& path, int fd, int& geometry, std::string& error) {
  uint64_t size_bytes = 0;
  int error_number = 0;
  if (!SizeOf(fd, size_bytes, error_number)) {
    if (IsNoMedium(error_number)) return DeviceCheck::kNoDiskette;
    error = "cannot take the size of " + path + ": " + std::strerror(error_number);
    return DeviceCheck::kRefused;
  }
  // A card reader or USB floppy drive without a medium may open and report no sectors.
  if (size_bytes == 0) return DeviceCheck::kNoDiskette;
  geometry = DisketteGeometryOfSize(size_bytes);
  if (geometry >= 0) return DeviceCheck::kDiskette;
  error = path + " is no diskette: its size, " + Grouped(size_bytes) +
          " bytes, is none of 368,640, 737,280, 1,228,800 and 1,474,560 (360 KB, 720 KB, "
          "1.2 MB, 1.44 MB); it was neither read nor written";
  return DeviceCheck::kRefused;
}

}  // namespace

bool IsBlockDevice(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISBLK(st.st_mode);
}

int DisketteGeometryOfSize(uint64_t size_bytes) {
  for (size_t g = 0; g < kImageGeometries.size(); ++g) {
    if (size_bytes == kImageGeometries[g].image_bytes) return static_cast<int>(g);
  }
  return -1;
}

DeviceCheck CheckDisketteDevice(const std::string& path, std::string& error) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return OpenFailure(path, errno, error);
  int geometry = -1;
  const DeviceCheck check = JudgeSize(path, fd, geometry, error);
  close(fd);
  return check;
}

DeviceCheck OpenDisketteDevice(const std::string& path, OpenedDiskette& opened,
                               std::string& error) {
  int geometry = -1;
  bool write_protected = false;
  {
    const int probe = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (probe < 0) return OpenFailure(path, errno, error);
    const DeviceCheck check = JudgeSize(path, probe, geometry, error);
    int read_only = 0;
    if (check == DeviceCheck::kDiskette && IsBlockDevice(path) &&
        ioctl(probe, BLKROGET, &read_only) == 0 && read_only != 0) {
      write_protected = true;
    }
    close(probe);
    if (check != DeviceCheck::kDiskette) return check;
  }
  // O_EXCL on a block device fails with EBUSY while the host has it mounted. O_SYNC: the user
  // takes the diskette out when the program asks for the next one, so every write must be on
  // the medium by then, not in the host's cache.
  int fd = -1;
  if (!write_protected) {
    fd = open(path.c_str(), O_RDWR | O_EXCL | O_SYNC | O_CLOEXEC);
    if (fd < 0 && !IsWriteRefused(errno)) return OpenFailure(path, errno, error);
    write_protected = fd < 0;
  }
  if (fd < 0) {
    fd = open(path.c_str(), O_RDONLY | O_EXCL | O_CLOEXEC);
    if (fd < 0) return OpenFailure(path, errno, error);
  }
  // The diskette may have been changed between the two opens: judge the one now in the drive.
  int now_geometry = -1;
  const DeviceCheck check = JudgeSize(path, fd, now_geometry, error);
  if (check != DeviceCheck::kDiskette || now_geometry != geometry) {
    close(fd);
    if (check == DeviceCheck::kDiskette)
      error = path + ": the diskette was changed while opening it";
    return check == DeviceCheck::kNoDiskette ? check : DeviceCheck::kRefused;
  }
  // Blocks the host still holds of the diskette that was in the drive before are not this
  // one's. BLKFLSBUF drops the device's buffers as well but needs CAP_SYS_ADMIN; the advice
  // alone drops the cached pages, which is what later reads would be served from.
  if (IsBlockDevice(path)) ioctl(fd, BLKFLSBUF, 0);
  posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  opened.fd = fd;
  opened.geometry = geometry;
  opened.access = write_protected ? DeviceAccess::kWriteProtected : DeviceAccess::kReadWrite;
  return DeviceCheck::kDiskette;
}

uint8_t DeviceTransferStatus(int error_number, bool writing) {
  if (IsWriteRefused(error_number)) return bios_status::kWriteProtect;
  if (IsNoMedium(error_number) || error_number == ENODEV) return bios_status::kNotReady;
  return writing ? bios_status::kSectorNotFound : bios_status::kBadCrc;
}

}  // namespace tavik::platform
