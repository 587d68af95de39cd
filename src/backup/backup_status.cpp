#include "backup/backup_status.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <string>

#include "ui/format.h"
#include "ui/keys.h"
#include "ui/screen.h"

namespace tavik::backup {
namespace {

constexpr std::array<const char*, 6> kStatusWords{
    "                   ", "Formatting Track   ", "Writing Data       ",
    "Writing System Data", "Compressing File   ", "Verifying Track    ",
};

// A number right-aligned in `width` columns; one too wide for its field fills it with "*"
// instead of running into the next label.
std::string InField(int64_t value, int width) {
  const std::string digits = std::to_string(value);
  if (digits.size() > static_cast<size_t>(width)) return std::string(size_t(width), '*');
  return ui::PadLeft(digits, ' ', width);
}

void WriteValue(Context& ctx, int column, int row, const std::string& text) {
  ui::WriteAt(ctx, column, row, ui::ColorOf(ctx, settings::kInvText), text);
}

void DrawFrame(Context& ctx) {
  const uint8_t norm = ui::ColorOf(ctx, settings::kNormText);
  ui::DrawBox(ctx, 1, 15, 80, 23, norm, 1, 0, "");
  ui::WriteAt(ctx, 3, 16, norm,
              "BACKUP STATUS:                                 Disk       Track      Side");
  ui::WriteAt(ctx, 3, 18, norm, "File Name");
  ui::WriteAt(ctx, 3, 20, norm,
              "Comp Size           Comp Total             Bad Sec        Comp Ratio");
  ui::WriteAt(ctx, 3, 21, norm,
              "File Size           Curr Total             # Files        Perc Done ");
  ui::WriteAt(ctx, 3, 22, norm,
              "# Copied            Total Bytes            Total          Disk Space");
}

}  // namespace

double CompRatioPercent(int64_t comp_total, int64_t curr_total) {
  if (curr_total <= 100) return 0;
  return std::fabs((1.0 - static_cast<double>(comp_total) / static_cast<double>(curr_total)) *
                   100.0);
}

double PercDonePercent(int64_t curr_total, uint64_t total_bytes) {
  if (static_cast<double>(total_bytes) <= 0.1) return 100;
  const double percent =
      std::fabs(static_cast<double>(curr_total) * 100.0 / static_cast<double>(total_bytes));
  return percent > 100 ? 100 : percent;
}

std::string PercentField(double percent) {
  char text[32];
  std::snprintf(text, sizeof text, "%5.1f", percent);
  std::string field = text;
  if (field.size() > 5) field = "*****";
  return field + "%";
}

void ShowStatusWord(Context& ctx, StatusWord word) {
  ui::WriteAt(ctx, 18, 16, ui::ColorOf(ctx, settings::kLowText),
              kStatusWords[static_cast<size_t>(word)]);
}

void ShowBackupStatus(RunState& run, StatusFrame frame) {
  Context& ctx = run.ctx;
  if (frame == StatusFrame::kDraw) DrawFrame(ctx);
  const DisketteState& disk = run.disk;
  WriteValue(ctx, 56, 16, InField(disk.disk_number, 3));
  WriteValue(ctx, 68, 16, InField(disk.write_position.cylinder, 2));
  WriteValue(ctx, 78, 16, InField(disk.write_position.head, 1));
  std::string name = ui::SetTrailingBackslash(run.record.path, 1) +
                     ui::TrimRight(run.record.name.substr(0, run.record.name_length), ' ');
  name = ui::PadRight(name.substr(0, 66), ' ', 66);
  WriteValue(ctx, 13, 18, name);
  WriteValue(ctx, 13, 20, InField(run.comp_size, 8));
  WriteValue(ctx, 35, 20, InField(run.comp_total, 9));
  WriteValue(ctx, 54, 20, InField(disk.bad_sectors, 5));
  WriteValue(ctx, 72, 20, PercentField(CompRatioPercent(run.comp_total, run.curr_total)));
  WriteValue(ctx, 13, 21, InField(run.file_size, 8));
  WriteValue(ctx, 35, 21, InField(run.curr_total, 9));
  WriteValue(ctx, 54, 21, InField(run.files_done, 5));
  WriteValue(ctx, 72, 21, PercentField(PercDonePercent(run.curr_total, run.total_bytes)));
  WriteValue(ctx, 13, 22, InField(run.bytes_done, 8));
  WriteValue(ctx, 35, 22, InField(static_cast<int64_t>(run.total_bytes), 9));
  WriteValue(ctx, 54, 22, InField(static_cast<int64_t>(run.total_files), 5));
  WriteValue(ctx, 72, 22, InField(disk.free_bytes, 7));
  ui::UpdateClock(ctx);
}

}  // namespace tavik::backup
