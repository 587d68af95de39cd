#include "platform/dos/host_drive.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>  // renameat2
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/dos/dos_time.h"
#include "platform/dos/dosattrib.h"

namespace tavik::platform {

namespace host_detail {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) Reset(std::exchange(other.fd_, -1));
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { Reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }
  void Reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

}  // namespace host_detail

using host_detail::UniqueFd;

namespace {

constexpr char kArchiveStampXattr[] = "user.tavik.archive";
constexpr uint8_t kArchiveMask =
    dos_attr::kReadOnly | dos_attr::kHidden | dos_attr::kSystem | dos_attr::kArchive;

std::string ProcPath(int fd, const std::string& name) {
  std::string path = "/proc/self/fd/" + std::to_string(fd);
  if (!name.empty()) {
    path += '/';
    path += name;
  }
  return path;
}

std::vector<uint8_t> MakeStamp(const struct stat& st) {
  std::vector<uint8_t> stamp = {'T', 'V', 'K', '1'};
  auto put = [&](uint64_t v) {
    for (int i = 0; i < 8; ++i) stamp.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  put(static_cast<uint64_t>(st.st_mtim.tv_sec) * 1000000000u +
      static_cast<uint64_t>(st.st_mtim.tv_nsec));
  put(static_cast<uint64_t>(st.st_size));
  put(static_cast<uint64_t>(st.st_ino));
  return stamp;
}

int OpenDirectoryAt(int dir_fd, const std::string& name) {
  return openat(dir_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

std::string RealPath(const std::string& path) {
  char* real = realpath(path.c_str(), nullptr);
  if (real == nullptr) return {};
  std::string result(real);
  free(real);
  return result;
}

// Files are opened with O_NONBLOCK so that a FIFO put in place meanwhile cannot block the
// open; regular files are then switched back.
void ClearNonBlocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

bool IsDiskFull(int err) {
  return err == ENOSPC || err == EDQUOT || err == EFBIG;
}

// Sets the archive bit in a stored user.DOSATTRIB that lacks it. (A file without stored
// attributes, or whose archive stamp no longer matches after a write, reads archive set anyway.)
void SetArchiveBit(int fd) {
  std::vector<uint8_t> blob(256);
  const ssize_t n = fgetxattr(fd, kDosAttribXattr, blob.data(), blob.size());
  if (n <= 0) return;
  blob.resize(static_cast<size_t>(n));
  DosAttribInfo info;
  if (!ParseDosAttrib(blob, info) || (info.attributes & dos_attr::kArchive)) return;
  info.attributes |= dos_attr::kArchive;
  const std::vector<uint8_t> encoded = EncodeDosAttrib(info);
  fsetxattr(fd, kDosAttribXattr, encoded.data(), encoded.size(), 0);
}

// Copies the user.* extended attributes of one open file to another (errors are ignored).
void CopyUserXattrs(int from, int to) {
  std::vector<char> names(1024);
  ssize_t length = flistxattr(from, names.data(), names.size());
  if (length < 0 && errno == ERANGE) {
    length = flistxattr(from, nullptr, 0);
    if (length <= 0) return;
    names.resize(static_cast<size_t>(length));
    length = flistxattr(from, names.data(), names.size());
  }
  if (length <= 0) return;
  std::vector<uint8_t> value;
  for (size_t at = 0; at < static_cast<size_t>(length);) {
    const std::string name(names.data() + at);
    at += name.size() + 1;
    if (!name.starts_with("user.")) continue;
    const ssize_t size = fgetxattr(from, name.c_str(), nullptr, 0);
    if (size < 0) continue;
    value.resize(static_cast<size_t>(size));
    if (fgetxattr(from, name.c_str(), value.data(), value.size()) != size) continue;
    fsetxattr(to, name.c_str(), value.data(), value.size(), 0);
  }
}

uint64_t WalkUsedBytes(int dir_fd, int depth) {
  uint64_t total = 0;
  const int fd = openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return 0;
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    close(fd);
    return 0;
  }
  while (const dirent* entry = readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    if (fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISREG(st.st_mode)) {
      total += (static_cast<uint64_t>(st.st_size) + HostFolderDrive::kClusterBytes - 1) /
               HostFolderDrive::kClusterBytes * HostFolderDrive::kClusterBytes;
    } else if (S_ISDIR(st.st_mode)) {
      total += HostFolderDrive::kClusterBytes;
      if (depth < 64) {
        const int sub = OpenDirectoryAt(dirfd(dir), entry->d_name);
        if (sub >= 0) {
          total += WalkUsedBytes(sub, depth + 1);
          close(sub);
        }
      }
    }
  }
  closedir(dir);
  return total;
}

}  // namespace

struct HostFolderDrive::Located {
  EntryKind kind = EntryKind::kAbsent;
  UniqueFd entry_dir;      // the directory holding the DOS entry
  std::string entry_name;  // the entry's host name ("" when absent)
  UniqueFd dir;            // the directory holding the object (a link's target)
  std::string name;        // the object's host name there
  struct stat st {};
  bool via_link = false;
};

// An open file of a host folder drive.
class HostFolderFile final : public DriveFile {
 public:
  HostFolderFile(HostFolderDrive& drive, UniqueFd fd, std::string name, bool archive_marked)
      : drive_(drive),
        fd_(std::move(fd)),
        name_(std::move(name)),
        archive_marked_(archive_marked) {}

  DriveStatus Read(uint32_t offset, std::span<uint8_t> buffer, uint32_t& count) override {
    count = 0;
    if (int e = drive_.Fault(HostFolderDrive::HostCall::kRead, name_)) {
      return drive_.HostError(e, HostFolderDrive::HostCall::kRead, dos_error::kAccessDenied);
    }
    while (count < buffer.size()) {
      const ssize_t n = pread(fd_.get(), buffer.data() + count, buffer.size() - count,
                              static_cast<off_t>(offset) + count);
      if (n < 0) {
        if (errno == EINTR) continue;
        if (count > 0) break;
        return drive_.HostError(errno, HostFolderDrive::HostCall::kRead, dos_error::kAccessDenied);
      }
      if (n == 0) break;
      count += static_cast<uint32_t>(n);
    }
    return DriveStatus::Ok();
  }

  DriveStatus Write(uint32_t offset, std::span<const uint8_t> data, uint32_t& count) override {
    using HostCall = HostFolderDrive::HostCall;
    count = 0;
    if (data.empty()) return DriveStatus::Ok();
    struct stat st {};
    if (fstat(fd_.get(), &st) != 0) return drive_.HostError(errno, HostCall::kWrite, 5);
    const uint64_t old_size = static_cast<uint64_t>(st.st_size);
    const uint64_t max_end = drive_.MaxFileEnd(old_size);
    if (offset >= max_end) return DriveStatus::Ok();
    const size_t length = static_cast<size_t>(std::min<uint64_t>(data.size(), max_end - offset));
    if (int e = drive_.Fault(HostCall::kWrite, name_)) {
      if (IsDiskFull(e)) return DriveStatus::Ok();
      return drive_.HostError(e, HostCall::kWrite, dos_error::kAccessDenied);
    }
    while (count < length) {
      const ssize_t n = pwrite(fd_.get(), data.data() + count, length - count,
                               static_cast<off_t>(offset) + count);
      if (n < 0) {
        if (errno == EINTR) continue;
        if (IsDiskFull(errno) || count > 0) break;
        return drive_.HostError(errno, HostCall::kWrite, dos_error::kAccessDenied);
      }
      if (n == 0) break;
      count += static_cast<uint32_t>(n);
    }
    if (count > 0) {
      written_ = true;
      MarkArchive();
      drive_.AdjustUsed(old_size, std::max<uint64_t>(old_size, uint64_t{offset} + count));
    }
    return DriveStatus::Ok();
  }

  DriveStatus SetSize(uint32_t size) override {
    using HostCall = HostFolderDrive::HostCall;
    struct stat st {};
    if (fstat(fd_.get(), &st) != 0) return drive_.HostError(errno, HostCall::kSetSize, 5);
    const uint64_t old_size = static_cast<uint64_t>(st.st_size);
    const uint64_t new_size = std::min<uint64_t>(size, drive_.MaxFileEnd(old_size));
    if (int e = drive_.Fault(HostCall::kSetSize, name_)) {
      if (IsDiskFull(e)) return DriveStatus::Ok();
      return drive_.HostError(e, HostCall::kSetSize, dos_error::kAccessDenied);
    }
    if (ftruncate(fd_.get(), static_cast<off_t>(new_size)) != 0) {
      if (IsDiskFull(errno)) return DriveStatus::Ok();
      return drive_.HostError(errno, HostCall::kSetSize, dos_error::kAccessDenied);
    }
    written_ = true;
    MarkArchive();
    drive_.AdjustUsed(old_size, new_size);
    return DriveStatus::Ok();
  }

  DriveStatus GetSize(uint32_t& size) override {
    struct stat st {};
    if (fstat(fd_.get(), &st) != 0) {
      return drive_.HostError(errno, HostFolderDrive::HostCall::kStat, 5);
    }
    size = static_cast<uint32_t>(
        std::min<uint64_t>(static_cast<uint64_t>(st.st_size), HostFolderDrive::kMaxFileBytes));
    return DriveStatus::Ok();
  }

  DriveStatus GetTime(uint32_t& packed_time) override {
    if (time_set_) {
      packed_time = set_time_;
      return DriveStatus::Ok();
    }
    struct stat st {};
    if (fstat(fd_.get(), &st) != 0) {
      return drive_.HostError(errno, HostFolderDrive::HostCall::kStat, 5);
    }
    packed_time = PackDosTime(st.st_mtim.tv_sec);
    return DriveStatus::Ok();
  }

  DriveStatus SetTime(uint32_t packed_time) override {
    using HostCall = HostFolderDrive::HostCall;
    int64_t seconds = 0;
    if (!UnpackDosTime(packed_time, seconds)) return DriveStatus::Error(dos_error::kAccessDenied);
    if (int e = drive_.Fault(HostCall::kSetTime, name_)) {
      return drive_.HostError(e, HostCall::kSetTime, dos_error::kAccessDenied);
    }
    if (!ApplyTime(seconds)) return drive_.HostError(errno, HostCall::kSetTime, 5);
    time_set_ = true;
    set_time_ = packed_time;
    set_seconds_ = seconds;
    written_ = false;
    return DriveStatus::Ok();
  }

  DriveStatus Close() override {
    // A time set through the handle stays, also over writes made after it (DOS writes the
    // directory entry's time at close).
    if (time_set_ && written_) ApplyTime(set_seconds_);
    fd_.Reset();
    return DriveStatus::Ok();
  }

 private:
  bool ApplyTime(int64_t seconds) {
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(seconds);
    times[1].tv_nsec = 0;
    return futimens(fd_.get(), times) == 0;
  }

  void MarkArchive() {
    if (archive_marked_) return;
    archive_marked_ = true;
    if (!drive_.xattrs_) return;
    if (drive_.Fault(HostFolderDrive::HostCall::kSetXattr, name_) != 0) return;
    SetArchiveBit(fd_.get());
  }

  HostFolderDrive& drive_;
  UniqueFd fd_;
  std::string name_;
  bool archive_marked_;
  bool written_ = false;
  bool time_set_ = false;
  uint32_t set_time_ = 0;
  int64_t set_seconds_ = 0;
};

HostFolderDrive::HostFolderDrive(int root_fd, std::string root_real, const Options& options)
    : root_fd_(root_fd), root_real_(std::move(root_real)), capacity_(options.capacity_bytes) {
  for (char c : options.label) {
    if (label_.size() >= 11) break;
    label_.push_back((c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c);
  }
}

HostFolderDrive::~HostFolderDrive() {
  if (root_fd_ >= 0) close(root_fd_);
}

std::unique_ptr<HostFolderDrive> HostFolderDrive::Mount(const std::string& folder,
                                                        const Options& options,
                                                        std::string& error) {
  const std::string real = RealPath(folder);
  if (real.empty()) {
    error = folder + ": " + std::strerror(errno);
    return nullptr;
  }
  const int fd = open(real.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    error = folder + ": " + std::strerror(errno);
    return nullptr;
  }
  std::unique_ptr<HostFolderDrive> drive(new HostFolderDrive(fd, real, options));
  struct stat st {};
  drive->proc_ = stat(ProcPath(fd, "").c_str(), &st) == 0;
  if (!drive->proc_) {
    drive->xattrs_ = false;
  } else {
    char byte;
    if (lgetxattr(real.c_str(), kDosAttribXattr, &byte, 0) < 0 &&
        (errno == ENOTSUP || errno == ENOSYS)) {
      drive->xattrs_ = false;
    }
  }
  return drive;
}

int HostFolderDrive::Fault(HostCall call, const std::string& host_name) const {
  return fault_hook_ ? fault_hook_(call, host_name) : 0;
}

DriveStatus HostFolderDrive::HostError(int err, HostCall call, uint16_t not_found) const {
  switch (err) {
    case EIO:
      if (call == HostCall::kRead) return DriveStatus::Critical(11);  // read fault
      if (call == HostCall::kWrite || call == HostCall::kSetSize) {
        return DriveStatus::Critical(10);  // write fault
      }
      return DriveStatus::Critical(12);  // general failure
    case EROFS:
      return DriveStatus::Critical(0);  // write protect
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
      return DriveStatus::Critical(2);  // not ready
    case ENOENT:
    case ELOOP:
      return DriveStatus::Error(not_found);
    case ENOTDIR:
    case ENAMETOOLONG:
      return DriveStatus::Error(dos_error::kPathNotFound);
    case EMFILE:
    case ENFILE:
      return DriveStatus::Error(dos_error::kTooManyOpenFiles);
    case ENOMEM:
      return DriveStatus::Error(8);
    case EXDEV:
      return DriveStatus::Error(dos_error::kNotSameDevice);
    default:
      return DriveStatus::Error(dos_error::kAccessDenied);
  }
}

DriveStatus HostFolderDrive::ReadNames(int dir_fd, std::vector<std::string>& names) {
  names.clear();
  if (int e = Fault(HostCall::kReadDirectory, "")) {
    return HostError(e, HostCall::kReadDirectory, dos_error::kPathNotFound);
  }
  const int fd = openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return HostError(errno, HostCall::kReadDirectory, dos_error::kPathNotFound);
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    const int e = errno;
    close(fd);
    return HostError(e, HostCall::kReadDirectory, dos_error::kPathNotFound);
  }
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(dir);
    if (entry == nullptr) {
      const int e = errno;
      closedir(dir);
      if (e != 0) return HostError(e, HostCall::kReadDirectory, dos_error::kPathNotFound);
      return DriveStatus::Ok();
    }
    // Dot names (".", "..", and the host's hidden files) are not shown.
    if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
  }
}

namespace {

constexpr int64_t kSettledNs = 3'000'000'000;  // more than any filesystem's time granularity

int64_t Nanoseconds(const struct timespec& t) {
  return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

}  // namespace

DriveStatus HostFolderDrive::NamesOf(int dir_fd, std::vector<DosNameAssignment>& names) {
  struct stat st {};
  const bool have_stat = fstat(dir_fd, &st) == 0;
  const auto key =
      std::make_pair(static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino));
  if (have_stat) {
    const auto it = name_caches_.find(key);
    if (it != name_caches_.end() && it->second.mtime_ns == Nanoseconds(st.st_mtim) &&
        it->second.ctime_ns == Nanoseconds(st.st_ctim)) {
      if (int e = Fault(HostCall::kReadDirectory, "")) {
        return HostError(e, HostCall::kReadDirectory, dos_error::kPathNotFound);
      }
      names = it->second.names;
      return DriveStatus::Ok();
    }
  }
  std::vector<std::string> host_names;
  const DriveStatus status = ReadNames(dir_fd, host_names);
  if (!status.ok()) return status;
  names = AssignDosNames(std::move(host_names));
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  const int64_t changed = std::max(Nanoseconds(st.st_mtim), Nanoseconds(st.st_ctim));
  if (have_stat && Nanoseconds(now) - changed > kSettledNs) {
    if (name_caches_.size() >= 256) name_caches_.clear();
    NameCache& cache = name_caches_[key];
    cache.mtime_ns = Nanoseconds(st.st_mtim);
    cache.ctime_ns = Nanoseconds(st.st_ctim);
    cache.names = names;
    cache.by_dos_name.clear();
    for (size_t i = 0; i < names.size(); ++i) cache.by_dos_name[names[i].dos_name] = i;
  } else {
    name_caches_.erase(key);
  }
  return DriveStatus::Ok();
}

DriveStatus HostFolderDrive::FindHostName(int dir_fd, const std::string& dos_name,
                                          std::string& host_name, bool& found) {
  found = false;
  struct stat st {};
  if (fstat(dir_fd, &st) == 0) {
    const auto it = name_caches_.find(
        std::make_pair(static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)));
    if (it != name_caches_.end() && it->second.mtime_ns == Nanoseconds(st.st_mtim) &&
        it->second.ctime_ns == Nanoseconds(st.st_ctim)) {
      if (int e = Fault(HostCall::kReadDirectory, "")) {
        return HostError(e, HostCall::kReadDirectory, dos_error::kPathNotFound);
      }
      const auto hit = it->second.by_dos_name.find(dos_name);
      if (hit != it->second.by_dos_name.end()) {
        host_name = it->second.names[hit->second].host_name;
        found = true;
      }
      return DriveStatus::Ok();
    }
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    if (Nanoseconds(now) - std::max(Nanoseconds(st.st_mtim), Nanoseconds(st.st_ctim)) >
        kSettledNs) {
      // Settled: read it once into the cache.
      std::vector<DosNameAssignment> names;
      const DriveStatus status = NamesOf(dir_fd, names);
      if (!status.ok()) return status;
      for (DosNameAssignment& assigned : names) {
        if (assigned.dos_name == dos_name) {
          host_name = std::move(assigned.host_name);
          found = true;
          break;
        }
      }
      return DriveStatus::Ok();
    }
  }
  std::vector<std::string> names;
  const DriveStatus status = ReadNames(dir_fd, names);
  if (!status.ok()) return status;
  found = FindHostNameFor(names, dos_name, host_name);
  return DriveStatus::Ok();
}

