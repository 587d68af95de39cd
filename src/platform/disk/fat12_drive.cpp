/*
 * Serves a DOS drive from a FAT12 diskette reached through BiosDisk calls. Load reads the boot
 * sector, the first readable FAT copy and the root directory into memory, and does so again
 * whenever the BIOS media version changes. Each path operation calls Load, walks subdirectories
 * chain by chain with FindSlot, and works on an in-memory Directory whose changed sector WriteSlot
 * writes back. FAT changes go to the cached table and mark their sectors dirty, and FlushFat
 * writes them to every FAT copy. Sector transfers are split at track ends and retried with a
 * reset, and file contents go through the Fat12File objects that Open and Create hand out.
 */
#include "platform/disk/fat12_drive.h"

#include <algorithm>
#include <cstring>
#include <ctime>

#include "platform/disk/fat12_file.h"
#include "platform/dos/dos_time.h"

namespace tavik::platform {

using namespace fat12;

namespace {

// A failing BIOS call is tried up to three times, with a reset before each retry.
constexpr int kBiosAttempts = 3;

// The INT 24h code DOS's diskette driver raises for a BIOS status; reads and writes map
// alike. A CRC error is a bad sector (4), not a read or write fault: those codes belong to
// other devices.
DriveStatus CriticalFor(uint8_t status) {
  constexpr uint8_t kDmaOverrun = 0x08;
  switch (status) {
    case bios_status::kNotReady: return DriveStatus::Critical(2);
    case bios_status::kBadSeek: return DriveStatus::Critical(6);
    case bios_status::kBadCrc:
    case kDmaOverrun: return DriveStatus::Critical(4);
    case bios_status::kSectorNotFound: return DriveStatus::Critical(8);
    case bios_status::kWriteProtect: return DriveStatus::Critical(0);
    default: return DriveStatus::Critical(12);  // general failure
  }
}

// Hides deleted slots, long-name parts, the volume label and any name starting with a dot, so "."
// and ".." are never listed or found.
bool IsListedEntry(const uint8_t* slot) {
  const uint8_t attr = slot[dir::kAttributes];
  if (slot[0] == dir::kDeleted || (attr & dir::kLongNameAttributes) == dir::kLongNameAttributes ||
      (attr & dos_attr::kVolume) != 0) {
    return false;
  }
  return slot[0] != '.';
}

}  // namespace

// now may be empty; Now then packs the host clock.
Fat12Drive::Fat12Drive(BiosDisk& bios, uint8_t unit, NowFunction now)
    : bios_(bios), unit_(unit), now_(std::move(now)) {}

uint32_t Fat12Drive::Now() const {
  return now_ ? now_() : PackDosTime(static_cast<int64_t>(std::time(nullptr)));
}

DriveStatus Fat12Drive::Load() {
  const uint64_t version = bios_.MediaVersion(unit_);
  // While nothing changed since the last load, the cached volume is used as it is.
  if (loaded_ && version == loaded_version_) return DriveStatus::Ok();
  // Cleared first, so a failure partway leaves the drive unloaded and the next call reads again.
  loaded_ = false;
  std::vector<uint8_t> boot(kSectorBytes);
  BiosDiskResult result;
  for (int attempt = 0; attempt < kBiosAttempts; ++attempt) {
    if (attempt > 0) bios_.Reset(unit_);
    // The boot sector is cylinder 0, head 0, sector 1.
    result = bios_.Read(unit_, 0, 0, 1, 1, boot);
    if (result.ok()) break;
  }
  if (!result.ok()) return CriticalFor(result.status);
  std::string reason;
  Bpb bpb;
  if (!ParseBootSector(boot, bpb, reason)) return DriveStatus::Error(kErrorInvalidFormat);
  bpb_ = bpb;
  fat_.assign(size_t{bpb_.fat_sectors} * kSectorBytes, 0);
  DriveStatus status = DriveStatus::Ok();
  // FAT copies are tried in order, and the first one read whole is kept.
  for (uint32_t copy = 0; copy < bpb_.fat_count; ++copy) {
    status = ReadSectors(bpb_.reserved_sectors + copy * bpb_.fat_sectors, bpb_.fat_sectors,
                         fat_.data());
    if (status.ok()) break;
  }
  if (!status.ok()) return status;
  fat_dirty_.assign(bpb_.fat_sectors, false);
  root_ = Directory{};
  for (uint32_t s = 0; s < bpb_.root_sectors; ++s) root_.sectors.push_back(bpb_.root_start + s);
  root_.bytes.assign(size_t{bpb_.root_sectors} * kSectorBytes, 0);
  status = ReadSectors(bpb_.root_start, bpb_.root_sectors, root_.bytes.data());
  if (!status.ok()) return status;
  CheckChains();
  loaded_ = true;
  // Recorded after the reads; a later mismatch makes the next Load start over.
  loaded_version_ = bios_.MediaVersion(unit_);
  return DriveStatus::Ok();
}

DriveStatus Fat12Drive::TransferSectors(bool write, uint32_t first_sector, uint32_t count,
                                        uint8_t* bytes) {
  // Summed in 64 bits so the range check cannot wrap around.
  if (uint64_t{first_sector} + count > bpb_.total_sectors) return DriveStatus::Error(kErrorInvalidData);
  // Our own writes change the media version; they do not make the cache stale.
  const bool cache_current = loaded_ && bios_.MediaVersion(unit_) == loaded_version_;
  DriveStatus status = DriveStatus::Ok();
  const uint32_t spt = bpb_.sectors_per_track;
  while (count > 0 && status.ok()) {
    // With 18 sectors per track and 2 heads, sector 40 is track 2, that is cylinder 1, head 0,
    // sector 5, and the run is at most 18 - 4 = 14 sectors.
    const uint32_t track = first_sector / spt;
    const uint8_t cylinder = static_cast<uint8_t>(track / bpb_.heads);
    const uint8_t head = static_cast<uint8_t>(track % bpb_.heads);
    const uint8_t sector = static_cast<uint8_t>(first_sector % spt + 1);
    const uint32_t run = std::min(count, spt - (first_sector % spt));
    const size_t run_bytes = size_t{run} * kSectorBytes;
    BiosDiskResult result;
    for (int attempt = 0; attempt < kBiosAttempts; ++attempt) {
      if (attempt > 0) bios_.Reset(unit_);
      result = write ? bios_.Write(unit_, cylinder, head, sector, static_cast<uint8_t>(run),
                                   std::span<const uint8_t>(bytes, run_bytes))
                     : bios_.Read(unit_, cylinder, head, sector, static_cast<uint8_t>(run),
                                  std::span<uint8_t>(bytes, run_bytes));
      if (result.ok()) break;
    }
    // A failed run ends the loop; runs already written stay written.
    if (!result.ok()) status = CriticalFor(result.status);
    first_sector += run;
    count -= run;
    bytes += run_bytes;
  }
  // After our own write the new version is taken as current, but only if the cache was current
  // before, so an outside change seen earlier still forces a reload.
  if (write && cache_current) loaded_version_ = bios_.MediaVersion(unit_);
  return status;
}

DriveStatus Fat12Drive::ReadSectors(uint32_t first_sector, uint32_t count, uint8_t* bytes) {
  return TransferSectors(false, first_sector, count, bytes);
}

DriveStatus Fat12Drive::WriteSectors(uint32_t first_sector, uint32_t count, const uint8_t* bytes) {
  // The bytes are only read on a write.
  return TransferSectors(true, first_sector, count, const_cast<uint8_t*>(bytes));
}

// first_index counts sectors within the file, and clusters lying next to each other go out in one
// transfer. With one sector per cluster and chain [5, 6, 9], sectors 0 to 2 become one run for
// clusters 5 and 6, then one for cluster 9.
DriveStatus Fat12Drive::FileSectors(bool write, const std::vector<uint16_t>& chain,
                                    uint32_t first_index, uint32_t count, uint8_t* bytes) {
  const uint32_t spc = bpb_.sectors_per_cluster;
  uint32_t i = 0;
  while (i < count) {
    const uint32_t start_index = first_index + i;
    // A sector past the end of the chain is invalid data.
    if (start_index / spc >= chain.size()) return DriveStatus::Error(kErrorInvalidData);
    const uint32_t run_start = bpb_.ClusterSector(chain[start_index / spc]) + start_index % spc;
    uint32_t run = 1;
    while (i + run < count) {
      const uint32_t next = start_index + run;
      if (next / spc >= chain.size() ||
          bpb_.ClusterSector(chain[next / spc]) + next % spc != run_start + run) {
        break;
      }
      ++run;
    }
    const DriveStatus status = TransferSectors(write, run_start, run, bytes + size_t{i} * kSectorBytes);
    if (!status.ok()) return status;
    i += run;
  }
  return DriveStatus::Ok();
}

// Walks the chain of every root-directory entry and tags each cluster with the chain's first
// cluster, where 0 means unowned since data clusters start at 2. A chain that leaves the data
// area, crosses another chain or loops back is recorded by its first cluster, and Chain then
// refuses it. Subdirectory entries are not checked here.
void Fat12Drive::CheckChains() {
  damaged_chains_.clear();
  std::vector<uint16_t> owner(bpb_.cluster_count + 2, 0);
  for (size_t i = 0; i < root_.slots(); ++i) {
    const uint8_t* slot = root_.slot(i);
    if (slot[0] == dir::kEndMarker) break;
    if (!IsListedEntry(slot)) continue;
    const uint16_t first = GetLe16(slot + dir::kFirstCluster);
    if (first == 0) continue;
    uint32_t cluster = first;
    while (true) {
      if (!bpb_.IsDataCluster(cluster)) {
        damaged_chains_.insert(first);
        break;
      }
      if (owner[cluster] != 0) {  // shared with another chain, or a loop back into its own
        damaged_chains_.insert(first);
        damaged_chains_.insert(owner[cluster]);
        break;
      }
      owner[cluster] = first;
      const uint16_t next = GetFatEntry(fat_, cluster);
      // Entries from 0xFF8 upward end a FAT12 chain.
      if (next >= 0xFF8) break;
      cluster = next;
    }
  }
}

DriveStatus Fat12Drive::Chain(uint16_t first_cluster, uint32_t size_bytes, bool is_directory,
                              std::vector<uint16_t>& chain) const {
  chain.clear();
  // First cluster 0 is an empty file, which is valid only with size 0 or for a directory.
  if (first_cluster == 0) {
    return size_bytes == 0 || is_directory ? DriveStatus::Ok() : DriveStatus::Error(kErrorInvalidData);
  }
  if (damaged_chains_.count(first_cluster)) return DriveStatus::Error(kErrorInvalidData);
  uint32_t cluster = first_cluster;
  while (true) {
    // The length cap stops a loop in a chain that CheckChains did not walk.
    if (!bpb_.IsDataCluster(cluster) || chain.size() >= bpb_.cluster_count) {
      return DriveStatus::Error(kErrorInvalidData);
    }
    chain.push_back(static_cast<uint16_t>(cluster));
    const uint16_t next = GetFatEntry(fat_, cluster);
    if (next >= 0xFF8) break;
    cluster = next;
  }
  // The chain must cover the file's size; a longer chain is accepted.
  if (!is_directory && uint64_t{chain.size()} * bpb_.cluster_bytes() < size_bytes) {
    return DriveStatus::Error(kErrorInvalidData);
  }
  return DriveStatus::Ok();
}

uint32_t Fat12Drive::FreeClusters() const {
  uint32_t free = 0;
  // Data clusters are numbered 2 to cluster_count + 1, and a zero entry is free.
  for (uint32_t c = 2; c < bpb_.cluster_count + 2; ++c) free += GetFatEntry(fat_, c) == 0;
  return free;
}

void Fat12Drive::SetFat(uint32_t cluster, uint16_t value) {
  SetFatEntry(fat_, cluster, value);
  // A 12-bit entry starts at byte cluster * 3 / 2 and spans two bytes, which can lie in two
  // sectors. Cluster 341 uses bytes 511 and 512, that is sectors 0 and 1 with 512-byte sectors, so
  // both are marked.
  const size_t at = size_t{cluster} * 3 / 2;
  fat_dirty_[at / kSectorBytes] = true;
  fat_dirty_[(at + 1) / kSectorBytes] = true;
}

// All or nothing: no entry changes until count free clusters are found, taken lowest first. They
// are linked after the chain's last cluster and stay in memory until FlushFat.
bool Fat12Drive::Allocate(std::vector<uint16_t>& chain, uint32_t count) {
  std::vector<uint16_t> taken;
  for (uint32_t c = 2; c < bpb_.cluster_count + 2 && taken.size() < count; ++c) {
    if (GetFatEntry(fat_, c) == 0) taken.push_back(static_cast<uint16_t>(c));
  }
  if (taken.size() < count) return false;
  for (const uint16_t cluster : taken) {
    if (!chain.empty()) SetFat(chain.back(), cluster);
    chain.push_back(cluster);
    SetFat(cluster, kFatEndOfChain);
  }
  return true;
}

void Fat12Drive::FreeChain(const std::vector<uint16_t>& chain, size_t keep) {
  // The first keep clusters stay, with the last kept one ending the chain; keep 0 frees them all.
  if (keep > 0 && keep <= chain.size()) SetFat(chain[keep - 1], kFatEndOfChain);
  for (size_t i = keep; i < chain.size(); ++i) SetFat(chain[i], 0);
}

DriveStatus Fat12Drive::FlushFat() {
  // Consecutive dirty sectors go to each FAT copy in one write, and their flags clear only after
  // every copy took them.
  for (uint32_t s = 0; s < bpb_.fat_sectors; ++s) {
    if (!fat_dirty_[s]) continue;
    uint32_t run = 1;
    while (s + run < bpb_.fat_sectors && fat_dirty_[s + run]) ++run;
    for (uint32_t copy = 0; copy < bpb_.fat_count; ++copy) {
      const DriveStatus status = WriteSectors(bpb_.reserved_sectors + copy * bpb_.fat_sectors + s,
                                              run, fat_.data() + size_t{s} * kSectorBytes);
      if (!status.ok()) {
        loaded_ = false;  // what reached the diskette is unknown: read it again next time
        return status;
      }
    }
    std::fill(fat_dirty_.begin() + s, fat_dirty_.begin() + s + run, false);
    // Together with the loop's ++s, this moves s past the run just written.
    s += run - 1;
  }
  return DriveStatus::Ok();
}

DriveStatus Fat12Drive::LoadDirectory(uint16_t first_cluster, Directory& directory) {
  std::vector<uint16_t> chain;
  // The root has no cluster; it is root_, so cluster 0 here means no such directory.
  if (first_cluster == 0) return DriveStatus::Error(dos_error::kPathNotFound);
  const DriveStatus status = Chain(first_cluster, 0, true, chain);
  if (!status.ok()) return status;
  directory = Directory{};
  directory.first_cluster = first_cluster;
  for (const uint16_t cluster : chain) {
    for (uint32_t s = 0; s < bpb_.sectors_per_cluster; ++s) {
      directory.sectors.push_back(bpb_.ClusterSector(cluster) + s);
    }
  }
  directory.bytes.assign(directory.sectors.size() * kSectorBytes, 0);
  return FileSectors(false, chain, 0, static_cast<uint32_t>(directory.sectors.size()),
                     directory.bytes.data());
}

int Fat12Drive::FindSlot(Directory& directory, const std::string& name) {
  // Compared in the 11-byte form, as EntryName shows it: letters without regard to case.
  uint8_t wanted[11];
  // Only the slot bytes are uppercased before comparing; the search stops at the end marker.
  PutEntryName(wanted, name);
  auto upper = [](uint8_t c) { return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 32) : c; };
  for (size_t i = 0; i < directory.slots(); ++i) {
    const uint8_t* slot = directory.slot(i);
    if (slot[0] == dir::kEndMarker) break;
    if (!IsListedEntry(slot)) continue;
    int k = 0;
    while (k < 11 && upper(slot[k]) == wanted[k]) ++k;
    if (k == 11) return static_cast<int>(i);
  }
  return -1;
}

