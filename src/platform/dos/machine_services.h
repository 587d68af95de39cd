// DOS services over a set of drives (drive.h): the DosServices of the emulated PC.
//
// Paths. "X:\DIR\FILE.EXT"; "/" is accepted as a separator as well as "\"; without a drive
// letter the current drive is meant, and a path not starting with a separator is taken from
// the drive's current directory. "." and ".." are resolved here, ".." at a root staying at the
// root, so a drive only ever sees a canonical list of names. Each name is normalised as DOS 3.3
// does (upper case, name cut to 8 and extension to 3 characters); a name with a byte below
// 0x20 or above 0x7F, a character DOS refuses, more than one dot, or a wildcard outside a
// search pattern fails with 3, as does an empty name inside a path ("C:\\X") and a canonical
// path of more than 127 characters. A device name (CON, NUL, COM1, LPT1, ... with any
// extension) is never a file: opening, creating, erasing or renaming one gives 5, looking it up
// 2; inside a path it gives 3. An unknown drive letter gives 15.
//
// Errors. A failing operation records its DOS error number for TakeIoResult; an operation that
// succeeds leaves a recorded error in place, and a later failure does not replace it, so the
// first failure of a sequence is the one reported (dos.h). Unlike Turbo Pascal, later
// operations are still carried out while an error waits unread.
//
// Critical errors. When a drive answers a critical error, the critical-error vector gets a
// CriticalError{disk_error = true, drive = letter - 'A', code}; Retry repeats the drive call,
// Ignore fails the call with no data and I/O result 0 (the handler has left its own pending
// error), and with no vector the call fails with 150 + code.
//
// Handles. DOS gives a process 20 handles of which 0..4 are the standard devices: files get
// handles 5..19, and a sixteenth open file fails with 4. A handle that is not open gives 6 (the
// standard handles too: no devices are modelled). The position is kept here; Seek may go past
// the end (a write there extends the file) and wraps as DOS's 32-bit position does. A write of
// 0 bytes sets the file's size to the position, as DOS's does (the run time's Truncate). A
// write that does not fit on the disk comes back short with no error, as DOS has it; the
// caller compares byte counts.
//
// Searches. FindFirst starts a new search every time and returns its first match with a
// search_id; FindNext continues the search that id names. Searches are kept in a table of 64,
// the least recently used one dropped when it is full (the directory scan keeps one
// per level, at most 31). Matching is DOS 3.3 FCB matching (names.h). The attribute mask works
// as DOS's: normal files (also read-only and archive) always; hidden, system and directories
// only when the mask has their bit; a mask with the volume bit finds only the volume label (in
// a root). "." and ".." come first in subdirectories (they are directories), with the
// directory's own time. A search that finds nothing fails with 18 (3 when the directory does
// not exist). The matches are taken when the search starts.
//
// ChangeDirectory follows the run time's ChDir: a path with a drive letter also makes that
// drive the current drive (when the letter names a drive, even if the directory change then
// fails); a trailing separator is accepted for directory operations.
//
// DiskSpace reports at most 65535 clusters of 32 KiB (2,147,450,880 bytes), the most DOS's
// INT 21h function 36h can express.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/dos.h"
#include "platform/dos/drive.h"

namespace tavik::platform {

class DosMachineServices final : public DosServices {
 public:
  static constexpr DosHandle kFirstHandle = 5;
  static constexpr DosHandle kHandleLimit = 20;
  static constexpr size_t kMaxSearches = 64;
  static constexpr size_t kMaxPathLength = 127;
  static constexpr uint64_t kMaxReportedBytes = 65535ull * 32768ull;
  static constexpr uint16_t kVersion = 330;

  DosMachineServices();
  ~DosMachineServices() override;
  DosMachineServices(const DosMachineServices&) = delete;
  DosMachineServices& operator=(const DosMachineServices&) = delete;

  // Puts a drive at a letter 'A'..'Z', replacing any there; its current directory is its root.
  void Mount(char letter, std::unique_ptr<DosDrive> drive);
  // The drive at a letter, nullptr when there is none.
  DosDrive* drive(char letter);
  // A variable of the environment (names are upper-cased); PATH is "" until set.
  void SetEnvironment(std::string_view name, std::string value);

