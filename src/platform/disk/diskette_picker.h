// Changing diskettes by hand while the program runs: the next diskette of a drive's box, or a
// small chooser drawn over the program's screen, which comes back exactly as it was.
#pragma once

#include <string>
#include <vector>

#include "platform/disk/diskette_commands.h"
#include "platform/keyboard.h"
#include "platform/video.h"

namespace tavik::platform {

// The unit to change diskettes in: the one the program last used, else the first drive.
int DisketteUnitToChange(const ImageBiosDisk& bios);

// One line per diskette drive, "A: DISK001.IMG" or "B: (empty)", for the status shown
// beside the program's screen.
std::vector<std::string> DisketteStatus(const ImageBiosDisk& bios, const DisketteLetters& letters);

// The chooser: Up and Down pick among the images of the box, a new blank diskette and an empty
// drive, Left and Right switch drives, Enter puts the choice in, Esc leaves things as they are.
// Returns a message when the change could not be made ("" otherwise).
std::string PickDiskette(VideoMemory& video, Keyboard& keyboard, ImageBiosDisk& bios,
                         const DisketteLetters& letters, int unit);

}  // namespace tavik::platform
