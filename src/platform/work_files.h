// Work files the program has made on the host and not yet erased (a backup's index, the
// temporary file of a compression). When the program is ended from outside (SIGINT, SIGTERM,
// SIGHUP) or by a key script that stops the run, they are removed, so that no work file is
// left in a user's folder. The table is fixed-size plain data, so a signal handler can walk it.
#pragma once

#include <string>

namespace tavik::platform {

// Remembers a host path; false when the table is full (the file is then left as before).
bool RegisterWorkFile(const std::string& host_path);
// Forgets a host path the program removed (or kept) itself.
void ForgetWorkFile(const std::string& host_path);
// Removes every work file still remembered and forgets them. Async-signal-safe.
void RemoveWorkFiles();
// For runs without a terminal (whose own handlers do this): SIGINT, SIGTERM and SIGHUP remove
// the work files, then act as they did before.
void InstallWorkFileSignalHandlers();

}  // namespace tavik::platform