  uint16_t TakeIoResult() override;
  DosHandle Create(std::string_view path, uint8_t attributes) override;
  DosHandle Open(std::string_view path, DosOpenMode mode) override;
  uint32_t Read(DosHandle handle, std::span<uint8_t> buffer) override;
  uint32_t Write(DosHandle handle, std::span<const uint8_t> data) override;
  uint32_t Seek(DosHandle handle, int32_t offset, DosSeekOrigin origin) override;
  void Close(DosHandle handle) override;
  uint32_t GetFileTime(DosHandle handle) override;
  void SetFileTime(DosHandle handle, uint32_t packed_time) override;
  void Erase(std::string_view path) override;
  void Rename(std::string_view old_path, std::string_view new_path) override;
  uint8_t GetAttributes(std::string_view path) override;
  void SetAttributes(std::string_view path, uint8_t attributes) override;
  bool FindFirst(std::string_view pattern, uint8_t attribute_mask, DosFindData& found) override;
  bool FindNext(DosFindData& found) override;
  std::vector<std::string> TakeUnlisted() override { return std::exchange(unlisted_, {}); }
  void MakeDirectory(std::string_view path) override;
  void ChangeDirectory(std::string_view path) override;
  void RemoveDirectory(std::string_view path) override;
  std::string CurrentDirectory(char drive) override;
  char CurrentDrive() override { return current_drive_; }
  void SetCurrentDrive(char drive) override;
  bool DiskSpace(char drive, DosDiskSpace& space) override;
  std::string Environment(std::string_view name) override;
  uint16_t Version() override { return kVersion; }
  bool IsProgramFolder(std::string_view dos_directory) override;
  void MarkWorkFile(std::string_view path, WorkFile state) override;
  // The host folder IsProgramFolder answers for ("" for none).
  void SetProgramFolder(std::string host_folder) { program_folder_ = std::move(host_folder); }
  // Through the drive's RewriteRange: on a host folder the file is replaced in one step.
  uint32_t RewriteFileRange(std::string_view path, uint32_t offset,
                            std::span<const uint8_t> data) override;

 private:
  struct ParsedPath {
    char drive = 0;
    bool explicit_drive = false;
    bool trailing_separator = false;
    bool device = false;  // the last name is a device name
    DrivePath path;
    std::string last_raw;  // with keep_last_raw: the last name as given
  };
  struct OpenFile {
    char drive = 0;
    DosOpenMode mode = DosOpenMode::kRead;
    uint32_t position = 0;
    std::unique_ptr<DriveFile> file;
  };
  struct Search {
    uint32_t id = 0;
    uint64_t last_use = 0;
    size_t next = 0;
    std::vector<DosFindData> matches;
  };

  // 0 or a DOS error number. With keep_last_raw the last name is left in last_raw and not
  // part of path (search patterns).
  uint16_t ParsePath(std::string_view text, ParsedPath& parsed, bool keep_last_raw);
  // ParsePath for a path that must name a file or directory (not a device, not a root); false
  // once the error is recorded.
  bool ParseEntryPath(std::string_view path, ParsedPath& parsed);
  DosDrive& DriveOf(char letter) { return *drives_[static_cast<size_t>(letter - 'A')]; }
  char DriveLetter(char drive) const;
  // Runs a drive operation with the critical-error protocol; false (I/O result set) on failure.
  bool Run(char drive, const std::function<DriveStatus()>& operation);
  // Records a failure; an error not yet taken stays (the first failure is the one reported).
  bool Fail(uint16_t error) {
    if (io_result_ == 0) io_result_ = error;
    return false;
  }
  OpenFile* HandleFile(DosHandle handle);
  std::string PathText(char drive, const DrivePath& path) const;

  std::array<std::unique_ptr<DosDrive>, 26> drives_;
  std::array<DrivePath, 26> current_directories_;
  std::array<OpenFile, kHandleLimit> handles_;
  std::vector<Search> searches_;
  std::map<std::string, std::string> environment_;
  char current_drive_ = 'C';
  uint16_t io_result_ = 0;
  std::string program_folder_;
  uint32_t next_search_id_ = 1;
  uint64_t search_clock_ = 0;
  std::vector<std::string> unlisted_;  // of the last FindFirst
};

}  // namespace tavik::platform
