/*
 * Runs the file handle operations and the making and removing of directories on a FAT12 diskette.
 * A handle keeps no copy of its entry: each call finds it again through Locate, by reloading the
 * volume and then searching the parent directory for the name. Reads and writes turn the entry's
 * size and cluster chain into whole-sector runs for FileSectors. Allocation writes the data, then
 * the FAT, then the entry, while truncation and directory removal write the entry before freeing
 * clusters, so a failure part way loses clusters instead of leaving an entry that points at free
 * ones.
 */
#include "platform/disk/fat12_file.h"

#include <algorithm>
#include <cstring>

namespace tavik::platform {

using namespace fat12;

// Load comes first so a changed diskette is read again. Its failure passes through unchanged, but
// a missing parent or name becomes an invalid handle, so a file erased or renamed since it was
// opened can no longer be used. The caller's scratch is passed to LoadParent and stays in the
// caller's frame for as long as directory is used.
DriveStatus Fat12File::Locate(Fat12Drive::Directory*& directory, Fat12Drive::Directory& scratch,
                              int& index) {
  DriveStatus status = drive_.Load();
  if (!status.ok()) return status;
  status = drive_.LoadParent(path_, directory, scratch);
  if (!status.ok()) return DriveStatus::Error(dos_error::kInvalidHandle);
  index = Fat12Drive::FindSlot(*directory, path_.back());
  if (index < 0) return DriveStatus::Error(dos_error::kInvalidHandle);
  return DriveStatus::Ok();
}

// For example, size 1000, offset 600 and a 512-byte buffer give length 400. Only sector 1 of the
// file (600/512 = 999/512 = 1) is read, and 400 bytes are copied from byte 88 of it.
DriveStatus Fat12File::Read(uint32_t offset, std::span<uint8_t> buffer, uint32_t& count) {
  count = 0;
  Fat12Drive::Directory* dir = nullptr;
  Fat12Drive::Directory scratch;
  int index = 0;
  DriveStatus status = Locate(dir, scratch, index);
  if (!status.ok()) return status;
  const uint8_t* slot = dir->slot(static_cast<size_t>(index));
  const uint32_t size = GetLe32(slot + dir::kSize);
  // Reading at or past the end, or into an empty buffer, succeeds with count 0.
  if (offset >= size || buffer.empty()) return DriveStatus::Ok();
  const uint32_t length = static_cast<uint32_t>(std::min<uint64_t>(buffer.size(), size - offset));
  std::vector<uint16_t> chain;
  // Chain also checks that the chain covers size, so a damaged chain fails here with error 13
  // before any sector is read.
  status = drive_.Chain(GetLe16(slot + dir::kFirstCluster), size, false, chain);
  if (!status.ok()) return status;
  const uint32_t first_sector = offset / kSectorBytes;
  const uint32_t last_sector = (offset + length - 1) / kSectorBytes;
  std::vector<uint8_t> sectors(size_t{last_sector - first_sector + 1} * kSectorBytes);
  status = drive_.FileSectors(false, chain, first_sector, last_sector - first_sector + 1,
                              sectors.data());
  if (!status.ok()) return status;
  std::memcpy(buffer.data(), sectors.data() + offset % kSectorBytes, length);
  count = length;
  return DriveStatus::Ok();
}

// For example, size 1000, offset 1500, 100 bytes and 1024-byte clusters (2 sectors each) give
// start 1000 and end 1600. One cluster is added, and file sectors 1 to 3 are written. Sector 1 is
// read first to keep bytes 512 to 999, bytes 1000 to 1499 become zeros, and the data lands at byte
// 988 of the buffer.
DriveStatus Fat12File::WriteRange(uint32_t offset, std::span<const uint8_t> data,
                                  uint32_t& count) {
  count = 0;
  if (!writable_) return DriveStatus::Error(dos_error::kAccessDenied);
  Fat12Drive::Directory* dir = nullptr;
  Fat12Drive::Directory scratch;
  int index = 0;
  DriveStatus status = Locate(dir, scratch, index);
  if (!status.ok()) return status;
  uint8_t* slot = dir->slot(static_cast<size_t>(index));
  const uint32_t size = GetLe32(slot + dir::kSize);
  std::vector<uint16_t> chain;
  status = drive_.Chain(GetLe16(slot + dir::kFirstCluster), size, false, chain);
  if (!status.ok()) return status;

  const Bpb& bpb = drive_.bpb_;
  const uint32_t cluster_bytes = bpb.cluster_bytes();
  const uint64_t start = std::min(offset, size);  // the gap [size, offset) is written as zeros
  uint64_t end = uint64_t{offset} + data.size();
  // A write with no data that does not extend the file changes nothing, not even the time. With no
  // data and an offset past the end, it grows the file, which SetSize uses.
  if (end <= size && data.empty()) return DriveStatus::Ok();
  // A full diskette cuts the write short, as DOS does, without an error.
  const uint64_t room = (uint64_t{chain.size()} + drive_.FreeClusters()) * cluster_bytes;
  // The file can reach at most its own clusters plus every free one, and at most the 32-bit size
  // limit.
  end = std::min<uint64_t>({end, room, 0xFFFFFFFFu});
  // There was data, but there is no room for any of it: zero bytes are written and no error is
  // returned.
  if (end <= offset && !data.empty()) return DriveStatus::Ok();
  if (end <= start) return DriveStatus::Ok();

  // Kept so clusters taken by Allocate can be given back if reading or writing the data fails,
  // leaving the FAT in memory as it is on the diskette.
  const std::vector<uint8_t> fat_before = drive_.fat_;
  const size_t old_clusters = chain.size();
  // Since end is at most room, needed never exceeds the chain plus the free clusters, so Allocate
  // finds enough.
  const uint32_t needed = static_cast<uint32_t>((end + cluster_bytes - 1) / cluster_bytes);
  if (needed > chain.size()) drive_.Allocate(chain, needed - static_cast<uint32_t>(chain.size()));

  const uint32_t spc = bpb.sectors_per_cluster;
  const uint32_t first_sector = static_cast<uint32_t>(start / kSectorBytes);
  const uint32_t last_sector = static_cast<uint32_t>((end - 1) / kSectorBytes);
  const uint32_t sector_count = last_sector - first_sector + 1;
  std::vector<uint8_t> sectors(size_t{sector_count} * kSectorBytes, 0);
  // A sector only partly rewritten keeps its other bytes when they belong to the file.
  auto keep_old = [&](uint32_t sector) {
    // The cluster index is sector / spc. Newly allocated clusters and bytes past the old size hold
    // nothing of the file, so such sectors start as zeros instead of being read.
    return uint64_t{sector} * kSectorBytes < size && sector / spc < old_clusters;
  };
  auto restore = [&](DriveStatus failure) {
    drive_.fat_ = fat_before;
    return failure;
  };
  if (start % kSectorBytes != 0 && keep_old(first_sector)) {
    status = drive_.FileSectors(false, chain, first_sector, 1, sectors.data());
    if (!status.ok()) return restore(status);
  }
  // When the range lies in one sector whose start is unaligned, the read above already fetched it.
  if (end % kSectorBytes != 0 && (last_sector != first_sector || start % kSectorBytes == 0) &&
      keep_old(last_sector)) {
    status = drive_.FileSectors(false, chain, last_sector, 1,
                                sectors.data() + size_t{sector_count - 1} * kSectorBytes);
    if (!status.ok()) return restore(status);
  }
  const size_t base = size_t{first_sector} * kSectorBytes;
  const uint64_t gap_end = std::min<uint64_t>(offset, end);  // a full diskette may cut the gap too
  if (gap_end > start) std::memset(sectors.data() + (start - base), 0, gap_end - start);
  if (end > offset) std::memcpy(sectors.data() + (offset - base), data.data(), end - offset);
  status = drive_.FileSectors(true, chain, first_sector, sector_count, sectors.data());
  if (!status.ok()) return restore(status);

  // The FAT before the entry: a failure in between leaves lost clusters, not a file that
  // points at clusters the FAT calls free.
  status = drive_.FlushFat();
  if (!status.ok()) return status;
  // Needed for a file that was empty and has just received its first cluster.
  if (!chain.empty()) PutLe16(slot + dir::kFirstCluster, chain.front());
  // A write inside the file never shrinks it.
  PutLe32(slot + dir::kSize, static_cast<uint32_t>(std::max<uint64_t>(size, end)));
  slot[dir::kAttributes] |= dos_attr::kArchive;
  status = drive_.WriteSlot(*dir, static_cast<size_t>(index));
  if (!status.ok()) return status;
  // Makes Close stamp the entry with the closing time.
  written_ = true;
  // This may be less than data.size() when the diskette filled up.
  count = end > offset ? static_cast<uint32_t>(end - offset) : 0;
  return DriveStatus::Ok();
}

DriveStatus Fat12File::Write(uint32_t offset, std::span<const uint8_t> data, uint32_t& count) {
  return WriteRange(offset, data, count);
}

// Growing goes through WriteRange with no data at offset size, which zero-fills from the old end.
// Shrinking keeps ceil(size / cluster bytes) clusters: size 1500 with 1024-byte clusters keeps 2,
// and size 0 keeps none.
DriveStatus Fat12File::SetSize(uint32_t size) {
  if (!writable_) return DriveStatus::Error(dos_error::kAccessDenied);
  Fat12Drive::Directory* dir = nullptr;
  Fat12Drive::Directory scratch;
  int index = 0;
  DriveStatus status = Locate(dir, scratch, index);
  if (!status.ok()) return status;
  uint8_t* slot = dir->slot(static_cast<size_t>(index));
  const uint32_t old_size = GetLe32(slot + dir::kSize);
  if (size > old_size) {
    uint32_t count = 0;
    return WriteRange(size, {}, count);
  }
  std::vector<uint16_t> chain;
  status = drive_.Chain(GetLe16(slot + dir::kFirstCluster), old_size, false, chain);
  if (!status.ok()) return status;
  const uint32_t cluster_bytes = drive_.bpb_.cluster_bytes();
  const size_t keep = (size_t{size} + cluster_bytes - 1) / cluster_bytes;
  // Entry first, then the FAT: a failure in between only loses clusters.
  PutLe32(slot + dir::kSize, size);
  // An empty file owns no cluster.
  if (keep == 0) PutLe16(slot + dir::kFirstCluster, 0);
  slot[dir::kAttributes] |= dos_attr::kArchive;
  status = drive_.WriteSlot(*dir, static_cast<size_t>(index));
  if (!status.ok()) return status;
  written_ = true;
  // An equal size still rewrites the entry with the archive bit, but frees nothing.
  if (keep < chain.size()) {
    drive_.FreeChain(chain, keep);
    return drive_.FlushFat();
  }
  return DriveStatus::Ok();
}

DriveStatus Fat12File::GetSize(uint32_t& size) {
  Fat12Drive::Directory* dir = nullptr;
  Fat12Drive::Directory scratch;
  int index = 0;
  const DriveStatus status = Locate(dir, scratch, index);
  if (status.ok()) size = GetLe32(dir->slot(static_cast<size_t>(index)) + dir::kSize);
  return status;
}

DriveStatus Fat12File::GetTime(uint32_t& packed_time) {
  Fat12Drive::Directory* dir = nullptr;
  Fat12Drive::Directory scratch;
  int index = 0;
  const DriveStatus status = Locate(dir, scratch, index);
  if (status.ok()) packed_time = EntryTime(dir->slot(static_cast<size_t>(index)));
  return status;
}

// time_set_ stops Close from replacing this time with the closing time.
DriveStatus Fat12File::SetTime(uint32_t packed_time) {
  Fat12Drive::Directory* dir = nullptr;
  Fat12Drive::Directory scratch;
  int index = 0;
  DriveStatus status = Locate(dir, scratch, index);
  if (!status.ok()) return status;
  PutEntryTime(dir->slot(static_cast<size_t>(index)), packed_time);
  status = drive_.WriteSlot(*dir, static_cast<size_t>(index));
  if (status.ok()) time_set_ = true;
  return status;
}

DriveStatus Fat12File::Close() {
  // A file written through this handle gets the time of its closing, unless one was set.
  if (!written_ || time_set_) return DriveStatus::Ok();
  Fat12Drive::Directory* dir = nullptr;
  Fat12Drive::Directory scratch;
  int index = 0;
  DriveStatus status = Locate(dir, scratch, index);
  if (!status.ok()) return status;
  PutEntryTime(dir->slot(static_cast<size_t>(index)), drive_.Now());
  status = drive_.WriteSlot(*dir, static_cast<size_t>(index));
  // Cleared only after a successful write, so a failed Close can stamp the time on a later call.
  if (status.ok()) written_ = false;
  return status;
}

// Directories are made and removed here, beside the file code they share the cluster work with.
DriveStatus Fat12Drive::MakeDirectory(const DrivePath& path) {
  // Access denied is returned for the root path, for an existing name, for a full directory and
  // for a diskette with no free cluster.
  Directory* dir = nullptr;
  Directory scratch;
  DriveStatus status = LoadEntryParent(path, dos_error::kAccessDenied, dir, scratch);
  if (!status.ok()) return status;
  if (FindSlot(*dir, path.back()) >= 0) return DriveStatus::Error(dos_error::kAccessDenied);
  const int index = FreeSlot(*dir);
  std::vector<uint16_t> chain;
  // Lets the single cluster be handed back if its sectors cannot be written.
  const std::vector<uint8_t> fat_before = fat_;
  if (index < 0 || !Allocate(chain, 1)) {
    fat_ = fat_before;
    return DriveStatus::Error(dos_error::kAccessDenied);
  }
  const uint32_t now = Now();
  std::vector<uint8_t> cluster(bpb_.cluster_bytes(), 0);
  const uint16_t parent_cluster = dir->first_cluster;
  // "." names the new cluster and ".." the parent, which is 0 when the parent is the root.
  const uint16_t clusters[2] = {chain.front(), parent_cluster};
  for (int i = 0; i < 2; ++i) {
    uint8_t* dot = cluster.data() + i * kDirEntryBytes;
    std::memset(dot, ' ', 11);
    dot[0] = '.';
    if (i == 1) dot[1] = '.';
    dot[dir::kAttributes] = dos_attr::kDirectory;
    PutEntryTime(dot, now);
    PutLe16(dot + dir::kFirstCluster, clusters[i]);
  }
  status = FileSectors(true, chain, 0, bpb_.sectors_per_cluster, cluster.data());
  if (!status.ok()) {
    fat_ = fat_before;
    return status;
  }
  // As in WriteRange, the FAT goes before the entry, so a failure after this only loses the
  // cluster.
  status = FlushFat();
  if (!status.ok()) return status;
  const size_t at = static_cast<size_t>(index);
  const bool was_end = dir->slot(at)[0] == dir::kEndMarker;
  uint8_t* slot = dir->slot(at);
  std::memset(slot, 0, kDirEntryBytes);
  PutEntryName(slot, path.back());
  slot[dir::kAttributes] = dos_attr::kDirectory;
  PutEntryTime(slot, now);
  PutLe16(slot + dir::kFirstCluster, chain.front());
  // When the new entry takes the end marker's place, the next slot becomes the end marker, so
  // whatever lies beyond it stays hidden. That slot is written before the new entry.
  if (was_end && at + 1 < dir->slots() && dir->slot(at + 1)[0] != dir::kEndMarker) {
    dir->slot(at + 1)[0] = dir::kEndMarker;
    status = WriteSlot(*dir, at + 1);
    if (!status.ok()) return status;
  }
  return WriteSlot(*dir, at);
}

DriveStatus Fat12Drive::RemoveDirectory(const DrivePath& path) {
  Directory* dir = nullptr;
  Directory scratch;
  size_t index = 0;
  DriveStatus status =
      LoadEntry(path, dos_error::kAccessDenied, dos_error::kPathNotFound, dir, scratch, index);
  if (!status.ok()) return status;
  uint8_t* slot = dir->slot(index);
  // A file under that name is reported as a missing path, not as a denied request.
  if (!(slot[dir::kAttributes] & dos_attr::kDirectory)) {
    return DriveStatus::Error(dos_error::kPathNotFound);
  }
  const uint16_t first = GetLe16(slot + dir::kFirstCluster);
  Directory contents;
  status = LoadDirectory(first, contents);
  if (!status.ok()) return status;
  for (size_t i = 0; i < contents.slots(); ++i) {
    const uint8_t* entry = contents.slot(i);
    if (entry[0] == dir::kEndMarker) break;
    // Only deleted slots, the dot entries and long-name entries may remain. Any other entry
    // refuses the removal.
    if (entry[0] != dir::kDeleted && entry[0] != '.' &&
        (entry[dir::kAttributes] & dir::kLongNameAttributes) != dir::kLongNameAttributes) {
      return DriveStatus::Error(dos_error::kAccessDenied);
    }
  }
  std::vector<uint16_t> chain;
  // Checks the directory's chain before anything is changed, so a damaged chain leaves the entry
  // in place with error 13.
  status = Chain(first, 0, true, chain);
  if (!status.ok()) return status;
  status = DropLongName(*dir, index);
  if (!status.ok()) return status;
  slot[0] = dir::kDeleted;
  status = WriteSlot(*dir, index);
  if (!status.ok()) return status;
  // The entry is already marked deleted, so a failed FAT flush loses clusters but leaves no entry
  // pointing at them.
  FreeChain(chain, 0);
  return FlushFat();
}

}  // namespace tavik::platform