int Fat12Drive::FreeSlot(Directory& directory) {
  // Takes the first deleted or end-marker slot and returns -1 when the directory is full, since
  // directories are never grown.
  for (size_t i = 0; i < directory.slots(); ++i) {
    const uint8_t first = directory.slot(i)[0];
    if (first == dir::kDeleted || first == dir::kEndMarker) return static_cast<int>(i);
  }
  return -1;
}

DriveStatus Fat12Drive::LoadEntryParent(const DrivePath& path, uint16_t root_error,
                                        Directory*& directory, Directory& scratch) {
  DriveStatus status = Load();
  if (!status.ok()) return status;
  // An empty path names the root itself, which the caller cannot use as an entry.
  if (path.empty()) return DriveStatus::Error(root_error);
  return LoadParent(path, directory, scratch);
}

DriveStatus Fat12Drive::LoadEntry(const DrivePath& path, uint16_t root_error, uint16_t not_found,
                                  Directory*& directory, Directory& scratch, size_t& index) {
  const DriveStatus status = LoadEntryParent(path, root_error, directory, scratch);
  if (!status.ok()) return status;
  const int found = FindSlot(*directory, path.back());
  if (found < 0) return DriveStatus::Error(not_found);
  index = static_cast<size_t>(found);
  return DriveStatus::Ok();
}

