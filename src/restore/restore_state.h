// State of one restore run (`RestoreState`): the diskette and record being read, the counters
// of the status window, the target directory and what the run remembers between pieces of a
// file. The run creates it afresh for every run.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "backup/backup_index.h"
#include "platform/heap.h"
#include "restore/set_readers.h"

namespace tavik::restore {

// The longest target directory: a path without trailing backslash (a root keeps its "C:\").
inline constexpr size_t kTargetDirectoryChars = 54;
inline constexpr uint32_t kCopyBufferBytes = 32768;

// How the last first piece of a split file fared, so that its continuations on later
// diskettes are appended only to what that piece wrote.
enum class PieceOutcome : uint8_t {
  kNone,      // no piece handled yet
  kRestored,  // restored: the next piece of the same file may be appended
  kDeclined,  // the user kept the existing file
  kFailed,    // refused or failed; the error is counted
};

struct RestoreState {
  uint16_t disk_number = 0;
  uint16_t record_number = 0;
  bool jumping = false;
  bool errors = false;
  uint16_t files = 0;
  uint32_t total_bytes = 0;
  uint32_t disk_space = 0;
  backup::DiskFileRecord current_record;
  // The directory the current file goes to; the backed-up one unless the user chose another.
  std::string target_directory;
  // The last target directory asked about, and whether it is the program's own folder.
  std::string program_folder_checked;
  bool target_is_program_folder = false;
  std::string last_source_directory;
  // Selective run: the entry of the selection list being restored (index into the file list);
  // -1 when the list is used up.
  int current_index_entry = -1;
  bool selective = false;
  std::array<uint8_t, backup::kIdFileBytes> id_buffer{};
  // The records of the diskette accepted last, as the identification file lists them.
  std::vector<backup::DiskFileRecord> disk_records;
  // Whether the diskette accepted last carries the last-diskette mark. Only an accepted diskette
  // counts: one refused for its number may be the last of its set without ending this one.
  bool last_disk_accepted = false;
  platform::HeapBlock copy_buffer;
  // Where restored files may go (drives), and the file the last piece belonged to.
  AllowedDrives allowed_drives;
  std::string piece_file;    // record path + name of the last piece handled
  std::string piece_target;  // target directory it went to
  PieceOutcome piece_outcome = PieceOutcome::kNone;
  bool run_ended = false;  // the user stopped the run (Esc at a prompt, N after an error)
};

}  // namespace tavik::restore
