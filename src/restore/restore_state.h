// State of one restore run: what the choice and creation of target directories work on. The
// run creates it afresh for every run.
#pragma once

#include <cstddef>
#include <string>

namespace tavik::restore {

// The longest target directory: a path without trailing backslash (a root keeps its "C:\").
inline constexpr size_t kTargetDirectoryChars = 54;

struct RestoreState {
  // The directory the current file goes to; the backed-up one unless the user chose another.
  std::string target_directory;
};

}  // namespace tavik::restore
