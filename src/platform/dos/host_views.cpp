/*
 * Keeps, for each watched directory, a map between host names and DOS names, plus duplicated
 * descriptors of directories along drive paths, and keeps them current from one nonblocking
 * inotify instance. Watch must come first, since Store and StoreDirectory do nothing for a key
 * without a watch. Refresh drains the pending events: it patches a view for a single create or
 * delete, and drops the view where names could interact. Reset throws away all state and opens a
 * fresh instance when watches run out or events are lost.
 */
#include "platform/dos/host_views.h"

#include <errno.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <array>

namespace tavik::platform {
namespace {

// Enough for the directories of a restore and the paths to them; past it everything is
// forgotten and read again (watches are a per-user resource of the host).
constexpr size_t kMaxWatches = 512;
// When this many paths are kept, all of them are forgotten before a new one is added.
constexpr size_t kMaxDirectories = 64;
// IN_ONLYDIR makes adding a watch fail unless the target is a directory.
constexpr uint32_t kEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF |
                             IN_MOVE_SELF | IN_ONLYDIR;

}  // namespace

HostDirectoryViews::HostDirectoryViews() {
  // On failure inotify_fd_ stays negative, and every method then treats the views as disabled.
  inotify_fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
}

HostDirectoryViews::~HostDirectoryViews() {
  ForgetDirectories();
  if (inotify_fd_ >= 0) close(inotify_fd_);
}

void HostDirectoryViews::ForgetDirectories() {
  directories_.clear();
}

// Every watch belongs to the closed instance, so all maps are cleared along with it; views and
// kept paths can only be rebuilt by watching and storing again.
void HostDirectoryViews::Reset() {
  ForgetDirectories();
  views_.clear();
  watched_.clear();
  watch_of_.clear();
  if (inotify_fd_ >= 0) close(inotify_fd_);
  inotify_fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
}

void HostDirectoryViews::Refresh() {
  if (inotify_fd_ < 0) return;
  // Aligned so that the event header at the start of the buffer can be read in place. Reading
  // stops on EAGAIN because the instance is nonblocking.
  alignas(inotify_event) std::array<char, 16384> buffer;
  for (;;) {
    const ssize_t got = read(inotify_fd_, buffer.data(), buffer.size());
    if (got <= 0) {
      if (got < 0 && errno == EINTR) continue;
      return;  // EAGAIN: nothing more
    }
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
      // Each record is a header followed by len bytes of name, padding included.
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      if (event->mask & IN_Q_OVERFLOW) {
        // Events were lost: nothing remembered can be trusted.
        Reset();
        return;
      }
      const auto watched = watched_.find(event->wd);
      if (watched == watched_.end()) continue;
      const Key key = watched->second;
      // When the directory itself is removed or moved, its view and every kept path go. The watch
      // maps are cleared only on IN_IGNORED, which the kernel sends once the watch is gone.
      if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) {
        views_.erase(key);
        ForgetDirectories();
        if (event->mask & IN_IGNORED) {
          watch_of_.erase(key);
          watched_.erase(watched);
        }
        continue;
      }
      // Events that carry no name concern the watched directory itself and have been handled
      // above.
      if (event->len == 0) continue;
      const std::string name(event->name);
      // A directory gone or moved may lie on a kept path: the paths are found again.
      if ((event->mask & IN_ISDIR) && (event->mask & (IN_DELETE | IN_MOVED_FROM))) {
        ForgetDirectories();
      }
      if (name.empty() || name[0] == '.') continue;  // the host's hidden names, never shown
      // A rename within one directory arrives as MOVED_FROM and then MOVED_TO, so it is applied as
      // an erase followed by an insert.
      if (event->mask & (IN_CREATE | IN_MOVED_TO)) Insert(key, name);
      if (event->mask & (IN_DELETE | IN_MOVED_FROM)) Erase(key, name);
    }
  }
}

