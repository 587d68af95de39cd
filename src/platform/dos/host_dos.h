// The machine's drives: which DOS drive letters exist and what they are on the host, from the
// command line (--drive, --floppy, --machine, --demo) or a machine file, and the factory that
// makes the DOS services from them.
//
// A machine file is a small text file, one statement a line; blank lines and lines starting
// with "#" are ignored:
//
//   # tavik machine
//   drive C=/home/me/dos,size=20M,label=WORK   a hard disk on a host folder
//   drive D=data                               (relative folders: from the file's folder)
//   floppy A=boxes/a                           a diskette drive whose diskettes are the image
//                                              files in that folder (mounted by the diskette
//                                              module, see MakeHostDos)
//   path C:\;C:\UTIL                           the DOS PATH variable (default: empty)
//   set NAME=VALUE                             any other environment variable
//
// Drive specifications, here and in --drive: LETTER=FOLDER[,size=N][,label=TEXT]. LETTER is C
// to Z for hard disks (A to Z for diskette drives); N is bytes with an optional K, M or G
// suffix (binary multiples), the drive's capacity (without it the host's free space shows);
// TEXT is the volume label (11 characters at most). A folder starting with "~/" is in the
// home folder. A letter given again replaces the earlier mapping.
//
// With no hard disk mapped, C: is the current host folder. The current drive at start is C:,
// or the first hard disk when C: is not mapped.
//
// The program finds its own file TAVIK.EXE in the current directory or along the DOS PATH,
// which is "" unless the machine file has a path line (or a set PATH=... line).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/dos/drive.h"
#include "platform/dos/machine_services.h"
#include "platform/options.h"

namespace tavik::platform {

struct HostDriveMapping {
  HostDriveMapping() = default;
  HostDriveMapping(char drive_letter, std::string host_folder, uint64_t capacity = 0,
                   std::string volume_label = {})
      : letter(drive_letter),
        folder(std::move(host_folder)),
        capacity_bytes(capacity),
        label(std::move(volume_label)) {}

  char letter = 'C';
  std::string folder;
  uint64_t capacity_bytes = 0;  // 0: the host's own space
  std::string label;
};

struct FloppyMapping {
  FloppyMapping() = default;
  FloppyMapping(char drive_letter, std::string box_folder)
      : letter(drive_letter), box(std::move(box_folder)) {}

  char letter = 'A';
  std::string box;  // folder holding the diskette image files
};

struct MachineConfig {
  std::vector<HostDriveMapping> drives;
  std::vector<FloppyMapping> floppies;
  // Environment variables in the order given; PATH among them when set.
  std::vector<std::pair<std::string, std::string>> environment;
};

// Parses "C=DIR[,size=N][,label=TEXT]". Relative folders are taken from base_folder when it
// is not empty.
bool ParseDriveSpec(std::string_view text, HostDriveMapping& mapping, std::string& error,
                    std::string_view base_folder = {});
// Parses "A=BOX".
bool ParseFloppySpec(std::string_view text, FloppyMapping& mapping, std::string& error,
                     std::string_view base_folder = {});
// Adds a mapping, replacing any of the same letter (hard disk or diskette).
void AddDrive(MachineConfig& config, HostDriveMapping mapping);
void AddFloppy(MachineConfig& config, FloppyMapping mapping);
void SetEnvironmentVariable(MachineConfig& config, std::string name, std::string value);

// Reads a machine file into config (adding to what is there). The message names the file and
// line.
bool LoadMachineFile(const std::string& path, MachineConfig& config, std::string& error);

// The configuration the platform options ask for: --demo (the demo machine, made on first use
// under DefaultDataDir()), then --machine FILE, then each --drive and --floppy in order.
bool MachineConfigFromOptions(const PlatformOptions& options, MachineConfig& config,
                              std::string& error);

// Makes a diskette drive for a floppy mapping; supplied by the diskette module.
using FloppyDriveFactory =
    std::function<std::unique_ptr<DosDrive>(const FloppyMapping& mapping, std::string& error)>;

// The DOS services of a machine: a HostFolderDrive for every hard disk mapping (C: on the
// current folder when there is none), a diskette drive for every floppy mapping when a factory
// is given (without one those letters stay unknown), the environment, and the current drive.
// nullptr with a message when a folder cannot be used.
std::unique_ptr<DosMachineServices> MakeHostDos(const MachineConfig& config, std::string& error,
                                                const FloppyDriveFactory& floppies = {});

// Where tavik keeps its data: $XDG_DATA_HOME/tavik, or ~/.local/share/tavik.
std::string DefaultDataDir();

// Makes the demo machine under data_dir, each part only if it is missing: c/ with a few
// directories and files (DOCS\REPORT.TXT, DOCS\LETTER.TXT, DATA\DATA.ZIP, DATA\SALES.DAT,
// UTIL\README.TXT, the hidden directory PRIVATE, ...), a/ and b/ as empty diskette boxes, and
// machine.cfg naming them. machine_path receives the machine file's path.
bool CreateDemoMachine(const std::string& data_dir, std::string& machine_path, std::string& error);

}  // namespace tavik::platform