DriveStatus HostFolderDrive::Examine(int dir_fd, const std::string& host_name, Located& located) {
  located = Located{};
  located.entry_dir.Reset(dup(dir_fd));
  if (!located.entry_dir.valid()) return HostError(errno, HostCall::kStat, 2);
  located.entry_name = host_name;
  if (int e = Fault(HostCall::kStat, host_name)) {
    return HostError(e, HostCall::kStat, dos_error::kFileNotFound);
  }
  struct stat st {};
  if (fstatat(dir_fd, host_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return DriveStatus::Ok();  // gone meanwhile: absent
    return HostError(errno, HostCall::kStat, dos_error::kFileNotFound);
  }
  if (S_ISLNK(st.st_mode)) {
    located.via_link = true;
    located.kind = EntryKind::kExcluded;
    if (!proc_) return DriveStatus::Ok();
    const std::string target = RealPath(ProcPath(dir_fd, host_name));
    std::string relative;
    if (target.empty()) return DriveStatus::Ok();
    if (root_real_ == "/") {
      relative = target.substr(1);
    } else if (target.size() > root_real_.size() + 1 && target.starts_with(root_real_) &&
               target[root_real_.size()] == '/') {
      relative = target.substr(root_real_.size() + 1);
    }
    if (relative.empty()) return DriveStatus::Ok();  // outside, or the folder itself
    // Walk the target's path from the folder, following nothing.
    std::vector<std::string> parts;
    for (size_t start = 0; start <= relative.size();) {
      size_t slash = relative.find('/', start);
      if (slash == std::string::npos) slash = relative.size();
      parts.push_back(relative.substr(start, slash - start));
      start = slash + 1;
    }
    UniqueFd current(dup(root_fd_));
    for (size_t i = 0; i + 1 < parts.size() && current.valid(); ++i) {
      current.Reset(OpenDirectoryAt(current.get(), parts[i]));
    }
    if (!current.valid()) return DriveStatus::Ok();
    if (fstatat(current.get(), parts.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        S_ISLNK(st.st_mode)) {
      return DriveStatus::Ok();
    }
    if (S_ISDIR(st.st_mode)) {
      // A link to a directory that contains it would make an endless tree.
      const std::string here = RealPath(ProcPath(dir_fd, ""));
      if (here.empty() || here == target || here.starts_with(target + "/")) {
        return DriveStatus::Ok();
      }
    }
    located.dir = std::move(current);
    located.name = parts.back();
  } else {
    located.dir.Reset(dup(dir_fd));
    located.name = host_name;
  }
  located.st = st;
  if (S_ISDIR(st.st_mode)) {
    located.kind = EntryKind::kDirectory;
  } else if (S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) <= kMaxFileBytes) {
    located.kind = EntryKind::kFile;
  } else {
    located.kind = EntryKind::kExcluded;
  }
  return DriveStatus::Ok();
}

DriveStatus HostFolderDrive::OpenDirectory(const DrivePath& path, size_t count, int& dir_fd) {
  dir_fd = -1;
  UniqueFd current(dup(root_fd_));
  if (!current.valid()) return HostError(errno, HostCall::kOpen, dos_error::kPathNotFound);
  for (size_t i = 0; i < count && i < path.size(); ++i) {
    std::string host_name;
    bool found = false;
    DriveStatus status = FindHostName(current.get(), path[i], host_name, found);
    if (!status.ok()) return status;
    if (!found) return DriveStatus::Error(dos_error::kPathNotFound);
    Located located;
    status = Examine(current.get(), host_name, located);
    if (!status.ok()) return status;
    if (located.kind != EntryKind::kDirectory) return DriveStatus::Error(dos_error::kPathNotFound);
    if (int e = Fault(HostCall::kOpen, located.name)) {
      return HostError(e, HostCall::kOpen, dos_error::kPathNotFound);
    }
    const int next = OpenDirectoryAt(located.dir.get(), located.name);
    if (next < 0) return HostError(errno, HostCall::kOpen, dos_error::kPathNotFound);
    current.Reset(next);
  }
  dir_fd = current.release();
  return DriveStatus::Ok();
}

DriveStatus HostFolderDrive::Locate(const DrivePath& path, Located& located) {
  located = Located{};
  if (path.empty()) return DriveStatus::Error(dos_error::kPathNotFound);
  int parent_fd = -1;
  DriveStatus status = OpenDirectory(path, path.size() - 1, parent_fd);
  if (!status.ok()) return status;
  UniqueFd parent(parent_fd);
  std::string host_name;
  bool found = false;
  status = FindHostName(parent.get(), path.back(), host_name, found);
  if (!status.ok()) return status;
  if (!found) {
    located.entry_dir = std::move(parent);
    return DriveStatus::Ok();
  }
  return Examine(parent.get(), host_name, located);
}

bool HostFolderDrive::ReadXattr(int dir_fd, const std::string& name, const char* xattr,
                                std::vector<uint8_t>& value) {
  value.clear();
  if (!xattrs_ || !proc_) return false;
  if (int e = Fault(HostCall::kGetXattr, name)) {
    if (e == ENOTSUP) xattrs_ = false;
    return false;
  }
  const std::string path = ProcPath(dir_fd, name);
  value.resize(256);
  ssize_t n = lgetxattr(path.c_str(), xattr, value.data(), value.size());
  if (n < 0 && errno == ERANGE) {
    n = lgetxattr(path.c_str(), xattr, nullptr, 0);
    if (n > 0) {
      value.resize(static_cast<size_t>(n));
      n = lgetxattr(path.c_str(), xattr, value.data(), value.size());
    }
  }
  if (n < 0) {
    if (errno == ENOTSUP) xattrs_ = false;
    value.clear();
    return false;
  }
  value.resize(static_cast<size_t>(n));
  return true;
}

int HostFolderDrive::WriteXattr(int dir_fd, const std::string& name, const struct stat& st,
                                const char* xattr, const std::vector<uint8_t>& value) {
  if (!xattrs_ || !proc_) return ENOTSUP;
  if (int e = Fault(HostCall::kSetXattr, name)) {
    if (e == ENOTSUP) xattrs_ = false;
    return e;
  }
  const std::string path = ProcPath(dir_fd, name);
  if (lsetxattr(path.c_str(), xattr, value.data(), value.size(), 0) == 0) return 0;
  int e = errno;
  if (e == EACCES && st.st_uid == geteuid() && (st.st_mode & S_IWUSR) == 0) {
    // The owner may not set user xattrs on a file without write permission: lend it for the
    // moment.
    const mode_t mode = st.st_mode & 07777;
    if (fchmodat(dir_fd, name.c_str(), mode | S_IWUSR, 0) == 0) {
      e = lsetxattr(path.c_str(), xattr, value.data(), value.size(), 0) == 0 ? 0 : errno;
      fchmodat(dir_fd, name.c_str(), mode, 0);
    }
  }
  if (e == ENOTSUP) xattrs_ = false;
  return e;
}

uint8_t HostFolderDrive::AttributesOf(const Located& located) {
  const bool directory = located.kind == EntryKind::kDirectory;
  uint8_t attributes = 0;
  if (directory) {
    attributes |= dos_attr::kDirectory;
  } else if ((located.st.st_mode & S_IWUSR) == 0) {
    attributes |= dos_attr::kReadOnly;
  }
  std::vector<uint8_t> blob;
  DosAttribInfo info;
  if (ReadXattr(located.dir.get(), located.name, kDosAttribXattr, blob) &&
      ParseDosAttrib(blob, info)) {
    attributes |= info.attributes & (dos_attr::kHidden | dos_attr::kSystem);
    if (directory) {
      attributes |= info.attributes & (dos_attr::kReadOnly | dos_attr::kArchive);
    } else if (info.attributes & dos_attr::kArchive) {
      attributes |= dos_attr::kArchive;
    } else {
      std::vector<uint8_t> stamp;
      // No stamp: the bit was cleared by someone else (Samba); trust it.
      if (ReadXattr(located.dir.get(), located.name, kArchiveStampXattr, stamp) &&
          stamp != MakeStamp(located.st)) {
        attributes |= dos_attr::kArchive;
      }
    }
  } else if (!directory) {
    attributes |= dos_attr::kArchive;
  }
  return attributes;
}

DriveEntry HostFolderDrive::EntryOf(const std::string& dos_name, const Located& located) {
  DriveEntry entry;
  entry.name = dos_name;
  entry.attributes = AttributesOf(located);
  entry.packed_time = PackDosTime(located.st.st_mtim.tv_sec);
  entry.size_bytes =
      located.kind == EntryKind::kFile ? static_cast<uint32_t>(located.st.st_size) : 0;
  return entry;
}

DriveStatus HostFolderDrive::List(const DrivePath& directory, const DriveNameFilter& filter,
                                  std::vector<DriveEntry>& entries) {
  entries.clear();
  int fd = -1;
  DriveStatus status = OpenDirectory(directory, directory.size(), fd);
  if (!status.ok()) return status;
  UniqueFd dir(fd);
  std::vector<DosNameAssignment> names;
  status = NamesOf(dir.get(), names);
  if (!status.ok()) return status;
  for (const DosNameAssignment& assigned : names) {
    if (filter && !filter(assigned.dos_name)) continue;
    Located located;
    status = Examine(dir.get(), assigned.host_name, located);
    if (!status.ok()) return status;
    if (located.kind == EntryKind::kFile || located.kind == EntryKind::kDirectory) {
      entries.push_back(EntryOf(assigned.dos_name, located));
    }
  }
  return DriveStatus::Ok();
}

DriveStatus HostFolderDrive::Stat(const DrivePath& path, DriveEntry& entry) {
  Located located;
  const DriveStatus status = Locate(path, located);
  if (!status.ok()) return status;
  if (located.kind != EntryKind::kFile && located.kind != EntryKind::kDirectory) {
    return DriveStatus::Error(dos_error::kFileNotFound);
  }
  entry = EntryOf(path.back(), located);
  return DriveStatus::Ok();
}

DriveStatus HostFolderDrive::Open(const DrivePath& path, DosOpenMode mode,
                                  std::unique_ptr<DriveFile>& file) {
  Located located;
  const DriveStatus status = Locate(path, located);
  if (!status.ok()) return status;
  if (located.kind == EntryKind::kDirectory) return DriveStatus::Error(dos_error::kAccessDenied);
  if (located.kind != EntryKind::kFile) return DriveStatus::Error(dos_error::kFileNotFound);
  if (mode != DosOpenMode::kRead && (located.st.st_mode & S_IWUSR) == 0) {
    return DriveStatus::Error(dos_error::kAccessDenied);
  }
  if (int e = Fault(HostCall::kOpen, located.name)) {
    return HostError(e, HostCall::kOpen, dos_error::kFileNotFound);
  }
  const int access = mode == DosOpenMode::kRead    ? O_RDONLY
                     : mode == DosOpenMode::kWrite ? O_WRONLY
                                                   : O_RDWR;
  const int flags = access | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  UniqueFd fd(openat(located.dir.get(), located.name.c_str(), flags));
  if (!fd.valid()) return HostError(errno, HostCall::kOpen, dos_error::kFileNotFound);
  struct stat st {};
  if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return DriveStatus::Error(dos_error::kAccessDenied);
  }
  ClearNonBlocking(fd.get());
  file = std::make_unique<HostFolderFile>(*this, std::move(fd), located.name, false);
  return DriveStatus::Ok();
}

