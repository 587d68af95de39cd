/*
 * Reads the diskette in the destination drive through the BIOS to recognise it before the backup
 * writes to it. `ReadLogical` turns logical sector numbers into cylinder, head and sector using
 * the current type's geometry, and reads one track at a time. The first FAT copy and the root
 * directory are hashed together with 64-bit FNV-1a into a fingerprint, which is compared with the
 * fingerprints of diskettes this run has finished. `LayoutMatchesType` compares the boot sector's
 * parameter bytes with the type's own, then probes for a sector beyond the type's track length.
 */
#include "backup/disk_checks.h"

#include <algorithm>
#include <array>
#include <vector>

#include "backup/disk_layout.h"
#include "diskette/boot_sector.h"
#include "diskette/disk_access.h"

namespace tavik::backup {
namespace {

// Boot sector bytes 11..26: bytes per sector and the type's `BootParams`.
constexpr size_t kBpbOffset = 11;
constexpr size_t kBpbBytes = 16;

// Reads logical sectors first .. first + count - 1 (one BIOS call per track) into bytes.
bool ReadLogical(RunState& run, uint32_t first, uint32_t count, std::vector<uint8_t>& bytes) {
  const DisketteState& disk = run.disk;
  const uint32_t per_track = disk.geometry().SectorsPerTrack();
  // The buffer is sized and zeroed up front; on a failed read the function returns false with the
  // buffer only partly filled.
  bytes.assign(size_t{count} * diskette::kSectorBytes, 0);
  uint32_t done = 0;
  while (done < count) {
    const uint32_t logical = first + done;
    // Two heads per cylinder: even tracks are head 0 and odd tracks head 1, so track 5 is cylinder
    // 2, head 1.
    const uint32_t track = logical / per_track;
    const uint32_t sector = logical % per_track + 1;
    // A request never crosses a track: with 9 sectors per track, 12 sectors from logical 1 are
    // read as sectors 2..9 of cylinder 0 head 0 (8), then sectors 1..4 of head 1.
    const uint32_t chunk = std::min(count - done, per_track - sector + 1);
    const std::span<uint8_t> into(bytes.data() + size_t{done} * diskette::kSectorBytes,
                                  size_t{chunk} * diskette::kSectorBytes);
    const platform::BiosDiskResult result = diskette::ReadWithRetries(
        run.ctx,
        TrackRequestAt(
            disk,
            {static_cast<int>(track / 2), static_cast<int>(track % 2), static_cast<int>(sector)},
            static_cast<int>(chunk)),
        into, diskette::ThirdFailure::kGiveUp);
    if (!result.ok()) return false;
    done += chunk;
  }
  return true;
}

uint64_t Fnv1a(std::span<const uint8_t> bytes) {
  // The 64-bit FNV-1a offset basis and prime; the order of bytes matters, so the FAT always comes
  // before the root.
  uint64_t hash = 0xcbf29ce484222325ull;
  for (const uint8_t b : bytes) {
    hash ^= b;
    hash *= 0x100000001b3ull;
  }
  return hash;
}

}  // namespace

std::optional<uint64_t> SystemAreaFingerprint(RunState& run) {
  const diskette::DiskGeometry& geometry = run.disk.geometry();
  const uint32_t fat_sectors = geometry.FatSectors();
  std::vector<uint8_t> fat;
  std::vector<uint8_t> root;
  // The first FAT copy and the root directory: the second copy repeats the first.
  if (!ReadLogical(run, 1, fat_sectors, fat)) return std::nullopt;
  // The root directory follows the boot sector and both FAT copies, hence logical 1 + 2 *
  // fat_sectors.
  if (!ReadLogical(run, 1 + 2 * fat_sectors, geometry.RootSectors(), root)) return std::nullopt;
  fat.insert(fat.end(), root.begin(), root.end());
  return Fnv1a(fat);
}

uint16_t FinishedDiskInDrive(RunState& run) {
  // With no diskette finished yet, the drive is not read at all.
  if (run.finished_disks.empty()) return 0;
  const std::optional<uint64_t> here = SystemAreaFingerprint(run);
  if (!here) return 0;
  for (size_t i = 0; i < run.finished_disks.size(); ++i) {
    // The first match wins; slot i holds disk i + 1.
    if (run.finished_disks[i] == *here) return static_cast<uint16_t>(i + 1);
  }
  return 0;
}

bool LayoutMatchesType(RunState& run) {
  const DisketteState& disk = run.disk;
  std::vector<uint8_t> boot;
  // A boot sector that cannot be read counts as a mismatch.
  if (!ReadLogical(run, 0, 1, boot)) return false;
  const diskette::BootSector ours = diskette::MakeBootSector(disk.type);
  if (!std::equal(boot.begin() + kBpbOffset, boot.begin() + kBpbOffset + kBpbBytes,
                  ours.begin() + kBpbOffset)) {
    return false;
  }
  // A diskette of a larger type with this type's parameters written on it: its tracks hold
  // a sector the type does not have.
  const int beyond = disk.geometry().SectorsPerTrack() + 1;
  // When no longer track exists, the parameter match alone decides.
  if (beyond > diskette::kMaxSectorsPerTrack) return true;
  std::array<uint8_t, diskette::kSectorBytes> probe{};
  const platform::BiosDiskResult result = diskette::ReadWithRetries(
      run.ctx, TrackRequestAt(disk, {0, 0, beyond}, 1), probe, diskette::ThirdFailure::kGiveUp);
  // The probe must fail: a sector that reads back means the tracks were laid out longer than this
  // type's.
  return !result.ok();
}

const char* DiskTypeName(diskette::DriveType type) {
  static constexpr std::array<const char*, 5> kNames{"", "360K", "1.2M", "720K", "1.44M"};
  // Index 0 and any value past the table give an empty name.
  return type < kNames.size() ? kNames[type] : "";
}

}  // namespace tavik::backup
