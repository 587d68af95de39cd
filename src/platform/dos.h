// DOS services (INT 21h) as the program sees them: files, directories, drives and the
// environment, with the run time's I/O result and the critical-error interrupt (INT 24h).
//
// Every operation that fails records a DOS error number that the next TakeIoResult() returns
// and clears, as Turbo-style run times keep IOResult; an operation that succeeds leaves a
// recorded error in place, so the first failure of a sequence is the one reported. Paths are DOS
// paths ("C:\DIR\FILE.EXT", relative ones against the drive's current directory).
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavik::platform {

// DOS error numbers the services report.
namespace dos_error {
inline constexpr uint16_t kInvalidFunction = 1;
inline constexpr uint16_t kFileNotFound = 2;
inline constexpr uint16_t kPathNotFound = 3;
inline constexpr uint16_t kTooManyOpenFiles = 4;
inline constexpr uint16_t kAccessDenied = 5;
inline constexpr uint16_t kInvalidHandle = 6;
inline constexpr uint16_t kInvalidDrive = 15;
inline constexpr uint16_t kCurrentDirectory = 16;
inline constexpr uint16_t kNotSameDevice = 17;
inline constexpr uint16_t kNoMoreFiles = 18;
inline constexpr uint16_t kDiskFull = 101;
// A critical error that nobody answered fails the call with 150 + the critical-error code.
inline constexpr uint16_t kCriticalBase = 150;
}  // namespace dos_error

namespace dos_attr {
inline constexpr uint8_t kReadOnly = 0x01;
inline constexpr uint8_t kHidden = 0x02;
inline constexpr uint8_t kSystem = 0x04;
inline constexpr uint8_t kVolume = 0x08;
inline constexpr uint8_t kDirectory = 0x10;
inline constexpr uint8_t kArchive = 0x20;
}  // namespace dos_attr

using DosHandle = int16_t;
inline constexpr DosHandle kNoHandle = -1;

enum class DosOpenMode : uint8_t { kRead = 0, kWrite = 1, kReadWrite = 2 };
enum class DosSeekOrigin : uint8_t { kStart = 0, kCurrent = 1, kEnd = 2 };

// One match of FindFirst/FindNext (the DTA's fields).
struct DosFindData {
  uint8_t attributes = 0;
  uint32_t packed_time = 0;  // DOS time in the low word, date in the high word
  uint32_t size_bytes = 0;
  std::string name;          // 8.3 name as DOS shows it, upper case
  uint32_t search_id = 0;    // the services' own continuation state
};

struct DosDiskSpace {
  uint64_t free_bytes = 0;
  uint64_t total_bytes = 0;
};

// What DOS hands the INT 24h handler.
struct CriticalError {
  bool disk_error = true;         // AH bit 7 clear
  uint8_t drive = 0;              // AL: 0 = A
  uint8_t code = 0;               // low byte of DI
  bool character_device = false;  // bit 15 of the device header's attribute word
  std::string device_name;        // the header's 8-character name field
};

enum class CriticalErrorAnswer : uint8_t { kIgnore = 0, kRetry = 1 };

// The INT 24h vector: empty means the run time's own handler, which fails the call at once
// with I/O error 150 + code.
using CriticalErrorVector = std::function<CriticalErrorAnswer(const CriticalError&)>;

class DosServices {
 public:
  virtual ~DosServices() = default;

  // The I/O result of the last operation; reading it clears it.
  virtual uint16_t TakeIoResult() = 0;

  // Files. Create truncates or makes the file; both return kNoHandle on failure.
  virtual DosHandle Create(std::string_view path, uint8_t attributes) = 0;
  virtual DosHandle Open(std::string_view path, DosOpenMode mode) = 0;
  // Bytes transferred; a write that comes back short means the disk is full.
  virtual uint32_t Read(DosHandle handle, std::span<uint8_t> buffer) = 0;
  virtual uint32_t Write(DosHandle handle, std::span<const uint8_t> data) = 0;
  // Returns the new position.
  virtual uint32_t Seek(DosHandle handle, int32_t offset, DosSeekOrigin origin) = 0;
  virtual void Close(DosHandle handle) = 0;
  // Packed DOS date and time of an open file.
  virtual uint32_t GetFileTime(DosHandle handle) = 0;
  virtual void SetFileTime(DosHandle handle, uint32_t packed_time) = 0;

  virtual void Erase(std::string_view path) = 0;
  virtual void Rename(std::string_view old_path, std::string_view new_path) = 0;
  virtual uint8_t GetAttributes(std::string_view path) = 0;
  virtual void SetAttributes(std::string_view path, uint8_t attributes) = 0;

  // Find first / find next: false (error 2, 3 or 18) when nothing (more) matches.
  virtual bool FindFirst(std::string_view pattern, uint8_t attribute_mask, DosFindData& found) = 0;
  virtual bool FindNext(DosFindData& found) = 0;
  // The names of entries the last FindFirst's pattern matched that it cannot return: what a
  // host folder holds but DOS cannot show (files of 2 GiB or more, devices, FIFOs, links that
  // lead out of the drive), so that a backup can say what it left out. Taken once.
  virtual std::vector<std::string> TakeUnlisted() { return {}; }

  // Directories and drives. Drive letters are 'A'..'Z'; 0 means the current drive.
  virtual void MakeDirectory(std::string_view path) = 0;
  virtual void ChangeDirectory(std::string_view path) = 0;
  virtual void RemoveDirectory(std::string_view path) = 0;
  // Full current directory of a drive, "C:\DATA" (root: "C:\").
  virtual std::string CurrentDirectory(char drive) = 0;
  virtual char CurrentDrive() = 0;
  virtual void SetCurrentDrive(char drive) = 0;
  virtual bool DiskSpace(char drive, DosDiskSpace& space) = 0;

  virtual std::string Environment(std::string_view name) = 0;
  // DOS version as major * 100 + minor (330 = 3.30).
  virtual uint16_t Version() = 0;

  // Overwrites data.size() bytes at offset of an existing file and returns how many were
  // written. Drives that can do better than an open, seek, write and close (a program file
  // that is running, a write cut short) override it to replace the file in one step.
  virtual uint32_t RewriteFileRange(std::string_view path, uint32_t offset,
                                    std::span<const uint8_t> data);

  // Host facts the program needs to protect itself and its users; nothing else of the host
  // shows through. Whether a DOS directory is the host folder the program file lives in (under
  // whatever name and through whichever drive): nothing may be restored there.
  virtual bool IsProgramFolder(std::string_view dos_directory) {
    (void)dos_directory;
    return false;
  }
  // A work file the program made (an index or a temporary file on a hard disk): while it is
  // marked, the host removes it when the program is ended from outside (a signal, a key script
  // that stops the run). WorkFile::kDone forgets it again once the program erased it itself.
  enum class WorkFile : uint8_t { kMade, kDone };
  virtual void MarkWorkFile(std::string_view path, WorkFile state) {
    (void)path;
    (void)state;
  }

  // INT 24h: the handler DOS calls on a critical error inside one of the calls above.
  void SetCriticalErrorVector(CriticalErrorVector vector) { critical_vector_ = std::move(vector); }
  const CriticalErrorVector& critical_error_vector() const { return critical_vector_; }

 protected:
  CriticalErrorVector critical_vector_;
};

}  // namespace tavik::platform