DriveStatus Fat12Drive::LoadParent(const DrivePath& path, Directory*& directory,
                                   Directory& scratch) {
  // Walks every part but the last. directory points either into root_ or into scratch, so scratch
  // must outlive its use.
  directory = &root_;
  for (size_t i = 0; i + 1 < path.size(); ++i) {
    const int index = FindSlot(*directory, path[i]);
    if (index < 0) return DriveStatus::Error(dos_error::kPathNotFound);
    const uint8_t* slot = directory->slot(static_cast<size_t>(index));
    if (!(slot[dir::kAttributes] & dos_attr::kDirectory)) {
      return DriveStatus::Error(dos_error::kPathNotFound);
    }
    // Loaded into a local first, so a failed load leaves scratch as it was.
    Directory next;
    const DriveStatus status = LoadDirectory(GetLe16(slot + dir::kFirstCluster), next);
    if (!status.ok()) return status;
    scratch = std::move(next);
    directory = &scratch;
  }
  return DriveStatus::Ok();
}

DriveStatus Fat12Drive::LoadDirectoryPath(const DrivePath& path, Directory*& directory,
                                          Directory& scratch) {
  DriveStatus status = Load();
  if (!status.ok()) return status;
  if (path.empty()) {
    directory = &root_;
    return DriveStatus::Ok();
  }
  Directory* parent = nullptr;
  Directory parent_scratch;
  status = LoadParent(path, parent, parent_scratch);
  if (!status.ok()) return status;
  const int index = FindSlot(*parent, path.back());
  if (index < 0 || !(parent->slot(static_cast<size_t>(index))[dir::kAttributes] & dos_attr::kDirectory)) {
    return DriveStatus::Error(dos_error::kPathNotFound);
  }
  status = LoadDirectory(GetLe16(parent->slot(static_cast<size_t>(index)) + dir::kFirstCluster), scratch);
  if (!status.ok()) return status;
  directory = &scratch;
  return DriveStatus::Ok();
}

