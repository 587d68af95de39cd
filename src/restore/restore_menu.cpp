/*
 * Runs the restore menu loop. The options form is shown under the restore bar, and keys go to the
 * bar until it sets a chosen item, which RunChoice then acts on. Restore and Update redraw what
 * they changed. Quit resets the bar's remembered item and leaves, after which the file list is
 * freed.
 */
#include "restore/restore_menu.h"

#include <cstdint>

#include "restore/restore_options.h"
#include "restore/restore_run.h"
#include "shell/menu_bar.h"
#include "tree/file_list.h"
#include "ui/keys.h"

namespace tavik::restore {

namespace {

// Items of the restore bar, numbered as the bar counts them.
enum MenuItem : int16_t {
  kRestoreItem = 1,
  kUpdateItem = 2,
  kQuitItem = 3,
};

enum class MenuExit : uint8_t { kStay, kLeave };

MenuExit RunChoice(Context& ctx, int16_t item) {
  switch (item) {
    case kRestoreItem:
      RunRestore(ctx);
      // The run puts up its own windows, so the form is rebuilt from the stored options before the
      // bar is redrawn.
      ShowRestoreOptions(ctx, OptionsDraw::kInitialise);
      shell::ShowMenuBar(ctx, shell::kRestoreMenu);
      return MenuExit::kStay;
    case kUpdateItem:
      EditRestoreOptions(ctx);
      shell::ShowMenuBar(ctx, shell::kRestoreMenu);
      return MenuExit::kStay;
    case kQuitItem:
      ctx.shell.current_item[shell::kRestoreMenu] = kRestoreItem;
      return MenuExit::kLeave;
    default:
      return MenuExit::kStay;
  }
}

}  // namespace

void RestoreMenu(Context& ctx) {
  shell::ShellState& s = ctx.shell;
  ShowRestoreOptions(ctx, OptionsDraw::kInitialise);
  shell::ShowMenuBar(ctx, shell::kRestoreMenu);
  shell::MoveMenuBar(ctx, 0);
  for (;;) {
    if (s.chosen_item > 0) {
      const int16_t item = s.chosen_item;
      // Cleared before acting, so each selection runs exactly once.
      s.chosen_item = 0;
      if (RunChoice(ctx, item) == MenuExit::kLeave) break;
      shell::MoveMenuBar(ctx, 0);
      continue;
    }
    shell::HandleMenuBarKey(ctx, shell::ReadMenuBarKey(ctx));
  }
  tree::FreeFiles(ctx);
}

}  // namespace tavik::restore
