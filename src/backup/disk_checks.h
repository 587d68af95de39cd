// What the backup makes sure of before it writes a byte on a diskette put in the drive: that
// it is not one this run has already finished, and that it is laid out as the configuration's
// diskette type (a reused diskette of another size would give a volume only this program
// could read).
#pragma once

#include <cstdint>
#include <optional>

#include "backup/backup_run_state.h"

namespace tavik::backup {

// A fingerprint of what the diskette in the drive holds in its FAT and root directory, read
// through the BIOS with the current diskette type's geometry; none when they cannot be read.
std::optional<uint64_t> SystemAreaFingerprint(RunState& run);

// The number of the diskette of this run whose fingerprint the one in the drive has; 0 when it
// is none of them.
uint16_t FinishedDiskInDrive(RunState& run);

// False when a formatted diskette in the drive is not laid out as the configuration's type:
// its boot sector gives other parameters, or its tracks hold more sectors than the type has.
bool LayoutMatchesType(RunState& run);

// The type's name for messages: "360K", "1.2M", "720K", "1.44M".
const char* DiskTypeName(diskette::DriveType type);

}  // namespace tavik::backup
