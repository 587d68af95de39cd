// The editor's commands on whole source lines: F5 deletes a line, F6 switches two lines, F7
// picks a line's path from the directory tree. Each works on the record in the form buffer.
#pragma once

#include "context.h"

namespace tavik::backup {

// F5: asks "Delete the current line?" and on yes puts `BlankSourceLine` in place of line 1..10.
void DeleteLine(Context& ctx, int line);
// F6: a box in which Up and Down choose the line to exchange line 1..10 with; Enter exchanges
// them, Esc leaves both.
void SwitchLines(Context& ctx, int line);
// F7: the directory tree in a box; Enter puts the chosen directory in line 1..10's path, Esc
// keeps the path.
void SelectPath(Context& ctx, int line);

}  // namespace tavik::backup
