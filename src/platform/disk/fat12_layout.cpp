/*
 * Decodes and encodes the byte-level pieces of a FAT12 volume: little-endian integers, the boot
 * sector's parameter block, packed 12-bit FAT entries, and the 8.3 names and packed times of
 * directory entries. ParseBootSector builds a Bpb in a local and copies it out only after every
 * check passes, so a caller's Bpb keeps its old values on failure. The entry and FAT helpers work
 * in place on buffers the caller owns. SetFatEntry bounds-checks against its FAT span, like
 * GetFatEntry in the header; the name and time helpers take raw pointers to a 32-byte entry.
 */
#include "platform/disk/fat12_layout.h"

namespace tavik::platform::fat12 {

uint16_t GetLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// Each byte is widened to uint32_t before shifting, so p[3] << 24 never shifts into the sign bit
// of a promoted int.
uint32_t GetLe32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
void PutLe16(uint8_t* p, uint16_t value) {
  p[0] = static_cast<uint8_t>(value);
  p[1] = static_cast<uint8_t>(value >> 8);
}
void PutLe32(uint8_t* p, uint32_t value) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
}

bool ParseBootSector(std::span<const uint8_t> sector, Bpb& bpb, std::string& reason) {
  if (sector.size() < 512) {
    reason = "short boot sector";
    return false;
  }
  const uint8_t* s = sector.data();
  Bpb b;
  b.bytes_per_sector = GetLe16(s + 11);
  b.sectors_per_cluster = s[13];
  b.reserved_sectors = GetLe16(s + 14);
  b.fat_count = s[16];
  b.root_entries = GetLe16(s + 17);
  b.total_sectors = GetLe16(s + 19);
  b.media = s[21];
  b.fat_sectors = GetLe16(s + 22);
  b.sectors_per_track = GetLe16(s + 24);
  b.heads = GetLe16(s + 26);
  // A zero 16-bit count means the volume keeps its count in the 32-bit field at offset 32.
  if (b.total_sectors == 0) b.total_sectors = GetLe32(s + 32);

  if (b.bytes_per_sector != 512) {
    reason = "sector size is not 512 bytes";
    return false;
  }
  const uint8_t spc = b.sectors_per_cluster;
  // spc & (spc - 1) clears the lowest set bit, so any non-zero result means spc is not a power of
  // two: 6 & 5 = 4 is refused, while 4 & 3 = 0 passes.
  if (spc == 0 || (spc & (spc - 1)) != 0 || spc > 64) {
    reason = "bad sectors per cluster";
    return false;
  }
  if (b.reserved_sectors == 0 || b.fat_count == 0 || b.fat_count > 2 || b.fat_sectors == 0 ||
      b.fat_sectors > 12) {
    reason = "bad reserved sectors, FAT count or FAT size";
    return false;
  }
  if (b.root_entries == 0 || b.root_entries % 16 != 0) {
    reason = "bad root directory size";
    return false;
  }
  if (b.sectors_per_track == 0 || b.sectors_per_track > 63 || b.heads == 0 || b.heads > 2) {
    reason = "bad diskette geometry";
    return false;
  }
  // CH addresses 256 cylinders at most.
  const uint32_t track_sectors = uint32_t{b.sectors_per_track} * b.heads;
  // Example: 18 sectors a track on 2 heads gives 36 a cylinder, so at most 36 * 256 = 9216
  // sectors.
  if (b.total_sectors == 0 || b.total_sectors > track_sectors * 256) {
    reason = "bad total sector count";
    return false;
  }
  // Example: 1 reserved sector, 2 FATs of 9 sectors and 224 root entries give root_start 19,
  // root_sectors 224 * 32 / 512 = 14 and data_start 33.
  b.root_start = uint32_t{b.reserved_sectors} + uint32_t{b.fat_count} * b.fat_sectors;
  b.root_sectors = uint32_t{b.root_entries} * kDirEntryBytes / 512;
  b.data_start = b.root_start + b.root_sectors;
  // At least one whole cluster must follow the system area, so cluster_count below is never zero.
  if (b.data_start + spc > b.total_sectors) {
    reason = "system area runs past the end of the volume";
    return false;
  }
  // Continuing the example: 2880 total sectors at 1 sector a cluster give (2880 - 33) / 1 = 2847
  // clusters.
  b.cluster_count = (b.total_sectors - b.data_start) / spc;
  if (b.cluster_count > kMaxClusters) {
    reason = "too many clusters for FAT12";
    return false;
  }
  // Entries 0 and 1 are reserved, so cluster_count + 2 entries of 1.5 bytes each, plus one byte so
  // the 16-bit word of the highest entry lies inside the FAT. For 2847 clusters: 2849 * 3 / 2 + 1
  // = 4274, which fits in 9 * 512 = 4608.
  if ((b.cluster_count + 2) * 3 / 2 + 1 > uint32_t{b.fat_sectors} * 512) {
    reason = "FAT too small for the clusters";
    return false;
  }
  bpb = b;
  return true;
}

