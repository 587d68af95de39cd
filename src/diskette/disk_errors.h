// Disk error texts and the modal disk error box of the diskette operations and the formatter.
#pragma once

#include <cstdint>
#include <string>

#include "context.h"

namespace tavik::diskette {

// The text `ShowDiskError` shows for a code (BIOS status or the program's 250..253).
std::string DiskErrorText(uint16_t code);
// `BackupErrorText`: the backup's message for a code; 0xF001..0xFFFF are codec result codes.
std::string BackupErrorText(uint16_t code);

// `DrawDiskBox`: a double-line frame at columns 27..53, rows 9..14, drawn through the console,
// which is then left with its text window set to the box.
void DrawDiskBox(Context& ctx);
// `ShowDiskError`: the message of the code's low byte in the disk box with "A)bort or R)etry?"
// (retry offered) or "press any key....". True when the operation is to be abandoned (Esc or
// A, or no retry offered). The screen, text window, cursor and attribute are put back.
bool ShowDiskError(Context& ctx, uint16_t code, bool retry_offered);

}  // namespace tavik::diskette
