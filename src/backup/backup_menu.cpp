/*
 * Runs the backup menu: it shows the current configuration under the backup bar, then loops until
 * an item says to leave. Each pass either carries out the item left in the shell's chosen item,
 * through RunChoice, or reads a key, with PgUp and PgDn stepping between configurations. An
 * unattended start preselects its configuration and the Backup item, so the backup runs with no
 * key pressed. The file list is freed on the way out.
 */
#include "backup/backup_menu.h"

#include <algorithm>
#include <string>

#include "backup/backup_run.h"
#include "backup/config_editor.h"
#include "backup/config_screen.h"
#include "backup/configuration.h"
#include "backup/destination.h"
#include "backup/estimate.h"
#include "diskette/formatter.h"
#include "settings/save_defaults.h"
#include "shell/menu_bar.h"
#include "tree/dir_tree.h"
#include "tree/file_list.h"
#include "ui/keys.h"

namespace tavik::backup {

namespace {

namespace key = ui::key;

// Items of the backup bar, numbered as the bar counts them.
enum MenuItem : int16_t {
  kBackupItem = 1,
  kCalculateItem = 2,
  kDeleteItem = 3,
  kFormatItem = 4,
  kUpdateItem = 5,
  kQuitItem = 6,
};

enum class MenuExit : uint8_t { kStay, kLeave };

struct Destination {
  uint8_t disk_type;
  char letter;
};

Destination DestinationOf(Context& ctx) {
  const auto record = ctx.install.configuration(ctx.backup.current_configuration);
  // The destination is read straight from the stored configuration bytes, not from a decoded copy.
  return {record[kDiskTypeOffset], static_cast<char>(record[kDestDriveOffset])};
}

void ShowMenu(Context& ctx, FieldBuild build) {
  ShowConfiguration(ctx, build, ctx.backup.current_configuration);
  shell::ShowMenuBar(ctx, shell::kBackupMenu);
}

void DeleteConfiguration(Context& ctx) {
  if (!ui::AskYesNo(ctx, "Delete this configuration?")) return;
  const ConfigurationBytes blank = BlankConfiguration();
  std::copy(blank.begin(), blank.end(),
            ctx.install.configuration(ctx.backup.current_configuration).begin());
  ShowConfiguration(ctx, FieldBuild::kKeep, ctx.backup.current_configuration);
  // The blanked record is saved with the defaults at once, so the deletion persists; answering No
  // changes nothing.
  settings::SaveDefaults(ctx);
}

void FormatDestination(Context& ctx) {
  const Destination d = DestinationOf(ctx);
  if (!ui::AskContinue(ctx, std::string("Insert disk in drive ") + d.letter)) return;
  // A failed destination check ends here without formatting.
  if (!CheckDestination(ctx, d.disk_type, d.letter)) return;
  diskette::FormatDiskette(
      ctx, diskette::FormatRequest{d.letter, d.disk_type, ctx.backup.destination_unit,
                                   diskette::FormatSummary::kShow});
  ShowMenu(ctx, FieldBuild::kDefine);
}

MenuExit RunChoice(Context& ctx, int16_t item) {
  // A positive start configuration marks an unattended run. After the backup, or after a refused
  // destination, the menu is left at once instead of waiting for keys.
  const bool unattended = ctx.shell.start_configuration > 0;
  switch (item) {
    case kBackupItem: {
      const Destination d = DestinationOf(ctx);
      if (CheckDestination(ctx, d.disk_type, d.letter)) {
        BackupRun(ctx);
        ShowMenu(ctx, FieldBuild::kDefine);
      }
      if (!unattended) return MenuExit::kStay;
      // The bar is reset to Backup so that the next entry starts there.
      ctx.shell.current_item[shell::kBackupMenu] = kBackupItem;
      return MenuExit::kLeave;
    }
    case kCalculateItem:
      Estimate(ctx, EstimateDisplay::kShow);
      ShowMenu(ctx, FieldBuild::kDefine);
      return MenuExit::kStay;
    case kDeleteItem:
      DeleteConfiguration(ctx);
      return MenuExit::kStay;
    case kFormatItem:
      FormatDestination(ctx);
      return MenuExit::kStay;
    case kUpdateItem:
      ConfigEditor(ctx);
      shell::ShowMenuBar(ctx, shell::kBackupMenu);
      return MenuExit::kStay;
    case kQuitItem:
      ctx.shell.current_item[shell::kBackupMenu] = kBackupItem;
      return MenuExit::kLeave;
    default:
      return MenuExit::kStay;
  }
}

void StepConfiguration(Context& ctx, int step) {
  const int next = ctx.backup.current_configuration + step;
  // Steps past either end are ignored: PgUp on the first configuration or PgDn on the last changes
  // nothing.
  if (next < 1 || next > kConfigurationCount) return;
  ctx.backup.current_configuration = next;
  ShowConfiguration(ctx, FieldBuild::kKeep, next);
}

}  // namespace

void BackupMenu(Context& ctx) {
  shell::ShellState& s = ctx.shell;
  if (!ctx.tree.tree_valid) tree::ScanDirectories(ctx);
  if (s.start_configuration >= 1 && s.start_configuration <= kConfigurationCount) {
    ctx.backup.current_configuration = s.start_configuration;
  }
  // Keeps the current configuration in range when no valid start configuration set it; for
  // example, 0 becomes 1.
  ctx.backup.current_configuration =
      std::clamp(ctx.backup.current_configuration, 1, kConfigurationCount);
  ShowMenu(ctx, FieldBuild::kDefine);
  shell::MoveMenuBar(ctx, 0);
  // Preselecting Backup makes the first loop pass run it without a key.
  if (s.start_configuration > 0) s.chosen_item = kBackupItem;
  for (;;) {
    if (s.chosen_item > 0) {
      const int16_t item = s.chosen_item;
      s.chosen_item = 0;
      if (RunChoice(ctx, item) == MenuExit::kLeave) break;
      shell::MoveMenuBar(ctx, 0);
      continue;
    }
    const uint8_t k = shell::ReadMenuBarKey(ctx, {key::kPgUp, key::kPgDn});
    if (shell::HandleMenuBarKey(ctx, k)) continue;
    // A key the bar does not handle is taken as PgUp, which steps back; any other such key steps
    // forward.
    StepConfiguration(ctx, k == key::kPgUp ? -1 : 1);
  }
  tree::FreeFiles(ctx);
}

}  // namespace tavik::backup
