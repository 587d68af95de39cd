// How the host folder drive finds things: directory names and their DOS names, paths walked
// one name at a time, links, attributes kept in extended attributes.
#include <dirent.h>
#include <fcntl.h>
#include <sys/xattr.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/dos/dos_time.h"
#include "platform/dos/dosattrib.h"
#include "platform/dos/host_drive_internal.h"

namespace tavik::platform {

using namespace host_detail;

// Opens "." relative to dir_fd to get a fresh descriptor for fdopendir. closedir then closes that
// one and not dir_fd, and reading starts at the directory's beginning whatever dir_fd's position.
// Names come in readdir order.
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
    // errno is zeroed so that a null readdir can be told apart: at the end of the directory it
    // stays 0, and on an error it is set.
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

// A directory whose later change time lies more than 3 s before now is trusted to change its times
// on any later change, so its names may be cached.
constexpr int64_t kSettledNs = 3'000'000'000;  // more than any filesystem's time granularity

// The host name that holds a DOS name among the names of a directory just read.
bool TakeHostName(std::vector<DosNameAssignment>& names, const std::string& dos_name,
                  std::string& host_name) {
  // Linear search that takes the first match. The host name is moved out, so this is only for a
  // list read for this one lookup.
  for (DosNameAssignment& assigned : names) {
    if (assigned.dos_name == dos_name) {
      host_name = std::move(assigned.host_name);
      return true;
    }
  }
  return false;
}

int64_t Nanoseconds(const struct timespec& t) {
  // Whole nanoseconds since the epoch, the form used to compare cached change times.
  return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

}  // namespace

// Tries its sources in order: the inotify view, then watching and reading the directory, then the
// NameCache entry with the same mtime and ctime, then a plain read. When fstat fails, nothing is
// cached or looked up by key.
DriveStatus HostFolderDrive::NamesOf(int dir_fd, std::vector<DosNameAssignment>& names) {
  struct stat st {};
  const bool have_stat = fstat(dir_fd, &st) == 0;
  const auto key =
      std::make_pair(static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino));
  // The caller opened the directory with OpenDirectory, which applied the events up to now.
  if (have_stat && views_.enabled()) {
    if (const HostDirectoryViews::View* view = views_.Find(key)) {
      // The hook is consulted even when the view answers, so tests see the same failures whether
      // or not the names were read.
      if (int e = Fault(HostCall::kReadDirectory, "")) {
        return HostError(e, HostCall::kReadDirectory, dos_error::kPathNotFound);
      }
      names.clear();
      names.reserve(view->dos_of_host.size());
      for (const auto& [host, dos] : view->dos_of_host) names.push_back({host, dos});
      return DriveStatus::Ok();
    }
    // Watched before it is read: whatever changes after the reading comes as an event.
    if (views_.Watch(key, dir_fd)) {
      std::vector<std::string> host_names;
      const DriveStatus status = ReadNames(dir_fd, host_names);
      if (!status.ok()) return status;
      names = AssignDosNames(std::move(host_names));
      views_.Store(key, names);
      return DriveStatus::Ok();
    }
  }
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
  // Uses the later of mtime and ctime. For example, a change at 100.0 s read at 104.0 s is 4 s old
  // and gets cached, while one read at 102.5 s removes any cache entry, and the next lookup reads
  // the directory again.
  const int64_t changed = std::max(Nanoseconds(st.st_mtim), Nanoseconds(st.st_ctim));
  if (have_stat && Nanoseconds(now) - changed > kSettledNs) {
    // At 256 cached directories the whole map is dropped rather than one entry evicted.
    if (name_caches_.size() >= 256) name_caches_.clear();
    NameCache& cache = name_caches_[key];
    cache.mtime_ns = Nanoseconds(st.st_mtim);
    cache.ctime_ns = Nanoseconds(st.st_ctim);
    cache.names = names;
    cache.by_dos_name.clear();
    for (size_t i = 0; i < names.size(); ++i) cache.by_dos_name[names[i].dos_name] = i;
  } else {
    // Drops an older listing of a directory that is still changing, so a stale set of names is not
    // kept.
    name_caches_.erase(key);
  }
  return DriveStatus::Ok();
}

