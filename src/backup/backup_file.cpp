/*
 * Writes the files a backup run selects onto diskettes. BackupDirectory lists a directory's files
 * and passes each selected one to BackupFile. BackupFile may first compress the file into a work
 * file, then repeats WritePart until all the file's sectors are placed, starting a new diskette
 * whenever the file count, free bytes or cylinders run out. WritePart fills the file's id record
 * and root directory entry in the diskette's buffers, then writes track-sized chunks through
 * WriteChunk. A source that ends early has its unused clusters freed from the FAT and the write
 * position moved to the next cluster. Outside the index pass, each finished file appends an index
 * record to the index file.
 */
#include "backup/backup_file.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

#include "backup/backup_status.h"
#include "backup/disk_layout.h"
#include "backup/selection.h"
#include "compress/codec.h"
#include "compress/codec_result.h"
#include "diskette/disk_errors.h"
#include "tree/file_list.h"
#include "ui/drive_checks.h"
#include "ui/format.h"
#include "ui/keys.h"

namespace tavik::backup {
namespace {

// A directory entry is 32 bytes. The record's 32-bit time stamp is written at offset 22, so it
// covers both the time word and the date word at 24; the first cluster is at 26 and the size at
// 28.
constexpr size_t kDirEntryBytes = 32;
constexpr size_t kEntryTimeOffset = 22;
constexpr size_t kEntryFirstClusterOffset = 26;
constexpr size_t kEntrySizeOffset = 28;

// root_entry is set by MakeRootEntry; this pointer is only valid while that slot lies inside
// root_image.
uint8_t* RootEntry(RunState& run) {
  return run.disk.root_image.data() + run.root_entry * kDirEntryBytes;
}

// Little-endian, the byte order of the FAT directory fields read and written here.
uint16_t GetLe16(const uint8_t* at) {
  return static_cast<uint16_t>(at[0] | (at[1] << 8));
}
uint32_t GetLe32(const uint8_t* at) {
  return static_cast<uint32_t>(at[0]) | (static_cast<uint32_t>(at[1]) << 8) |
         (static_cast<uint32_t>(at[2]) << 16) | (static_cast<uint32_t>(at[3]) << 24);
}
void PutLe16(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}
void PutLe32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// The search runs over the raw bytes after the first one, so a name is found at any later offset.
// A buffer shorter than 2 bytes never matches.
bool Contains(std::span<const uint8_t> buffer, const std::string& text) {
  // A hit at offset 0 is the entry of TAVIKID.DAT (or of the index alone on its diskette).
  if (buffer.size() < 2) return false;
  const std::string_view bytes(reinterpret_cast<const char*>(buffer.data()) + 1, buffer.size() - 1);
  return bytes.find(text) != std::string_view::npos;
}

// Drops the blank padding and everything from the first dot, so "REPORT.TXT  " gives "REPORT".
std::string FileTitle(std::string_view padded_name) {
  std::string name = ui::TrimRight(padded_name, ' ');
  const size_t dot = name.find('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

// The share of a file's original size that the bytes stored so far stand for.
int64_t OriginalShare(const RunState& run) {
  // With nothing stored to compare against, the whole original size counts. Example: 2000 of 4000
  // stored bytes done for a 10000-byte original gives 5000.
  if (run.comp_size <= 0) return run.file_size;
  return std::llround(static_cast<double>(run.bytes_done) / static_cast<double>(run.comp_size) *
                      static_cast<double>(run.file_size));
}

// `SetFileAttributes` on a source; a refusal is shown and ends the run.
bool SetSourceAttributes(RunState& run, uint8_t attributes) {
  // The call's own status is not read here; IoFailed picks up the DOS result that the call left
  // behind.
  run.ctx.machine.dos().SetAttributes(run.source_path, attributes);
  return !IoFailed(run, true);
}

void EraseWorkFile(RunState& run) {
  // Only CompressForBackup sets the flag, so a run without compression never checks the disk for a
  // work file.
  if (!run.work_file_may_exist) return;
  const std::string temp = TempFilePath(run);
  if (!ui::FileExists(run.ctx, temp)) {
    run.work_file_may_exist = false;
    return;
  }
  run.ctx.machine.dos().Erase(temp);
  // One that could not be erased is tried again at the next file's end.
  run.work_file_may_exist = IoFailed(run, false);
}

// Moves the write position over the end of a track, a cylinder or a bad cylinder, preparing
// each new cylinder; past the last cylinder the diskette is full.
bool AdvanceWritePosition(RunState& run) {
  // Sectors count from 1, heads from 0. A sector past the track's end moves to the next head, and
  // a head past the last moves to the next cylinder. The loop checks again after PrepareCylinder,
  // so the position it leaves is normalised once more. Running out of cylinders is not a failure:
  // it returns true with disk_full set, and the position parked at the start of the last cylinder.
  DisketteState& disk = run.disk;
  SectorAddress& at = disk.write_position;
  const int sectors = disk.geometry().SectorsPerTrack();
  const int last_cylinder = disk.geometry().LastCylinder();
  while (true) {
    if (at.sector > sectors) {
      at.sector = 1;
      ++at.head;
    }
    if (at.head < diskette::kHeads) return true;
    at.head = 0;
    ++at.cylinder;
    if (at.cylinder > last_cylinder) {
      disk.disk_full = true;
      at = {last_cylinder, 0, 1};
      return true;
    }
    if (!PrepareCylinder(run, at.cylinder)) return false;
  }
}

// The source came to its end before the size it was listed with: the clusters of this chunk
// after the last one holding its data leave the chain. Returns the last sector of the chunk
// that belongs to the file, or none (cylinder -1) when no cluster of the chunk does.
SectorAddress TrimChunk(DisketteState& disk, SectorAddress first, int chunk, uint32_t bytes_read) {
  // Rounds up to whole sectors. Example: 1000 bytes read into 512-byte sectors gives 2 data
  // sectors, so the file ends at first.sector + 1.
  const int data_sectors =
      static_cast<int>((bytes_read + diskette::kSectorBytes - 1) / diskette::kSectorBytes);
  const uint32_t logical = disk.geometry().LogicalSector(static_cast<uint32_t>(first.cylinder),
                                                         static_cast<uint32_t>(first.head),
                                                         static_cast<uint32_t>(first.sector));
  // The chunk's first sector is not at a cluster boundary of the data area, so the cluster it lies
  // in was begun by the file's previous chunk.
  const bool starts_mid_cluster =
      (logical - disk.system_sectors()) % disk.sectors_per_cluster() != 0;
  SectorAddress last_of_file{-1, 0, 0};
  if (data_sectors > 0) {
    last_of_file = {first.cylinder, first.head, first.sector + data_sectors - 1};
  } else if (starts_mid_cluster) {
    last_of_file = first;  // the cluster begun by the chunk before holds the file's end
  }
  // A chunk never crosses a track, so the sector arithmetic for the last cluster stays on first's
  // track. Every cluster after keep_through is freed; a keep_through of 0 frees all of them. The
  // end mark is set later by WritePart from last_written.
  const uint16_t first_cluster = ClusterOfSector(disk, first);
  const uint16_t last_cluster =
      ClusterOfSector(disk, {first.cylinder, first.head, first.sector + chunk - 1});
  const uint16_t keep_through =
      last_of_file.cylinder < 0 ? uint16_t{0} : ClusterOfSector(disk, last_of_file);
  for (uint32_t cluster = first_cluster; cluster <= last_cluster; ++cluster) {
    if (keep_through == 0 || cluster > keep_through) PutFatEntry(disk.fat_image, cluster, kFatFree);
  }
  return last_of_file;
}

// One chunk: up to the rest of the track, from the source to the write position.
bool WriteChunk(RunState& run) {
  // chunk is the rest of the track or the sectors still needed, whichever is smaller. Example: 18
  // sectors per track, position at sector 15 and 10 still needed gives 4. The buffer is zeroed so
  // that the unused tail of the last sector is written as zeros.
  DisketteState& disk = run.disk;
  platform::DosServices& dos = run.ctx.machine.dos();
  const SectorAddress first = disk.write_position;
  const int sectors = disk.geometry().SectorsPerTrack();
  const int chunk =
      static_cast<int>(std::min<int64_t>(sectors - first.sector + 1, run.sectors_needed));
  if (chunk <= 0) return true;
  const size_t chunk_bytes = size_t(chunk) * diskette::kSectorBytes;
  std::fill_n(disk.data_buffer.begin(), chunk_bytes, uint8_t{0});
  // A source that grew since it was listed gives only the size taken then.
  const size_t wanted = static_cast<size_t>(
      std::clamp<int64_t>(run.comp_size - run.bytes_done, 0, static_cast<int64_t>(chunk_bytes)));
  uint32_t bytes_read = 0;
  if (wanted > 0) bytes_read = dos.Read(run.source_file, disk.data_buffer.first(wanted));
  // A read error ends the chunk before anything is written to the diskette.
  if (IoFailed(run, true)) return false;
  if (!WriteBackupSectors(run, first, chunk, disk.data_buffer)) return false;

  // A short read means the source ended before the size it was listed with.
  const bool ended_early = bytes_read < wanted;
  SectorAddress last_of_file{first.cylinder, first.head, first.sector + chunk - 1};
  if (ended_early) last_of_file = TrimChunk(disk, first, chunk, bytes_read);
  uint8_t* entry = RootEntry(run);
  // The first cluster is recorded only once, by the first chunk that holds data. MakeRootEntry
  // zeroed the field, which is how an unset value is recognised.
  if (last_of_file.cylinder >= 0) {
    if (GetLe16(entry + kEntryFirstClusterOffset) == 0) {
      PutLe16(entry + kEntryFirstClusterOffset, ClusterOfSector(disk, first));
    }
    disk.last_written = last_of_file;
  }
  // Both the entry's size and the id record's size grow per chunk, so each holds only this
  // diskette's part.
  PutLe32(entry + kEntrySizeOffset, GetLe32(entry + kEntrySizeOffset) + bytes_read);
  // This file's earlier share of curr_total is taken out here and replaced below: by the new
  // share, or by the whole original size once no sectors remain.
  run.curr_total -= OriginalShare(run);
  SetIdRecordSize(disk.id_buffer, disk.files_on_disk,
                  IdRecordSize(disk.id_buffer, disk.files_on_disk) + bytes_read);
  run.bytes_done += bytes_read;
  run.comp_total += bytes_read;
  disk.write_position.sector += chunk;
  // Free space shrinks by whole sectors, even when the last one is only partly filled.
  disk.free_bytes -= static_cast<int64_t>(chunk_bytes);
  run.sectors_needed -= chunk;
  // Zeroing sectors_needed stops the loops in both WritePart and BackupFile after this chunk.
  if (ended_early) {
    run.source_ended_early = true;
    run.sectors_needed = 0;
    ++run.files_resized;
    ShowNote(run, "Changed size while read, stored as read: " + run.source_path);
  }
  run.curr_total += run.sectors_needed <= 0 ? run.file_size : OriginalShare(run);
  return true;
}

// After a source that ended early the write position may stand inside a cluster (a chunk ends
// at a track's end, which need not be a cluster's end): the next file must begin with a
// cluster of its own, so the rest of this one is passed over.
bool AlignToCluster(RunState& run) {
  // Skips one sector at a time, charging each to free_bytes, until the sector's offset from the
  // data area is a multiple of the cluster size. Example: with 2 sectors per cluster and an odd
  // offset, one sector is skipped. A full diskette also ends the loop.
  DisketteState& disk = run.disk;
  while (true) {
    if (!AdvanceWritePosition(run)) return false;
    if (disk.disk_full) return true;
    const SectorAddress at = disk.write_position;
    const uint32_t logical = disk.geometry().LogicalSector(static_cast<uint32_t>(at.cylinder),
                                                           static_cast<uint32_t>(at.head),
                                                           static_cast<uint32_t>(at.sector));
    if ((logical - disk.system_sectors()) % disk.sectors_per_cluster() == 0) return true;
    ++disk.write_position.sector;
    disk.free_bytes -= diskette::kSectorBytes;
  }
}

// The part of the file that goes on the current diskette (steps 7.2 .. 7.7).
bool WritePart(RunState& run) {
  // Only the first part chooses a stored name that is new on its diskette; later parts keep that
  // name and are flagged as continued.
  DisketteState& disk = run.disk;
  if (run.bytes_done > 0) {
    run.record.flags |= record_flag::kContinued;
  } else {
    run.record.stored_name =
        ChooseStoredName(disk.root_image, run.record.stored_name,
                         (run.record.flags & record_flag::kCompressed) != 0, run.dup_counter);
  }
  // The size starts at 0, and WriteChunk adds the bytes of each chunk to it.
  PutIdRecord(disk.id_buffer, disk.files_on_disk, run.record);
  SetIdRecordSize(disk.id_buffer, disk.files_on_disk, 0);
  MakeRootEntry(run);
  // The first part fills the whole index record; each further part raises last_disk by one. The
  // index pass keeps no index record.
  if (!run.index_pass) {
    IndexRecord& index = run.index_record;
    if (run.bytes_done > 0) {
      ++index.last_disk;
    } else {
      index.name = run.record.name;
      index.time_stamp = run.record.time_stamp;
      index.size_bytes = static_cast<uint32_t>(run.file_size);
      index.first_disk = static_cast<uint8_t>(disk.disk_number);
      index.last_disk = static_cast<uint8_t>(disk.disk_number);
      index.directory_number = run.directory_number;
    }
  }
  // Ends when every sector is placed or the diskette is full; in the second case BackupFile starts
  // the next diskette and calls WritePart again.
  do {
    if (!AdvanceWritePosition(run)) return false;
    ShowBackupStatus(run, StatusFrame::kValuesOnly);
    ShowStatusWord(run.ctx, StatusWord::kWritingData);
    if (!disk.disk_full && !WriteChunk(run)) return false;
    ShowBackupStatus(run, StatusFrame::kValuesOnly);
  } while (run.sectors_needed > 0 && !disk.disk_full);
  // A part that got no cluster has no chain to end. last_written is the last sector holding this
  // part's data.
  if (GetLe16(RootEntry(run) + kEntryFirstClusterOffset) != 0) {
    SetFatEntry(disk, disk.last_written, kFatEnd);
  }
  return !run.source_ended_early || AlignToCluster(run);
}

// A source that grew while it was read: only the size it was listed with is in the set.
void NoteGrowth(RunState& run) {
  // Checked only for an uncompressed file that is fully stored, outside the index pass. Seeking to
  // the end measures the size the file has now; a failed seek just skips the note.
  if (run.index_pass || (run.record.flags & record_flag::kCompressed) != 0 ||
      run.sectors_needed > 0 || run.bytes_done < run.comp_size) {
    return;
  }
  platform::DosServices& dos = run.ctx.machine.dos();
  const uint32_t size_now = dos.Seek(run.source_file, 0, platform::DosSeekOrigin::kEnd);
  if (dos.TakeIoResult() != 0 || size_now <= run.comp_size) return;
  ++run.files_resized;
  ShowNote(run, "Changed size while read, stored as listed: " + run.source_path);
}

bool AppendIndexRecord(RunState& run) {
  platform::DosServices& dos = run.ctx.machine.dos();
  const IndexRecordBytes bytes = EncodeIndexRecord(run.index_record);
  const uint32_t written = dos.Write(run.index_file, bytes);
  if (IoFailed(run, true)) return false;
  // A short write is reported as a full disk by forcing that error code before IoFailed shows it.
  if (written != bytes.size()) {
    run.ctx.errors.forced_error_code = platform::dos_error::kDiskFull;
    IoFailed(run, true);
    return false;
  }
  return true;
}

}  // namespace

// Splits at the first dot into the 8-character title and 3-character extension of a directory
// entry, so "ABC.TXT" gives "ABC     TXT".
std::string EntryName(std::string_view stored_name) {
  const std::string name = ui::TrimRight(stored_name, ' ');
  const size_t dot = name.find('.');
  const std::string title = dot == std::string::npos ? name : name.substr(0, dot);
  const std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
  return BlankPadded(title, 8) + BlankPadded(extension, 3);
}

// A name not yet on the diskette is kept as it is, padded to 12 characters. Otherwise the name is
// XXXX followed by a number, with .APK for compressed data and .DUP for other data. dup_counter
// persists across calls; it wraps from 9999 back to 1, so the title never exceeds 8 characters.
std::string ChooseStoredName(std::span<const uint8_t> root_image, std::string_view stored_name,
                             bool compressed, uint16_t& dup_counter) {
  if (!Contains(root_image, EntryName(stored_name))) return BlankPadded(stored_name, 12);
  const std::string extension = compressed ? ".APK" : ".DUP";
  // The substitute must itself be new on the diskette (a source may be called XXXX1.DUP), and
  // its number short enough for an 8-character name.
  std::string name;
  do {
    dup_counter = static_cast<uint16_t>(dup_counter >= 9999 ? 1 : dup_counter + 1);
    name = "XXXX" + std::to_string(dup_counter) + extension;
  } while (Contains(root_image, EntryName(name)));
  return BlankPadded(name, 12);
}

// BackupFile has already counted this file, so a file's slot is its number on the diskette, and
// slot 0 stays with TAVIKID.DAT. The index alone on its diskette takes slot 0 instead.
void MakeRootEntry(RunState& run) {
  DisketteState& disk = run.disk;
  run.root_entry = disk.files_on_disk;
  if (run.index_pass && disk.files_on_disk == 1) run.root_entry = 0;
  uint8_t* entry = RootEntry(run);
  // Clearing the entry leaves the first cluster and size at 0, which WriteChunk relies on.
  std::fill_n(entry, kDirEntryBytes, uint8_t{0});
  const std::string name = EntryName(run.record.stored_name);
  std::copy(name.begin(), name.end(), entry);
  PutLe32(entry + kEntryTimeOffset, run.record.time_stamp);
}

// Every exit of BackupFile after the open passes through here. It closes the source and discards
// the close result, gives back a cleared read-only bit, and erases any work file.
void CloseSourceFile(RunState& run) {
  platform::DosServices& dos = run.ctx.machine.dos();
  if (run.source_file != platform::kNoHandle) {
    dos.Close(run.source_file);
    dos.TakeIoResult();
    run.source_file = platform::kNoHandle;
  }
  if (run.read_only_cleared) {
    run.read_only_cleared = false;
    tree::SetFileAttributes(run.ctx, run.source_path, run.original_attributes);
  }
  EraseWorkFile(run);
}

// comp_size is set to the full size so the status shows sensible values during compression. The
// compressed copy is used only when it is smaller than the original. Otherwise the file is stored
// as it is, and the work file is erased by CloseSourceFile. Only a fatal disk error, or a failure
// to open or measure the work file, ends the run; an already archived file, or any other codec
// result, leaves the file to be stored uncompressed.
bool CompressForBackup(RunState& run) {
  Context& ctx = run.ctx;
  platform::DosServices& dos = ctx.machine.dos();
  run.comp_size = run.file_size;
  ShowBackupStatus(run, StatusFrame::kValuesOnly);
  ShowStatusWord(ctx, StatusWord::kCompressingFile);
  run.work_file_may_exist = true;
  const int16_t result =
      compress::CompressFile(dos, ctx.machine.heap, run.source_path, TempFilePath(run));
  ShowStatusWord(ctx, StatusWord::kClear);
  switch (result) {
    case compress::codec_result::kOk: {
      const platform::DosHandle temp = dos.Open(TempFilePath(run), platform::DosOpenMode::kRead);
      if (IoFailed(run, true)) {
        CloseSourceFile(run);
        return false;
      }
      const uint32_t size = dos.Seek(temp, 0, platform::DosSeekOrigin::kEnd);
      dos.Close(temp);
      if (IoFailed(run, true)) {
        CloseSourceFile(run);
        return false;
      }
      if (size < run.record.size_bytes) {
        run.record.size_bytes = size;
        run.record.flags |= record_flag::kCompressed;
        run.record.stored_name = BlankPadded(FileTitle(run.record.stored_name) + ".APK", 12);
      }
      return true;
    }
    case compress::codec_result::kFatalDiskError:
      ShowFailure(run, diskette::BackupErrorText(static_cast<uint16_t>(result)));
      EraseWorkFile(run);
      return false;
    case compress::codec_result::kAlreadyArchived:
      return true;
    default:
      ui::ShowMessage(ctx, diskette::BackupErrorText(static_cast<uint16_t>(result)));
      return true;
  }
}

// file_size is set a second time after compression, because CompressForBackup may have shrunk
// record.size_bytes.
bool BackupFile(RunState& run, const tree::FileEntry& file) {
  Context& ctx = run.ctx;
  DisketteState& disk = run.disk;
  platform::DosServices& dos = ctx.machine.dos();
  run.record.name = BlankPadded(file.name, kRecordNameChars);
  run.record.name_length = kRecordNameChars;
  run.record.stored_name = run.record.name;
  run.record.time_stamp = file.time_stamp;
  run.record.attributes = file.attributes;
  // DOS lists sizes in 32 bits; the list keeps them signed.
  run.record.size_bytes = static_cast<uint32_t>(file.size_bytes);
  run.record.flags = 0;
  run.bytes_done = 0;
  run.file_size = run.record.size_bytes;
  run.original_attributes = file.attributes;
  run.read_only_cleared = false;
  run.source_ended_early = false;
  run.source_path = ui::SetTrailingBackslash(run.directory, 1) + file.name;

  if (run.config.compress != 0 && !run.index_pass && !CompressForBackup(run)) return false;
  run.comp_size = run.record.size_bytes;
  run.file_size = static_cast<uint32_t>(file.size_bytes);
  const int64_t cluster_bytes = diskette::kClusterBytes[disk.type];
  // Rounded up to whole clusters, then counted in sectors. Example: 1024-byte clusters, 512-byte
  // sectors and 2500 bytes give 3 clusters, that is 6 sectors.
  run.sectors_needed = (run.comp_size + cluster_bytes - 1) / cluster_bytes *
                       (cluster_bytes / diskette::kSectorBytes);

  if ((file.attributes & platform::dos_attr::kReadOnly) != 0) {
    if (!SetSourceAttributes(run, file.attributes & ~platform::dos_attr::kReadOnly)) {
      EraseWorkFile(run);
      return false;
    }
    run.read_only_cleared = true;
  }
  // Counted before the diskette check, so the file limit test includes this file.
  ++disk.files_on_disk;
  ShowBackupStatus(run, StatusFrame::kValuesOnly);

  const bool compressed = (run.record.flags & record_flag::kCompressed) != 0;
  run.source_file =
      dos.Open(compressed ? TempFilePath(run) : run.source_path, platform::DosOpenMode::kRead);
  // The handle is cleared first, so CloseSourceFile closes nothing but still restores the
  // attributes and erases the work file.
  if (IoFailed(run, true)) {
    run.source_file = platform::kNoHandle;
    CloseSourceFile(run);
    return false;
  }
  do {
    if (disk.files_on_disk > diskette::kMaxFiles[disk.type] || disk.free_bytes <= 0 ||
        disk.disk_full) {
      if (!StartDiskette(run)) {
        CloseSourceFile(run);
        return false;
      }
    }
    if (!WritePart(run)) {
      CloseSourceFile(run);
      return false;
    }
  } while (run.sectors_needed > 0);
  NoteGrowth(run);
  CloseSourceFile(run);

  // The archive bit is cleared only after the whole file is stored. The other bits are written
  // back as they were listed.
  if ((file.attributes & platform::dos_attr::kArchive) != 0) {
    if (!SetSourceAttributes(run, file.attributes & ~platform::dos_attr::kArchive)) return false;
  }
  if (run.index_pass) {
    IdRecord(disk.id_buffer, disk.files_on_disk)[55] = 0;
  } else {
    // An uncompressed source that ended early is indexed with the bytes actually stored.
    if (!compressed && run.bytes_done < run.file_size) {
      run.index_record.size_bytes = static_cast<uint32_t>(run.bytes_done);
    }
    if (!AppendIndexRecord(run)) return false;
  }
  ++run.files_done;
  ShowBackupStatus(run, StatusFrame::kValuesOnly);
  return true;
}

// The pattern is the index file in the index pass; otherwise it is the directory plus the include
// pattern of the current source line, whose number counts from 1.
bool BackupDirectory(RunState& run) {
  Context& ctx = run.ctx;
  const IndexPass pass = run.index_pass ? IndexPass::kYes : IndexPass::kNo;
  std::string pattern = IndexFilePath(run);
  if (!run.index_pass) {
    pattern = ui::SetTrailingBackslash(run.directory, 1) +
              run.config.source_lines[static_cast<size_t>(run.line_number - 1)].include;
  }
  if (!tree::ReadFiles(ctx, pattern) && !run.index_pass) {
    // More files than the memory holds a list of: none of them is in the set.
    ++run.directories_left_out;
    ShowNote(run, "Not backed up, too many files for the memory: " + run.directory);
  }
  const std::vector<tree::FileEntry> files = ctx.tree.files;
  if (!run.index_pass) {
    // Each name that DOS could not read is counted and noted once.
    for (const std::string& name : ctx.machine.dos().TakeUnlisted()) {
      ++run.files_unlisted;
      ShowNote(run, "Not backed up, DOS cannot read it: " +
                        ui::SetTrailingBackslash(run.directory, 1) + name);
    }
  }
  for (const tree::FileEntry& file : files) {
    if (!SelectForBackup(run.config, file.name, file.attributes, pass)) continue;
    // A record holds 54 characters of path: one cut short would restore the file elsewhere.
    if (!run.index_pass && run.directory_too_long) {
      ++run.files_left_out;
      ShowNote(run, "Not backed up, path longer than 54 characters: " + run.directory + file.name);
      continue;
    }
    // The first file that fails ends the directory, and the failure is passed on to the caller.
    if (!BackupFile(run, file)) return false;
  }
  return true;
}

}  // namespace tavik::backup
