/*
 * Presents a host folder as a DOS drive. Each operation resolves its DOS path through Locate, or
 * through FindInParent for a name still to be made, to a host directory descriptor and host name,
 * then acts with the *at system calls relative to that descriptor. It turns errno into DOS results
 * through HostError. DOS attributes live in an extended attribute when the filesystem has them,
 * while read-only is also carried by the host write permission. With a capacity set, used space is
 * counted in whole clusters in a cache that is filled lazily, adjusted by the changing calls and
 * recomputed by DiskSpace.
 */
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
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/dos/dos_time.h"
#include "platform/dos/dosattrib.h"
#include "platform/dos/host_drive_internal.h"

namespace tavik::platform {

using namespace host_detail;

// The descriptor is owned from here on and closed by the destructor. root_key_ keeps the folder's
// device and inode, and stays at its default when fstat fails.
HostFolderDrive::HostFolderDrive(int root_fd, std::string root_real, const Options& options)
    : root_fd_(root_fd), root_real_(std::move(root_real)), capacity_(options.capacity_bytes) {
  struct stat st {};
  if (fstat(root_fd_, &st) == 0) {
    root_key_ = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  }
  root_shared_ = std::make_shared<const int>(root_fd_);
  // The label keeps at most 11 characters, and only ASCII a to z are upper-cased. For example, "my
  // volume name" becomes "MY VOLUME N".
  for (char c : options.label) {
    if (label_.size() >= 11) break;
    label_.push_back((c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c);
  }
}

// A negative root_fd_ means there is nothing to close.
HostFolderDrive::~HostFolderDrive() {
  if (root_fd_ >= 0) close(root_fd_);
}

// The folder is resolved to its real path before opening, so a link in the given name is followed
// once here and root_real_ holds the resolved form. Both failures give "FOLDER: reason" taken from
// errno.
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
  // If the descriptor's path from ProcPath cannot be stat'd, proc_ is false and extended
  // attributes are switched off as well.
  drive->proc_ = stat(ProcPath(fd, "").c_str(), &st) == 0;
  if (!drive->proc_) {
    drive->xattrs_ = false;
  } else {
    char byte;
    // A zero size only asks for the attribute's length. Only ENOTSUP or ENOSYS switch attributes
    // off; any other failure, such as the attribute being absent on the root, leaves xattrs_
    // untouched.
    if (lgetxattr(real.c_str(), kDosAttribXattr, &byte, 0) < 0 &&
        (errno == ENOTSUP || errno == ENOSYS)) {
      drive->xattrs_ = false;
    }
  }
  return drive;
}

// Returns the errno the hook chooses for this call and host name, or 0 with no hook. Every caller
// that gets a nonzero value returns HostError for it without making the host call.
int HostFolderDrive::Fault(HostCall call, const std::string& host_name) const {
  return fault_hook_ ? fault_hook_(call, host_name) : 0;
}

// Device-like errors become critical errors, and the EIO code depends on which call failed.
// not_found lets each caller choose the DOS error for ENOENT and ELOOP. ELOOP is what an
// O_NOFOLLOW open gives on a symbolic link, so a name swapped for a link reads as missing. Any
// errno not listed becomes access denied.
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

DriveStatus HostFolderDrive::List(const DrivePath& directory, const DriveNameFilter& filter,
                                  std::vector<DriveEntry>& entries) {
  // Both lists are emptied first. An error partway through the loop returns with the entries found
  // so far.
  entries.clear();
  unlisted_.clear();
  UniqueFd dir;
  DriveStatus status = OpenDirectory(directory, directory.size(), dir);
  if (!status.ok()) return status;
  std::vector<DosNameAssignment> names;
  status = NamesOf(dir.get(), names);
  if (!status.ok()) return status;
  for (const DosNameAssignment& assigned : names) {
    // The filter sees the DOS name before Examine, so names it rejects are never examined on the
    // host.
    if (filter && !filter(assigned.dos_name)) continue;
    Located located;
    status = Examine(dir.get(), assigned.host_name, located);
    if (!status.ok()) return status;
    if (located.kind == EntryKind::kFile || located.kind == EntryKind::kDirectory) {
      entries.push_back(EntryOf(assigned.dos_name, located));
    } else if (located.kind == EntryKind::kExcluded) {
      // Entries of other kinds are dropped silently.
      unlisted_.push_back(assigned.dos_name);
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
  // The entry is reported under the DOS name asked for, not under the host name.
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
  // The owner write bit stands for the DOS read-only attribute, so opening for write or read-write
  // needs it.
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
  UniqueFd fd(openat(located.dir_fd(), located.name.c_str(), flags));
  if (!fd.valid()) return HostError(errno, HostCall::kOpen, dos_error::kFileNotFound);
  struct stat st {};
  // The name may have changed between Locate and openat, so the opened object is checked again and
  // anything but a regular file is refused.
  if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return DriveStatus::Error(dos_error::kAccessDenied);
  }
  // Opened with O_NONBLOCK so that a FIFO put in place meanwhile cannot block the open; on the
  // regular file kept, the flag changes nothing.
  file = MakeHostFolderFile(*this, std::move(fd), located.name, false);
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
  // An existing file is truncated in place, and only its creation time is carried over from the
  // old attribute blob.
  if (located.kind == EntryKind::kFile) {
    if ((located.st.st_mode & S_IWUSR) == 0) return DriveStatus::Error(dos_error::kAccessDenied);
    if (int e = Fault(HostCall::kCreate, located.name)) {
      return HostError(e, HostCall::kCreate, dos_error::kPathNotFound);
    }
    fd.Reset(openat(located.dir_fd(), located.name.c_str(),
                    O_RDWR | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd.valid()) return HostError(errno, HostCall::kCreate, dos_error::kPathNotFound);
    old_size = static_cast<uint64_t>(located.st.st_size);
    std::vector<uint8_t> blob;
    DosAttribInfo old_info;
    if (ReadXattr(located.dir_fd(), located.name, kDosAttribXattr, blob) &&
        ParseDosAttrib(blob, old_info)) {
      info.has_create_time = old_info.has_create_time;
      info.create_time = old_info.create_time;
    }
    name = located.name;
    dir_fd = located.dir_fd();
  } else if (located.kind == EntryKind::kAbsent) {
    name = path.back();
    if (int e = Fault(HostCall::kCreate, name)) {
      return HostError(e, HostCall::kCreate, dos_error::kPathNotFound);
    }
    // O_EXCL makes a name that appeared after Locate fail the call instead of being opened. The
    // 0666 mode is still reduced by the umask.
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
  // The old size moves to 0 in the used count, since the file starts empty either way.
  AdjustUsed(old_size, 0);
  // The archive bit is always set on a created file, whatever the caller passed.
  info.attributes = (attributes & kArchiveMask) | dos_attr::kArchive;
  WriteXattr(dir_fd, name, st, kDosAttribXattr, EncodeDosAttrib(info));
  // Write permission is removed only after the open, so the returned handle can still write to a
  // file created read-only.
  if (attributes & dos_attr::kReadOnly) fchmod(fd.get(), st.st_mode & 07777 & ~mode_t{0222});
  file = MakeHostFolderFile(*this, std::move(fd), name, true);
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
  // The entry itself is unlinked (entry_dir, entry_name). When it was reached through a link, the
  // used count is left alone.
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
  UniqueFd target_dir;
  std::string existing;
  bool found = false;
  status = FindInParent(to, target_dir, existing, found);
  if (!status.ok()) return status;
  // An occupied target is refused here rather than replaced, since DOS renames never overwrite.
  if (found) return DriveStatus::Error(dos_error::kAccessDenied);
  if (int e = Fault(HostCall::kRename, source.entry_name)) {
    return HostError(e, HostCall::kRename, dos_error::kFileNotFound);
  }
  // RENAME_NOREPLACE keeps a target created after the FindInParent check from being overwritten.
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
  const int dir_fd = located.dir_fd();
  const mode_t mode = located.st.st_mode & 07777;
  const bool read_only = attributes & dos_attr::kReadOnly;
  // Setting read-only clears all three write bits, and clearing it restores only the owner's. For
  // example, 0664 becomes 0444, then 0644. Directory modes are never changed.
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
  // Write permission is restored before the attribute is written and removed only afterwards. This
  // way the extended attribute is always written while the owner write bit is set.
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
    // The directory bit is kept for directories whatever the caller passed, and the creation time
    // is carried over as in Create.
    info.attributes = (attributes & kArchiveMask) | (directory ? dos_attr::kDirectory : 0);
    int e = WriteXattr(dir_fd, located.name, located.st, kDosAttribXattr, EncodeDosAttrib(info));
    // When a file's archive bit is cleared, a stamp is stored that MakeStamp builds from the
    // file's stat as it is after the attribute write.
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
  UniqueFd parent;
  std::string existing;
  bool found = false;
  DriveStatus status = FindInParent(path, parent, existing, found);
  if (!status.ok()) return status;
  if (found) return DriveStatus::Error(dos_error::kAccessDenied);
  // A new directory is charged one cluster. It is refused when that would pass the capacity, and
  // the cached count grows only if it was already computed.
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
  // A directory reached through a link is never removed.
  if (located.via_link) return DriveStatus::Error(dos_error::kAccessDenied);
  if (int e = Fault(HostCall::kRemoveDirectory, located.entry_name)) {
    return HostError(e, HostCall::kRemoveDirectory, dos_error::kPathNotFound);
  }
  if (unlinkat(located.entry_dir.get(), located.entry_name.c_str(), AT_REMOVEDIR) != 0) {
    return HostError(errno, HostCall::kRemoveDirectory, dos_error::kPathNotFound);
  }
  // The subtraction stops at zero rather than wrapping.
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
  // Without a capacity, the host filesystem's own figures are shown.
  if (capacity_ == 0) {
    space.free_bytes = host_free;
    space.total_bytes = host_total;
    return DriveStatus::Ok();
  }
  // Each call walks the whole tree again and refreshes the cache, so drift from the Adjust calls
  // is corrected here.
  used_bytes_ = WalkUsedBytes(root_fd_, 0);
  uint64_t free_bytes = capacity_ > *used_bytes_ ? capacity_ - *used_bytes_ : 0;
  // Free space is capped by the host's free space and rounded down to whole clusters. For example,
  // capacity 20M, used 19.5M and host free 100M give 0.5M, rounded down to a cluster multiple.
  free_bytes = std::min(free_bytes, host_free) / kClusterBytes * kClusterBytes;
  space.free_bytes = free_bytes;
  space.total_bytes = capacity_;
  return DriveStatus::Ok();
}

// Rewrites bytes by copying the whole file to a temporary in the same folder, patching the copy
// and renaming it over the original, so the file holds either the old or the new content. A full
// disk returns Ok with written left at 0.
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
  // MaxFileEnd gives the furthest end the free space allows. A write past it changes nothing.
  if (end > MaxFileEnd(old_size)) return DriveStatus::Ok();  // the disk is full: nothing written
  if (int e = Fault(HostCall::kOpen, located.name)) {
    return HostError(e, HostCall::kOpen, dos_error::kFileNotFound);
  }
  UniqueFd source(openat(located.dir_fd(), located.name.c_str(),
                         O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!source.valid()) return HostError(errno, HostCall::kOpen, dos_error::kFileNotFound);
  // The process id and a per-process counter make each temporary name distinct, and O_EXCL refuses
  // a name that is already taken.
  static unsigned counter = 0;
  const std::string temp_name =
      ".tavik-" + std::to_string(getpid()) + "-" + std::to_string(++counter) + ".tmp";
  const int dir_fd = located.dir_fd();
  UniqueFd copy(
      openat(dir_fd, temp_name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!copy.valid()) return HostError(errno, HostCall::kCreate, dos_error::kPathNotFound);
  auto give_up = [&](int err, HostCall call) {
    copy.Reset();
    unlinkat(dir_fd, temp_name.c_str(), 0);
    // A disk-full error from any later step removes the temporary and reports Ok with nothing
    // written, as in the size check above.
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
      // A write that returns 0 is treated as a full disk.
      if (w <= 0) return give_up(w < 0 ? errno : ENOSPC, HostCall::kWrite);
      done += w;
    }
  }
  if (int e = Fault(HostCall::kWrite, located.name)) return give_up(e, HostCall::kWrite);
  // pwrite at an offset past the old end extends the file and leaves a hole between.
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
  // A failed chown is ignored.
  if (fchown(copy.get(), located.st.st_uid, located.st.st_gid) != 0) {
    // Not the owner's to give: the copy stays ours.
  }
  fchmod(copy.get(), located.st.st_mode & 07777);
  if (int e = Fault(HostCall::kRename, located.name)) return give_up(e, HostCall::kRename);
  if (renameat(dir_fd, temp_name.c_str(), dir_fd, located.name.c_str()) != 0) {
    return give_up(errno, HostCall::kRename);
  }
  // The file can only grow here. Its new size is the larger of the old size and the end of the
  // data.
  AdjustUsed(old_size, std::max(old_size, end));
  written = static_cast<uint32_t>(data.size());
  return DriveStatus::Ok();
}

// Returns the host path of a DOS path: the real root for an empty path, or an empty string on any
// failure.
std::string HostFolderDrive::HostPath(const DrivePath& path) {
  if (path.empty()) return root_real_;
  Located located;
  if (!Locate(path, located).ok()) return {};
  // An entry not there yet gets the name the drive would create it under: the DOS name.
  const bool absent = located.kind == EntryKind::kAbsent;
  const int dir_fd = absent ? located.entry_dir.get() : located.dir_fd();
  if (dir_fd < 0) return {};
  char target[PATH_MAX];
  const std::string fd_path = host_detail::ProcPath(dir_fd, "");
  // The directory's current host path comes from its descriptor, so it stays right after a folder
  // on the way has been renamed.
  const ssize_t n = readlink(fd_path.c_str(), target, sizeof target - 1);
  if (n <= 0) return {};
  return std::string(target, static_cast<size_t>(n)) + "/" + (absent ? path.back() : located.name);
}

bool HostFolderDrive::VolumeLabel(std::string& label) {
  // False when no label was given.
  if (label_.empty()) return false;
  label = label_;
  return true;
}

uint64_t HostFolderDrive::ClusterBytes(uint64_t size) {
  // Rounds up to whole clusters. With C bytes a cluster, 0 gives 0, 1 gives C and C+1 gives 2C.
  return (size + kClusterBytes - 1) / kClusterBytes * kClusterBytes;
}

uint64_t HostFolderDrive::UsedBytes() {
  // The first call walks the whole tree, and later calls use the cache.
  if (!used_bytes_) used_bytes_ = WalkUsedBytes(root_fd_, 0);
  return *used_bytes_;
}

void HostFolderDrive::AdjustUsed(uint64_t old_size, uint64_t new_size) {
  // With no cache there is nothing to adjust, and the first walk counts the real state.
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
    // A file may grow into the clusters it already holds plus every whole free cluster. For
    // example, a file of 1.5 clusters holds 2, so with 3 free clusters it may reach 5 clusters'
    // bytes. The std::max keeps rewriting within the current size allowed on a full drive.
    const uint64_t end = ClusterBytes(old_size) + free_bytes / kClusterBytes * kClusterBytes;
    limit = std::min(limit, std::max(end, old_size));
  }
  return limit;
}

}  // namespace tavik::platform
