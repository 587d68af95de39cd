// The restore status window (rows 15 to 23): the diskette, the file and where it goes, and the
// running counters.
#pragma once

#include <cstdint>

#include "context.h"
#include "restore/restore_state.h"

namespace tavik::restore {

enum class StatusDraw : uint8_t { kValuesOnly, kInitialise };

// `ShowRestoreStatus`: with kInitialise also the frame and the labels.
void ShowRestoreStatus(Context& ctx, const RestoreState& state,
                       StatusDraw draw = StatusDraw::kValuesOnly);

}  // namespace tavik::restore