void SetFatEntry(std::span<uint8_t> fat, uint32_t cluster, uint16_t value) {
  // Example: cluster 3 gives at = 4. As an odd cluster it takes the upper 12 bits of bytes 4..5,
  // and the low nibble it keeps belongs to cluster 2.
  const size_t at = size_t{cluster} * 3 / 2;
  // A write past the end is dropped, and GetFatEntry reads that entry as bad.
  if (at + 1 >= fat.size()) return;
  uint16_t word = GetLe16(fat.data() + at);
  if (cluster & 1) {
    // Only the low 12 bits of value survive the shift into a 16-bit word.
    word = static_cast<uint16_t>((word & 0x000F) | (value << 4));
  } else {
    word = static_cast<uint16_t>((word & 0xF000) | (value & 0xFFF));
  }
  PutLe16(fat.data() + at, word);
}

namespace {
// Copies the bytes as they are and strips trailing blanks only; blanks and other bytes inside the
// field stay.
std::string Field(const uint8_t* bytes, int size) {
  std::string text(reinterpret_cast<const char*>(bytes), static_cast<size_t>(size));
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}
}  // namespace

std::string EntryName(const uint8_t* entry) {
  std::string name = Field(entry, 8);
  // 0xE5 in the first byte marks a deleted entry, so a name really starting with 0xE5 is stored as
  // 0x05.
  if (!name.empty() && static_cast<uint8_t>(name[0]) == 0x05) name[0] = static_cast<char>(0xE5);
  const std::string ext = Field(entry + 8, 3);
  // Without an extension no dot is added.
  std::string full = ext.empty() ? name : name + "." + ext;
  // Some tools store lower-case short names; DOS shows and matches them upper-cased.
  for (char& c : full) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return full;
}

void PutEntryName(uint8_t* entry, std::string_view name) {
  for (int i = 0; i < 11; ++i) entry[i] = ' ';
  // Characters beyond 8 in the base or 3 in the extension are dropped. With no dot, the whole name
  // is the base; after the first dot, a second dot stays in the extension.
  const size_t dot = name.find('.');
  const std::string_view base = name.substr(0, dot);
  const std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  for (size_t i = 0; i < base.size() && i < 8; ++i) entry[i] = static_cast<uint8_t>(base[i]);
  for (size_t i = 0; i < ext.size() && i < 3; ++i) entry[8 + i] = static_cast<uint8_t>(ext[i]);
  // Mirrors EntryName: a leading 0xE5 is stored as 0x05 so the entry does not read as deleted.
  if (entry[0] == 0xE5) entry[0] = 0x05;
}

std::string LabelName(const uint8_t* entry) { return Field(entry, 11); }

uint32_t EntryTime(const uint8_t* entry) {
  // The time word goes in the low 16 bits and the date word in the high 16, as PutEntryTime splits
  // them again.
  return uint32_t{GetLe16(entry + dir::kTime)} | (uint32_t{GetLe16(entry + dir::kDate)} << 16);
}

void PutEntryTime(uint8_t* entry, uint32_t packed_time) {
  PutLe16(entry + dir::kTime, static_cast<uint16_t>(packed_time));
  PutLe16(entry + dir::kDate, static_cast<uint16_t>(packed_time >> 16));
}

}  // namespace tavik::platform::fat12
