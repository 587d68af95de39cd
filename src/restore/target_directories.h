// Target directories of a restore: whether one exists, and making a missing one with every
// directory above it, each entered into the directory tree after its parent.
#pragma once

#include <string_view>

#include "context.h"

namespace tavik::restore {

// `DirectoryExists`: whether the directory (with or without trailing backslash) exists; the
// current directory is the start-up directory again afterwards.
bool DirectoryExists(Context& ctx, std::string_view path);

// `MakeTargetPath`: makes every missing directory of path (given with a trailing backslash,
// such as C:\DATA\NEW\) and inserts each into the tree as the first child of its parent,
// setting `TreeChanged`. False after a failure, which has been shown: a DOS error, a full
// tree (error 21) or a directory on the way that the tree lacks ("Unable to locate
// directory"). Directories made before a failure stay.
bool MakeTargetPath(Context& ctx, std::string_view path);

}  // namespace tavik::restore
