#include "diskette/disk_access.h"

#include "diskette/disk_errors.h"
#include "platform/disk/image_bios_disk.h"

namespace tavik::diskette {
namespace {

// Answers every request as a drive that is not there would.
platform::BiosDisk& NoDrives() {
  static platform::ImageBiosDisk none;
  return none;
}

bool ValidDrive(int drive) { return drive >= 0 && drive < platform::kBiosDisketteUnits; }

template <typename Call>
bool WithRetries(Context& ctx, bool silent, uint8_t drive, Call call) {
  const ThirdFailure on_third = silent ? ThirdFailure::kGiveUp : ThirdFailure::kAskAbortOrRetry;
  const bool ok = CallWithRetries(ctx, drive, on_third, call).ok();
  ReleaseDrive(ctx, drive);
  return ok;
}

}  // namespace

platform::BiosDiskResult CallWithRetries(Context& ctx, uint8_t drive, ThirdFailure on_third,
                                         const std::function<platform::BiosDiskResult()>& call) {
  int failures = 0;
  while (true) {
    const platform::BiosDiskResult result = call();
    if (result.ok()) return result;
    ++failures;
    if (failures < kDiskAttempts) {
      ResetDrive(ctx, drive);
      continue;
    }
    if (on_third == ThirdFailure::kGiveUp || ShowDiskError(ctx, result.status, true)) {
      return result;
    }
    failures = 0;  // Retry: three more attempts, starting at once
  }
}

void AttachBiosDisk(Context& ctx, platform::BiosDisk& bios) { DisketteStateOf(ctx).bios = &bios; }

void InitDisketteUnit(Context& ctx) {
  DisketteState& state = DisketteStateOf(ctx);
  state.startup_text_attr = ctx.machine.console.text_attr();
  state.video_segment = ctx.machine.video.video_mode() == 7 ? 0xB000 : 0xB800;
}

platform::BiosDisk& BiosOf(Context& ctx) {
  DisketteState& state = DisketteStateOf(ctx);
  return state.bios ? *state.bios : NoDrives();
}

void ResetDrive(Context& ctx, uint8_t drive) { BiosOf(ctx).Reset(drive); }

bool SelectDriveType(Context& ctx, int type, int drive) {
  if (!ValidDriveType(type) || !ValidDrive(drive)) {
    ShowDiskError(ctx, disk_code::kInvalidDriveRequest, false);
    return false;
  }
  platform::BiosDisk& bios = BiosOf(ctx);
  // A second selection before the release keeps the vector found first: saving our own
  // table instead would leave it installed for good.
  DisketteState& state = DisketteStateOf(ctx);
  if (!state.saved_vector) state.saved_vector = bios.param_table_vector();
  bios.set_param_table_vector(GeometryOf(static_cast<DriveType>(type)).ParamTable());
  ResetDrive(ctx, static_cast<uint8_t>(drive));
  return true;
}

void ReleaseDrive(Context& ctx, uint8_t drive) {
  platform::BiosDisk& bios = BiosOf(ctx);
  DisketteState& state = DisketteStateOf(ctx);
  if (state.saved_vector) bios.set_param_table_vector(state.saved_vector);
  state.saved_vector = nullptr;
  ResetDrive(ctx, drive);
}

void RestoreParamTableVector(Context& ctx) {
  DisketteState& state = DisketteStateOf(ctx);
  if (!state.saved_vector) return;
  BiosOf(ctx).set_param_table_vector(state.saved_vector);
  state.saved_vector = nullptr;
}

bool WriteSectors(Context& ctx, bool silent, int type, int drive, uint8_t cylinder, uint8_t head,
                  uint8_t sector, uint8_t count, std::span<const uint8_t> buffer) {
  if (!SelectDriveType(ctx, type, drive)) return false;
  const uint8_t unit = static_cast<uint8_t>(drive);
  return WithRetries(ctx, silent, unit, [&] {
    return BiosOf(ctx).Write(unit, cylinder, head, sector, count, buffer);
  });
}

bool VerifySectors(Context& ctx, bool silent, int type, int drive, uint8_t cylinder, uint8_t head,
                   uint8_t sector, uint8_t count) {
  if (!SelectDriveType(ctx, type, drive)) return false;
  const uint8_t unit = static_cast<uint8_t>(drive);
  return WithRetries(ctx, silent, unit,
                     [&] { return BiosOf(ctx).Verify(unit, cylinder, head, sector, count); });
}

bool PrepareFormatMedia(Context& ctx, int type, int drive) {
  if (ctx.machine.dos().Version() / 100 <= 2) return true;
  // A bad type or drive is left to `SelectDriveType`, which refuses it with its own message.
  if (!ValidDriveType(type) || !ValidDrive(drive)) return true;
  platform::BiosDisk& bios = BiosOf(ctx);
  const uint8_t unit = static_cast<uint8_t>(drive);
  uint8_t format_type = 0;
  switch (type) {
    case 1: {
      const uint8_t dasd = bios.ReadDasdType(unit).status;
      if (dasd == platform::dasd_type::kNoChangeLine) {
        format_type = 1;
      } else if (dasd == platform::dasd_type::kChangeLine) {
        format_type = 2;
      } else {
        return false;
      }
      break;
    }
    case 2: format_type = 3; break;
    default: format_type = 4; break;
  }
  bios.SetDasdType(unit, format_type);
  const DiskGeometry& geometry = GeometryOf(static_cast<DriveType>(type));
  bios.SetMediaType(unit, geometry.LastCylinder(), geometry.SectorsPerTrack());
  return true;
}

}  // namespace tavik::diskette
