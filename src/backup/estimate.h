// The backup estimate: how many diskettes, files, bytes and minutes the current configuration
// needs, found by simulating the backup's filling of diskettes.
#pragma once

#include "backup/backup_state.h"
#include "context.h"

namespace tavik::backup {

// More diskettes than one byte of the set's index can number.
inline constexpr uint64_t kMaxDisksInSet = 255;

enum class EstimateDisplay : uint8_t { kQuiet, kShow };

// `Estimate`: computes the totals of the current configuration into the backup state and,
// with kShow, draws them (Calculate) and waits for a key.
void Estimate(Context& ctx, EstimateDisplay display);

}  // namespace tavik::backup
