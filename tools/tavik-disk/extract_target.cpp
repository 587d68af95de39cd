/*
 * Gives tavik-disk extract a destination that writes cannot leave: DEST is opened once, and every
 * folder below it is reached by openat() from its parent's descriptor with O_NOFOLLOW, then cached
 * by its path. Each file goes first to a hidden work file made with O_EXCL, and Commit renames it
 * to its DOS name only after the caller has written it, or Discard removes it. Descriptors
 * returned by Folder belong to the target and stay open until it is destroyed.
 */
#include "extract_target.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/dos.h"
#include "platform/dos/dosattrib.h"

namespace tavik::disk_tool {

namespace {

std::string Reason(int error) {
  return std::strerror(error);
}

}  // namespace

// Closes every folder that Folder opened, so callers must not close the descriptors they were
// given.
ExtractTarget::~ExtractTarget() {
  for (const auto& [path, fd] : folders_) close(fd);
  if (dest_ >= 0) close(dest_);
}

bool ExtractTarget::Open(const std::string& dest, std::string& error) {
  dest_path_ = dest;
  std::error_code ec;
  // A failure here is only reported if DEST then cannot be opened; its message is preferred then,
  // as it tells why the folder is missing.
  std::filesystem::create_directories(dest, ec);
  dest_ = open(dest.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dest_ < 0) {
    error = dest + ": " + (ec ? ec.message() : Reason(errno));
    return false;
  }
  return true;
}

// Walks the names from DEST and caches each folder under its cumulative path, so {"C","DATA"} is
// stored as "/C" and "/C/DATA" and is opened once per run. An empty list gives DEST itself.
int ExtractTarget::Folder(const std::vector<std::string>& names, std::string& error) {
  int parent = dest_;
  std::string path;
  for (const std::string& name : names) {
    path += "/" + name;
    if (const auto known = folders_.find(path); known != folders_.end()) {
      parent = known->second;
      continue;
    }
    int fd = openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
      // EEXIST is accepted because the second openat, again without following links, decides
      // whether the name is a usable folder.
      if (mkdirat(parent, name.c_str(), 0777) != 0 && errno != EEXIST) {
        error = "cannot make " + dest_path_ + path + ": " + Reason(errno);
        return -1;
      }
      fd = openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd < 0) {
      // O_NOFOLLOW makes a final symbolic link fail with ELOOP, and O_DIRECTORY makes a plain file
      // fail with ENOTDIR.
      error = dest_path_ + path +
              (errno == ELOOP || errno == ENOTDIR ? " is a symbolic link or no folder: not followed"
                                                  : ": " + Reason(errno));
      return -1;
    }
    folders_[path] = fd;
    parent = fd;
  }
  return parent;
}

bool ExtractTarget::Exists(int folder, const std::string& name) {
  struct stat st {};
  return fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

int ExtractTarget::CreateWork(int folder, std::string& work_name, std::string& error) {
  // The process id and a counter that only grows make each name new within a run; O_EXCL refuses
  // any name already present, and after 100 taken names it gives up.
  for (int attempt = 0; attempt < 100; ++attempt) {
    work_name =
        ".tavik-extract-" + std::to_string(getpid()) + "-" + std::to_string(++work_counter_);
    const int fd = openat(folder, work_name.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) return fd;
    if (errno != EEXIST) {
      error = "cannot write a file in " + dest_path_ + ": " + Reason(errno);
      return -1;
    }
  }
  error = "cannot find a free work file name in " + dest_path_;
  return -1;
}

bool ExtractTarget::Commit(int folder, const std::string& work_name, const std::string& name,
                           bool replace, std::string& error) {
  struct stat st {};
  // A folder is refused before renaming, so the message is plain and the work file is removed.
  if (fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
    error = "a folder of that name is in the way";
    Discard(folder, work_name);
    return false;
  }
  int result = 0;
  if (replace) {
    result = renameat(folder, work_name.c_str(), folder, name.c_str());
  } else {
    // RENAME_NOREPLACE fails with EEXIST when the name exists, which keeps an existing file
    // without --force.
    result = renameat2(folder, work_name.c_str(), folder, name.c_str(), RENAME_NOREPLACE);
    if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
      // A file system without the flag: a link fails just the same on an existing name.
      result = linkat(folder, work_name.c_str(), folder, name.c_str(), 0);
      // The link gave the data its final name, so only the work name is removed.
      if (result == 0) unlinkat(folder, work_name.c_str(), 0);
    }
  }
  if (result != 0) {
    // Each failure removes the work file, so no hidden file is left behind.
    error = errno == EEXIST ? "it exists (--force replaces it)" : Reason(errno);
    Discard(folder, work_name);
    return false;
  }
  return true;
}

void ExtractTarget::Discard(int folder, const std::string& work_name) {
  unlinkat(folder, work_name.c_str(), 0);
}

int ExtractTarget::ApplyDosAttributes(int fd, uint8_t attributes) {
  namespace attr = platform::dos_attr;
  platform::DosAttribInfo info;
  // Only these four bits are stored; the volume and directory bits are dropped.
  info.attributes = attributes & (attr::kReadOnly | attr::kHidden | attr::kSystem | attr::kArchive);
  const std::vector<uint8_t> record = platform::EncodeDosAttrib(info);
  // Before the mode: the owner may set no user extended attribute on a file without write
  // permission.
  const int error =
      fsetxattr(fd, platform::kDosAttribXattr, record.data(), record.size(), 0) == 0 ? 0 : errno;
  struct stat st {};
  // All write bits are cleared and the rest of the mode is kept, so 0644 becomes 0444. If fstat
  // fails, the mode is left unchanged, and fchmod's result does not change the return value.
  if ((attributes & attr::kReadOnly) != 0 && fstat(fd, &st) == 0) {
    fchmod(fd, st.st_mode & 07777 & ~mode_t{0222});
  }
  return error;
}

}  // namespace tavik::disk_tool
