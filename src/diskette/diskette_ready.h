// Whether a diskette drive holds a readable diskette (which unit a letter stands for is
// ui::FloppyIndex).
#pragma once

#include "context.h"

namespace tavik::diskette {


// The diskette half of `DriveReady`: a silent verify of cylinder 0, head 0, sector 1 with the
// 360 KB table. Never shows anything; an empty or unreadable drive is simply not ready.
bool DisketteReady(Context& ctx, int unit);

}  // namespace tavik::diskette