// With views, it answers from the directory's view. It reads through NamesOf when there is none,
// and NamesOf may start a watch and create the view. Without views, it uses the NameCache index
// or, for a directory that changed recently, a plain read each time.
DriveStatus HostFolderDrive::FindHostName(int dir_fd, const std::string& dos_name,
                                          std::string& host_name, bool& found,
                                          const HostDirectoryViews::Key* known_key) {
  found = false;
  struct stat st {};
  if (views_.enabled() && (known_key != nullptr || fstat(dir_fd, &st) == 0)) {
    const HostDirectoryViews::Key key =
        known_key != nullptr
            ? *known_key
            : std::make_pair(static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino));
    // The events up to now were applied by OpenDirectory, which opened dir_fd.
    const HostDirectoryViews::View* view = views_.Find(key);
    if (view == nullptr) {
      std::vector<DosNameAssignment> names;
      const DriveStatus status = NamesOf(dir_fd, names);
      if (!status.ok()) return status;
      view = views_.Find(key);
      // NamesOf could not watch the directory, so no view was stored.
      if (view == nullptr) {
        // Not watched: the names just read answer this once.
        found = TakeHostName(names, dos_name, host_name);
        return DriveStatus::Ok();
      }
    } else if (int e = Fault(HostCall::kReadDirectory, "")) {
      return HostError(e, HostCall::kReadDirectory, dos_error::kPathNotFound);
    }
    const auto hit = view->host_of_dos.find(dos_name);
    if (hit != view->host_of_dos.end()) {
      host_name = hit->second;
      found = true;
    }
    return DriveStatus::Ok();
  }
  if (fstat(dir_fd, &st) == 0) {
    const auto it = name_caches_.find(
        std::make_pair(static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)));
    if (it != name_caches_.end() && it->second.mtime_ns == Nanoseconds(st.st_mtim) &&
        it->second.ctime_ns == Nanoseconds(st.st_ctim)) {
      if (int e = Fault(HostCall::kReadDirectory, "")) {
        return HostError(e, HostCall::kReadDirectory, dos_error::kPathNotFound);
      }
      // by_dos_name gives the position in names, avoiding a scan of the list.
      const auto hit = it->second.by_dos_name.find(dos_name);
      if (hit != it->second.by_dos_name.end()) {
        host_name = it->second.names[hit->second].host_name;
        found = true;
      }
      return DriveStatus::Ok();
    }
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    // Uses the same settled test as NamesOf, so this NamesOf call stores the directory in the
    // cache for later lookups.
    if (Nanoseconds(now) - std::max(Nanoseconds(st.st_mtim), Nanoseconds(st.st_ctim)) >
        kSettledNs) {
      // Settled: read it once into the cache.
      std::vector<DosNameAssignment> names;
      const DriveStatus status = NamesOf(dir_fd, names);
      if (!status.ok()) return status;
      found = TakeHostName(names, dos_name, host_name);
      return DriveStatus::Ok();
    }
  }
  std::vector<std::string> names;
  const DriveStatus status = ReadNames(dir_fd, names);
  if (!status.ok()) return status;
  // The directory changed too recently to cache, or could not be stat'ed: the names are read and
  // resolved each time, and nothing is kept.
  found = FindHostNameFor(names, dos_name, host_name);
  return DriveStatus::Ok();
}

DriveStatus HostFolderDrive::Examine(int dir_fd, const std::string& host_name, Located& located) {
  // Located owns entry_dir, so the caller's descriptor is duplicated. If the dup fails, located is
  // left empty.
  UniqueFd copy(dup(dir_fd));
  if (!copy.valid()) {
    located = Located{};
    return HostError(errno, HostCall::kStat, 2);
  }
  return ExamineOwned(std::move(copy), host_name, located);
}

