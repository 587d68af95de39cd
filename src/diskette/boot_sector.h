// The boot sector every backup diskette and every diskette the formatter makes carries: one
// fixed template with a DOS 3.x-style loader, in which only the `BootParams` change with the
// diskette type.
#pragma once

#include <array>
#include <cstdint>

#include "diskette/disk_geometry.h"

namespace tavik::diskette {

using BootSector = std::array<uint8_t, kSectorBytes>;

// The template with the `BootParams` of the type (1..4) copied into offsets 13..26.
BootSector MakeBootSector(DriveType type);

}  // namespace tavik::diskette
