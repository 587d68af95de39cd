// A --floppy option, or the same after "floppy" in a machine file:
//
//   LETTER=BOX[,unit=N][,type=N][,autoload=on|off]
//
// unit: the BIOS unit 0..3 (by default A: is unit 0, B: unit 1, and another letter the first
// unit still free when the drive is added). type: the BIOS drive type 1..4 (default 4).
// autoload: whether the drive changes diskettes by itself (ImageBiosDisk::Autoload); on by
// default for a box of images, never for a real drive. Options follow the last comma that
// starts one of them, so box paths may hold commas.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/disk/image_bios_disk.h"

namespace tavik::platform {

struct FloppyOption {
  char letter = 'A';
  std::string box_folder;
  uint8_t unit = 0;
  bool unit_given = false;
  uint8_t bios_drive_type = kDefaultBiosDriveType;
  std::optional<Autoloader> autoloader;  // none given: the drive's default
};

bool ParseFloppyOption(const std::string& text, FloppyOption& option, std::string& error);

}  // namespace tavik::platform
