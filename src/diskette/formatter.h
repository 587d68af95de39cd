// The diskette formatter: formats and verifies every track of a diskette through the BIOS,
// marks tracks that fail verification as bad in a fresh FAT, and writes the boot sector, both
// FAT copies and an empty root directory.
#pragma once

#include <cstdint>

#include "context.h"
#include "diskette/disk_geometry.h"

namespace tavik::diskette {

enum class FormatSummary : uint8_t { kNone, kShow };

struct FormatRequest {
  char drive_letter = 'A';
  DriveType type = 1;
  int unit = 0;  // BIOS unit
  FormatSummary summary = FormatSummary::kShow;
};

// `FormatDiskette`: true when the diskette was formatted and its system area written.
bool FormatDiskette(Context& ctx, const FormatRequest& request);

}  // namespace tavik::diskette
