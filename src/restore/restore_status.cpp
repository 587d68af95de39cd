/*
 * Draws the restore status window from a RestoreState. With kInitialise it first draws the box and
 * the fixed labels. On every call it then writes, in inverse colour, the disk number, the source
 * and target paths and the four counters at fixed columns beside their labels, and it ends by
 * refreshing the clock.
 */
#include "restore/restore_status.h"

#include "restore/set_readers.h"
#include "ui/format.h"
#include "ui/keys.h"
#include "ui/screen.h"

namespace tavik::restore {

namespace {

// Puts the number into a FieldValue and lets FormatField lay it out in the given width with the
// given type letter.
std::string Number(int64_t value, int width, char type) {
  ui::FieldValue field;
  field.number = value;
  return ui::FormatField(field, width, 0, type, "");
}

}  // namespace

void ShowRestoreStatus(Context& ctx, const RestoreState& state, StatusDraw draw) {
  const uint8_t norm = ui::ColorOf(ctx, settings::kNormText);
  const uint8_t inv = ui::ColorOf(ctx, settings::kInvText);
  if (draw == StatusDraw::kInitialise) {
    ui::DrawBox(ctx, 1, 15, 80, 23, norm, 1, 0, "");
    ui::WriteAt(ctx, 3, 16, norm,
                "RESTORATION STATUS                                          Current Disk");
    ui::WriteAt(ctx, 3, 18, norm, "File Name");
    ui::WriteAt(ctx, 3, 20, norm, "Copy To  ");
    ui::WriteAt(ctx, 3, 22, norm,
                "File Size           Total Bytes           Files        Disk Space");
  }
  const backup::DiskFileRecord& record = state.current_record;
  const std::string name = RecordName(record);
  // Empty only when the record has neither a name nor a path, so a blank record clears the field;
  // otherwise the record's path is joined to the name through SetTrailingBackslash.
  const std::string source = name.empty() && RecordPath(record).empty()
                                 ? ""
                                 : ui::SetTrailingBackslash(RecordPath(record), 1) + name;
  // With no target directory the field is blanked rather than showing the bare name.
  const std::string target = state.target_directory.empty()
                                 ? ""
                                 : ui::SetTrailingBackslash(state.target_directory, 1) + name;
  ui::WriteAt(ctx, 76, 16, inv, Number(state.disk_number, 3, 'W'));
  // Cut to 66 characters and padded to 66, so a short name overwrites every character of a longer
  // one drawn on an earlier call.
  ui::WriteAt(ctx, 13, 18, inv, ui::PadRight(source.substr(0, 66), ' ', 66));
  ui::WriteAt(ctx, 13, 20, inv, ui::PadRight(target.substr(0, 66), ' ', 66));
  ui::WriteAt(ctx, 13, 22, inv, Number(record.size_bytes, 8, 'L'));
  ui::WriteAt(ctx, 35, 22, inv, Number(state.total_bytes, 8, 'L'));
  ui::WriteAt(ctx, 51, 22, inv, Number(state.files, 5, 'W'));
  ui::WriteAt(ctx, 69, 22, inv, Number(state.disk_space, 10, 'L'));
  ui::UpdateClock(ctx);
}

}  // namespace tavik::restore
