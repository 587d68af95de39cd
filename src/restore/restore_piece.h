// One record of a diskette: whether it may be restored and where to (`PrepareTarget`), and
// the copy of its piece from the diskette (`CopyPiece`).
#pragma once

#include <cstdint>
#include <string>

#include "context.h"
#include "restore/restore_state.h"

namespace tavik::restore {

inline constexpr const char* kWorkFileName = "TAVIKTMP.$$$";

// The drives files may be restored to: the hard disks in use by the setup, without the
// diskette drives and the drive the program is run from.
AllowedDrives RestoreDrives(Context& ctx);

// Target directory with one trailing backslash followed by name.
std::string InTarget(const RestoreState& state, std::string_view name);

// `PrepareTarget`: checks the current record against the set it came from and the drives it
// may go to (a refused record is shown and counted as an error), fixes the target directory,
// makes it if it is missing and asks the replace questions. True when the record is to be
// restored.
bool PrepareTarget(Context& ctx, RestoreState& state);

// `CopyPiece`: copies the current record's piece from the diskette to its destination; bytes
// receives the number of bytes written.
bool CopyPiece(Context& ctx, RestoreState& state, uint32_t& bytes);

}  // namespace tavik::restore
