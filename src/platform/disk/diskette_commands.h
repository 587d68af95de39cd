// Setting up the diskette drives of the emulated PC from --floppy options, and changing
// diskettes from key scripts:
//
//   insert A: DISK002.IMG  puts that image of A:'s box in the drive (a new name: a blank diskette)
//   eject A:               empties the drive
//   next A:                the next image of the box, or a new blank one after the last
//   new A:                 a new blank diskette, DISKnnn.IMG numbered one past the highest there
//   protect A: on|off      write-protects the diskette in the drive or frees it
//   faults A: LIST         replaces its faults (diskette_faults.h), "none" clears them
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/disk/fat12_drive.h"
#include "platform/disk/image_bios_disk.h"
#include "platform/dos/host_dos.h"

namespace tavik::platform {

class ScriptRunner;

// Which drive letter each BIOS unit stands for ('\0' for none).
using DisketteLetters = std::array<char, kBiosDisketteUnits>;

// Adds a BIOS diskette drive for one --floppy option (floppy_option.h) and puts the first image
// of its box in it (a blank DISK001.IMG when the box has none). The unit it got, or -1 with a
// message on a bad option or box, or when the unit is taken.
int AddDisketteDrive(const std::string& floppy_option, ImageBiosDisk& bios,
                     DisketteLetters& letters, std::string& error);
bool SetUpDisketteDrives(const std::vector<std::string>& floppy_options, ImageBiosDisk& bios,
                         DisketteLetters& letters, std::string& error);

// The factory MakeHostDos takes: each floppy mapping becomes a BIOS drive of bios (as above;
// the box may carry the options of floppy_option.h, as a machine file's floppy line does) and
// its DOS drive a Fat12Drive on that unit. bios and letters must outlive the drives.
FloppyDriveFactory MakeFloppyDriveFactory(ImageBiosDisk& bios, DisketteLetters& letters,
                                          Fat12Drive::NowFunction now = {});

// The commands above by name; "" on success, else the message.
std::string RunDisketteCommand(ImageBiosDisk& bios, const DisketteLetters& letters,
                               const std::string& command, const std::string& argument);
const std::vector<std::string>& DisketteCommandNames();
void RegisterDisketteCommands(ScriptRunner& runner, ImageBiosDisk& bios,
                              const DisketteLetters& letters);

}  // namespace tavik::platform
