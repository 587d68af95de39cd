// The backup run: copies the files the current configuration selects onto a set of numbered
// diskettes, with the set's index on the last one.
#pragma once

#include <cstdint>

#include "context.h"

namespace tavik::backup {

// `BackupRun`: backs up the current configuration onto the destination found by
// `CheckDestination`, which the caller has run. How it ended is kept in the backup state
// (`BackupState::last_run`) for an unattended start to report.
void BackupRun(Context& ctx);

}  // namespace tavik::backup
