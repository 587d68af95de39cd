// The state of one backup run: the diskette being filled (`DisketteState`) and the run's own
// counters, files and current records. One instance lives for the length of `BackupRun`.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "backup/backup_index.h"
#include "backup/configuration.h"
#include "context.h"
#include "diskette/disk_geometry.h"
#include "platform/dos.h"
#include "platform/heap.h"

namespace tavik::backup {

inline constexpr uint32_t kIdAreaSectors = 40;
inline constexpr uint32_t kIdAreaBytes = kIdAreaSectors * diskette::kSectorBytes;   // 20,480
inline constexpr uint32_t kTrackBufferBytes = diskette::kMaxSectorsPerTrack * 512;  // 9,216
inline constexpr uint32_t kRootBufferBytes = 14 * 512;                              // 7,168
inline constexpr uint32_t kFatBufferBytes = 9 * 512;                                // 4,608
inline constexpr uint16_t kFatFree = 0;
inline constexpr uint16_t kFatBad = 0xFF7;
inline constexpr uint16_t kFatEnd = 0xFFF;
// A `SetFatEntry` request: link the sector's cluster to the next one.
inline constexpr uint16_t kFatLinkNext = 0xFFE;

// A place on the diskette. Head 2 or a sector past the track's end stand for "past this
// cylinder" and "past this track" while the write position moves on.
struct SectorAddress {
  int cylinder = 0;
  int head = 0;
  int sector = 1;
};

// The heap memory the run takes for the diskette images: `IdBuffer`, `DataBuffer`, `RootImage`.
struct DisketteBuffers {
  std::span<uint8_t, kIdFileBytes> id_buffer;
  std::span<uint8_t, kTrackBufferBytes> data_buffer;
  std::span<uint8_t, kRootBufferBytes> root_image;
};

// `DisketteState`: the diskette being filled and the images written when it is finished.
struct DisketteState {
  explicit DisketteState(const DisketteBuffers& buffers)
      : id_buffer(buffers.id_buffer),
        data_buffer(buffers.data_buffer),
        root_image(buffers.root_image) {}

  diskette::DriveType type = 4;
  uint8_t drive = 0;  // the BIOS unit of `DestDrive`
  char drive_letter = 'A';
  uint16_t disk_number = 0;    // `DiskNumber`: diskettes started so far
  uint16_t files_on_disk = 0;  // `FilesOnDisk`: records used in the identification file
  // `FreeBytes`: kept wider than the stored 32 bits so that no sum can wrap.
  int64_t free_bytes = 0;
  uint16_t bad_sectors = 0;  // `BadSectors`, all diskettes of the run
  SectorAddress write_position;
  SectorAddress last_written;
  bool format_this_disk = false;
  bool disk_full = false;
  // `IdBuffer`, `DataBuffer` and `RootImage` come from the heap for the run; the FAT is small.
  std::span<uint8_t, kIdFileBytes> id_buffer;
  std::span<uint8_t, kTrackBufferBytes> data_buffer;
  std::span<uint8_t, kRootBufferBytes> root_image;
  std::array<uint8_t, kFatBufferBytes> fat_image{};

  const diskette::DiskGeometry& geometry() const { return diskette::GeometryOf(type); }
  uint32_t system_sectors() const { return diskette::kSystemSectors[type]; }
  uint32_t sectors_per_cluster() const { return geometry().SectorsPerCluster(); }
  // Clusters 2 .. last_cluster() hold data.
  uint32_t last_cluster() const {
    return (geometry().TotalSectors() - system_sectors()) / sectors_per_cluster() + 1;
  }
};

// What the status line's word says (`ShowStatusWord`).
enum class StatusWord : uint8_t {
  kClear = 0,
  kFormattingTrack = 1,
  kWritingData = 2,
  kWritingSystemData = 3,
  kCompressingFile = 4,
  kVerifyingTrack = 5,
};

// The status's file name field as last made, with the record fields it was made from.
struct StatusNameField {
  std::string path;
  std::string name;
  uint8_t name_length = 0;
  std::string text;  // 66 columns; empty until first made
};

struct RunState {
  RunState(Context& context, const BackupConfiguration& configuration,
           const DisketteBuffers& buffers)
      : ctx(context), config(configuration), disk(buffers) {}

  Context& ctx;
  BackupConfiguration config;
  DisketteState disk;
  char work_drive = 'C';  // `WorkDrive`
  // The file being backed up (`DiskFileRecord`) and its index record.
  DiskFileRecord record;
  IndexRecord index_record;
  // The full directory the files come from; the record keeps what fits in its 54 characters.
  std::string directory;
  int line_number = 0;
  uint8_t directory_number = 0;
  // Counters of the current file and of the run; stored as 32 bits, counted in 64.
  int64_t file_size = 0;       // `FileSize`
  int64_t comp_size = 0;       // `CompSize`
  int64_t bytes_done = 0;      // `BytesDone`
  int64_t sectors_needed = 0;  // `SectorsNeeded`
  int64_t comp_total = 0;      // `CompTotal`
  int64_t curr_total = 0;      // `CurrTotal`
  uint32_t files_done = 0;     // `FilesDone`
  uint16_t dup_counter = 0;    // `DupCounter`
  bool index_pass = false;     // `IndexPass`
  uint64_t total_bytes = 0;    // `TotalBytes`
  uint64_t total_files = 0;    // `TotalFiles`

  // Open files: the index on the work drive and the source of the current file.
  platform::DosHandle index_file = platform::kNoHandle;
  platform::DosHandle source_file = platform::kNoHandle;
  uint8_t original_attributes = 0;  // of the current source file
  bool read_only_cleared = false;   // the source's read-only bit is off while it is read
  bool source_ended_early = false;  // the source ended before the size it was listed with
  std::string source_path;          // of the current source file
  size_t root_entry = 0;            // the current file's entry in the root directory
  // TAVIKTMP.$$$ may stand on the work drive: one left from before is found at the first
  // file's end; after that only this run's compression makes one. Looking for it costs a
  // directory search of the work drive's root.
  bool work_file_may_exist = true;
  StatusNameField status_name;

  // The fingerprints (FAT and root directory) of the diskettes this run finished, by number
  // less one: a diskette put in again is refused before anything is written on it.
  std::vector<uint64_t> finished_disks;

  // What the run could not take as it found it, reported as it goes and summed up at the end.
  uint32_t files_unlisted = 0;  // host entries DOS cannot show
  uint32_t files_left_out = 0;  // files of directories whose path a record cannot hold
  uint32_t directories_left_out = 0;  // directories the tree had no room for
  bool directory_too_long = false;    // the current directory's path does not fit a record
  bool LeftOut() const {
    return files_unlisted + files_left_out + directories_left_out > 0;
  }
  uint32_t files_resized = 0;   // sources whose size changed while they were read
  // The text that ended a failed run, for an unattended start to report.
  std::string failure_reason;
};

// Records why the run fails (the last reason noted wins) and shows it with press-any-key.
void NoteFailure(RunState& run, std::string_view reason);
void ShowFailure(RunState& run, std::string_view text);
// `CheckIoResult` of the last DOS operation, noting the error as the failure reason.
bool IoFailed(RunState& run, bool show);
// A note on the message line that stays until the line is next used; the run goes on.
void ShowNote(RunState& run, std::string_view text);

std::string TempFilePath(const RunState& run);
std::string IndexFilePath(const RunState& run);

}  // namespace tavik::backup
