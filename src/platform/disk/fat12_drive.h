// A DOS drive on a diskette: a FAT12 file system read and written through the BIOS diskette
// service, as DOS's own diskette driver does.
//
// The boot sector, the FAT and the root directory are kept in memory while BiosDisk's media
// version stays the same, and read again when it changes (another diskette, or sectors
// written through the BIOS by someone else). Both FAT copies are always written equal; the
// first readable one is used. File data are never cached: every read and write goes to the
// diskette, a whole track (or what of it the file covers) per BIOS call.
//
// Failures. Every BIOS call is tried three times with a reset in between, as DOS does; then
// the failure becomes the critical error DOS's diskette driver raises for the BIOS status:
// not ready (2, no diskette), write protect (0), bad sector (4, a CRC error), sector not
// found (8), seek (6), general failure (12, an unformatted diskette, or anything else).
// A boot sector that describes no FAT12 volume gives DOS error 11 (invalid format); a file or
// directory whose cluster chain loops, leaves the volume, runs into a free or reserved entry,
// is shorter than its size or shares clusters with another entry gives DOS error 13 (invalid
// data), and such a chain is never freed or extended, so a damaged diskette is not damaged
// further. No request ever reaches outside the volume.
//
// Subdirectories are read and written like the root (files in them can be created, erased
// and renamed); a full subdirectory is not extended (error 5), nor is a full root.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "platform/bios_disk.h"
#include "platform/disk/fat12_layout.h"
#include "platform/dos/drive.h"

namespace tavik::platform {

class Fat12Drive final : public DosDrive {
 public:
  // The packed DOS time written into entries the drive changes.
  using NowFunction = std::function<uint32_t()>;

  Fat12Drive(BiosDisk& bios, uint8_t unit, NowFunction now = {});

  DriveKind kind() const override { return DriveKind::kDiskette; }
  DriveStatus List(const DrivePath& directory, const DriveNameFilter& filter,
                   std::vector<DriveEntry>& entries) override;
  DriveStatus Stat(const DrivePath& path, DriveEntry& entry) override;
  DriveStatus Open(const DrivePath& path, DosOpenMode mode,
                   std::unique_ptr<DriveFile>& file) override;
  DriveStatus Create(const DrivePath& path, uint8_t attributes,
                     std::unique_ptr<DriveFile>& file) override;
  DriveStatus Erase(const DrivePath& path) override;
  DriveStatus Rename(const DrivePath& from, const DrivePath& to) override;
  DriveStatus SetAttributes(const DrivePath& path, uint8_t attributes) override;
  DriveStatus MakeDirectory(const DrivePath& path) override;
  DriveStatus RemoveDirectory(const DrivePath& path) override;
  DriveStatus DiskSpace(DosDiskSpace& space) override;
  bool VolumeLabel(std::string& label) override;

  // The state of the volume, for tools: reads it if need be.
  DriveStatus Load();
  const fat12::Bpb& bpb() const { return bpb_; }
  uint8_t unit() const { return unit_; }

 private:
  friend class Fat12File;

  // A directory in memory: its sectors (in order) and their bytes.
  struct Directory {
    uint16_t first_cluster = 0;  // 0 for the root
    std::vector<uint32_t> sectors;
    std::vector<uint8_t> bytes;
    size_t slots() const { return bytes.size() / fat12::kDirEntryBytes; }
    uint8_t* slot(size_t index) { return bytes.data() + index * fat12::kDirEntryBytes; }
  };

  // Sector I/O with DOS's retries; runs are split at track ends.
  DriveStatus TransferSectors(bool write, uint32_t first_sector, uint32_t count, uint8_t* bytes);
  DriveStatus ReadSectors(uint32_t first_sector, uint32_t count, uint8_t* bytes);
  DriveStatus WriteSectors(uint32_t first_sector, uint32_t count, const uint8_t* bytes);
  // Sectors first_index .. first_index + count - 1 of a file's chain, in runs of adjacent sectors.
  DriveStatus FileSectors(bool write, const std::vector<uint16_t>& chain, uint32_t first_index,
                          uint32_t count, uint8_t* bytes);
  void SetFat(uint32_t cluster, uint16_t value);

  // The cluster chain of a file or directory; error 13 when it is damaged (see above).
  DriveStatus Chain(uint16_t first_cluster, uint32_t size_bytes, bool is_directory,
                    std::vector<uint16_t>& chain) const;
  // Marks chains that loop, leave the volume or share clusters after a load.
  void CheckChains();
  uint32_t FreeClusters() const;
  // Takes count free clusters (lowest first) and links them after chain; false if too few.
  bool Allocate(std::vector<uint16_t>& chain, uint32_t count);
  void FreeChain(const std::vector<uint16_t>& chain, size_t keep);
  // Writes the FAT sectors changed since the last flush, in both copies.
  DriveStatus FlushFat();

  // Finds the directory that holds the last name of path (error 3 when a directory on the way
  // is missing), and the slot of that name in it (-1 when it is not there).
  DriveStatus LoadParent(const DrivePath& path, Directory*& directory, Directory& scratch);
  // Loads the volume and then the directory that holds path's last name; the root itself has
  // no entry, so an empty path fails with root_error.
  DriveStatus LoadEntryParent(const DrivePath& path, uint16_t root_error, Directory*& directory,
                              Directory& scratch);
  // LoadEntryParent, then the index of path's last name in that directory; an absent name
  // fails with not_found.
  DriveStatus LoadEntry(const DrivePath& path, uint16_t root_error, uint16_t not_found,
                        Directory*& directory, Directory& scratch, size_t& index);
  DriveStatus LoadDirectory(uint16_t first_cluster, Directory& directory);
  // The directory a whole path names (the root for the empty path); error 3 when it is missing.
  DriveStatus LoadDirectoryPath(const DrivePath& path, Directory*& directory, Directory& scratch);
  static int FindSlot(Directory& directory, const std::string& name);
  DriveStatus WriteSlot(Directory& directory, size_t index);
  // Deletes the long-name entries that belong to the entry at index (other systems store them
  // just before it), so an erased or renamed entry leaves no orphaned long name behind. They
  // are written together with the entry's own sector by the caller's WriteSlot when they share
  // it; other sectors are written here.
  DriveStatus DropLongName(Directory& directory, size_t index);
  // A free slot (0xE5, or the end marker); -1 when the directory is full.
  static int FreeSlot(Directory& directory);
  DriveEntry EntryOf(const uint8_t* slot) const;
  uint32_t Now() const;

  BiosDisk& bios_;
  uint8_t unit_;
  NowFunction now_;

  bool loaded_ = false;
  uint64_t loaded_version_ = 0;
  fat12::Bpb bpb_;
  std::vector<uint8_t> fat_;
  std::vector<bool> fat_dirty_;  // per FAT sector
  Directory root_;
  std::set<uint16_t> damaged_chains_;  // first clusters of damaged chains
};

}  // namespace tavik::platform
