// The compression screen: the directory tree on the right, the files of the chosen directory
// on the left; C compresses the file under the cursor, D decompresses it.
#pragma once

#include <cstdint>

#include "context.h"

namespace tavik::compress {

void RunCompressionScreen(Context& ctx);
void SelectCompressionDir(Context& ctx, int directory);
void ConvertSelectedFile(Context& ctx, bool compress);

}  // namespace tavik::compress
