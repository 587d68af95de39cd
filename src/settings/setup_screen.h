// The setup screen: colours, beeper and chime, the drive letters in use and the letters of the
// diskette drives, saved into the program file with F10.
#pragma once

#include <cstdint>

#include "context.h"

namespace tavik::settings {

void SetupScreen(Context& ctx);
// Steps the colour of field 1..7 with Left and Right; returns the key that ended it.
uint8_t ColourSelect(Context& ctx, int field);
// The sample panel, drawn from the colours being edited.
void ColourSample(Context& ctx);

}  // namespace tavik::settings