DriveStatus Fat12Drive::WriteSlot(Directory& directory, size_t index) {
  // Only the sector that holds the slot is written. On failure the cache is marked unloaded, since
  // the diskette's state is unknown.
  const size_t sector = index * kDirEntryBytes / kSectorBytes;
  const DriveStatus status =
      WriteSectors(directory.sectors[sector], 1, directory.bytes.data() + sector * kSectorBytes);
  if (!status.ok()) loaded_ = false;
  return status;
}

// Long-name parts come right before their short entry and are marked deleted going backwards.
// Parts in the entry's own sector are left for the caller's WriteSlot; the others are written
// here.
DriveStatus Fat12Drive::DropLongName(Directory& directory, size_t index) {
  const size_t own_sector = index * kDirEntryBytes / kSectorBytes;
  size_t i = index;
  while (i > 0) {
    uint8_t* slot = directory.slot(i - 1);
    if (slot[0] == dir::kDeleted ||
        (slot[dir::kAttributes] & dir::kLongNameAttributes) != dir::kLongNameAttributes) {
      break;
    }
    slot[0] = dir::kDeleted;
    --i;
    if ((i * kDirEntryBytes / kSectorBytes) != own_sector) {
      const DriveStatus status = WriteSlot(directory, i);
      if (!status.ok()) return status;
    }
  }
  return DriveStatus::Ok();
}

