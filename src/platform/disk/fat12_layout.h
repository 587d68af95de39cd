// The on-disk pieces of a FAT12 volume: the boot sector's parameter block, 12-bit FAT
// entries and 32-byte directory entries, all decoded from and encoded into bytes explicitly
// (little-endian), never by laying a struct over the buffer.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tavik::platform::fat12 {

inline constexpr uint32_t kDirEntryBytes = 32;
inline constexpr uint16_t kFatBad = 0xFF7;
inline constexpr uint16_t kFatEndOfChain = 0xFFF;  // written; 0xFF8..0xFFF all end a chain
inline constexpr uint32_t kMaxClusters = 4084;     // more clusters would make it FAT16

// DOS error numbers for volumes this driver will not work on.
inline constexpr uint16_t kErrorInvalidFormat = 11;  // a boot sector that describes no FAT12 volume
inline constexpr uint16_t kErrorInvalidData = 13;    // a FAT or directory that contradicts itself

uint16_t GetLe16(const uint8_t* p);
uint32_t GetLe32(const uint8_t* p);
void PutLe16(uint8_t* p, uint16_t value);
void PutLe32(uint8_t* p, uint32_t value);

// The parameter block of the boot sector (offsets 11..35) and what follows from it.
struct Bpb {
  uint16_t bytes_per_sector = 512;
  uint8_t sectors_per_cluster = 0;
  uint16_t reserved_sectors = 0;
  uint8_t fat_count = 0;
  uint16_t root_entries = 0;
  uint32_t total_sectors = 0;
  uint8_t media = 0;
  uint16_t fat_sectors = 0;
  uint16_t sectors_per_track = 0;
  uint16_t heads = 0;

  // Derived.
  uint32_t root_start = 0;     // first root directory sector
  uint32_t root_sectors = 0;
  uint32_t data_start = 0;     // first sector of cluster 2
  uint32_t cluster_count = 0;  // data clusters: 2 .. cluster_count + 1

  uint32_t cluster_bytes() const { return uint32_t{sectors_per_cluster} * 512; }
  uint32_t ClusterSector(uint16_t cluster) const {
    return data_start + (uint32_t{cluster} - 2) * sectors_per_cluster;
  }
  bool IsDataCluster(uint32_t value) const { return value >= 2 && value < cluster_count + 2; }
};

// Decodes and checks the boot sector: false with the reason when the values cannot describe
// a FAT12 diskette volume (zero or odd cluster sizes, a system area past the end, a FAT too
// small for its clusters, a geometry no diskette has, ...).
bool ParseBootSector(std::span<const uint8_t> sector, Bpb& bpb, std::string& reason);

// FAT12 packing: entry n is the 16-bit word at n * 3 / 2, upper 12 bits for odd n. An entry
// past the end of the FAT reads as bad.
inline uint16_t GetFatEntry(std::span<const uint8_t> fat, uint32_t cluster) {
  const size_t at = size_t{cluster} * 3 / 2;
  if (at + 1 >= fat.size()) return kFatBad;
  const uint16_t word = static_cast<uint16_t>(fat[at] | (fat[at + 1] << 8));
  return (cluster & 1) ? static_cast<uint16_t>(word >> 4) : static_cast<uint16_t>(word & 0xFFF);
}
void SetFatEntry(std::span<uint8_t> fat, uint32_t cluster, uint16_t value);

// Directory entry fields.
namespace dir {
inline constexpr int kName = 0;  // 11 bytes, blank padded, no dot
inline constexpr int kAttributes = 11;
inline constexpr int kTime = 22;
inline constexpr int kDate = 24;
inline constexpr int kFirstCluster = 26;
inline constexpr int kSize = 28;
inline constexpr uint8_t kDeleted = 0xE5;
inline constexpr uint8_t kEndMarker = 0x00;
inline constexpr uint8_t kLongNameAttributes = 0x0F;
}  // namespace dir

// "NAME.EXT" of an entry (0x05 in the first byte stands for 0xE5), trailing blanks dropped,
// upper case.
std::string EntryName(const uint8_t* entry);
// The 11 bytes of an upper-case 8.3 name.
void PutEntryName(uint8_t* entry, std::string_view name);
// The volume label of a label entry, trailing blanks dropped.
std::string LabelName(const uint8_t* entry);
uint32_t EntryTime(const uint8_t* entry);
void PutEntryTime(uint8_t* entry, uint32_t packed_time);

}  // namespace tavik::platform::fat12
