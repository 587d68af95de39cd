// Host helpers of the host folder drive: descriptors, paths, extended attributes, space.
#include <dirent.h>
#include <fcntl.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "platform/dos/dosattrib.h"
#include "platform/dos/host_drive_internal.h"

namespace tavik::platform::host_detail {

// Builds a path under /proc/self/fd that reaches a descriptor, so calls that take a path can work
// on a directory held open. For example, fd 7 with name "A.TXT" gives "/proc/self/fd/7/A.TXT", and
// an empty name gives the directory itself.
std::string ProcPath(int fd, const std::string& name) {
  std::string path = "/proc/self/fd/" + std::to_string(fd);
  if (!name.empty()) {
    path += '/';
    path += name;
  }
  return path;
}

// The stamp is a four-byte tag followed by three 64-bit little-endian values: modification time in
// nanoseconds, size and inode number, 28 bytes in all. For example, a modification time of 1 s
// plus 5 ns is stored as 1000000005.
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

// O_DIRECTORY makes a non-directory fail, and O_NOFOLLOW makes a symbolic link at the name fail
// instead of being followed.
int OpenDirectoryAt(int dir_fd, const std::string& name) {
  return openat(dir_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Returns an empty string when realpath fails; the buffer that realpath allocates is freed here.
std::string RealPath(const std::string& path) {
  char* real = realpath(path.c_str(), nullptr);
  if (real == nullptr) return {};
  std::string result(real);
  free(real);
  return result;
}


// Quota exhaustion and a file grown past its limit count as a full disk, just as ENOSPC does.
bool IsDiskFull(int err) {
  return err == ENOSPC || err == EDQUOT || err == EFBIG;
}

// Sets the archive bit in a stored user.DOSATTRIB that lacks it. (A file without stored
// attributes, or whose archive stamp no longer matches after a write, reads archive set anyway.)
void SetArchiveBit(int fd) {
  // A stored value longer than 256 bytes makes the read fail, and the file is then left as it is.
  std::vector<uint8_t> blob(256);
  const ssize_t n = fgetxattr(fd, kDosAttribXattr, blob.data(), blob.size());
  if (n <= 0) return;
  blob.resize(static_cast<size_t>(n));
  DosAttribInfo info;
  // Only a value that parses and lacks the bit is rewritten. The result of the write is not
  // checked.
  if (!ParseDosAttrib(blob, info) || (info.attributes & dos_attr::kArchive)) return;
  info.attributes |= dos_attr::kArchive;
  const std::vector<uint8_t> encoded = EncodeDosAttrib(info);
  fsetxattr(fd, kDosAttribXattr, encoded.data(), encoded.size(), 0);
}

// Copies the user.* extended attributes of one open file to another (errors are ignored).
void CopyUserXattrs(int from, int to) {
  // flistxattr returns names that each end in a NUL byte. On ERANGE it is asked for the size it
  // needs and then called again.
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
    // Names outside the user namespace are skipped.
    if (!name.starts_with("user.")) continue;
    // The value is read twice, first for its size and then for its bytes. If it changes size in
    // between, the attribute is skipped.
    const ssize_t size = fgetxattr(from, name.c_str(), nullptr, 0);
    if (size < 0) continue;
    value.resize(static_cast<size_t>(size));
    if (fgetxattr(from, name.c_str(), value.data(), value.size()) != size) continue;
    fsetxattr(to, name.c_str(), value.data(), value.size(), 0);
  }
}

uint64_t WalkUsedBytes(int dir_fd, int depth) {
  uint64_t total = 0;
  // Opens "." again, because fdopendir takes the descriptor it is given and closedir closes it;
  // the caller's dir_fd stays open.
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
    // Links are measured as themselves and not followed. Entries that are neither files nor
    // directories add nothing.
    if (fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISREG(st.st_mode)) {
      // A file's size is rounded up to whole clusters: an empty file counts zero, one byte counts
      // one cluster, and one byte past a cluster counts two.
      total += (static_cast<uint64_t>(st.st_size) + HostFolderDrive::kClusterBytes - 1) /
               HostFolderDrive::kClusterBytes * HostFolderDrive::kClusterBytes;
    } else if (S_ISDIR(st.st_mode)) {
      total += HostFolderDrive::kClusterBytes;
      // Each directory costs one cluster. Its contents are counted only down to 64 levels, and a
      // subdirectory that cannot be opened adds nothing beyond that cluster.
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

}  // namespace tavik::platform::host_detail
