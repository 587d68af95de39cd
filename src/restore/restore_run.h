// The restore run: reads a backup set diskette by diskette and copies its files back.
#pragma once

#include "context.h"

namespace tavik::restore {

// `RunRestore`: the whole run, with the options stored in the installation area.
void RunRestore(Context& ctx);

}  // namespace tavik::restore
