// The diskettes of a restore: asking for the next one and checking its identification file.
#pragma once

#include <string>

#include "context.h"
#include "platform/bios_disk.h"
#include "restore/restore_state.h"

namespace tavik::restore {

// `NextBackupDisk`: asks for the diskette after the one read last until one with the right
// number is in the drive; false when the set is done or the user pressed Esc.
bool NextBackupDisk(Context& ctx, RestoreState& state);

// `ReadDiskId`: reads `TAVIKID.DAT` of the inserted diskette into the identification buffer
// and checks its number; a file shorter than 20,384 bytes is refused with a message.
bool ReadDiskId(Context& ctx, RestoreState& state);

// Asks for a diskette of the set in the source drive with prompt (continue/abort), after the
// drive's autoloader had its chance to put the one wanted in; false on Esc.
bool AskForRestoreDisk(Context& ctx, const std::string& prompt,
                       const platform::DisketteRequest& request);

// The source drive letter of the restore options.
char RestoreSourceDrive(Context& ctx);

}  // namespace tavik::restore
