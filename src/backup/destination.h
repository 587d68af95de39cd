// The check of a configuration's backup diskettes before anything is written to them.
#pragma once

#include <cstdint>

#include "context.h"

namespace tavik::backup {

// `CheckDestination`: the letter must be in use, the type one of the four diskette types and
// the letter one of the diskette drives. Says "Invalid drive request, refer to SETUP" and
// gives false otherwise; on success the drive's BIOS unit becomes the backup's destination.
bool CheckDestination(Context& ctx, uint8_t disk_type, char letter);

}  // namespace tavik::backup
