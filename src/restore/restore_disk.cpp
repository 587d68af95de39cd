/*
 * Handles the diskette side of a restore. NextBackupDisk raises the expected diskette number and
 * prompts through AskForRestoreDisk, which gives the autoloader its chance and then asks continue
 * or abort. It repeats until ReadDiskId accepts the inserted diskette's TAVIKID.DAT. ReadDiskId
 * fills the state's identification buffer. From its trailer it records whether this is the set's
 * last diskette and takes the diskette's records, which later reading of the diskette relies on.
 */
#include "restore/restore_disk.h"

#include <algorithm>

#include "diskette/autoload.h"
#include "restore/restore_activity.h"
#include "restore/restore_status.h"
#include "ui/drive_checks.h"
#include "ui/errors.h"
#include "ui/format.h"
#include "ui/keys.h"

namespace tavik::restore {

char RestoreSourceDrive(Context& ctx) {
  // The letter is the installation-area byte at the restore source drive offset, the first of the
  // option bytes.
  return static_cast<char>(ctx.install.bytes()[settings::kRestoreSourceDriveOffset]);
}

bool AskForRestoreDisk(Context& ctx, const std::string& prompt,
                       const platform::DisketteRequest& request) {
  const char letter = RestoreSourceDrive(ctx);
  // FloppyIndex gives 4 for a letter that is not one of the setup's diskette drives, so only units
  // 0 to 3 reach the autoloader.
  const int unit = ui::FloppyIndex(ctx, letter);
  if (unit < 4) diskette::Autoload(ctx, static_cast<uint8_t>(unit), letter, request);
  if (!ui::AskContinue(ctx, prompt)) return false;
  if (unit < 4) diskette::DisketteAnswered(ctx, static_cast<uint8_t>(unit));
  return true;
}

bool ReadDiskId(Context& ctx, RestoreState& state) {
  platform::DosServices& dos = ctx.machine.dos();
  const std::string path = std::string(1, RestoreSourceDrive(ctx)) + ":\\TAVIKID.DAT";
  const platform::DosHandle file = dos.Open(path, platform::DosOpenMode::kRead);
  // A pending open error is reported and taken before the handle is looked at; a missing handle
  // alone also refuses the diskette.
  if (ui::CheckIoResult(ctx, true) || file == platform::kNoHandle) return false;
  // Clearing first leaves zeros past a short read instead of bytes from the previous diskette.
  std::fill(state.id_buffer.begin(), state.id_buffer.end(), uint8_t{0});
  const uint32_t read = dos.Read(file, state.id_buffer);
  if (ui::CheckIoResult(ctx, true)) {
    // The handle is still closed on a failed read, and the close's own result is taken so it is
    // not reported on top of the read error.
    dos.Close(file);
    dos.TakeIoResult();
    return false;
  }
  dos.Close(file);
  if (ui::CheckIoResult(ctx, true)) return false;
  if (read < backup::kIdFileBytes) {
    ui::ShowMessage(ctx, "TAVIKID.DAT on this disk is incomplete");
    return false;
  }
  if (backup::TrailerDiskNumber(state.id_buffer) != state.disk_number) {
    ui::ShowMessage(ctx, "Incorrect disk number");
    return false;
  }
  state.last_disk_accepted = backup::TrailerLastDisk(state.id_buffer) == backup::kLastDiskMark;
  state.disk_records = IdFileRecords(state.id_buffer);
  return true;
}

bool NextBackupDisk(Context& ctx, RestoreState& state) {
  ShowRestoreActivity(ctx, RestoreActivity::kNone);
  // Once a diskette with the last-diskette mark has been accepted, no further one is asked for;
  // the UINT16_MAX check keeps the number from wrapping.
  if (state.last_disk_accepted) return false;
  if (state.disk_number == UINT16_MAX) return false;
  ++state.disk_number;
  ui::FieldValue number;
  number.number = state.disk_number;
  const std::string prompt = "Insert backup disk #" + ui::FormatField(number, 0, 0, 'W', "") +
                             " in drive " + std::string(1, RestoreSourceDrive(ctx));
  do {
    if (!AskForRestoreDisk(ctx, prompt,
                           {platform::DisketteRequest::Purpose::kRestoreDisk, state.disk_number})) {
      // Esc ends the whole run, which lets callers tell it apart from the set simply being done.
      state.run_ended = true;
      return false;
    }
  } while (!ReadDiskId(ctx, state));
  // While jumping, the record number set for the jump is kept; otherwise reading starts again from
  // record 0 of the new diskette.
  if (!state.jumping) state.record_number = 0;
  ShowRestoreStatus(ctx, state);
  return true;
}

}  // namespace tavik::restore
