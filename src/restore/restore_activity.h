// The activity word of the restore status window (row 16): what the run is doing with the
// current file.
#pragma once

#include <cstdint>

#include "context.h"

namespace tavik::restore {

enum class RestoreActivity : uint8_t {
  kNone = 0,           // blanks
  kRestoring = 1,      // "Restoring File     "
  kDecompressing = 2,  // "Decompressing File "
};

// `ShowRestoreActivity`: writes the word (19 characters) at column 23 of row 16 in LowText.
void ShowRestoreActivity(Context& ctx, RestoreActivity activity);

}  // namespace tavik::restore