DriveEntry Fat12Drive::EntryOf(const uint8_t* slot) const {
  DriveEntry entry;
  entry.name = EntryName(slot);
  entry.attributes = slot[dir::kAttributes];
  entry.packed_time = EntryTime(slot);
  // Directories report size 0.
  entry.size_bytes = (entry.attributes & dos_attr::kDirectory) ? 0 : GetLe32(slot + dir::kSize);
  return entry;
}

DriveStatus Fat12Drive::List(const DrivePath& directory, const DriveNameFilter& filter,
                             std::vector<DriveEntry>& entries) {
  entries.clear();
  Directory* dir = nullptr;
  Directory scratch;
  const DriveStatus status = LoadDirectoryPath(directory, dir, scratch);
  if (!status.ok()) return status;
  for (size_t i = 0; i < dir->slots(); ++i) {
    const uint8_t* slot = dir->slot(i);
    if (slot[0] == dir::kEndMarker) break;
    if (!IsListedEntry(slot)) continue;
    const std::string name = EntryName(slot);
    if (filter && !filter(name)) continue;
    entries.push_back(EntryOf(slot));
  }
  return DriveStatus::Ok();
}

DriveStatus Fat12Drive::Stat(const DrivePath& path, DriveEntry& entry) {
  Directory* dir = nullptr;
  Directory scratch;
  size_t index = 0;
  DriveStatus status =
      LoadEntry(path, dos_error::kFileNotFound, dos_error::kFileNotFound, dir, scratch, index);
  if (!status.ok()) return status;
  entry = EntryOf(dir->slot(index));
  return DriveStatus::Ok();
}

