// The backup menu: the current configuration on screen under the bar "BACKUP:  Backup
// Calculate  Delete  Format  Update  Quit", PgUp and PgDn stepping through the ten.
#pragma once

#include "context.h"

namespace tavik::backup {

// `BackupMenu`: runs until Quit (or Esc) is chosen. Started for an unattended backup, it shows
// that configuration, runs its backup at once and returns.
void BackupMenu(Context& ctx);

}  // namespace tavik::backup
