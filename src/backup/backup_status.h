// The backup status area at the bottom of the screen: the frame with its labels, the running
// figures of the run, and the word that says what the run is doing.
#pragma once

#include <cstdint>

#include "backup/backup_run_state.h"
#include "context.h"

namespace tavik::backup {

enum class StatusFrame : uint8_t { kValuesOnly, kDraw };

// `ShowBackupStatus`: with kDraw the frame (columns 1..80, rows 15..23) and its labels first.
void ShowBackupStatus(RunState& run, StatusFrame frame);
// `ShowStatusWord`: the 19-character word at column 18, row 16.
void ShowStatusWord(Context& ctx, StatusWord word);

// Comp Ratio and Perc Done as the status shows them (percent).
double CompRatioPercent(int64_t comp_total, int64_t curr_total);
double PercDonePercent(int64_t curr_total, uint64_t total_bytes);
// A percentage with one decimal in 5 columns and "%", stars when it does not fit.
std::string PercentField(double percent);

}  // namespace tavik::backup
