// The keys ncurses reports by KEY_ code, as BIOS keys. Codes of the extended (user-defined)
// keys differ by terminal and are found at start-up (terminal.cpp); these are the fixed ones.
#pragma once

#include <optional>

#include "platform/keyboard.h"

namespace tavik::platform {

enum class CursesKeyKind {
  kKey,       // a BIOS key
  kSwallow,   // a key the BIOS function 0 does not report: dropped
  kResize,    // KEY_RESIZE: the terminal changed size
  kFunction,  // KEY_F(n) with n > 10: look at its terminfo string (kf<n>)
  kUnknown,   // not a standard code (an extended key): look it up by name
};

struct CursesKey {
  CursesKeyKind kind = CursesKeyKind::kUnknown;
  BiosKey key;
  int function_number = 0;  // for kFunction
};

CursesKey StandardCursesKey(int code);

}  // namespace tavik::platform
