/*
 * Turns --floppy option strings into BIOS diskette drives of an ImageBiosDisk and runs the
 * key-script diskette commands against them. AddDisketteDrive is the one path that adds a drive:
 * it parses the option, picks a unit, adds the box, sets any autoloader, records the letter and
 * inserts the first image. SetUpDisketteDrives and the factory made by MakeFloppyDriveFactory both
 * go through it. Commands find their unit through the DisketteLetters table that AddDisketteDrive
 * fills, so a letter only works once its drive has been added.
 */
#include "platform/disk/diskette_commands.h"

#include <cctype>

#include "platform/disk/floppy_option.h"
#include "platform/headless/script.h"

namespace tavik::platform {
namespace {

// "A:" or "A" and what follows it.
bool SplitDrive(const DisketteLetters& letters, const std::string& argument, uint8_t& unit,
                std::string& rest, std::string& error) {
  // Accepts a letter with or without a colon, then space or the end. "a: DISK002.IMG " gives
  // letter A and rest "DISK002.IMG", while "AB" fails. The rest has spaces trimmed on both ends.
  size_t at = 0;
  while (at < argument.size() && std::isspace(static_cast<unsigned char>(argument[at]))) ++at;
  if (at >= argument.size() || !std::isalpha(static_cast<unsigned char>(argument[at]))) {
    error = "expected a drive letter such as A:";
    return false;
  }
  const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(argument[at])));
  ++at;
  if (at < argument.size() && argument[at] == ':') ++at;
  if (at < argument.size() && !std::isspace(static_cast<unsigned char>(argument[at]))) {
    error = "expected a drive letter such as A:";
    return false;
  }
  while (at < argument.size() && std::isspace(static_cast<unsigned char>(argument[at]))) ++at;
  rest = argument.substr(at);
  while (!rest.empty() && std::isspace(static_cast<unsigned char>(rest.back()))) rest.pop_back();
  // A '\0' entry can never match, since the letter was checked to be alphabetic.
  for (int u = 0; u < kBiosDisketteUnits; ++u) {
    if (letters[static_cast<size_t>(u)] == letter) {
      unit = static_cast<uint8_t>(u);
      return true;
    }
  }
  error = std::string("drive ") + letter + ": is not a diskette drive";
  return false;
}

}  // namespace

int AddDisketteDrive(const std::string& floppy_option, ImageBiosDisk& bios,
                     DisketteLetters& letters, std::string& error) {
  FloppyOption option;
  if (!ParseFloppyOption(floppy_option, option, error)) return -1;
  // With no unit given, the search starts at unit 2, so units 0 and 1 are only used when an option
  // names them. If units 2 and 3 are taken, this fails even when unit 0 is free.
  if (!option.unit_given) {
    option.unit = 2;
    while (option.unit < kBiosDisketteUnits && bios.HasDrive(option.unit)) ++option.unit;
    if (option.unit >= kBiosDisketteUnits) {
      error = "--floppy " + floppy_option + ": all four diskette units are in use";
      return -1;
    }
  }
  // Also catches an explicitly given unit that another option already holds.
  if (bios.HasDrive(option.unit)) {
    error = "--floppy " + floppy_option + ": unit " + std::to_string(option.unit) + " is taken";
    return -1;
  }
  if (!bios.AddDrive(option.unit, option.box_folder, option.bios_drive_type, error)) return -1;
  // The autoloader's message gets the option text in front; AddDrive's message is returned as it
  // is.
  if (option.autoloader && !bios.SetAutoloader(option.unit, *option.autoloader, error)) {
    error = "--floppy " + floppy_option + ": " + error;
    return -1;
  }
  // The letter is recorded before the first insert, which the header describes as the box's first
  // image or a blank DISK001.IMG.
  letters[option.unit] = option.letter;
  if (!bios.InsertNext(option.unit, error)) return -1;
  return option.unit;
}

bool SetUpDisketteDrives(const std::vector<std::string>& floppy_options, ImageBiosDisk& bios,
                         DisketteLetters& letters, std::string& error) {
  for (const std::string& text : floppy_options) {
    if (AddDisketteDrive(text, bios, letters, error) < 0) return false;
  }
  return true;
}

FloppyDriveFactory MakeFloppyDriveFactory(ImageBiosDisk& bios, DisketteLetters& letters,
                                          Fat12Drive::NowFunction now) {
  // bios and letters are captured by reference. The mapping becomes the option text "letter=box",
  // so the box string can carry the options floppy_option.h parses.
  return [&bios, &letters, now](const FloppyMapping& mapping,
                                std::string& error) -> std::unique_ptr<DosDrive> {
    // Goes through the same path as --floppy, so a mapping also takes a free unit from 2 upward
    // unless its box names one.
    const int unit =
        AddDisketteDrive(std::string(1, mapping.letter) + "=" + mapping.box, bios, letters, error);
    if (unit < 0) return nullptr;
    return std::make_unique<Fat12Drive>(bios, static_cast<uint8_t>(unit), now);
  };
}

std::string RunDisketteCommand(ImageBiosDisk& bios, const DisketteLetters& letters,
                               const std::string& command, const std::string& argument) {
  uint8_t unit = 0;
  std::string rest;
  std::string error;
  // Every failure message starts with the command's name.
  if (!SplitDrive(letters, argument, unit, rest, error)) return command + ": " + error;
  bool done = false;
  if (command == "insert") {
    if (rest.empty()) return "insert: which image?";
    done = bios.Insert(unit, rest, error);
  } else if (command == "eject" || command == "next" || command == "new") {
    if (!rest.empty()) return command + ": unexpected \"" + rest + "\"";
    if (command == "eject") {
      bios.Eject(unit);
      return "";
    }
    // A new diskette never takes the place of one already in the box, so an unattended run
    // leaves the sets of earlier runs as they are.
    done = command == "next" ? bios.InsertNext(unit, error)
                             : bios.Insert(unit, bios.NextBlankName(unit), error);
  } else if (command == "protect") {
    // Only lowercase "on" or "off", exactly.
    if (rest != "on" && rest != "off") return "protect: expected on or off";
    done = bios.SetWriteProtected(unit, rest == "on", error);
  } else if (command == "faults") {
    // The whole rest of the line is the fault list, such as "protect, bad 3/0/1".
    done = bios.SetFaults(unit, rest, error);
  } else {
    return "unknown diskette command " + command;
  }
  return done ? "" : command + ": " + error;
}

// Built once; its order is the order in which the commands are registered.
const std::vector<std::string>& DisketteCommandNames() {
  static const std::vector<std::string> kNames{"insert", "eject",   "next",
                                               "new",    "protect", "faults"};
  return kNames;
}

void RegisterDisketteCommands(ScriptRunner& runner, ImageBiosDisk& bios,
                              const DisketteLetters& letters) {
  for (const std::string& name : DisketteCommandNames()) {
    // Each lambda copies letters when it is registered, so a drive added later is not known to
    // these commands. bios is captured by reference and must outlive the runner.
    runner.AddCommand(name, [&bios, letters, name](const std::string& argument) {
      return RunDisketteCommand(bios, letters, name, argument);
    });
  }
}

}  // namespace tavik::platform
