/*
 * Keeps the FAT and root directory of the backup diskette being filled in memory, and issues the
 * BIOS writes, formats and verifies behind them. A sector address maps to a cluster through
 * `ClusterOfSector`. FAT changes by sector go through `SetFatEntry`, so bad marks also lower
 * `free_bytes` and raise `bad_sectors`. Failures not handled otherwise end in `AskToTryAgain`:
 * either a drive reset and retry, or the failure is noted and the drive released.
 * `PrepareCylinder` runs before a cylinder is written; `RelinkPastCylinder` and `SkipBadCylinder`
 * then steer an open chain around a bad one.
 */
#include "backup/disk_layout.h"

#include <string>
#include <vector>

#include "backup/backup_status.h"
#include "backup/disk_checks.h"
#include "diskette/disk_access.h"
#include "diskette/disk_errors.h"
#include "platform/bios_disk.h"
#include "ui/keys.h"

namespace tavik::backup {
namespace {

constexpr size_t kDirEntryBytes = 32;
// Offset 26 of a FAT directory entry holds the first cluster, low byte first.
constexpr size_t kEntryFirstClusterOffset = 26;

// After the third failure of a call: continue/abort with the error's text. Continue resets
// the drive for three fresh attempts; abort releases it.
bool AskToTryAgain(RunState& run, uint8_t status) {
  const std::string text = diskette::BackupErrorText(status);
  if (ui::AskContinue(run.ctx, text)) {
    diskette::ResetDrive(run.ctx, run.disk.drive);
    return true;
  }
  // The failure is noted before the drive is released; every caller returns false right after a
  // false answer.
  NoteFailure(run, text);
  diskette::ReleaseDrive(run.ctx, run.disk.drive);
  return false;
}

// "Disk unusable for backup": the drive is released and the diskette refused.
bool RefuseDisk(RunState& run) {
  // It always returns false, so a caller can return its result directly, as `PrepareCylinder`
  // does.
  ShowFailure(run, diskette::BackupErrorText(diskette::disk_code::kUnableToFormat));
  diskette::ReleaseDrive(run.ctx, run.disk.drive);
  return false;
}

// Marks every sector of both heads of a cylinder bad and puts the write position past it.
void SkipBadCylinder(RunState& run, int cylinder) {
  DisketteState& disk = run.disk;
  const int sectors = disk.geometry().SectorsPerTrack();
  for (int head = 0; head < diskette::kHeads; ++head) {
    for (int sector = 1; sector <= sectors; ++sector) {
      // Each sector is marked separately, so a cylinder of 9-sector tracks adds 18 to
      // `bad_sectors`; system-area sectors are ignored by `SetFatEntry`.
      SetFatEntry(disk, {cylinder, head, sector}, kFatBad);
    }
  }
  // Head 2 and sector sectors + 1 exist on no track of this cylinder, so the whole cylinder counts
  // as used up.
  disk.write_position = {cylinder, 2, sectors + 1};
}

bool FormatCylinder(RunState& run, int cylinder) {
  DisketteState& disk = run.disk;
  for (int head = 0; head < diskette::kHeads; ++head) {
    ShowStatusWord(run.ctx, StatusWord::kFormattingTrack);
    ShowBackupStatus(run, StatusFrame::kValuesOnly);
    while (true) {
      const platform::BiosDiskResult result =
          diskette::FormatWithRetries(run.ctx, TrackRequestAt(disk, {cylinder, head, 1}, 0), disk.type,
                                      diskette::ThirdFailure::kGiveUp);
      if (result.ok()) break;
      // The drive cannot lay this diskette out as the type (a real drive keeps a diskette's
      // size): another diskette is needed, trying again would not help.
      if (result.status == platform::bios_status::kInvalidRequest) {
        ShowFailure(run, std::string("The disk in drive ") + disk.drive_letter +
                             " cannot be formatted as " + DiskTypeName(disk.type) +
                             " - insert another disk");
        diskette::ReleaseDrive(run.ctx, disk.drive);
        return false;
      }
      // Any other status: a reset and a fresh retry if the user continues, otherwise stop.
      if (!AskToTryAgain(run, result.status)) return false;
    }
  }
  return true;
}

enum class VerifyResult : uint8_t { kSound, kBadCylinder, kRefused };

VerifyResult VerifyCylinder(RunState& run, int cylinder) {
  DisketteState& disk = run.disk;
  const int sectors = disk.geometry().SectorsPerTrack();
  for (int head = 0; head < diskette::kHeads; ++head) {
    ShowStatusWord(run.ctx, StatusWord::kVerifyingTrack);
    while (true) {
      const platform::BiosDiskResult result = diskette::VerifyWithRetries(
          run.ctx, TrackRequestAt(disk, {cylinder, head, 1}, sectors), diskette::ThirdFailure::kGiveUp);
      if (result.ok()) break;
      // A bad cylinder is skipped whole, both heads: one that begins inside the system area
      // or the `IdArea` cannot be, whichever head failed.
      if (IsProtectedOrSystem(disk, {cylinder, 0, 1})) {
        RefuseDisk(run);
        return VerifyResult::kRefused;
      }
      // Only a CRC error marks the cylinder bad; other statuses are offered a retry.
      if (result.status == platform::bios_status::kBadCrc) return VerifyResult::kBadCylinder;
      if (!AskToTryAgain(run, result.status)) return VerifyResult::kRefused;
    }
  }
  return VerifyResult::kSound;
}

}  // namespace

diskette::TrackRequest TrackRequestAt(const DisketteState& disk, SectorAddress at, int count) {
  // Each field is narrowed to a byte, so cylinder, head, sector and count must fit in 0..255.
  return diskette::TrackRequest{.drive = disk.drive,
                                .cylinder = static_cast<uint8_t>(at.cylinder),
                                .head = static_cast<uint8_t>(at.head),
                                .sector = static_cast<uint8_t>(at.sector),
                                .count = static_cast<uint8_t>(count)};
}

uint16_t ClusterOfSector(const DisketteState& disk, SectorAddress at) {
  // The linear index (cylinder * 2 + head) * spt + sector - 1, minus system_sectors, counts
  // data-area sectors from 0. For example, with 9 sectors per track and 12 system sectors,
  // cylinder 0 head 1 sector 4 gives 9 + 4 - 13 = 0.
  const int64_t d =
      (int64_t{at.cylinder} * diskette::kHeads + at.head) * disk.geometry().SectorsPerTrack() +
      at.sector - (int64_t{disk.system_sectors()} + 1);
  if (d < 0) return 1;
  // Data clusters are numbered from 2: with 2 sectors per cluster, data sectors 0 and 1 are both
  // cluster 2.
  return static_cast<uint16_t>(d / disk.sectors_per_cluster() + 2);
}

uint16_t FirstUnprotectedCluster(const DisketteState& disk) {
  // The 40-sector IdArea gives 40 / 2 + 2 = 22 with 2 sectors per cluster, or 40 / 1 + 2 = 42 with
  // 1.
  return static_cast<uint16_t>(kIdAreaSectors / disk.sectors_per_cluster() + 2);
}

bool IsProtectedOrSystem(const DisketteState& disk, SectorAddress at) {
  // System-area sectors map to cluster 1, so they always count as protected.
  return ClusterOfSector(disk, at) < FirstUnprotectedCluster(disk);
}

uint16_t FatEntry(std::span<const uint8_t> fat, uint32_t cluster) {
  // Two entries share three bytes: cluster 2 is the low 12 bits of bytes 3..4, and cluster 3 the
  // high 12 bits of bytes 4..5.
  const size_t at = size_t{cluster} * 3 / 2;
  // An entry that would run past the image reads as 0.
  if (at + 1 >= fat.size()) return 0;
  const uint16_t word = static_cast<uint16_t>(fat[at] | (fat[at + 1] << 8));
  return (cluster & 1) ? static_cast<uint16_t>(word >> 4) : static_cast<uint16_t>(word & 0x0FFF);
}

void PutFatEntry(std::span<uint8_t> fat, uint32_t cluster, uint16_t value) {
  const size_t at = size_t{cluster} * 3 / 2;
  if (at + 1 >= fat.size()) return;
  uint16_t word = static_cast<uint16_t>(fat[at] | (fat[at + 1] << 8));
  if (cluster & 1) {
    // An odd entry keeps the low nibble, which belongs to the even neighbour; an even entry keeps
    // the top nibble, which belongs to the odd one.
    word = static_cast<uint16_t>((word & 0x000F) | (value << 4));
  } else {
    word = static_cast<uint16_t>((word & 0xF000) | (value & 0x0FFF));
  }
  fat[at] = static_cast<uint8_t>(word);
  fat[at + 1] = static_cast<uint8_t>(word >> 8);
}

uint16_t GetFatEntry(const DisketteState& disk, SectorAddress at) {
  const uint16_t cluster = ClusterOfSector(disk, at);
  if (cluster < 2) return 0;
  return FatEntry(disk.fat_image, cluster);
}

void SetFatEntry(DisketteState& disk, SectorAddress at, uint16_t value) {
  const uint16_t cluster = ClusterOfSector(disk, at);
  if (cluster < 2) return;
  // `kFatLinkNext` is replaced here by cluster + 1, so consecutive writes chain cluster n to n +
  // 1.
  if (value == kFatLinkNext) value = static_cast<uint16_t>(cluster + 1);
  PutFatEntry(disk.fat_image, cluster, value);
  if (value == kFatBad) {
    disk.free_bytes -= diskette::kSectorBytes;
    ++disk.bad_sectors;
  }
}

bool ReadDiskFat(RunState& run) {
  DisketteState& disk = run.disk;
  const uint8_t fat_sectors = disk.geometry().FatSectors();
  // Only the FAT's own sectors of the image are filled; the read starts at sector 2, just after
  // the boot sector, and asks for all FAT sectors in one request.
  const std::span<uint8_t> fat(disk.fat_image.data(), size_t{fat_sectors} * diskette::kSectorBytes);
  while (true) {
    const platform::BiosDiskResult result = diskette::ReadWithRetries(
        run.ctx, TrackRequestAt(disk, {0, 0, 2}, fat_sectors), fat, diskette::ThirdFailure::kGiveUp);
    if (result.ok()) return true;
    // Only a drive that is not ready is offered a retry; any other failed read returns false at
    // once.
    if (result.status != platform::bios_status::kNotReady) return false;
    if (!AskToTryAgain(run, result.status)) return false;
  }
}

bool WriteBackupSectors(RunState& run, SectorAddress at, int count,
                        std::span<const uint8_t> buffer) {
  DisketteState& disk = run.disk;
  // The buffer must hold at least count sectors; only that prefix is written.
  const std::span<const uint8_t> data = buffer.first(size_t(count) * diskette::kSectorBytes);
  while (true) {
    const platform::BiosDiskResult result = diskette::WriteWithRetries(
        run.ctx, TrackRequestAt(disk, at, count), data, diskette::ThirdFailure::kGiveUp);
    if (result.ok()) break;
    // A write-protected diskette is sound: the drive's own text says what to do about it.
    if (IsProtectedOrSystem(disk, at) && result.status != platform::bios_status::kWriteProtect) {
      ShowFailure(run, "System area is bad on this disk");
      diskette::ReleaseDrive(run.ctx, disk.drive);
      return false;
    }
    if (!AskToTryAgain(run, result.status)) return false;
  }
  // Clusters are linked only after the write succeeds; with 2 sectors per cluster, the same entry
  // is set twice to the same value.
  for (int i = 0; i < count; ++i) {
    SetFatEntry(disk, {at.cylinder, at.head, at.sector + i}, kFatLinkNext);
  }
  return true;
}

bool PrepareCylinder(RunState& run, int cylinder) {
  DisketteState& disk = run.disk;
  const int sectors = disk.geometry().SectorsPerTrack();
  if (disk.format_this_disk) {
    if (!FormatCylinder(run, cylinder)) return false;
    switch (VerifyCylinder(run, cylinder)) {
      case VerifyResult::kSound:
        return true;
      case VerifyResult::kRefused:
        return false;
      case VerifyResult::kBadCylinder:
        // The open chain is first pointed at the next cylinder's first cluster, then every sector
        // of this one is marked bad.
        RelinkPastCylinder(run, cylinder);
        SkipBadCylinder(run, cylinder);
        return true;
    }
    // Reached only for a value outside the three cases.
    return false;
  }
  // A reused diskette: a cylinder with an old bad mark is skipped whole.
  if (ClusterOfSector(disk, {cylinder, 1, sectors}) <= 1) return true;
  bool has_bad_mark = false;
  // Both loops stop at the first bad mark found.
  for (int head = 0; head < diskette::kHeads && !has_bad_mark; ++head) {
    for (int sector = 1; sector <= sectors && !has_bad_mark; ++sector) {
      has_bad_mark = GetFatEntry(disk, {cylinder, head, sector}) == kFatBad;
    }
  }
  if (!has_bad_mark) return true;
  for (int head = 0; head < diskette::kHeads; ++head) {
    for (int sector = 1; sector <= sectors; ++sector) {
      // A bad mark in a cylinder holding any system or IdArea sector refuses the diskette;
      // `RefuseDisk` releases the drive and returns false.
      if (IsProtectedOrSystem(disk, {cylinder, head, sector})) return RefuseDisk(run);
    }
  }
  RelinkPastCylinder(run, cylinder);
  SkipBadCylinder(run, cylinder);
  return true;
}

void RelinkPastCylinder(RunState& run, int cylinder) {
  DisketteState& disk = run.disk;
  // An end mark on the last written sector means no chain is open, so there is nothing to relink.
  if (GetFatEntry(disk, disk.last_written) == kFatEnd) return;
  SetFatEntry(disk, disk.last_written, ClusterOfSector(disk, {cylinder + 1, 0, 1}));
}

void FreeUnreachableClusters(DisketteState& disk) {
  const uint32_t last = disk.last_cluster();
  // Indexed by cluster number, 0..last; entries 0 and 1 stay unused.
  std::vector<bool> reachable(size_t{last} + 1, false);
  const size_t entries = disk.geometry().RootEntries();
  for (size_t e = 0; e < entries; ++e) {
    const uint8_t* entry = disk.root_image.data() + e * kDirEntryBytes;
    // A first name byte of 0 marks an unused entry.
    if (entry[0] == 0) continue;
    uint32_t cluster = static_cast<uint32_t>(entry[kEntryFirstClusterOffset] |
                                             (entry[kEntryFirstClusterOffset + 1] << 8));
    // The walk stops at any value outside 2..last, which includes end and bad marks, and at a
    // cluster already seen, so a looped chain cannot hang it.
    while (cluster >= 2 && cluster <= last && !reachable[cluster]) {
      reachable[cluster] = true;
      cluster = FatEntry(disk.fat_image, cluster);
    }
  }
  for (uint32_t cluster = 2; cluster <= last; ++cluster) {
    const uint16_t value = FatEntry(disk.fat_image, cluster);
    // Free and bad entries are left alone; any other entry not reached from the root is freed.
    if (value != kFatFree && value != kFatBad && !reachable[cluster]) {
      PutFatEntry(disk.fat_image, cluster, kFatFree);
    }
  }
}

}  // namespace tavik::backup
