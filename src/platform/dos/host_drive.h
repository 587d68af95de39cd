// A DOS drive on a host folder.
//
// Names. Every host name is shown as an 8.3 name (names.h, AssignDosNames): a name that is a
// valid 8.3 name when upper-cased shows upper-cased; any other name (long, several dots,
// spaces, characters DOS refuses, non-ASCII, a device name such as con.txt, the second of two
// names differing only in case) gets a stable alias BASE~HHH.EXT. Lookups go through the same
// mapping, so they ignore case and find aliases. Names the drive creates are the DOS names it
// is given (upper case). Directory order is the byte order of the host names. An alias depends
// on the name alone, except when it collides with another name (resolved the same way on every
// run). The names of a directory are read once and then kept up to date by inotify, the drive's
// own changes and other processes' alike (host_views.h); where inotify cannot be had, each
// lookup reads the directory, except that the names of a directory whose change times are some
// seconds old are kept until they change (NameCache below).
//
// Confinement. The drive holds a descriptor of its folder and walks every path from it one
// name at a time with openat(O_NOFOLLOW); names come from the directory listing, never from
// the DOS path, so "..", "/" and absolute host paths cannot appear. A symbolic link is
// followed only when its resolved target lies inside the folder (and is not the folder itself
// or a directory containing the link, which would loop); the target is then reached by walking
// its path from the folder again. Other links, and anything that is not a regular file or a
// directory (devices, FIFOs, sockets), are neither listed nor found; files of 2 GiB or more are
// not listed either. A name held by such an entry cannot be created (5). Host names that begin
// with a dot (.git, .cache, the drive's own temporary files) are the host's hidden files: DOS
// does not see them at all (no DOS name can begin with a dot, so none can clash with them).
//
// Attributes. Read-only is the owner's write permission (for directories, which stay writable
// on DOS, it is kept in user.DOSATTRIB). Hidden, system and archive are kept in the extended
// attribute user.DOSATTRIB in Samba's format (dosattrib.h). The archive bit of a file reads set
// when user.DOSATTRIB has it set, or is missing, or when the file changed since the bit was
// cleared: clearing it stores a stamp (mtime in ns, size, inode) in user.tavik.archive, and the
// bit reads set again once the stamp no longer matches, so writes by other programs count.
// Every write through the drive sets the bit.
// Where the filesystem refuses user xattrs (ENOTSUP), hidden and system cannot be kept (setting
// them is accepted and lost) and the archive bit of every file always reads set;
// keeps_attributes() tells.
//
// Time stamps are the host mtime, as packed DOS local time (dos_time.h).
//
// Space. Without a capacity the drive reports the host filesystem's free and total space.
// With one (--drive C=DIR,size=2M) the total is the capacity and the used space is counted in
// 4096-byte clusters: each file its size rounded up, each subdirectory one cluster. The count
// is taken afresh by DiskSpace() (walking the folder, links not followed) and kept up to date
// by the drive's own writes in between. A write that does not fit is cut short, without an
// error, as DOS does; so is a write that the host refuses with ENOSPC or EDQUOT.
//
// Host failures. EIO becomes a critical error (read fault for reads, write fault for writes,
// general failure otherwise), EROFS a write-protect critical error; the other errno values map
// to DOS error numbers (ENOENT 2 or 3, EACCES/EPERM/EEXIST/ENOTEMPTY 5, EMFILE 4, ...).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/dos/drive.h"
#include "platform/dos/host_views.h"
#include "platform/dos/names.h"

namespace tavik::platform {

namespace host_detail {
class UniqueFd;
}

class HostFolderDrive final : public DosDrive {
 public:
  struct Options {
    uint64_t capacity_bytes = 0;  // 0: the host filesystem's own space
    std::string label;            // volume label shown to a search with mask 0x08; "" = none
  };

  static constexpr uint32_t kClusterBytes = 4096;
  static constexpr uint32_t kMaxFileBytes = 0x7FFFFFFF;  // files stay below 2 GiB

  // The host calls a test can make fail (SetFaultHook).
  enum class HostCall : uint8_t {
    kReadDirectory,
    kStat,
    kOpen,
    kCreate,
    kRead,
    kWrite,
    kSetSize,
    kGetXattr,
    kSetXattr,
    kChmod,
    kSetTime,
    kMakeDirectory,
    kRemoveDirectory,
    kErase,
    kRename,
    kDiskSpace,
  };
  // Called before each host call with the host name concerned ("" for the folder itself);
  // a nonzero errno makes that call fail with it. For tests of failure paths.
  using FaultHook = std::function<int(HostCall call, const std::string& host_name)>;

  // The drive on folder; nullptr with a message when it is not a directory that can be read.
  static std::unique_ptr<HostFolderDrive> Mount(const std::string& folder, const Options& options,
                                                std::string& error);
  ~HostFolderDrive() override;
  HostFolderDrive(const HostFolderDrive&) = delete;
  HostFolderDrive& operator=(const HostFolderDrive&) = delete;