DriveStatus HostFolderDrive::Create(const DrivePath& path, uint8_t attributes,
                                    std::unique_ptr<DriveFile>& file) {
  Located located;
  const DriveStatus status = Locate(path, located);
  if (!status.ok()) return status;
  UniqueFd fd;
  uint64_t old_size = 0;
  DosAttribInfo info;
  std::string name;
  int dir_fd = -1;
  if (located.kind == EntryKind::kFile) {
    if ((located.st.st_mode & S_IWUSR) == 0) return DriveStatus::Error(dos_error::kAccessDenied);
    if (int e = Fault(HostCall::kCreate, located.name)) {
      return HostError(e, HostCall::kCreate, dos_error::kPathNotFound);
    }
    fd.Reset(openat(located.dir.get(), located.name.c_str(),
                    O_RDWR | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd.valid()) return HostError(errno, HostCall::kCreate, dos_error::kPathNotFound);
    old_size = static_cast<uint64_t>(located.st.st_size);
    std::vector<uint8_t> blob;
    DosAttribInfo old_info;
    if (ReadXattr(located.dir.get(), located.name, kDosAttribXattr, blob) &&
        ParseDosAttrib(blob, old_info)) {
      info.has_create_time = old_info.has_create_time;
      info.create_time = old_info.create_time;
    }
    name = located.name;
    dir_fd = located.dir.get();
  } else if (located.kind == EntryKind::kAbsent) {
    name = path.back();
    if (int e = Fault(HostCall::kCreate, name)) {
      return HostError(e, HostCall::kCreate, dos_error::kPathNotFound);
    }
    fd.Reset(openat(located.entry_dir.get(), name.c_str(),
                    O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY,
                    0666));
    if (!fd.valid()) return HostError(errno, HostCall::kCreate, dos_error::kPathNotFound);
    dir_fd = located.entry_dir.get();
  } else {
    // A directory, or a name held by an entry the drive does not show.
    return DriveStatus::Error(dos_error::kAccessDenied);
  }
  struct stat st {};
  if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return DriveStatus::Error(dos_error::kAccessDenied);
  }
  ClearNonBlocking(fd.get());
  AdjustUsed(old_size, 0);
  info.attributes = (attributes & kArchiveMask) | dos_attr::kArchive;
  WriteXattr(dir_fd, name, st, kDosAttribXattr, EncodeDosAttrib(info));
  if (attributes & dos_attr::kReadOnly) fchmod(fd.get(), st.st_mode & 07777 & ~mode_t{0222});
  file = std::make_unique<HostFolderFile>(*this, std::move(fd), name, true);
  return DriveStatus::Ok();
}

