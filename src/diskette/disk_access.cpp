/*
 * Runs every BIOS diskette call through one retry loop and keeps the INT 1Eh vector on the chosen
 * type's table only between SelectDriveType and ReleaseDrive. The saved vector lives in the
 * context's DisketteState, so selection, release and the exit handler's restore all share one
 * slot. The read, write, verify and format wrappers only hand a lambda to the loop. WriteSectors
 * and VerifySectors wrap one call in the select/release bracket.
 */
#include "diskette/disk_access.h"

#include <array>

#include "diskette/disk_errors.h"

namespace tavik::diskette {
namespace {

// Units 0 to kBiosDisketteUnits - 1; negatives and higher units are refused.
bool ValidDrive(int drive) { return drive >= 0 && drive < platform::kBiosDisketteUnits; }

ThirdFailure OnThirdFailure(bool silent) {
  return silent ? ThirdFailure::kGiveUp : ThirdFailure::kAskAbortOrRetry;
}

}  // namespace

platform::BiosDiskResult CallWithRetries(Context& ctx, uint8_t drive, ThirdFailure on_third,
                                         const std::function<platform::BiosDiskResult()>& call) {
  int failures = 0;
  while (true) {
    const platform::BiosDiskResult result = call();
    if (result.ok()) return result;
    ++failures;
    // Trace: fail, reset, fail, reset, fail. At the third failure the count is 3, so no reset is
    // done and on_third decides what follows.
    if (failures < kDiskAttempts) {
      ResetDrive(ctx, drive);
      continue;
    }
    // ShowDiskError is reached only when asking, and returns true for Abort or Esc; the last
    // failing result, carry set, goes back to the caller.
    if (on_third == ThirdFailure::kGiveUp || ShowDiskError(ctx, result.status, true)) {
      return result;
    }
    // No reset precedes this next attempt; resets resume between its failures.
    failures = 0;  // Retry: three more attempts, starting at once
  }
}

void InitDisketteUnit(Context& ctx) {
  DisketteState& state = DisketteStateOf(ctx);
  state.startup_text_attr = ctx.machine.console.text_attr();
  // Video mode 7 is the monochrome text mode, whose screen memory starts at segment B000h; every
  // other mode gets B800h.
  state.video_segment = ctx.machine.video.video_mode() == 7 ? 0xB000 : 0xB800;
}

platform::BiosDisk& BiosOf(Context& ctx) { return ctx.machine.bios_disk(); }

void ResetDrive(Context& ctx, uint8_t drive) { BiosOf(ctx).Reset(drive); }

bool SelectDriveType(Context& ctx, int type, int drive) {
  // This check runs before anything is saved or changed, so a refused selection leaves the vector
  // and drive as they were and needs no ReleaseDrive.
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
  // The vector is restored only when a selection saved one. The slot is then cleared so the next
  // SelectDriveType saves afresh, and the drive is reset either way.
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

platform::BiosDiskResult ReadWithRetries(Context& ctx, const TrackRequest& r,
                                         std::span<uint8_t> buffer, ThirdFailure on_third) {
  return CallWithRetries(ctx, r.drive, on_third, [&] {
    return BiosOf(ctx).Read(r.drive, r.cylinder, r.head, r.sector, r.count, buffer);
  });
}

platform::BiosDiskResult WriteWithRetries(Context& ctx, const TrackRequest& r,
                                          std::span<const uint8_t> data, ThirdFailure on_third) {
  return CallWithRetries(ctx, r.drive, on_third, [&] {
    return BiosOf(ctx).Write(r.drive, r.cylinder, r.head, r.sector, r.count, data);
  });
}

platform::BiosDiskResult VerifyWithRetries(Context& ctx, const TrackRequest& r,
                                           ThirdFailure on_third) {
  return CallWithRetries(ctx, r.drive, on_third, [&] {
    return BiosOf(ctx).Verify(r.drive, r.cylinder, r.head, r.sector, r.count);
  });
}

platform::BiosDiskResult FormatWithRetries(Context& ctx, const TrackRequest& r, DriveType type,
                                           ThirdFailure on_third) {
  const DiskGeometry& geometry = GeometryOf(type);
  const uint8_t sectors = geometry.SectorsPerTrack();
  // The address fields are built once, before the loop, so every retry formats with the same list.
  // The array holds the longest track, and only the first `sectors` entries are passed.
  std::array<platform::FormatAddress, kMaxSectorsPerTrack> fields{};
  for (uint8_t n = 1; n <= sectors; ++n) {
    fields[n - 1] = {r.cylinder, r.head, n, geometry.SizeCode()};
  }
  return CallWithRetries(ctx, r.drive, on_third, [&] {
    return BiosOf(ctx).FormatTrack(r.drive, r.cylinder, r.head, sectors,
                                   std::span(fields.data(), sectors));
  });
}

bool WriteSectors(Context& ctx, bool silent, int type, int drive, uint8_t cylinder, uint8_t head,
                  uint8_t sector, uint8_t count, std::span<const uint8_t> buffer) {
  if (!SelectDriveType(ctx, type, drive)) return false;
  const TrackRequest request{static_cast<uint8_t>(drive), cylinder, head, sector, count};
  const bool ok = WriteWithRetries(ctx, request, buffer, OnThirdFailure(silent)).ok();
  ReleaseDrive(ctx, request.drive);
  return ok;
}

bool VerifySectors(Context& ctx, bool silent, int type, int drive, uint8_t cylinder, uint8_t head,
                   uint8_t sector, uint8_t count) {
  if (!SelectDriveType(ctx, type, drive)) return false;
  const TrackRequest request{static_cast<uint8_t>(drive), cylinder, head, sector, count};
  // With silent set, a verify of an empty drive fails after three attempts without showing any
  // box.
  const bool ok = VerifyWithRetries(ctx, request, OnThirdFailure(silent)).ok();
  ReleaseDrive(ctx, request.drive);
  return ok;
}

bool PrepareFormatMedia(Context& ctx, int type, int drive) {
  // Version() / 100 is taken as the major version. At 2 or below the DASD and media calls are
  // skipped and the format goes ahead.
  if (ctx.machine.dos().Version() / 100 <= 2) return true;
  // A bad type or drive is left to `SelectDriveType`, which refuses it with its own message.
  if (!ValidDriveType(type) || !ValidDrive(drive)) return true;
  platform::BiosDisk& bios = BiosOf(ctx);
  const uint8_t unit = static_cast<uint8_t>(drive);
  uint8_t format_type = 0;
  switch (type) {
    case 1: {
      // A 360 KB format depends on the drive. A drive without a change line gets format type 1,
      // one with a change line gets type 2, and any other DASD answer refuses the format.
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
    // The 1.2 MB type formats with type 3. Types 3 and 4, the only ones left after the check
    // above, both use 4.
    case 2: format_type = 3; break;
    default: format_type = 4; break;
  }
  bios.SetDasdType(unit, format_type);
  const DiskGeometry& geometry = GeometryOf(static_cast<DriveType>(type));
  bios.SetMediaType(unit, geometry.LastCylinder(), geometry.SectorsPerTrack());
  return true;
}

}  // namespace tavik::diskette