  DriveKind kind() const override { return DriveKind::kHostFolder; }
  DriveStatus List(const DrivePath& directory, const DriveNameFilter& filter,
                   std::vector<DriveEntry>& entries) override;
  DriveStatus Stat(const DrivePath& path, DriveEntry& entry) override;
  // The names of excluded entries (see Confinement) the last List met.
  std::vector<std::string> TakeUnlisted() override { return std::exchange(unlisted_, {}); }
  DriveStatus Open(const DrivePath& path, DosOpenMode mode,
                   std::unique_ptr<DriveFile>& file) override;
  DriveStatus Create(const DrivePath& path, uint8_t attributes,
                     std::unique_ptr<DriveFile>& file) override;
  DriveStatus Erase(const DrivePath& path) override;
  DriveStatus Rename(const DrivePath& from, const DrivePath& to) override;
  DriveStatus SetAttributes(const DrivePath& path, uint8_t attributes) override;
  DriveStatus MakeDirectory(const DrivePath& path) override;
  DriveStatus RemoveDirectory(const DrivePath& path) override;
  DriveStatus DiskSpace(DosDiskSpace& space) override;
  bool VolumeLabel(std::string& label) override;
  std::string HostPath(const DrivePath& path) override;
  // Writes a copy of the file with the range changed beside it and renames it over the file:
  // the file is replaced in one step (a program file that is running can be rewritten; a full
  // disk or a failure leaves it unchanged, written 0). Mode, owner and user xattrs are kept.
  DriveStatus RewriteRange(const DrivePath& path, uint32_t offset, std::span<const uint8_t> data,
                           uint32_t& written) override;

  // The folder, as a real path.
  const std::string& folder() const { return root_real_; }
  // False when the filesystem refuses user extended attributes (see above).
  bool keeps_attributes() const { return xattrs_; }
  uint64_t capacity_bytes() const { return capacity_; }
  void SetFaultHook(FaultHook hook) { fault_hook_ = std::move(hook); }

 private:
  friend class HostFolderFile;
  enum class EntryKind : uint8_t { kAbsent, kExcluded, kFile, kDirectory };
  struct Located;

  HostFolderDrive(int root_fd, std::string root_real, const Options& options);

  int Fault(HostCall call, const std::string& host_name) const;
  DriveStatus HostError(int err, HostCall call, uint16_t not_found) const;
  DriveStatus ReadNames(int dir_fd, std::vector<std::string>& names);
  // The DOS names of a directory's entries, in host name order.
  DriveStatus NamesOf(int dir_fd, std::vector<DosNameAssignment>& names);
  // known_key: the directory's st_dev and st_ino when the caller has them (saves a stat).
  DriveStatus FindHostName(int dir_fd, const std::string& dos_name, std::string& host_name,
                           bool& found, const HostDirectoryViews::Key* known_key = nullptr);
  DriveStatus Examine(int dir_fd, const std::string& host_name, Located& located);
  // Examine on a directory descriptor it takes over (one duplicate fewer).
  DriveStatus ExamineOwned(host_detail::UniqueFd dir, const std::string& host_name,
                           Located& located);
  // Opens the directory made of the first `count` names of path; 3 when one is missing.
  // key receives the directory's st_dev and st_ino when they are known on the way (else it is
  // left as it was).
  DriveStatus OpenDirectory(const DrivePath& path, size_t count, host_detail::UniqueFd& dir,
                            HostDirectoryViews::Key* key = nullptr);
  // Opens the parent of path's last name (3 when it is missing) and looks the name up there.
  DriveStatus FindInParent(const DrivePath& path, host_detail::UniqueFd& parent,
                           std::string& host_name, bool& found);
  // Finds the entry path names (its parent must exist: 3 otherwise).
  DriveStatus Locate(const DrivePath& path, Located& located);
  DriveEntry EntryOf(const std::string& dos_name, const Located& located);
  uint8_t AttributesOf(const Located& located);

  bool ReadXattr(int dir_fd, const std::string& name, const char* xattr,
                 std::vector<uint8_t>& value);
  // 0 or the errno of the failure.
  int WriteXattr(int dir_fd, const std::string& name, const struct stat& st, const char* xattr,
                 const std::vector<uint8_t>& value);

  // The used-space count (clusters of kClusterBytes), when a capacity is set.
  uint64_t UsedBytes();
  void AdjustUsed(uint64_t old_size, uint64_t new_size);
  static uint64_t ClusterBytes(uint64_t size);
  // The largest end offset a file of old_size may be extended to.
  uint64_t MaxFileEnd(uint64_t old_size);

  int root_fd_;
  std::string root_real_;
  uint64_t capacity_;
  std::string label_;
  bool xattrs_ = true;
  bool proc_ = true;
  std::optional<uint64_t> used_bytes_;
  FaultHook fault_hook_;
  std::vector<std::string> unlisted_;

  // The DOS names of directories whose change times (mtime and ctime) lay more than a few
  // seconds in the past when they were read: any later change gives them a new change time, so
  // the names are used as long as it is the same. Recently changed directories are read
  // afresh every time (as git treats "racy" files).
  struct NameCache {
    int64_t mtime_ns = 0;
    int64_t ctime_ns = 0;
    std::vector<DosNameAssignment> names;
    std::unordered_map<std::string, size_t> by_dos_name;
  };
  std::map<std::pair<uint64_t, uint64_t>, NameCache> name_caches_;
  // With inotify: the names of the directories read, and the directories of the paths used,
  // kept exact as they change (host_views.h). Without it, the NameCache above.
  HostDirectoryViews views_;
  // The folder's own st_dev and st_ino (it is held open, so they stay), and its descriptor as
  // lookups share it (the drive closes it).
  HostDirectoryViews::Key root_key_{};
  std::shared_ptr<const int> root_shared_;
};

}  // namespace tavik::platform
