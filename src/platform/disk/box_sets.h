// What the autoloader of a diskette box reads of its images to find the diskettes of a backup
// set: of each image only the boot sector, the FAT, the root directory and the trailer of its
// TAVIKID.DAT, read-only, through the FAT12 driver.
//
// TAVIKID.DAT (20,384 bytes, in the root directory) is on every diskette of a set that holds
// backed-up files; its trailer gives the diskette's number (bytes 20,379..20,382, 32-bit
// little-endian) and marks the set's last diskette (byte 20,378 = 255). When the set's index
// TAVIKID.IDX did not fit on the last diskette, it is alone on one more, which has no
// TAVIKID.DAT.
//
// A box that unattended backups fill holds one set after another, in box order: a diskette
// numbered 1 that follows a set's last diskette (and the diskette holding its index alone, if
// any) begins the next set. The newest set is the last one in the box.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/bios_disk.h"

namespace tavik::platform {

struct BoxDiskette {
  enum class Kind : uint8_t {
    kOther,      // no backup diskette: blank, damaged, no diskette at all, or no TAVIKID.DAT
    kData,       // a diskette of a set, not its last
    kLastData,   // the diskette whose TAVIKID.DAT carries the last mark
    kIndexOnly,  // the set's index alone on one more diskette
  };
  std::string name;
  Kind kind = Kind::kOther;
  uint32_t number = 0;  // of kData and kLastData
};

// Reads what the image at path holds. An image that cannot be read, is not of a diskette's
// size, or whose volume or TAVIKID.DAT is damaged is kOther.
BoxDiskette ReadBoxDiskette(const std::string& path, const std::string& name);

// The diskette of the box's newest set that a restore asks for (kRestoreDisk: the one whose
// TAVIKID.DAT has that number; kRestoreLast: the diskette holding the index alone when the set
// has one, else the one with the last mark): its index in box, -1 when the set has none (and
// for kBackupDisk, which asks for no diskette of a set).
int FindSetDiskette(const std::vector<BoxDiskette>& box, const DisketteRequest& request);

}  // namespace tavik::platform
