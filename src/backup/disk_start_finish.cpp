// The start of each backup diskette (prompt, media, FAT read or format decision, the reserve
// of the system area and the `IdArea`) and its finish (the rest of the cylinders, the system
// area, then TAVIKID.DAT through DOS).
#include <algorithm>
#include <optional>
#include <string>

#include "backup/backup_status.h"
#include "backup/disk_checks.h"
#include "backup/disk_layout.h"
#include "backup/estimate.h"
#include "diskette/autoload.h"
#include "diskette/boot_sector.h"
#include "diskette/disk_access.h"
#include "diskette/disk_errors.h"
#include "ui/errors.h"
#include "ui/keys.h"

namespace tavik::backup {
namespace {

constexpr size_t kDirEntryBytes = 32;
constexpr size_t kTrailerNameLengthOffset = kTrailerOffset + 55;

void PutLe16(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}

// The prompt for the next diskette; false once the user has confirmed abandoning the run. A
// drive with an autoloader has put a new diskette in first, and says so on the help line.
bool AskForDiskette(RunState& run) {
  DisketteState& disk = run.disk;
  const std::string prompt = "Insert backup disk #" + std::to_string(disk.disk_number) +
                             " in drive " + std::string(1, disk.drive_letter);
  diskette::Autoload(run.ctx, disk.drive, disk.drive_letter,
                     {platform::DisketteRequest::Purpose::kBackupDisk, disk.disk_number});
  while (!ui::AskContinue(run.ctx, prompt)) {
    if (ui::AskYesNo(run.ctx, "Are you sure you want to abandon backup?")) {
      NoteFailure(run, "Backup abandoned at \"" + prompt + "\"");
      return false;
    }
  }
  diskette::DisketteAnswered(run.ctx, disk.drive);
  return true;
}

// A diskette this run has finished already is refused before a byte is written on it.
bool RefuseFinishedDisk(RunState& run) {
  const uint16_t finished = FinishedDiskInDrive(run);
  if (finished == 0) return false;
  ui::ShowMessage(run.ctx, "This is backup disk #" + std::to_string(finished) +
                               " of this backup - insert disk #" +
                               std::to_string(run.disk.disk_number));
  diskette::ReleaseDrive(run.ctx, run.disk.drive);
  return true;
}

// Step 5 of the start: a reused diskette keeps only its bad marks; one whose FAT cannot be read
// is formatted as it fills.
void DecideFormat(RunState& run) {
  DisketteState& disk = run.disk;
  disk.format_this_disk = run.config.force_format != 0;
  if (disk.format_this_disk) return;
  // A diskette laid out as another type is formatted to this one, as a blank one is: its old
  // FAT would put the data where no other reader looks.
  if (!ReadDiskFat(run) || !LayoutMatchesType(run)) {
    disk.format_this_disk = true;
    // Given up on a drive that was not ready: the drive was released, and the format that
    // follows needs the diskette type's parameters again.
    if (diskette::DisketteStateOf(run.ctx).saved_vector == nullptr) {
      diskette::SelectDriveType(run.ctx, disk.type, disk.drive);
    }
    return;
  }
  const diskette::DiskGeometry& geometry = disk.geometry();
  const uint32_t entries = uint32_t{geometry.FatSectors()} * diskette::kSectorBytes * 2 / 3;
  for (uint32_t cluster = 2; cluster < entries; ++cluster) {
    const bool keep =
        cluster <= disk.last_cluster() && FatEntry(disk.fat_image, cluster) == kFatBad;
    if (!keep) PutFatEntry(disk.fat_image, cluster, kFatFree);
  }
  // The first two entries carry the media byte the boot sector names.
  disk.fat_image[0] = geometry.MediaByte();
  disk.fat_image[1] = 0xFF;
  disk.fat_image[2] = 0xFF;
}

// Step 7: whole cylinders from cylinder 0 until the system area and (outside the index pass)
// the `IdArea` are covered; the writes test them and chain the `IdArea`'s clusters. Returns the
// sectors written beyond the reserve, or -1 when the diskette failed.
int WriteReserve(RunState& run, int& last_cylinder) {
  DisketteState& disk = run.disk;
  const int sectors = disk.geometry().SectorsPerTrack();
  int remaining = static_cast<int>(disk.system_sectors() + (run.index_pass ? 0 : kIdAreaSectors));
  // Whatever the buffer held from the files before must not land on this diskette.
  std::fill(disk.data_buffer.begin(), disk.data_buffer.end(), uint8_t{0});
  int cylinder = 0;
  for (; remaining > 0; ++cylinder) {
    if (!PrepareCylinder(run, cylinder)) return -1;
    if (!WriteBackupSectors(run, {cylinder, 0, 1}, sectors, disk.data_buffer)) return -1;
    if (!WriteBackupSectors(run, {cylinder, 1, 1}, sectors, disk.data_buffer)) return -1;
    remaining -= 2 * sectors;
  }
  last_cylinder = cylinder - 1;
  return -remaining;
}

void MakeIdFileEntry(DisketteState& disk) {
  uint8_t* entry = disk.root_image.data();
  const std::string name = "TAVIKID DAT";
  std::copy(name.begin(), name.end(), entry);
  PutLe16(entry + 26, 2);
  const uint32_t size = kIdAreaBytes;
  for (int i = 0; i < 4; ++i) entry[28 + i] = static_cast<uint8_t>(size >> (8 * i));
}

// Steps 3..12 for one diskette put in the drive; false to ask for a diskette again.
enum class Readiness : uint8_t { kReady, kAskAgain, kStop };

Readiness MakeReady(RunState& run) {
  Context& ctx = run.ctx;
  DisketteState& disk = run.disk;
  if (!diskette::PrepareFormatMedia(ctx, disk.type, disk.drive)) {
    ShowFailure(run, diskette::BackupErrorText(diskette::disk_code::kInvalidMediaType));
    return Readiness::kStop;
  }
  if (!diskette::SelectDriveType(ctx, disk.type, disk.drive)) return Readiness::kAskAgain;
  if (RefuseFinishedDisk(run)) return Readiness::kAskAgain;
  DecideFormat(run);

  const diskette::DiskGeometry& geometry = disk.geometry();
  std::fill_n(disk.root_image.begin(), size_t{geometry.RootSectors()} * diskette::kSectorBytes,
              uint8_t{0});
  if (disk.format_this_disk) {
    std::fill_n(disk.fat_image.begin(), size_t{geometry.FatSectors()} * diskette::kSectorBytes,
                uint8_t{0});
    disk.fat_image[0] = geometry.MediaByte();
    disk.fat_image[1] = 0xFF;
    disk.fat_image[2] = 0xFF;
  }
  // Until a file is written here, nothing on this diskette is open across a bad cylinder.
  disk.last_written = {0, 0, 1};

  int cylinder = 0;
  const int beyond = WriteReserve(run, cylinder);
  if (beyond < 0) return Readiness::kAskAgain;
  const int sectors = geometry.SectorsPerTrack();
  if (beyond > sectors) {
    disk.write_position = {cylinder, 0, 2 * sectors - beyond + 1};
  } else if (beyond == 0) {
    disk.write_position = {cylinder, 1, sectors + 1};
  } else {
    disk.write_position = {cylinder, 1, sectors - beyond + 1};
  }
  // The last reserved cluster ends the chain of TAVIKID.DAT (in the system area during the
  // index pass, where this does nothing).
  const SectorAddress last_reserved{cylinder, disk.write_position.head,
                                    disk.write_position.sector - 1};
  SetFatEntry(disk, last_reserved, kFatEnd);
  disk.last_written = last_reserved;
  disk.free_bytes = int64_t{diskette::kDataBytes[disk.type]} - kIdAreaBytes;
  disk.disk_full = false;
  if (!run.index_pass) MakeIdFileEntry(disk);
  ShowBackupStatus(run, StatusFrame::kValuesOnly);
  return Readiness::kReady;
}

// Writes the system area: boot sector, both FAT copies, the root directory, sector by sector.
bool WriteSystemArea(RunState& run) {
  DisketteState& disk = run.disk;
  const diskette::DiskGeometry& geometry = disk.geometry();
  const diskette::BootSector boot = diskette::MakeBootSector(disk.type);
  const uint32_t fat_sectors = geometry.FatSectors();
  SectorAddress at{0, 0, 1};
  for (uint32_t i = 0; i < disk.system_sectors(); ++i) {
    ShowBackupStatus(run, StatusFrame::kValuesOnly);
    std::span<const uint8_t> data = boot;
    if (i >= 1 && i <= 2 * fat_sectors) {
      data = std::span<const uint8_t>(disk.fat_image)
                 .subspan(((i - 1) % fat_sectors) * diskette::kSectorBytes, diskette::kSectorBytes);
    } else if (i > 2 * fat_sectors) {
      data =
          std::span<const uint8_t>(disk.root_image)
              .subspan((i - 1 - 2 * fat_sectors) * diskette::kSectorBytes, diskette::kSectorBytes);
    }
    if (!WriteBackupSectors(run, at, 1, data)) {
      ShowFailure(run, diskette::BackupErrorText(diskette::disk_code::kUnableToFormat));
      return false;
    }
    if (++at.sector > geometry.SectorsPerTrack()) {
      at.sector = 1;
      if (++at.head >= diskette::kHeads) {
        at.head = 0;
        ++at.cylinder;
      }
    }
  }
  return true;
}

// TAVIKID.DAT through DOS: it takes the place of the reserved chain with DOS's own allocation.
bool WriteIdFile(RunState& run) {
  DisketteState& disk = run.disk;
  platform::DosServices& dos = run.ctx.machine.dos();
  SetTrailerDiskNumber(disk.id_buffer, disk.disk_number);
  disk.id_buffer[kTrailerNameLengthOffset] = 0;
  const std::string path = std::string(1, disk.drive_letter) + ":\\TAVIKID.DAT";
  const platform::DosHandle file = dos.Create(path, 0);
  if (IoFailed(run, true)) return false;
  const uint32_t written = dos.Write(file, disk.id_buffer);
  if (IoFailed(run, true)) {
    dos.Close(file);
    dos.TakeIoResult();
    return false;
  }
  if (written != disk.id_buffer.size()) {
    dos.Close(file);
    dos.TakeIoResult();
    run.ctx.errors.forced_error_code = platform::dos_error::kDiskFull;
    IoFailed(run, true);
    return false;
  }
  dos.Close(file);
  return !IoFailed(run, true);
}

// What the finished diskette holds, as the next diskette put in will be compared with it. Read
// back after TAVIKID.DAT, which DOS wrote into the FAT and root directory.
void RememberFinishedDisk(RunState& run) {
  const std::optional<uint64_t> fingerprint = SystemAreaFingerprint(run);
  run.finished_disks.resize(run.disk.disk_number, 0);
  if (fingerprint) run.finished_disks[run.disk.disk_number - 1u] = *fingerprint;
}

}  // namespace

bool StartDiskette(RunState& run) {
  DisketteState& disk = run.disk;
  if (disk.disk_number > 0 && !FinishDiskette(run)) return false;
  // A set numbers its diskettes in one byte of the index.
  if (disk.disk_number >= kMaxDisksInSet) {
    ShowFailure(run,
                "A backup set cannot have more than " + std::to_string(kMaxDisksInSet) + " disks");
    return false;
  }
  ShowStatusWord(run.ctx, StatusWord::kClear);
  ++disk.disk_number;
  std::fill(disk.id_buffer.begin(), disk.id_buffer.end(), uint8_t{0});
  disk.files_on_disk = 1;
  PutIdRecord(disk.id_buffer, 1, run.record);
  SetTrailerDiskNumber(disk.id_buffer, disk.disk_number);
  while (true) {
    if (!AskForDiskette(run)) return false;
    switch (MakeReady(run)) {
      case Readiness::kReady:
        return true;
      case Readiness::kStop:
        return false;
      case Readiness::kAskAgain:
        break;
    }
  }
}

bool FinishDiskette(RunState& run) {
  DisketteState& disk = run.disk;
  if (!disk.disk_full) {
    const int last = disk.geometry().LastCylinder();
    for (int cylinder = disk.write_position.cylinder + 1; cylinder <= last; ++cylinder) {
      if (!PrepareCylinder(run, cylinder)) return false;
    }
  }
  ShowStatusWord(run.ctx, StatusWord::kWritingSystemData);
  FreeUnreachableClusters(disk);
  if (!WriteSystemArea(run)) return false;
  diskette::ReleaseDrive(run.ctx, disk.drive);
  if (!(run.index_pass && disk.files_on_disk <= 1) && !WriteIdFile(run)) return false;
  if (diskette::SelectDriveType(run.ctx, disk.type, disk.drive)) {
    RememberFinishedDisk(run);
    diskette::ReleaseDrive(run.ctx, disk.drive);
  }
  return true;
}

}  // namespace tavik::backup