DriveStatus HostFolderDrive::Erase(const DrivePath& path) {
  Located located;
  const DriveStatus status = Locate(path, located);
  if (!status.ok()) return status;
  if (located.kind == EntryKind::kDirectory) return DriveStatus::Error(dos_error::kAccessDenied);
  if (located.kind != EntryKind::kFile) return DriveStatus::Error(dos_error::kFileNotFound);
  if ((located.st.st_mode & S_IWUSR) == 0) return DriveStatus::Error(dos_error::kAccessDenied);
  if (int e = Fault(HostCall::kErase, located.entry_name)) {
    return HostError(e, HostCall::kErase, dos_error::kFileNotFound);
  }
  if (unlinkat(located.entry_dir.get(), located.entry_name.c_str(), 0) != 0) {
    return HostError(errno, HostCall::kErase, dos_error::kFileNotFound);
  }
  if (!located.via_link) AdjustUsed(static_cast<uint64_t>(located.st.st_size), 0);
  return DriveStatus::Ok();
}

DriveStatus HostFolderDrive::Rename(const DrivePath& from, const DrivePath& to) {
  if (from.empty() || to.empty()) return DriveStatus::Error(dos_error::kAccessDenied);
  Located source;
  DriveStatus status = Locate(from, source);
  if (!status.ok()) return status;
  if (source.kind != EntryKind::kFile && source.kind != EntryKind::kDirectory) {
    return DriveStatus::Error(dos_error::kFileNotFound);
  }
  // A directory may be renamed, not moved.
  if (source.kind == EntryKind::kDirectory &&
      !std::equal(from.begin(), from.end() - 1, to.begin(), to.end() - 1)) {
    return DriveStatus::Error(dos_error::kAccessDenied);
  }
  int target_fd = -1;
  status = OpenDirectory(to, to.size() - 1, target_fd);
  if (!status.ok()) return status;
  UniqueFd target_dir(target_fd);
  std::string existing;
  bool found = false;
  status = FindHostName(target_dir.get(), to.back(), existing, found);
  if (!status.ok()) return status;
  if (found) return DriveStatus::Error(dos_error::kAccessDenied);
  if (int e = Fault(HostCall::kRename, source.entry_name)) {
    return HostError(e, HostCall::kRename, dos_error::kFileNotFound);
  }
  int result = renameat2(source.entry_dir.get(), source.entry_name.c_str(), target_dir.get(),
                         to.back().c_str(), RENAME_NOREPLACE);
  if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
    // The filesystem cannot refuse to replace: the target was found free just above.
    result = renameat(source.entry_dir.get(), source.entry_name.c_str(), target_dir.get(),
                      to.back().c_str());
  }
  if (result != 0) return HostError(errno, HostCall::kRename, dos_error::kFileNotFound);
  return DriveStatus::Ok();
}

