#include "diskette/formatter.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "diskette/boot_sector.h"
#include "diskette/disk_access.h"
#include "diskette/disk_errors.h"
#include "platform/bios_disk.h"

namespace tavik::diskette {
namespace {

constexpr int kSavedOffset = 1280;  // rows 9..14 of the text screen, where the disk box goes
constexpr int kSavedBytes = 960;
constexpr uint16_t kBadCluster = 0xFF7;
constexpr uint8_t kBlink = 128;

// Screen rows 9..14, the cursor, the text window and the attribute as the formatter found
// them, for `Restore` when it is done.
class SavedDiskBoxScreen {
 public:
  explicit SavedDiskBoxScreen(Context& ctx)
      : console_(ctx.machine.console), video_(ctx.machine.video) {
    attr_ = console_.text_attr();
    std::memcpy(rows_.data(), video_.Bytes() + kSavedOffset, kSavedBytes);
    cursor_row_ = video_.cursor_row();
    cursor_column_ = video_.cursor_column();
    window_ = {console_.window_left(), console_.window_top(), console_.window_right(),
               console_.window_bottom()};
  }
  void Restore() {
    std::memcpy(video_.Bytes() + kSavedOffset, rows_.data(), kSavedBytes);
    console_.SetWindow(window_[0], window_[1], window_[2], window_[3]);
    video_.SetCursorPosition(cursor_row_, cursor_column_);
    console_.set_text_attr(attr_);
  }

 private:
  platform::Console& console_;
  platform::VideoMemory& video_;
  uint8_t attr_ = 0;
  std::array<uint8_t, kSavedBytes> rows_{};
  int cursor_row_ = 1;
  int cursor_column_ = 1;
  std::array<int, 4> window_{};
};

// The fresh FAT of one format and the count of sectors marked bad in it.
struct FormatFat {
  explicit FormatFat(DriveType drive_type)
      : type(drive_type),
        geometry(GeometryOf(drive_type)),
        image(size_t{geometry.FatSectors()} * kSectorBytes, 0) {
    image[0] = geometry.MediaByte();
    image[1] = 0xFF;
    image[2] = 0xFF;
  }

  // The 12-bit entry of a cluster, FAT12 packing: the word at cluster * 3 / 2, upper 12 bits
  // for odd clusters, lower 12 for even ones.
  uint16_t Entry(uint32_t cluster) const {
    const size_t at = cluster * 3 / 2;
    const uint16_t word = static_cast<uint16_t>(image[at] | (image[at + 1] << 8));
    return (cluster & 1) ? word >> 4 : word & 0x0FFF;
  }
  void SetEntry(uint32_t cluster, uint16_t value) {
    const size_t at = cluster * 3 / 2;
    uint16_t word = static_cast<uint16_t>(image[at] | (image[at + 1] << 8));
    if (cluster & 1) {
      word = static_cast<uint16_t>((word & 0x000F) | (value << 4));
    } else {
      word = static_cast<uint16_t>((word & 0xF000) | (value & 0x0FFF));
    }
    image[at] = static_cast<uint8_t>(word);
    image[at + 1] = static_cast<uint8_t>(word >> 8);
  }

