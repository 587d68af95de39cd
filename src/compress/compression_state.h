// State of the compression screen while it runs.
#pragma once

#include <string>

namespace tavik::compress {

struct CompressionState {
  // The directory whose files are listed, with a trailing backslash.
  std::string current_directory;
};

}  // namespace tavik::compress
