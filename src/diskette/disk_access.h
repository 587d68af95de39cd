// Diskette operations through the BIOS: choosing the parameter table of a diskette kind for the
// length of an operation, resets, the sector write and verify primitives with their retry rule,
// and telling the BIOS which medium is about to be formatted.
//
// Every operation sequence runs between `SelectDriveType` and `ReleaseDrive`, so the program's
// parameter table is in force only while it drives a diskette; `WriteSectors` and
// `VerifySectors` bracket themselves.
//
// Retry rule: a failed BIOS call is reset and repeated twice; after the third failure a silent
// call gives up, any other asks "A)bort or R)etry?" in the disk error box, and Retry grants
// three more attempts at once.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "context.h"
#include "diskette/disk_geometry.h"
#include "diskette/diskette_state.h"
#include "platform/bios_disk.h"

namespace tavik::diskette {

// The program's own disk codes, beside the BIOS status codes.
namespace disk_code {
inline constexpr uint16_t kInvalidDriveRequest = 1;
inline constexpr uint16_t kDiskDriveError = 250;
inline constexpr uint16_t kInvalidMediaType = 251;
inline constexpr uint16_t kTooManyBadSectors = 252;
inline constexpr uint16_t kUnableToFormat = 253;
}  // namespace disk_code

inline constexpr int kDiskAttempts = 3;

inline DisketteState& DisketteStateOf(Context& ctx) { return ctx.diskette; }
// The start-up step: records the text attribute and the video segment (0xB000 in mode 7).
void InitDisketteUnit(Context& ctx);
// The BIOS diskette service of the context (one without drives when none is attached).
platform::BiosDisk& BiosOf(Context& ctx);

// `ResetDrive`: INT 13h function 00h; the result is ignored.
void ResetDrive(Context& ctx, uint8_t drive);
// `SelectDriveType`: refuses a type outside 1..4 or a drive outside 0..3 with "Invalid drive
// request" (press any key) before touching anything; otherwise saves the INT 1Eh vector, points
// it at the type's `ParamTable` and resets the drive.
bool SelectDriveType(Context& ctx, int type, int drive);
// `ReleaseDrive`: puts the saved vector back and resets the drive.
void ReleaseDrive(Context& ctx, uint8_t drive);

// For the exit handler: when the program ends between `SelectDriveType` and `ReleaseDrive`,
// puts the saved vector back (no BIOS call); otherwise does nothing.
void RestoreParamTableVector(Context& ctx);

// What a call under the retry rule does after its third failure in a row.
enum class ThirdFailure : uint8_t {
  kGiveUp,           // silent: the call fails
  kAskAbortOrRetry,  // the disk error box with "A)bort or R)etry?"; Retry grants three more
};

// The retry rule for one BIOS call, inside a `SelectDriveType` / `ReleaseDrive` bracket the
// caller holds (the drive is not released here). The result of the last attempt: carry set
// when the call was given up or abandoned.
platform::BiosDiskResult CallWithRetries(Context& ctx, uint8_t drive, ThirdFailure on_third,
                                         const std::function<platform::BiosDiskResult()>& call);

// One track's worth of a BIOS request: sectors sector .. sector + count - 1 of (cylinder, head).
struct TrackRequest {
  uint8_t drive = 0;
  uint8_t cylinder = 0;
  uint8_t head = 0;
  uint8_t sector = 1;
  uint8_t count = 1;
};

// INT 13h functions 02h..05h under the retry rule, inside a bracket the caller holds. The
// formatter, the backup's diskette engine and the diskette checks all go through these, so the
// rule lives in one place. `FormatWithRetries` formats all `SectorsPerTrack` sectors of the
// track of the type, numbered 1.. in order (no interleave); request.sector and count are unused.
platform::BiosDiskResult ReadWithRetries(Context& ctx, const TrackRequest& request,
                                         std::span<uint8_t> buffer, ThirdFailure on_third);
platform::BiosDiskResult WriteWithRetries(Context& ctx, const TrackRequest& request,
                                          std::span<const uint8_t> data, ThirdFailure on_third);
platform::BiosDiskResult VerifyWithRetries(Context& ctx, const TrackRequest& request,
                                           ThirdFailure on_third);
platform::BiosDiskResult FormatWithRetries(Context& ctx, const TrackRequest& request,
                                           DriveType type, ThirdFailure on_third);

// `WriteSectors` and `VerifySectors` (INT 13h functions 03h and 04h) with the retry rule.
bool WriteSectors(Context& ctx, bool silent, int type, int drive, uint8_t cylinder, uint8_t head,
                  uint8_t sector, uint8_t count, std::span<const uint8_t> buffer);
bool VerifySectors(Context& ctx, bool silent, int type, int drive, uint8_t cylinder, uint8_t head,
                   uint8_t sector, uint8_t count);

// `PrepareFormatMedia`: set DASD type (17h) and media type (18h) for a format of this type; on
// DOS 2.x nothing is done. False when a 360 KB format is asked of a drive that is neither a
// 360 KB nor a 1.2 MB drive: the caller reports `disk_code::kInvalidMediaType`.
bool PrepareFormatMedia(Context& ctx, int type, int drive);

}  // namespace tavik::diskette