  DriveType type;
  const DiskGeometry& geometry;
  std::vector<uint8_t> image;
  uint16_t bad_sectors = 0;
};

// `MarkBadCluster`: marks the cluster holding the sector bad, once; a two-sector cluster
// counts both its sectors when it is marked.
void MarkBadCluster(FormatFat& fat, uint8_t cylinder, uint8_t head, uint8_t sector) {
  const uint32_t logical = fat.geometry.LogicalSector(cylinder, head, sector);
  const uint32_t system_sectors = kSystemSectors[fat.type];
  if (logical < system_sectors) return;  // the caller has already given up on cylinder 0
  const uint32_t cluster = (logical - system_sectors) / fat.geometry.SectorsPerCluster() + 2;
  if (fat.Entry(cluster) == kBadCluster) return;
  fat.SetEntry(cluster, kBadCluster);
  fat.bad_sectors = static_cast<uint16_t>(fat.bad_sectors + fat.geometry.SectorsPerCluster());
}

// A number right-aligned in width columns (wider when it needs more).
std::string Aligned(int64_t value, int width) {
  char text[24];
  std::snprintf(text, sizeof text, "%*lld", width, static_cast<long long>(value));
  return text;
}

void WriteAt(Context& ctx, int column, int row, const std::string& text) {
  ctx.machine.console.GotoXY(column, row);
  ctx.machine.console.Write(text);
}

enum class TrackResult : uint8_t { kDone, kAbandoned };

// Formats both heads of a cylinder; the user decides after every third failure.
TrackResult FormatCylinder(Context& ctx, const FormatFat& fat, uint8_t unit, uint8_t cylinder) {
  for (uint8_t head = 0; head < kHeads; ++head) {
    const TrackRequest request{.drive = unit, .cylinder = cylinder, .head = head};
    if (!FormatWithRetries(ctx, request, fat.type, ThirdFailure::kAskAbortOrRetry).ok()) {
      return TrackResult::kAbandoned;
    }
  }
  return TrackResult::kDone;
}

// Verifies both heads of a cylinder without asking; a head that fails three times has all its
// sectors marked bad, except on cylinder 0, which holds the system area.
TrackResult VerifyCylinder(Context& ctx, FormatFat& fat, uint8_t unit, uint8_t cylinder) {
  const uint8_t sectors = fat.geometry.SectorsPerTrack();
  for (uint8_t head = 0; head < kHeads; ++head) {
    const TrackRequest request{
        .drive = unit, .cylinder = cylinder, .head = head, .sector = 1, .count = sectors};
    const platform::BiosDiskResult result =
        VerifyWithRetries(ctx, request, ThirdFailure::kGiveUp);
    if (result.ok()) continue;
    if (cylinder == 0) {
      ShowDiskError(ctx, disk_code::kUnableToFormat, false);
      return TrackResult::kAbandoned;
    }
    for (uint8_t sector = 1; sector <= sectors; ++sector) {
      MarkBadCluster(fat, cylinder, head, sector);
      WriteAt(ctx, 5, 5, "    Bad sectors" + Aligned(fat.bad_sectors, 4));
    }
  }
  return TrackResult::kDone;
}

// The boot sector, both FAT copies and a zeroed root directory, one sector at a time from
// cylinder 0, head 0, sector 1 onward; all of it lies in cylinder 0.
bool WriteSystemArea(Context& ctx, const FormatFat& fat, uint8_t unit) {
  const BootSector boot = MakeBootSector(fat.type);
  if (!WriteSectors(ctx, true, fat.type, unit, 0, 0, 1, 1, boot)) return false;

  const uint32_t fat_sectors = fat.geometry.FatSectors();
  const uint32_t sectors = 2 * fat_sectors + fat.geometry.RootSectors();
  const std::vector<uint8_t> empty_root_sector(kSectorBytes, 0);
  uint8_t head = 0;
  uint8_t sector = 2;
  for (uint32_t i = 0; i < sectors; ++i) {
    std::span<const uint8_t> data = empty_root_sector;
    if (i < 2 * fat_sectors) {
      data = std::span<const uint8_t>(fat.image).subspan((i % fat_sectors) * kSectorBytes,
                                                         kSectorBytes);
    }
    if (!WriteSectors(ctx, true, fat.type, unit, 0, head, sector, 1, data)) return false;
    if (++sector > fat.geometry.SectorsPerTrack()) {
      sector = 1;
      ++head;
    }
  }
  return true;
}

// The DOS figures of the fresh volume, and a key to go on.
void ShowSummary(Context& ctx, char drive_letter, uint16_t bad_sectors) {
  platform::DosServices& dos = ctx.machine.dos();
  platform::DosDiskSpace space;
  const bool known = dos.DiskSpace(drive_letter, space);
  dos.TakeIoResult();  // like DOS's disk-size call, a failure only shows as -1
  const int64_t total_bytes = known ? static_cast<int64_t>(space.total_bytes) : -1;
  const int64_t free_bytes = known ? static_cast<int64_t>(space.free_bytes) : -1;

  WriteAt(ctx, 3, 2, Aligned(total_bytes, 7) + " bytes total    ");
  WriteAt(ctx, 3, 3, Aligned(int64_t{bad_sectors} * kSectorBytes, 7) + " marked as bad");
  WriteAt(ctx, 3, 4, Aligned(free_bytes, 7) + " bytes available");
  platform::Console& console = ctx.machine.console;
  const uint8_t attr = console.text_attr();
  console.set_text_attr(static_cast<uint8_t>(attr + kBlink));
  WriteAt(ctx, 3, 5, " *** press any key *** ");
  console.set_text_attr(attr);
  if (console.ReadKey() == 0) console.ReadKey();  // an extended key is taken whole
}

// The format itself, in the disk box; the caller puts the screen back.
bool FormatInBox(Context& ctx, const FormatRequest& request) {
  if (!PrepareFormatMedia(ctx, request.type, request.unit)) {
    ShowDiskError(ctx, disk_code::kInvalidMediaType, false);
    return false;
  }
  // Refuses a bad type or unit with its own message before the geometry is looked at.
  if (!SelectDriveType(ctx, request.type, request.unit)) return false;
  const uint8_t unit = static_cast<uint8_t>(request.unit);
  FormatFat fat(request.type);

  for (uint8_t cylinder = 0; cylinder <= fat.geometry.LastCylinder(); ++cylinder) {
    WriteAt(ctx, 5, 4, "Formatting Track " + Aligned(cylinder, 2));
    if (FormatCylinder(ctx, fat, unit, cylinder) == TrackResult::kAbandoned) {
      ReleaseDrive(ctx, unit);
      return false;
    }
    WriteAt(ctx, 5, 4, "Verifying  Track " + Aligned(cylinder, 2));
    if (VerifyCylinder(ctx, fat, unit, cylinder) == TrackResult::kAbandoned) {
      ReleaseDrive(ctx, unit);
      return false;
    }
  }
  ReleaseDrive(ctx, unit);

  WriteAt(ctx, 5, 4, "Writing FAT info...");
  if (!WriteSystemArea(ctx, fat, unit)) {
    ShowDiskError(ctx, disk_code::kUnableToFormat, false);
    return false;
  }
  if (request.summary == FormatSummary::kShow) {
    ShowSummary(ctx, request.drive_letter, fat.bad_sectors);
  }
  return true;
}

}  // namespace

bool FormatDiskette(Context& ctx, const FormatRequest& request) {
  SavedDiskBoxScreen saved_screen(ctx);
  ctx.machine.console.set_text_attr(DisketteStateOf(ctx).startup_text_attr);
  DrawDiskBox(ctx);
  WriteAt(ctx, 5, 2, "ULVO DISK FORMATTER");
  const bool formatted = FormatInBox(ctx, request);
  saved_screen.Restore();
  return formatted;
}

}  // namespace tavik::diskette
