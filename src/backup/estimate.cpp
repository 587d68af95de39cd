#include "backup/estimate.h"

namespace tavik::backup {

// Placeholder until the estimate lands.
void Estimate(Context& ctx, EstimateDisplay) { ctx.backup.estimate = EstimateTotals{}; }

}  // namespace tavik::backup
