/*
 * Answers small questions many screens share: whether a letter is one of the four diskette units,
 * whether a drive can be used now, whether a plain file exists, and whether a name fits 8.3 form.
 * DriveReady probes a hard drive by changing into its root with the critical-error prompt removed.
 * Afterwards it returns to the startup drive and directory.
 */
#include "ui/drive_checks.h"

#include <algorithm>

#include "ui/errors.h"
#include "ui/format.h"
#include "ui/keys.h"

namespace tavik::ui {

int FloppyIndex(const Context& ctx, char letter) {
  for (int unit = 0; unit < 4; ++unit) {
    if (ctx.install.floppy_letter(unit) == letter) return unit;
  }
  return 4;
}

bool DriveReady(Context& ctx, char letter) {
  // Drives switched off in the install settings never count as ready.
  if (!ctx.install.drive_usage(letter)) return false;
  const int unit = FloppyIndex(ctx, letter);
  // Diskette units are asked through the diskette_ready callback; with none set they are not
  // ready.
  if (unit < 4) return ctx.diskette_ready != nullptr && ctx.diskette_ready(ctx, unit);
  platform::DosServices& dos = ctx.machine.dos();
  // Without the prompt, a drive that raises a critical error just fails the call.
  RemoveCriticalErrorHandler(ctx);
  // Clears any earlier result so that only the ChangeDirectory below decides.
  dos.TakeIoResult();
  dos.ChangeDirectory(std::string(1, letter) + ":\\");
  const bool ready = dos.TakeIoResult() == 0;
  dos.SetCurrentDrive(ctx.shell.startup_drive);
  dos.ChangeDirectory(ctx.shell.startup_directory);
  dos.TakeIoResult();
  InstallCriticalErrorHandler(ctx);
  return ready;
}

bool FileExists(Context& ctx, std::string_view path) {
  // A name with wildcards never counts as an existing file, and a match that is a directory does
  // not count either.
  if (path.find_first_of("*?") != std::string_view::npos) return false;
  platform::DosServices& dos = ctx.machine.dos();
  platform::DosFindData found;
  const bool hit = dos.FindFirst(path,
                                 platform::dos_attr::kReadOnly | platform::dos_attr::kHidden |
                                     platform::dos_attr::kSystem,
                                 found) &&
                   (found.attributes & platform::dos_attr::kDirectory) == 0;
  dos.TakeIoResult();
  return hit;
}

bool CheckFileName(Context& ctx, std::string& name) {
  // The cut to 12 characters comes before inner spaces are removed.
  std::string n = TrimLeft(name, ' ').substr(0, 12);
  if (n.empty()) {
    // Empty or all-space input leaves name empty and returns false with no message.
    name = n;
    return false;
  }
  n.erase(std::remove(n.begin(), n.end(), ' '), n.end());
  const auto dots = std::count(n.begin(), n.end(), '.');
  bool valid = false;
  if (dots == 0) {
    valid = n.size() <= 8;
  } else if (dots == 1) {
    const size_t dot = n.find('.');
    // A dot at position 1..8 keeps the base at 1..8 characters, and at most 3 may follow it.
    // "readme.txt" becomes "README.TXT" and passes; ".TXT", "A.B.C" and "NINECHARS" fail.
    valid = dot != 0 && dot + 1 <= 9 && n.size() - dot - 1 <= 3;
  }
  name = ChangeCase(n, 'U').substr(0, 12);
  if (!valid) ShowMessage(ctx, "Illegal file name (must be XXXXXXXX.XXX form)");
  return valid;
}

}  // namespace tavik::ui
