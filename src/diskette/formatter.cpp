#include "diskette/formatter.h"

namespace tavik::diskette {

// Placeholder until the formatter lands.
bool FormatDiskette(Context&, const FormatRequest&) { return false; }

}  // namespace tavik::diskette
