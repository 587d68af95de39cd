// Pieces shared by the files of the host folder drive; not for use outside them.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/dos/host_drive.h"

namespace tavik::platform {

namespace host_detail {

// A descriptor this object closes, or one it only shares: a kept directory's, which stays open
// while any sharer holds it (the keeper closes it when the last one lets go).
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  static UniqueFd Shared(std::shared_ptr<const int> keeper) {
    UniqueFd shared;
    shared.fd_ = keeper ? *keeper : -1;
    shared.keeper_ = std::move(keeper);
    return shared;
  }
  UniqueFd(UniqueFd&& other) noexcept
      : fd_(std::exchange(other.fd_, -1)), keeper_(std::move(other.keeper_)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      Reset(std::exchange(other.fd_, -1));
      keeper_ = std::move(other.keeper_);
    }
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { Reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  void Reset(int fd = -1) {
    if (fd_ >= 0 && !keeper_) ::close(fd_);
    keeper_.reset();
    fd_ = fd;
  }

 private:
  int fd_ = -1;
  std::shared_ptr<const int> keeper_;
};

constexpr char kArchiveStampXattr[] = "user.tavik.archive";
constexpr uint8_t kArchiveMask =
    dos_attr::kReadOnly | dos_attr::kHidden | dos_attr::kSystem | dos_attr::kArchive;

// /proc/self/fd/FD[/NAME]: a path naming what a descriptor holds.
std::string ProcPath(int fd, const std::string& name);
// What the archive stamp records of a file: mtime in ns, size and inode.
std::vector<uint8_t> MakeStamp(const struct stat& st);
int OpenDirectoryAt(int dir_fd, const std::string& name);
std::string RealPath(const std::string& path);
bool IsDiskFull(int err);
void SetArchiveBit(int fd);
void CopyUserXattrs(int from, int to);
// Bytes the folder's files and subdirectories take in whole clusters.
uint64_t WalkUsedBytes(int dir_fd, int depth);

}  // namespace host_detail

struct HostFolderDrive::Located {
  EntryKind kind = EntryKind::kAbsent;
  host_detail::UniqueFd entry_dir;  // the directory holding the DOS entry
  std::string entry_name;           // the entry's host name ("" when absent)
  host_detail::UniqueFd dir;        // the directory holding a link's target (else not open)
  std::string name;                 // the object's host name there
  struct stat st {};
  bool via_link = false;
  // The directory holding the object: the link target's, or the entry's own.
  int dir_fd() const { return dir.valid() ? dir.get() : entry_dir.get(); }
};

// An open file of the drive.
std::unique_ptr<DriveFile> MakeHostFolderFile(HostFolderDrive& drive, host_detail::UniqueFd fd,
                                              std::string name, bool archive_marked);

}  // namespace tavik::platform
