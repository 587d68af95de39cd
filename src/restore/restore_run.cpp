#include "restore/restore_run.h"

namespace tavik::restore {

// Not there yet: the restore menu returns to its bar at once.
void RunRestore(Context&) {}

}  // namespace tavik::restore
