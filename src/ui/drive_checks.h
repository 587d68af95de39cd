// Small checks many screens share: diskette units of drive letters, drive readiness, file
// existence and 8.3 file names.
#pragma once

#include <string>
#include <string_view>

#include "context.h"

namespace tavik::ui {

// The BIOS diskette unit 0..3 whose letter in `FloppyLetters` is this one; 4 when none is.
int FloppyIndex(const Context& ctx, char letter);
bool DriveReady(Context& ctx, char letter);
bool FileExists(Context& ctx, std::string_view path);
// Normalises name in place to upper-case 8.3 form and checks it; says so when it is illegal.
bool CheckFileName(Context& ctx, std::string& name);

}  // namespace tavik::ui
