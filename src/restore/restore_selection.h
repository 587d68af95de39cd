// Selective restore: the files of a set picked from its index `TAVIKID.IDX`, read from the last
// diskette, in a window with the file list on the left and the backup-time tree on the right.
#pragma once

#include <cstdint>
#include <span>

#include "context.h"
#include "restore/set_readers.h"

namespace tavik::restore {

// `SelectFilesToRestore`: builds the selection list (the file list, in index order, every
// file tagged at first) and lets the user tag files. True when at least one file is tagged
// and the user accepted with F10; false otherwise, with the list released. The program's own
// directory tree is in place again on return. read_buffer is the run's copy buffer.
bool SelectFilesToRestore(Context& ctx, std::span<uint8_t> read_buffer);

// Puts a checked index into the tree state as the selection shows it: the index's directory
// table as the tree (no directory marked) and one tagged entry per record, the browser at the
// top of both. False when memory ran out (error 8 shown; the list is released).
bool LoadSelection(Context& ctx, const BackupIndexContents& contents);

}  // namespace tavik::restore
