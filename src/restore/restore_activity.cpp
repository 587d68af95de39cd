/*
 * Maps the activity to a fixed 19-character text, so a shorter word fully covers the last one; any
 * other value writes the blanks.
 */
#include "restore/restore_activity.h"

#include "ui/screen.h"

namespace tavik::restore {

void ShowRestoreActivity(Context& ctx, RestoreActivity activity) {
  const char* text = "                   ";
  if (activity == RestoreActivity::kRestoring) text = "Restoring File     ";
  if (activity == RestoreActivity::kDecompressing) text = "Decompressing File ";
  ui::WriteAt(ctx, 23, 16, ui::ColorOf(ctx, settings::kLowText), text);
}

}  // namespace tavik::restore
