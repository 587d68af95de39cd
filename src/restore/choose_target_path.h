// The PATH select window: the user picks the directory a source directory's files are
// restored to from the directory tree, or makes a new one below the highlighted directory.
#pragma once

#include "context.h"
#include "restore/restore_state.h"

namespace tavik::restore {

// `ChooseTargetPath`: Enter puts the highlighted directory into state's target directory; an
// Esc the user confirms leaves the target directory as it was (the backed-up directory).
void ChooseTargetPath(Context& ctx, RestoreState& state);

}  // namespace tavik::restore