DriveStatus HostFolderDrive::ExamineOwned(UniqueFd dir, const std::string& host_name,
                                          Located& located) {
  // entry_dir and entry_name are filled before any host call, so even an error or an absent result
  // leaves the entry's directory in located.
  located = Located{};
  located.entry_dir = std::move(dir);
  const int dir_fd = located.entry_dir.get();
  located.entry_name = host_name;
  if (int e = Fault(HostCall::kStat, host_name)) {
    return HostError(e, HostCall::kStat, dos_error::kFileNotFound);
  }
  struct stat st {};
  if (fstatat(dir_fd, host_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    // The name was listed but vanished before the stat. The result is kind kAbsent with success,
    // not an error.
    if (errno == ENOENT) return DriveStatus::Ok();  // gone meanwhile: absent
    return HostError(errno, HostCall::kStat, dos_error::kFileNotFound);
  }
  if (S_ISLNK(st.st_mode)) {
    located.via_link = true;
    // A link stays excluded unless every check below passes. Without /proc (proc_ false), every
    // link stays excluded.
    located.kind = EntryKind::kExcluded;
    if (!proc_) return DriveStatus::Ok();
    const std::string target = RealPath(ProcPath(dir_fd, host_name));
    std::string relative;
    if (target.empty()) return DriveStatus::Ok();
    // With the folder at "/", every absolute target lies inside. The target "/" itself leaves
    // relative empty and so stays excluded.
    if (root_real_ == "/") {
      relative = target.substr(1);
    } else if (target.size() > root_real_.size() + 1 && target.starts_with(root_real_) &&
               target[root_real_.size()] == '/') {
      relative = target.substr(root_real_.size() + 1);
    }
    if (relative.empty()) return DriveStatus::Ok();  // outside, or the folder itself
    // Walk the target's path from the folder, following nothing.
    std::vector<std::string> parts;
    // Splits on slashes: "sub/x" gives {"sub", "x"}.
    for (size_t start = 0; start <= relative.size();) {
      size_t slash = relative.find('/', start);
      if (slash == std::string::npos) slash = relative.size();
      parts.push_back(relative.substr(start, slash - start));
      start = slash + 1;
    }
    // Reopens every name but the last with OpenDirectoryAt, starting from the folder's descriptor.
    // Any name that cannot be opened leaves current invalid, and the link stays excluded.
    UniqueFd current(dup(root_fd_));
    for (size_t i = 0; i + 1 < parts.size() && current.valid(); ++i) {
      current.Reset(OpenDirectoryAt(current.get(), parts[i]));
    }
    if (!current.valid()) return DriveStatus::Ok();
    // The last name must exist and must not itself be a link. From here, st describes the target
    // and not the link.
    if (fstatat(current.get(), parts.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        S_ISLNK(st.st_mode)) {
      return DriveStatus::Ok();
    }
    if (S_ISDIR(st.st_mode)) {
      // A link to a directory that contains it would make an endless tree.
      const std::string here = RealPath(ProcPath(dir_fd, ""));
      // here is the real path of the directory holding the link. A link in /data/c/a/b pointing to
      // /data/c/a gives here starting with target plus "/", so the link is excluded.
      if (here.empty() || here == target || here.starts_with(target + "/")) {
        return DriveStatus::Ok();
      }
    }
    // dir and name now reach the target, while entry_dir and entry_name still name the link
    // itself.
    located.dir = std::move(current);
    located.name = parts.back();
  } else {
    located.name = host_name;  // in the entry's own directory: dir_fd() gives it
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

DriveStatus HostFolderDrive::OpenDirectory(const DrivePath& path, size_t count, UniqueFd& dir,
                                           HostDirectoryViews::Key* key) {
  dir.Reset();
  // count is clamped to the path length. A depth of 0 yields the folder itself, shared with
  // root_shared_.
  const size_t depth = std::min(count, path.size());
  const bool keep = views_.enabled() && depth > 0;
  // Applies pending events first, so that any kept directory found below, and any view used later,
  // is current.
  if (views_.enabled()) views_.Refresh();
  if (keep) {
    const DrivePath wanted(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(depth));
    if (const HostDirectoryViews::KeptDirectory* kept = views_.FindDirectory(wanted)) {
      // Shared, not duplicated: it stays open while this lookup holds it, forgotten or not.
      dir = UniqueFd::Shared(kept->fd);
      if (key != nullptr) *key = kept->key;
      return DriveStatus::Ok();
    }
    // Every directory of a kept path is watched, the root too: a directory moved or removed
    // anywhere along it makes the kept paths go.
    views_.Watch(root_key_, root_fd_);
  }
  UniqueFd current = UniqueFd::Shared(root_shared_);
  HostDirectoryViews::Key current_key = root_key_;
  bool current_key_known = true;
  // A depth of 0 never enters the loop, so the root's key is reported here.
  if (depth == 0 && key != nullptr) *key = root_key_;
  for (size_t i = 0; i < depth; ++i) {
    std::string host_name;
    bool found = false;
    // The key is passed only when it is known, sparing FindHostName an fstat.
    DriveStatus status =
        FindHostName(current.get(), path[i], host_name, found,
                     current_key_known ? &current_key : nullptr);
    if (!status.ok()) return status;
    if (!found) return DriveStatus::Error(dos_error::kPathNotFound);
    Located located;
    status = Examine(current.get(), host_name, located);
    if (!status.ok()) return status;
    // A file or an excluded entry along the way counts as a missing path (3), just as an absent
    // name does.
    if (located.kind != EntryKind::kDirectory) return DriveStatus::Error(dos_error::kPathNotFound);
    if (int e = Fault(HostCall::kOpen, located.name)) {
      return HostError(e, HostCall::kOpen, dos_error::kPathNotFound);
    }
    // Uses located.dir_fd(), so a link to a directory is entered through its target's directory.
    const int next = OpenDirectoryAt(located.dir_fd(), located.name);
    if (next < 0) return HostError(errno, HostCall::kOpen, dos_error::kPathNotFound);
    current.Reset(next);
    // The key stays unknown unless the fstat below succeeds, which it is tried only when
    // directories are being kept.
    current_key_known = false;
    struct stat st {};
    if (keep && fstat(next, &st) == 0) {
      const HostDirectoryViews::Key dir_key{static_cast<uint64_t>(st.st_dev),
                                        static_cast<uint64_t>(st.st_ino)};
      // A directory is stored for its path prefix only when Watch succeeds, since kept paths rely
      // on events to drop them.
      if (views_.Watch(dir_key, next)) {
        views_.StoreDirectory(
            DrivePath(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(i + 1)), dir_key,
            next);
      }
      if (key != nullptr && i + 1 == depth) *key = dir_key;
      current_key = dir_key;
      current_key_known = true;
    }
  }
  dir = std::move(current);
  return DriveStatus::Ok();
}

// Expects a non-empty path, which Locate checks.
DriveStatus HostFolderDrive::FindInParent(const DrivePath& path, UniqueFd& parent,
                                          std::string& host_name, bool& found) {
  found = false;
  parent.Reset();
  // The sentinel shows whether OpenDirectory filled the key, so an unfilled one is not passed as
  // real.
  constexpr HostDirectoryViews::Key kUnknown{UINT64_MAX, UINT64_MAX};
  HostDirectoryViews::Key key = kUnknown;
  DriveStatus status = OpenDirectory(path, path.size() - 1, parent, &key);
  if (!status.ok()) return status;
  status = FindHostName(parent.get(), path.back(), host_name, found,
                        key == kUnknown ? nullptr : &key);
  // On failure the parent is released, so the caller holds no descriptor.
  if (!status.ok()) parent.Reset();
  return status;
}

DriveStatus HostFolderDrive::Locate(const DrivePath& path, Located& located) {
  located = Located{};
  if (path.empty()) return DriveStatus::Error(dos_error::kPathNotFound);
  UniqueFd parent;
  std::string host_name;
  bool found = false;
  const DriveStatus status = FindInParent(path, parent, host_name, found);
  if (!status.ok()) return status;
  // An absent name still succeeds, with kind kAbsent and entry_dir holding the parent, so a caller
  // that creates the name can use the parent.
  if (!found) {
    located.entry_dir = std::move(parent);
    return DriveStatus::Ok();
  }
  return ExamineOwned(std::move(parent), host_name, located);
}

// Reads through a /proc/self/fd path with lgetxattr, which names the object relative to dir_fd
// without following a final link. A missing attribute gives false with value empty. ENOTSUP turns
// xattrs off for the whole drive from then on.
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
  // A value longer than 256 bytes is sized by a second call and read by a third. If it grows again
  // in between, the third read fails and false is returned.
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

// st is the object's stat, used only for the owner and write-permission test below.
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
  // On EACCES for a file the caller owns that lacks owner write permission, write permission is
  // added, the set is retried, and the original mode is restored. A failure to restore the mode is
  // not reported.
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

// Files take read-only from the owner write bit, and directories take read-only and archive from
// the xattr. For a file, archive reads set when user.DOSATTRIB is missing or unparsable, or has
// archive set, or has it clear but the stamp does not match. It reads clear only when the bit is
// clear and the stamp is missing or matches.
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
  if (ReadXattr(located.dir_fd(), located.name, kDosAttribXattr, blob) &&
      ParseDosAttrib(blob, info)) {
    attributes |= info.attributes & (dos_attr::kHidden | dos_attr::kSystem);
    if (directory) {
      attributes |= info.attributes & (dos_attr::kReadOnly | dos_attr::kArchive);
    } else if (info.attributes & dos_attr::kArchive) {
      attributes |= dos_attr::kArchive;
    } else {
      std::vector<uint8_t> stamp;
      // No stamp: the bit was cleared by someone else (Samba); trust it.
      if (ReadXattr(located.dir_fd(), located.name, kArchiveStampXattr, stamp) &&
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
  // Directories and excluded entries report size 0. The time is the mtime's whole seconds, packed
  // as DOS local time.
  entry.size_bytes =
      located.kind == EntryKind::kFile ? static_cast<uint32_t>(located.st.st_size) : 0;
  return entry;
}

}  // namespace tavik::platform
