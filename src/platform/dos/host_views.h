// What a host folder drive remembers of the directories it has read: the DOS names of their
// entries, and descriptors of the directories along recently used paths. Kept exact by inotify:
// every create, delete and move in a watched directory, the drive's own and any other
// process's, is applied to the view as it comes, so a lookup costs no directory read and a
// folder of n files is restored in time linear in n. Where inotify is not to be had (the
// instance or a watch cannot be made), nothing is remembered here and the drive reads the
// directory itself.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/dos/drive.h"
#include "platform/dos/names.h"

namespace tavik::platform {

class HostDirectoryViews {
 public:
  using Key = std::pair<uint64_t, uint64_t>;  // st_dev, st_ino of a directory

  // One directory's names. Ordered by host name, as directory searches show them.
  struct View {
    std::map<std::string, std::string> dos_of_host;
    std::unordered_map<std::string, std::string> host_of_dos;
    // Every name has the DOS name it would have alone (no two names wanted the same one), so
    // a name added or removed changes no other name's; otherwise a change drops the view.
    bool independent = true;
  };

  HostDirectoryViews();
  ~HostDirectoryViews();
  HostDirectoryViews(const HostDirectoryViews&) = delete;
  HostDirectoryViews& operator=(const HostDirectoryViews&) = delete;

  bool enabled() const { return inotify_fd_ >= 0; }

  // Applies what happened in the watched directories since the last call.
  void Refresh();

  // The view of a directory, nullptr when there is none.
  const View* Find(const Key& key) const;
  // Starts watching the directory dir_fd holds, before its names are read: a change after
  // this is seen as an event. False when it cannot be watched.
  bool Watch(const Key& key, int dir_fd);
  // Keeps the names just read of a watched directory.
  void Store(const Key& key, const std::vector<DosNameAssignment>& names);

  // A descriptor of the directory a path of the drive names, with its key; nullptr when none
  // is kept. The descriptor stays the view's; callers dup it.
  struct KeptDirectory {
    // The descriptor, closed when the view forgets the path and no lookup still shares it.
    std::shared_ptr<const int> fd;
    Key key;
  };
  const KeptDirectory* FindDirectory(const DrivePath& path) const;
  // Keeps a duplicate of dir_fd for the path (only for a watched directory).
  void StoreDirectory(const DrivePath& path, const Key& key, int dir_fd);

 private:
  void Insert(const Key& key, const std::string& host_name);
  void Erase(const Key& key, const std::string& host_name);
  void ForgetDirectories();
  void Reset();

  int inotify_fd_ = -1;
  std::map<Key, View> views_;
  std::unordered_map<int, Key> watched_;  // watch descriptor -> directory
  std::map<Key, int> watch_of_;
  std::map<DrivePath, KeptDirectory> directories_;
};

}  // namespace tavik::platform
