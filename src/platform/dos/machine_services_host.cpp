// What the DOS services tell the program about the host behind its drives: whether a directory
// is the program's own folder, and which work files to remove when the program is ended from
// outside.
#include <sys/stat.h>

#include "platform/dos/machine_services.h"
#include "platform/work_files.h"

namespace tavik::platform {

bool DosMachineServices::IsProgramFolder(std::string_view dos_directory) {
  if (program_folder_.empty()) return false;
  ParsedPath parsed;
  if (ParsePath(dos_directory, parsed, false) != 0 || parsed.device) return false;
  const std::string host = DriveOf(parsed.drive).HostPath(parsed.path);
  struct stat mine {};
  struct stat theirs {};
  if (host.empty() || ::stat(host.c_str(), &theirs) != 0 ||
      ::stat(program_folder_.c_str(), &mine) != 0) {
    return false;
  }
  return mine.st_dev == theirs.st_dev && mine.st_ino == theirs.st_ino;
}

void DosMachineServices::MarkWorkFile(std::string_view path, WorkFile state) {
  ParsedPath parsed;
  if (ParsePath(path, parsed, false) != 0 || parsed.device || parsed.path.empty()) return;
  const std::string host = DriveOf(parsed.drive).HostPath(parsed.path);
  if (host.empty()) return;
  if (state == WorkFile::kMade) {
    RegisterWorkFile(host);
  } else {
    ForgetWorkFile(host);
  }
}

}  // namespace tavik::platform