void HostDirectoryViews::Insert(const Key& key, const std::string& host_name) {
  const auto it = views_.find(key);
  if (it == views_.end()) return;
  View& view = it->second;
  // The watch starts before the names are read, so an entry created during that read can arrive
  // both in the stored names and as an event.
  if (view.dos_of_host.count(host_name) != 0) return;  // already read with the directory
  const std::string dos_name = DosNameAlone(host_name);
  // A new name can only be added in place when every name keeps its lone DOS name and this one is
  // still free. Otherwise the whole view is dropped.
  if (!view.independent || view.host_of_dos.count(dos_name) != 0) {
    // Another name wants the same DOS name: which one keeps it is for a full reading.
    views_.erase(it);
    return;
  }
  view.dos_of_host.emplace(host_name, dos_name);
  view.host_of_dos.emplace(dos_name, host_name);
}

void HostDirectoryViews::Erase(const Key& key, const std::string& host_name) {
  const auto it = views_.find(key);
  if (it == views_.end()) return;
  View& view = it->second;
  const auto named = view.dos_of_host.find(host_name);
  if (named == view.dos_of_host.end()) return;
  // In a view that is not independent, removing a name may change the DOS names of others, so the
  // view is dropped.
  if (!view.independent) {
    views_.erase(it);
    return;
  }
  view.host_of_dos.erase(named->second);
  view.dos_of_host.erase(named);
}

const HostDirectoryViews::View* HostDirectoryViews::Find(const Key& key) const {
  const auto it = views_.find(key);
  return it == views_.end() ? nullptr : &it->second;
}

bool HostDirectoryViews::Watch(const Key& key, int dir_fd) {
  if (inotify_fd_ < 0) return false;
  // A second Watch for the same key reuses the existing watch.
  if (watch_of_.count(key) != 0) return true;
  // Reaching 512 watches resets everything, and the new instance may fail to open.
  if (watched_.size() >= kMaxWatches) Reset();
  if (inotify_fd_ < 0) return false;
  // The watch is set through the open descriptor, so it follows the directory itself even if its
  // name has changed.
  const std::string path = "/proc/self/fd/" + std::to_string(dir_fd);
  const int wd = inotify_add_watch(inotify_fd_, path.c_str(), kEvents);
  if (wd < 0) return false;
  watched_[wd] = key;
  watch_of_[key] = wd;
  return true;
}

void HostDirectoryViews::Store(const Key& key, const std::vector<DosNameAssignment>& names) {
  // A view is stored only for a watched directory, so events can keep it current.
  if (watch_of_.count(key) == 0) return;
  View view;
  for (const DosNameAssignment& assigned : names) {
    view.dos_of_host.emplace(assigned.host_name, assigned.dos_name);
    view.host_of_dos.emplace(assigned.dos_name, assigned.host_name);
    // The view stays independent only while each assigned DOS name is the one its host name would
    // get alone. For example, if two names compete for one DOS name and one of them is given a
    // different name, the flag clears.
    if (view.independent && assigned.dos_name != DosNameAlone(assigned.host_name)) {
      view.independent = false;
    }
  }
  views_[key] = std::move(view);
}

const HostDirectoryViews::KeptDirectory* HostDirectoryViews::FindDirectory(
    const DrivePath& path) const {
  const auto it = directories_.find(path);
  return it == directories_.end() ? nullptr : &it->second;
}

void HostDirectoryViews::StoreDirectory(const DrivePath& path, const Key& key, int dir_fd) {
  // The first descriptor stored for a path is kept, and later ones are ignored.
  if (watch_of_.count(key) == 0 || directories_.count(path) != 0) return;
  if (directories_.size() >= kMaxDirectories) ForgetDirectories();
  const int kept = dup(dir_fd);
  if (kept < 0) return;
  // The duplicate is closed once the map entry and every copy of this shared pointer are gone, so
  // a lookup can hold the directory past ForgetDirectories.
  std::shared_ptr<const int> fd(new int(kept), [](const int* owned) {
    close(*owned);
    delete owned;
  });
  directories_[path] = KeptDirectory{std::move(fd), key};
}

}  // namespace tavik::platform
