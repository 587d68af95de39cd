// The autoloader of a diskette box: before the program asks for a backup diskette, a drive
// that changes diskettes by itself puts the one wanted in, and the help line says which.
#pragma once

#include <cstdint>

#include "context.h"
#include "platform/bios_disk.h"

namespace tavik::diskette {

// Asks the drive (BIOS unit, DOS letter) for the diskette wanted; true when it put one in.
bool Autoload(Context& ctx, uint8_t unit, char letter, const platform::DisketteRequest& request);

// After the prompt for a diskette was answered: the user may have changed it by hand.
void DisketteAnswered(Context& ctx, uint8_t unit);

}  // namespace tavik::diskette
