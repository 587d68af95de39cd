// The four diskette kinds the program writes (`DriveType` 1..4) and their `DiskGeometry`.
//
// Each row is kept as the 31 bytes it has in memory, because two parts of it are used as raw
// bytes: `BootParams` is copied as it stands into offsets 13..26 of a boot sector, and
// `ParamTable` is what the diskette parameter table vector points at while the program drives
// a diskette of that kind.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace tavik::diskette {

// 1 = 360 KB, 2 = 1.2 MB, 3 = 720 KB, 4 = 1.44 MB.
using DriveType = uint8_t;
inline constexpr DriveType kFirstDriveType = 1;
inline constexpr DriveType kLastDriveType = 4;
inline bool ValidDriveType(int type) { return type >= kFirstDriveType && type <= kLastDriveType; }

inline constexpr int kGeometryRecordBytes = 31;
inline constexpr int kBootParamsOffset = 6;
inline constexpr int kBootParamsBytes = 14;
inline constexpr int kParamTableOffset = 20;
inline constexpr int kParamTableBytes = 11;
inline constexpr uint32_t kSectorBytes = 512;
inline constexpr uint8_t kHeads = 2;
inline constexpr uint8_t kMaxSectorsPerTrack = 18;  // 1.44 MB

// One `DiskGeometry` row: SizeCode, SectorsPerTrack, LastCylinder, FatSectors, RootSectors,
// MediaByte (a byte each), then `BootParams` and `ParamTable`.
struct DiskGeometry {
  std::array<uint8_t, kGeometryRecordBytes> bytes;

  uint8_t SizeCode() const { return bytes[0]; }
  uint8_t SectorsPerTrack() const { return bytes[1]; }
  uint8_t LastCylinder() const { return bytes[2]; }
  uint8_t FatSectors() const { return bytes[3]; }
  uint8_t RootSectors() const { return bytes[4]; }
  uint8_t MediaByte() const { return bytes[5]; }
  std::span<const uint8_t, kBootParamsBytes> BootParams() const {
    return std::span<const uint8_t, kBootParamsBytes>(bytes.data() + kBootParamsOffset,
                                                      kBootParamsBytes);
  }
  // The table the INT 1Eh vector is pointed at (its address stays fixed for the run).
  const uint8_t* ParamTable() const { return bytes.data() + kParamTableOffset; }

  uint8_t SectorsPerCluster() const { return bytes[kBootParamsOffset]; }
  uint16_t RootEntries() const {
    return static_cast<uint16_t>(bytes[kBootParamsOffset + 4] | (bytes[kBootParamsOffset + 5] << 8));
  }
  uint16_t TotalSectors() const {
    return static_cast<uint16_t>(bytes[kBootParamsOffset + 6] | (bytes[kBootParamsOffset + 7] << 8));
  }
  // The logical sector number of (cylinder, head, sector).
  uint32_t LogicalSector(uint32_t cylinder, uint32_t head, uint32_t sector) const {
    return (cylinder * kHeads + head) * SectorsPerTrack() + sector - 1;
  }
};

// The row of a `DriveType`; the type must be 1..4.
const DiskGeometry& GeometryOf(DriveType type);

// The four small arrays, indexed by `DriveType` (index 0 unused).
inline constexpr std::array<uint32_t, 5> kDataBytes{0, 362496, 1213952, 730112, 1457664};
inline constexpr std::array<uint8_t, 5> kSystemSectors{0, 12, 29, 14, 33};
inline constexpr std::array<uint16_t, 5> kClusterBytes{0, 1024, 512, 1024, 512};
inline constexpr std::array<uint8_t, 5> kMaxFiles{0, 111, 223, 111, 223};

}  // namespace tavik::diskette