DriveStatus Fat12Drive::Open(const DrivePath& path, DosOpenMode mode,
                             std::unique_ptr<DriveFile>& file) {
  Directory* dir = nullptr;
  Directory scratch;
  size_t index = 0;
  DriveStatus status =
      LoadEntry(path, dos_error::kAccessDenied, dos_error::kFileNotFound, dir, scratch, index);
  if (!status.ok()) return status;
  const uint8_t* slot = dir->slot(index);
  const uint8_t attr = slot[dir::kAttributes];
  // Directories cannot be opened, and a read-only file opens for reading only.
  if ((attr & dos_attr::kDirectory) ||
      (mode != DosOpenMode::kRead && (attr & dos_attr::kReadOnly))) {
    return DriveStatus::Error(dos_error::kAccessDenied);
  }
  std::vector<uint16_t> chain;
  // The chain is checked here, so a damaged file fails at open rather than at its first read.
  status = Chain(GetLe16(slot + dir::kFirstCluster), GetLe32(slot + dir::kSize), false, chain);
  if (!status.ok()) return status;
  file = std::make_unique<Fat12File>(*this, path, mode != DosOpenMode::kRead);
  return DriveStatus::Ok();
}

DriveStatus Fat12Drive::Create(const DrivePath& path, uint8_t attributes,
                               std::unique_ptr<DriveFile>& file) {
  Directory* dir = nullptr;
  Directory scratch;
  DriveStatus status = LoadEntryParent(path, dos_error::kAccessDenied, dir, scratch);
  if (!status.ok()) return status;
  // Chosen attribute bits from the caller, always with the archive bit set.
  const uint8_t attr = static_cast<uint8_t>((attributes & 0x27) | dos_attr::kArchive);
  int index = FindSlot(*dir, path.back());
  // An existing file is cut to zero length and keeps its slot.
  if (index >= 0) {
    uint8_t* slot = dir->slot(static_cast<size_t>(index));
    if (slot[dir::kAttributes] & (dos_attr::kDirectory | dos_attr::kReadOnly)) {
      return DriveStatus::Error(dos_error::kAccessDenied);
    }
    std::vector<uint16_t> chain;
    status = Chain(GetLe16(slot + dir::kFirstCluster), GetLe32(slot + dir::kSize), false, chain);
    if (!status.ok()) return status;
    // The entry is cut first: should the FAT write fail, the clusters are only lost, never
    // left in a file that claims them after they were freed.
    slot[dir::kAttributes] = attr;
    PutLe16(slot + dir::kFirstCluster, 0);
    PutLe32(slot + dir::kSize, 0);
    PutEntryTime(slot, Now());
    status = WriteSlot(*dir, static_cast<size_t>(index));
    if (!status.ok()) return status;
    FreeChain(chain, 0);
    status = FlushFat();
    if (!status.ok()) return status;
  } else {
    // A new name takes the first free slot; a full directory refuses it.
    index = FreeSlot(*dir);
    if (index < 0) return DriveStatus::Error(dos_error::kAccessDenied);
    const size_t at = static_cast<size_t>(index);
    const bool was_end = dir->slot(at)[0] == dir::kEndMarker;
    uint8_t* slot = dir->slot(at);
    std::memset(slot, 0, kDirEntryBytes);
    PutEntryName(slot, path.back());
    slot[dir::kAttributes] = attr;
    PutEntryTime(slot, Now());
    // The entry after a used end marker must end the directory, whatever it held.
    if (was_end && at + 1 < dir->slots() && dir->slot(at + 1)[0] != dir::kEndMarker) {
      dir->slot(at + 1)[0] = dir::kEndMarker;
      status = WriteSlot(*dir, at + 1);
      if (!status.ok()) return status;
    }
    // Written after the end-marker fix above it.
    status = WriteSlot(*dir, at);
    if (!status.ok()) return status;
  }
  file = std::make_unique<Fat12File>(*this, path, true);
  return DriveStatus::Ok();
}

