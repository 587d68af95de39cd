// A real diskette drive: a host block device (a USB floppy drive, /dev/fd0) standing where a
// diskette box would, as in --floppy A=/dev/sdb.
//
// Only a device whose size is one of the four diskette sizes is ever used: 368,640, 737,280,
// 1,228,800 or 1,474,560 bytes. The size is taken with the device opened read-only, and any
// other size (a hard disk, a USB stick) is refused before a byte of it is read or written.
// Only then is the device opened for reading and writing, exclusively, so that a diskette the
// host has mounted is refused too rather than written under the host's file system. A medium
// the host will not open for writing (the write-protect tab) is opened read-only and is a
// write-protected diskette.
//
// The same checks apply to a regular file handed in as the device (its size is the file's),
// which lets them run where no block device can be made.
#pragma once

#include <cstdint>
#include <string>

namespace tavik::platform {

bool IsBlockDevice(const std::string& path);

// The index into kImageGeometries of a diskette of that many bytes; -1 for any other size.
int DisketteGeometryOfSize(uint64_t size_bytes);

enum class DeviceCheck : uint8_t {
  kDiskette,    // a diskette of one of the four sizes is in the drive
  kNoDiskette,  // the drive reports no medium (or a size of 0)
  kRefused,     // not a diskette drive, or not usable; the message says why
};

enum class DeviceAccess : uint8_t { kReadWrite, kWriteProtected };

struct OpenedDiskette {
  int fd = -1;        // the caller closes it
  int geometry = -1;  // index into kImageGeometries
  DeviceAccess access = DeviceAccess::kReadWrite;
};

// Opens the device read-only, takes its size and closes it again; nothing is read.
DeviceCheck CheckDisketteDevice(const std::string& path, std::string& error);

// The diskette in the drive, for transfers: checked as above first, then opened for reading
// and writing (or read-only when write-protected), exclusively, with writes reaching the medium
// before they return, and with what the host cached of an earlier diskette dropped.
DeviceCheck OpenDisketteDevice(const std::string& path, OpenedDiskette& opened, std::string& error);

// The BIOS status for a failed transfer on a device, from the host's error number.
uint8_t DeviceTransferStatus(int error_number, bool writing);

}  // namespace tavik::platform
