#include "diskette/diskette_ready.h"

#include "diskette/disk_access.h"

namespace tavik::diskette {

bool DisketteReady(Context& ctx, int unit) {
  // Not a diskette unit: not ready, and no "Invalid drive request" box for a silent check.
  if (unit < 0 || unit >= platform::kBiosDisketteUnits) return false;
  return VerifySectors(ctx, true, 1, unit, 0, 0, 1, 1);
}

}  // namespace tavik::diskette