DriveStatus Fat12Drive::Erase(const DrivePath& path) {
  Directory* dir = nullptr;
  Directory scratch;
  size_t index = 0;
  DriveStatus status =
      LoadEntry(path, dos_error::kFileNotFound, dos_error::kFileNotFound, dir, scratch, index);
  if (!status.ok()) return status;
  uint8_t* slot = dir->slot(index);
  if (slot[dir::kAttributes] & (dos_attr::kDirectory | dos_attr::kReadOnly)) {
    return DriveStatus::Error(dos_error::kAccessDenied);
  }
  std::vector<uint16_t> chain;
  status = Chain(GetLe16(slot + dir::kFirstCluster), GetLe32(slot + dir::kSize), false, chain);
  if (!status.ok()) return status;
  status = DropLongName(*dir, index);
  if (!status.ok()) return status;
  // Deleted after its long-name parts, and written before the clusters are freed, as in Create.
  slot[0] = dir::kDeleted;
  status = WriteSlot(*dir, index);
  if (!status.ok()) return status;
  FreeChain(chain, 0);
  return FlushFat();
}

DriveStatus Fat12Drive::Rename(const DrivePath& from, const DrivePath& to) {
  DriveStatus status = Load();
  if (!status.ok()) return status;
  if (from.empty() || to.empty()) return DriveStatus::Error(dos_error::kAccessDenied);
  // Only renames within one directory; moving an entry elsewhere is refused.
  if (!std::equal(from.begin(), from.end() - 1, to.begin(), to.end() - 1)) {
    return DriveStatus::Error(dos_error::kAccessDenied);
  }
  Directory* dir = nullptr;
  Directory scratch;
  status = LoadParent(from, dir, scratch);
  if (!status.ok()) return status;
  const int index = FindSlot(*dir, from.back());
  if (index < 0) return DriveStatus::Error(dos_error::kFileNotFound);
  // A target name that exists in any case is refused.
  if (FindSlot(*dir, to.back()) >= 0) return DriveStatus::Error(dos_error::kAccessDenied);
  // The old long name is dropped, since it would no longer fit the new short name.
  status = DropLongName(*dir, static_cast<size_t>(index));
  if (!status.ok()) return status;
  PutEntryName(dir->slot(static_cast<size_t>(index)), to.back());
  return WriteSlot(*dir, static_cast<size_t>(index));
}

DriveStatus Fat12Drive::SetAttributes(const DrivePath& path, uint8_t attributes) {
  Directory* dir = nullptr;
  Directory scratch;
  size_t index = 0;
  DriveStatus status =
      LoadEntry(path, dos_error::kFileNotFound, dos_error::kFileNotFound, dir, scratch, index);
  if (!status.ok()) return status;
  uint8_t* slot = dir->slot(index);
  // Some bits of the old attribute byte are kept and the rest come from attributes; the changed
  // slot is written at once.
  slot[dir::kAttributes] = static_cast<uint8_t>((slot[dir::kAttributes] & 0x18) | (attributes & 0x27));
  return WriteSlot(*dir, index);
}

DriveStatus Fat12Drive::DiskSpace(DosDiskSpace& space) {
  const DriveStatus status = Load();
  if (!status.ok()) return status;
  // Only data clusters are counted, not the boot sector, FAT or root directory.
  space.free_bytes = uint64_t{FreeClusters()} * bpb_.cluster_bytes();
  space.total_bytes = uint64_t{bpb_.cluster_count} * bpb_.cluster_bytes();
  return DriveStatus::Ok();
}

bool Fat12Drive::VolumeLabel(std::string& label) {
  if (!Load().ok()) return false;
  // Only the root is searched, and the first label found is used.
  for (size_t i = 0; i < root_.slots(); ++i) {
    const uint8_t* slot = root_.slot(i);
    if (slot[0] == dir::kEndMarker) break;
    const uint8_t attr = slot[dir::kAttributes];
    if (slot[0] != dir::kDeleted && (attr & dir::kLongNameAttributes) != dir::kLongNameAttributes &&
        (attr & dos_attr::kVolume)) {
      label = LabelName(slot);
      return true;
    }
  }
  return false;
}

}  // namespace tavik::platform
