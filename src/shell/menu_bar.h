// The menu bar: a two-line menu on rows 22 and 23 whose items are picked by moving a
// highlight or by typing an item's initial, with the highlighted item's help on row 25.
#pragma once

#include <cstdint>

#include "context.h"

namespace tavik::shell {

inline constexpr int16_t kMainMenu = 1;
inline constexpr int16_t kBackupMenu = 2;
inline constexpr int16_t kRestoreMenu = 3;
inline constexpr int16_t kConfigEditorKeys = 123;
inline constexpr int16_t kColourSelectionKeys = 124;
inline constexpr int16_t kSetupFieldKeys = 125;

void ShowMenuBar(Context& ctx, int16_t id);
// request 0 shows the current item again, +1 / -1 move, anything else is a character whose
// upper-case form is looked for as an initial. True when an item is now highlighted.
bool MoveMenuBar(Context& ctx, int request);
void SelectMenuItem(Context& ctx, uint8_t key);

}  // namespace tavik::shell
