/*
 * Validates a configuration's destination before a backup: the letter must be in use, the type
 * valid and the diskette unit at most 3; only on success is the unit stored in ctx.backup.
 */
#include "backup/destination.h"

#include "diskette/disk_errors.h"
#include "diskette/disk_geometry.h"
#include "ui/drive_checks.h"
#include "ui/keys.h"

namespace tavik::backup {

namespace {

constexpr uint16_t kInvalidDriveRequest = 1;

}  // namespace

bool CheckDestination(Context& ctx, uint8_t disk_type, char letter) {
  const int unit = ui::FloppyIndex(ctx, letter);
  if (!ctx.install.drive_usage(letter) || !diskette::ValidDriveType(disk_type) || unit > 3) {
    ui::ShowMessage(ctx, diskette::BackupErrorText(kInvalidDriveRequest));
    return false;
  }
  ctx.backup.destination_unit = unit;
  return true;
}

}  // namespace tavik::backup
