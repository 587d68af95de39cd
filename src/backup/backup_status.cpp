/*
 * Draws the backup status area and keeps its figures current. `ShowBackupStatus` can first draw
 * the frame and labels, then writes each counter of the `RunState` and its `DisketteState` into
 * fixed columns in inverse colour and ends by updating the clock. Numbers and percentages are
 * formatted into a fixed in-place buffer (`FieldText`), right-aligned, and shown as stars when too
 * wide. The file name field is cached in `run.status_name` and rebuilt only when the record's
 * path, name or name length changes. `ShowStatusWord` writes one of six padded words picked by its
 * `StatusWord` value.
 */
#include "backup/backup_status.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <string>
#include <string_view>

#include "ui/format.h"
#include "ui/keys.h"
#include "ui/screen.h"

namespace tavik::backup {
namespace {

// Indexed by the `StatusWord` value 0..5; every entry is 19 characters, so a short word fully
// covers a longer one written before it.
constexpr std::array<const char*, 6> kStatusWords{
    "                   ", "Formatting Track   ", "Writing Data       ",
    "Writing System Data", "Compressing File   ", "Verifying Track    ",
};

// The status is redrawn for every track written, formatted and verified, thousands of times in
// a backup: its fields are formatted in place, without the heap or printf.
struct FieldText {
  // 32 characters hold any `int64_t` (at most 20) and the percentage text with its "%".
  char chars[32];
  size_t size = 0;
  std::string_view view() const { return {chars, size}; }
};

// Right-aligns what `to_chars` wrote at the start of the buffer in `width` columns; text too
// wide for its field fills it with "*" instead of running into the next label.
void AlignRight(FieldText& field, size_t written, size_t width) {
  // Example: 123456789 in width 8 writes 9 characters, so the field becomes "********".
  if (written > width) {
    std::fill_n(field.chars, width, '*');
  } else {
    // The text moves right within the same buffer, so the copy runs backwards to avoid overwriting
    // what it still has to read; "42" in width 5 becomes "   42".
    std::copy_backward(field.chars, field.chars + written, field.chars + width);
    std::fill_n(field.chars, width - written, ' ');
  }
  field.size = width;
}

// A number right-aligned in `width` columns.
FieldText InField(int64_t value, int width) {
  FieldText field;
  // An `int64_t` always fits in 32 characters, so the end pointer is used without checking the
  // error.
  const auto end = std::to_chars(field.chars, field.chars + sizeof field.chars, value).ptr;
  AlignRight(field, static_cast<size_t>(end - field.chars), static_cast<size_t>(width));
  return field;
}

// A percentage with one decimal in 5 columns and "%". `to_chars` with a precision rounds
// exactly as printf's "%5.1f" does.
FieldText PercentText(double percent) {
  FieldText field;
  constexpr size_t kDigitsWidth = 5;
  // One character is held back for the "%"; if the number does not fit, `written` is set one past
  // the width so `AlignRight` fills the field with stars. Example: 12.34 gives "12.3", shown as "
  // 12.3%"; 100 gives "100.0", exactly 5 columns.
  const auto [end, error] = std::to_chars(field.chars, field.chars + sizeof field.chars - 1,
                                          percent, std::chars_format::fixed, 1);
  const size_t written =
      error == std::errc() ? static_cast<size_t>(end - field.chars) : kDigitsWidth + 1;
  AlignRight(field, written, kDigitsWidth);
  field.chars[field.size++] = '%';
  return field;
}

// The current file's path and name in 66 columns; made again only when the file changes.
std::string_view FileNameField(RunState& run) {
  StatusNameField& shown = run.status_name;
  // An empty text means the field was never made; any change in the three record fields means a
  // new file.
  if (shown.text.empty() || shown.path != run.record.path || shown.name != run.record.name ||
      shown.name_length != run.record.name_length) {
    shown.path = run.record.path;
    shown.name = run.record.name;
    shown.name_length = run.record.name_length;
    const std::string name = ui::SetTrailingBackslash(run.record.path, 1) +
                             ui::TrimRight(run.record.name.substr(0, run.record.name_length), ' ');
    // Cut or padded to exactly 66 columns so a short name wipes out the rest of a longer one shown
    // before it.
    shown.text = ui::PadRight(name.substr(0, 66), ' ', 66);
  }
  return shown.text;
}

void WriteValue(Context& ctx, int column, int row, std::string_view text) {
  ui::WriteAt(ctx, column, row, ui::ColorOf(ctx, settings::kInvText), text);
}
void WriteValue(Context& ctx, int column, int row, const FieldText& field) {
  WriteValue(ctx, column, row, field.view());
}

// The frame spans columns 1..80 and rows 15..23; each value column written by `ShowBackupStatus`
// falls in the blank gap after its label.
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

// Returns 0 until more than 100 bytes are counted, which also avoids dividing by zero. Example:
// 30,000 compressed of 100,000 gives 70.0; `fabs` turns 120,000 of 100,000 into 20.0 rather than
// -20.0.
double CompRatioPercent(int64_t comp_total, int64_t curr_total) {
  if (curr_total <= 100) return 0;
  return std::fabs((1.0 - static_cast<double>(comp_total) / static_cast<double>(curr_total)) *
                   100.0);
}

double PercDonePercent(int64_t curr_total, uint64_t total_bytes) {
  // No bytes to back up counts as fully done. Example: 50,000 of 200,000 gives 25.0; a run that
  // copies more than `total_bytes` is held at 100.
  if (static_cast<double>(total_bytes) <= 0.1) return 100;
  const double percent =
      std::fabs(static_cast<double>(curr_total) * 100.0 / static_cast<double>(total_bytes));
  return percent > 100 ? 100 : percent;
}

std::string PercentField(double percent) {
  return std::string(PercentText(percent).view());
}

void ShowStatusWord(Context& ctx, StatusWord word) {
  ui::WriteAt(ctx, 18, 16, ui::ColorOf(ctx, settings::kLowText),
              kStatusWords[static_cast<size_t>(word)]);
}

// With kValuesOnly only the values are rewritten, over a frame drawn earlier with kDraw.
void ShowBackupStatus(RunState& run, StatusFrame frame) {
  Context& ctx = run.ctx;
  if (frame == StatusFrame::kDraw) DrawFrame(ctx);
  const DisketteState& disk = run.disk;
  WriteValue(ctx, 56, 16, InField(disk.disk_number, 3));
  // Cylinder and head of the next write position, which may briefly read head 2 while the position
  // moves to the next cylinder.
  WriteValue(ctx, 68, 16, InField(disk.write_position.cylinder, 2));
  WriteValue(ctx, 78, 16, InField(disk.write_position.head, 1));
  WriteValue(ctx, 13, 18, FileNameField(run));
  WriteValue(ctx, 13, 20, InField(run.comp_size, 8));
  WriteValue(ctx, 35, 20, InField(run.comp_total, 9));
  WriteValue(ctx, 54, 20, InField(disk.bad_sectors, 5));
  WriteValue(ctx, 72, 20, PercentText(CompRatioPercent(run.comp_total, run.curr_total)));
  WriteValue(ctx, 13, 21, InField(run.file_size, 8));
  WriteValue(ctx, 35, 21, InField(run.curr_total, 9));
  WriteValue(ctx, 54, 21, InField(run.files_done, 5));
  WriteValue(ctx, 72, 21, PercentText(PercDonePercent(run.curr_total, run.total_bytes)));
  WriteValue(ctx, 13, 22, InField(run.bytes_done, 8));
  // The 64-bit totals are cast for `InField`; values wider than their columns show as stars, as
  // `free_bytes` does past 9,999,999.
  WriteValue(ctx, 35, 22, InField(static_cast<int64_t>(run.total_bytes), 9));
  WriteValue(ctx, 54, 22, InField(static_cast<int64_t>(run.total_files), 5));
  WriteValue(ctx, 72, 22, InField(disk.free_bytes, 7));
  ui::UpdateClock(ctx);
}

}  // namespace tavik::backup