DriveStatus HostFolderDrive::SetAttributes(const DrivePath& path, uint8_t attributes) {
  Located located;
  DriveStatus status = Locate(path, located);
  if (!status.ok()) return status;
  if (located.kind != EntryKind::kFile && located.kind != EntryKind::kDirectory) {
    return DriveStatus::Error(dos_error::kFileNotFound);
  }
  const bool directory = located.kind == EntryKind::kDirectory;
  const int dir_fd = located.dir.get();
  const mode_t mode = located.st.st_mode & 07777;
  const bool read_only = attributes & dos_attr::kReadOnly;
  const mode_t new_mode = read_only ? (mode & ~mode_t{0222}) : (mode | S_IWUSR);
  auto change_mode = [&]() -> DriveStatus {
    if (directory || new_mode == mode) return DriveStatus::Ok();
    if (int e = Fault(HostCall::kChmod, located.name)) {
      return HostError(e, HostCall::kChmod, dos_error::kFileNotFound);
    }
    if (fchmodat(dir_fd, located.name.c_str(), new_mode, 0) != 0) {
      return HostError(errno, HostCall::kChmod, dos_error::kFileNotFound);
    }
    located.st.st_mode = (located.st.st_mode & ~mode_t{07777}) | new_mode;
    return DriveStatus::Ok();
  };
  if (!read_only) {
    status = change_mode();
    if (!status.ok()) return status;
  }
  if (xattrs_) {
    DosAttribInfo info;
    std::vector<uint8_t> blob;
    DosAttribInfo old_info;
    if (ReadXattr(dir_fd, located.name, kDosAttribXattr, blob) && ParseDosAttrib(blob, old_info)) {
      info.has_create_time = old_info.has_create_time;
      info.create_time = old_info.create_time;
    }
    info.attributes = (attributes & kArchiveMask) | (directory ? dos_attr::kDirectory : 0);
    int e = WriteXattr(dir_fd, located.name, located.st, kDosAttribXattr, EncodeDosAttrib(info));
    if (e == 0 && !directory && (attributes & dos_attr::kArchive) == 0) {
      struct stat now {};
      if (fstatat(dir_fd, located.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0) {
        e = WriteXattr(dir_fd, located.name, now, kArchiveStampXattr, MakeStamp(now));
      }
    }
    // Without xattr support the attributes are accepted and lost (see the header).
    if (e != 0 && e != ENOTSUP) return HostError(e, HostCall::kSetXattr, dos_error::kFileNotFound);
  }
  if (read_only) return change_mode();
  return DriveStatus::Ok();
}

DriveStatus HostFolderDrive::MakeDirectory(const DrivePath& path) {
  if (path.empty()) return DriveStatus::Error(dos_error::kAccessDenied);
  int parent_fd = -1;
  DriveStatus status = OpenDirectory(path, path.size() - 1, parent_fd);
  if (!status.ok()) return status;
  UniqueFd parent(parent_fd);
  std::string existing;
  bool found = false;
  status = FindHostName(parent.get(), path.back(), existing, found);
  if (!status.ok()) return status;
  if (found) return DriveStatus::Error(dos_error::kAccessDenied);
  if (capacity_ != 0 && UsedBytes() + kClusterBytes > capacity_) {
    return DriveStatus::Error(dos_error::kAccessDenied);
  }
  if (int e = Fault(HostCall::kMakeDirectory, path.back())) {
    return HostError(e, HostCall::kMakeDirectory, dos_error::kPathNotFound);
  }
  if (mkdirat(parent.get(), path.back().c_str(), 0777) != 0) {
    return HostError(errno, HostCall::kMakeDirectory, dos_error::kPathNotFound);
  }
  if (used_bytes_) *used_bytes_ += kClusterBytes;
  return DriveStatus::Ok();
}

DriveStatus HostFolderDrive::RemoveDirectory(const DrivePath& path) {
  Located located;
  const DriveStatus status = Locate(path, located);
  if (!status.ok()) return status;
  if (located.kind != EntryKind::kDirectory) return DriveStatus::Error(dos_error::kPathNotFound);
  if (located.via_link) return DriveStatus::Error(dos_error::kAccessDenied);
  if (int e = Fault(HostCall::kRemoveDirectory, located.entry_name)) {
    return HostError(e, HostCall::kRemoveDirectory, dos_error::kPathNotFound);
  }
  if (unlinkat(located.entry_dir.get(), located.entry_name.c_str(), AT_REMOVEDIR) != 0) {
    return HostError(errno, HostCall::kRemoveDirectory, dos_error::kPathNotFound);
  }
  if (used_bytes_) *used_bytes_ -= std::min<uint64_t>(*used_bytes_, kClusterBytes);
  return DriveStatus::Ok();
}

DriveStatus HostFolderDrive::DiskSpace(DosDiskSpace& space) {
  if (int e = Fault(HostCall::kDiskSpace, "")) {
    return HostError(e, HostCall::kDiskSpace, dos_error::kPathNotFound);
  }
  struct statvfs vfs {};
  if (fstatvfs(root_fd_, &vfs) != 0) {
    return HostError(errno, HostCall::kDiskSpace, dos_error::kPathNotFound);
  }
  const uint64_t host_free = static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
  const uint64_t host_total = static_cast<uint64_t>(vfs.f_blocks) * vfs.f_frsize;
  if (capacity_ == 0) {
    space.free_bytes = host_free;
    space.total_bytes = host_total;
    return DriveStatus::Ok();
  }
  used_bytes_ = WalkUsedBytes(root_fd_, 0);
  uint64_t free_bytes = capacity_ > *used_bytes_ ? capacity_ - *used_bytes_ : 0;
  free_bytes = std::min(free_bytes, host_free) / kClusterBytes * kClusterBytes;
  space.free_bytes = free_bytes;
  space.total_bytes = capacity_;
  return DriveStatus::Ok();
}

DriveStatus HostFolderDrive::RewriteRange(const DrivePath& path, uint32_t offset,
                                          std::span<const uint8_t> data, uint32_t& written) {
  written = 0;
  Located located;
  DriveStatus status = Locate(path, located);
  if (!status.ok()) return status;
  if (located.kind == EntryKind::kDirectory) return DriveStatus::Error(dos_error::kAccessDenied);
  if (located.kind != EntryKind::kFile) return DriveStatus::Error(dos_error::kFileNotFound);
  if ((located.st.st_mode & S_IWUSR) == 0) return DriveStatus::Error(dos_error::kAccessDenied);
  const uint64_t old_size = static_cast<uint64_t>(located.st.st_size);
  const uint64_t end = uint64_t{offset} + data.size();
  if (end > MaxFileEnd(old_size)) return DriveStatus::Ok();  // the disk is full: nothing written
  if (int e = Fault(HostCall::kOpen, located.name)) {
    return HostError(e, HostCall::kOpen, dos_error::kFileNotFound);
  }
  UniqueFd source(openat(located.dir.get(), located.name.c_str(),
                         O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!source.valid()) return HostError(errno, HostCall::kOpen, dos_error::kFileNotFound);
  static unsigned counter = 0;
  const std::string temp_name =
      ".tavik-" + std::to_string(getpid()) + "-" + std::to_string(++counter) + ".tmp";
  const int dir_fd = located.dir.get();
  UniqueFd copy(
      openat(dir_fd, temp_name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!copy.valid()) return HostError(errno, HostCall::kCreate, dos_error::kPathNotFound);
  auto give_up = [&](int err, HostCall call) {
    copy.Reset();
    unlinkat(dir_fd, temp_name.c_str(), 0);
    if (IsDiskFull(err)) return DriveStatus::Ok();
    return HostError(err, call, dos_error::kAccessDenied);
  };
  std::vector<uint8_t> buffer(65536);
  for (;;) {
    if (int e = Fault(HostCall::kRead, located.name)) return give_up(e, HostCall::kRead);
    const ssize_t n = read(source.get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return give_up(errno, HostCall::kRead);
    if (n == 0) break;
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = write(copy.get(), buffer.data() + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return give_up(w < 0 ? errno : ENOSPC, HostCall::kWrite);
      done += w;
    }
  }
  if (int e = Fault(HostCall::kWrite, located.name)) return give_up(e, HostCall::kWrite);
  for (size_t done = 0; done < data.size();) {
    const ssize_t w = pwrite(copy.get(), data.data() + done, data.size() - done,
                             static_cast<off_t>(offset + done));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return give_up(w < 0 ? errno : ENOSPC, HostCall::kWrite);
    done += static_cast<size_t>(w);
  }
  if (xattrs_) {
    CopyUserXattrs(source.get(), copy.get());
    SetArchiveBit(copy.get());
  }
  if (fchown(copy.get(), located.st.st_uid, located.st.st_gid) != 0) {
    // Not the owner's to give: the copy stays ours.
  }
  fchmod(copy.get(), located.st.st_mode & 07777);
  if (int e = Fault(HostCall::kRename, located.name)) return give_up(e, HostCall::kRename);
  if (renameat(dir_fd, temp_name.c_str(), dir_fd, located.name.c_str()) != 0) {
    return give_up(errno, HostCall::kRename);
  }
  AdjustUsed(old_size, std::max(old_size, end));
  written = static_cast<uint32_t>(data.size());
  return DriveStatus::Ok();
}

bool HostFolderDrive::VolumeLabel(std::string& label) {
  if (label_.empty()) return false;
  label = label_;
  return true;
}

uint64_t HostFolderDrive::ClusterBytes(uint64_t size) {
  return (size + kClusterBytes - 1) / kClusterBytes * kClusterBytes;
}

uint64_t HostFolderDrive::UsedBytes() {
  if (!used_bytes_) used_bytes_ = WalkUsedBytes(root_fd_, 0);
  return *used_bytes_;
}

void HostFolderDrive::AdjustUsed(uint64_t old_size, uint64_t new_size) {
  if (!used_bytes_) return;
  const uint64_t before = ClusterBytes(old_size);
  const uint64_t after = ClusterBytes(new_size);
  if (after >= before) {
    *used_bytes_ += after - before;
  } else {
    *used_bytes_ -= std::min(*used_bytes_, before - after);
  }
}

uint64_t HostFolderDrive::MaxFileEnd(uint64_t old_size) {
  uint64_t limit = kMaxFileBytes;
  if (capacity_ != 0) {
    const uint64_t used = UsedBytes();
    const uint64_t free_bytes = capacity_ > used ? capacity_ - used : 0;
    const uint64_t end = ClusterBytes(old_size) + free_bytes / kClusterBytes * kClusterBytes;
    limit = std::min(limit, std::max(end, old_size));
  }
  return limit;
}

}  // namespace tavik::platform
