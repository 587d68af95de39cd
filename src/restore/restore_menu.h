// The restore menu: the restore options on screen under the bar "RESTORE:  Restore  Update
// Quit".
#pragma once

#include "context.h"

namespace tavik::restore {

// Runs until Quit (or Esc) is chosen; the next visit opens on Restore again.
void RestoreMenu(Context& ctx);

}  // namespace tavik::restore
