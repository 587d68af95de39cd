// The drive interface of the DOS emulation: one object per drive letter, of whatever kind
// (a host folder, a diskette drive on image files). DosMachineServices (machine_services.h)
// parses DOS paths, keeps the current drive and directories, the handle table, the searches and
// the I/O result, and hands every drive operation a canonical path inside the drive; a drive
// only finds, reads and changes its own directory entries.
//
// Conventions every drive follows:
// - A DrivePath is the list of DOS names from the drive's root down, each already a valid
//   upper-case 8.3 name ("DOCS", "REPORT.TXT"), never "." or "..", never a device name. The
//   empty path is the root directory.
// - Every operation returns a DriveStatus: success, a DOS error number (with DOS's meaning:
//   2 = the last name is missing, 3 = a directory on the way is missing or not a directory,
//   5 = access denied, ...), or a critical error (the INT 24h code: 0 write protect, 2 not
//   ready, 10 write fault, 11 read fault, 12 general failure, ...). On a critical error the
//   machine asks the critical-error vector and, on Retry, calls the same operation again, so an
//   operation that returns a critical error must not have changed anything visible.
// - Names a drive creates are the names it is given (already upper case).
// - Time stamps are packed DOS local date and time: time in the low word, date in the high word.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/dos.h"

namespace tavik::platform {

using DrivePath = std::vector<std::string>;

struct DriveStatus {
  uint16_t error = 0;     // DOS error number; 0 with critical < 0 is success
  int16_t critical = -1;  // >= 0: a critical error with this INT 24h code

  static DriveStatus Ok() { return {}; }
  static DriveStatus Error(uint16_t dos_error) { return {dos_error, -1}; }
  static DriveStatus Critical(uint8_t code) { return {0, static_cast<int16_t>(code)}; }
  bool ok() const { return error == 0 && critical < 0; }
};

// One directory entry as DOS sees it.
struct DriveEntry {
  std::string name;        // upper-case 8.3 name
  uint8_t attributes = 0;  // dos_attr bits
  uint32_t packed_time = 0;
  uint32_t size_bytes = 0;  // 0 for directories
};

enum class DriveKind : uint8_t { kHostFolder, kDiskette };

// An open file. The machine keeps the file position; every transfer names its offset.
class DriveFile {
 public:
  virtual ~DriveFile() = default;
  // Reads up to buffer.size() bytes at offset; count is what was read (short or 0 at the end).
  virtual DriveStatus Read(uint32_t offset, std::span<uint8_t> buffer, uint32_t& count) = 0;
  // Writes at offset, extending the file (a gap before offset reads as zeros). A full disk is
  // a short count with success, as DOS has it. Every write sets the file's archive attribute.
  virtual DriveStatus Write(uint32_t offset, std::span<const uint8_t> data, uint32_t& count) = 0;
  // Cuts or extends the file to size (DOS: a write of 0 bytes at that position). Sets archive.
  virtual DriveStatus SetSize(uint32_t size) = 0;
  virtual DriveStatus GetSize(uint32_t& size) = 0;
  virtual DriveStatus GetTime(uint32_t& packed_time) = 0;
  // The new time is kept also when the file is written afterwards and closed (DOS keeps a
  // time set through the handle).
  virtual DriveStatus SetTime(uint32_t packed_time) = 0;
  // Finishes the file (time stamps, buffers). The object is destroyed afterwards either way.
  virtual DriveStatus Close() = 0;
};

// Filter on DOS names for List: true keeps the entry. An empty filter keeps everything.
using DriveNameFilter = std::function<bool(const std::string& dos_name)>;

class DosDrive {
 public:
  virtual ~DosDrive() = default;

  virtual DriveKind kind() const = 0;

  // The entries of a directory in the drive's directory order, without "." and ".." (the
  // machine adds those for subdirectories). Only entries whose name passes the filter are
  // examined further, so a filter makes a search for one name cheap.
  virtual DriveStatus List(const DrivePath& directory, const DriveNameFilter& filter,
                           std::vector<DriveEntry>& entries) = 0;
  // One entry (file or directory); the path is not empty (the root has no entry).
  virtual DriveStatus Stat(const DrivePath& path, DriveEntry& entry) = 0;
  // The DOS names of the entries the last List passed over although their names passed its
  // filter: entries the drive holds but cannot show to DOS. Taken once; most drives have none.
  virtual std::vector<std::string> TakeUnlisted() { return {}; }

  // Open an existing file (a directory or a missing file fail: 5 and 2). Read-only files can't
  // be opened for writing (5).
  virtual DriveStatus Open(const DrivePath& path, DosOpenMode mode,
                           std::unique_ptr<DriveFile>& file) = 0;
  // Create a file, or truncate an existing one (5 if it is read-only or a directory), opened
  // for reading and writing. attributes: read-only, hidden, system, archive bits; the file gets
  // archive set in any case. A read-only file created this way is still writable through the
  // handle returned.
  virtual DriveStatus Create(const DrivePath& path, uint8_t attributes,
                             std::unique_ptr<DriveFile>& file) = 0;

  // Erase a file (5 for read-only files and directories).
  virtual DriveStatus Erase(const DrivePath& path) = 0;
  // Rename or move a file within the drive, or rename a directory within its parent; the new
  // name must not exist (5).
  virtual DriveStatus Rename(const DrivePath& from, const DrivePath& to) = 0;
  // Sets read-only, hidden, system and archive (other bits are ignored).
  virtual DriveStatus SetAttributes(const DrivePath& path, uint8_t attributes) = 0;

  virtual DriveStatus MakeDirectory(const DrivePath& path) = 0;
  // The directory must be empty (5).
  virtual DriveStatus RemoveDirectory(const DrivePath& path) = 0;

  virtual DriveStatus DiskSpace(DosDiskSpace& space) = 0;
  // The host path of an entry, for drives on host folders: where it is, or where it would be
  // created when its folder exists; "" otherwise and on other drives.
  virtual std::string HostPath(const DrivePath& path) {
    (void)path;
    return {};
  }
  // The volume label (up to 11 characters, upper case); false when the drive has none.
  virtual bool VolumeLabel(std::string& label) = 0;

  // Overwrites data at offset of an existing file (extending it if need be) and sets written
  // to the bytes written (DosServices::RewriteFileRange). A drive that can should do it in one
  // step, so that a failure or a full disk leaves the file as it was (written 0). This default
  // opens the file, writes and closes it.
  virtual DriveStatus RewriteRange(const DrivePath& path, uint32_t offset,
                                   std::span<const uint8_t> data, uint32_t& written) {
    written = 0;
    std::unique_ptr<DriveFile> file;
    DriveStatus status = Open(path, DosOpenMode::kReadWrite, file);
    if (!status.ok()) return status;
    status = file->Write(offset, data, written);
    const DriveStatus closed = file->Close();
    return status.ok() ? closed : status;
  }
};

}  // namespace tavik::platform
