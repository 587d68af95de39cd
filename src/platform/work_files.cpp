/*
 * Keeps a fixed table of host paths to delete should the run end early, plus signal handlers that
 * delete them and then pass the signal on. RegisterWorkFile takes a free slot, ForgetWorkFile
 * frees it, and RemoveWorkFiles unlinks every slot in use. The handler runs RemoveWorkFiles, puts
 * back the action saved when it was installed and raises the signal again.
 */
#include "platform/work_files.h"

#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>

namespace tavik::platform {
namespace {

// A few slots are plenty: a backup has its index and a temporary file, a restore one
// temporary file.
constexpr int kSlots = 8;

struct Slot {
  volatile sig_atomic_t in_use = 0;
  char path[PATH_MAX] = {};
};
Slot g_slots[kSlots];

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction g_previous[NSIG];

void RemoveAndPassOn(int sig) {
  RemoveWorkFiles();
  // The action saved at install time is put back before raise, so the repeated signal gets the
  // behaviour it had before these handlers.
  sigaction(sig, &g_previous[sig], nullptr);
  raise(sig);
}

}  // namespace

bool RegisterWorkFile(const std::string& host_path) {
  if (host_path.empty() || host_path.size() >= PATH_MAX) return false;
  for (Slot& slot : g_slots) {
    // A path already in the table counts as registered and takes no second slot.
    if (slot.in_use && host_path == slot.path) return true;
  }
  for (Slot& slot : g_slots) {
    if (slot.in_use) continue;
    // The size check above leaves room for the terminating zero, which is copied too.
    std::memcpy(slot.path, host_path.c_str(), host_path.size() + 1);
    // The slot is marked in use only after its path is complete, so a signal arriving mid-copy
    // finds it still free.
    slot.in_use = 1;
    return true;
  }
  return false;
}

void ForgetWorkFile(const std::string& host_path) {
  for (Slot& slot : g_slots) {
    if (slot.in_use && host_path == slot.path) slot.in_use = 0;
  }
}

void RemoveWorkFiles() {
  for (Slot& slot : g_slots) {
    if (!slot.in_use) continue;
    unlink(slot.path);
    slot.in_use = 0;
  }
}

void InstallWorkFileSignalHandlers() {
  for (const int sig : kSignals) {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = RemoveAndPassOn;
    sigemptyset(&action.sa_mask);
    // SA_RESETHAND returns the signal to its default once the handler starts.
    action.sa_flags = SA_RESETHAND;
    sigaction(sig, &action, &g_previous[sig]);
  }
}

}  // namespace tavik::platform
