// The menu bar: a two-line menu on rows 22 and 23 whose items are picked by moving a
// highlight or by typing an item's initial, with the highlighted item's help on row 25.
#pragma once

#include <cstdint>
#include <initializer_list>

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

// Reads a key for a menu bar: the bar's own keys (printable characters, Backspace, Enter, Esc,
// Left, Right) and the extra keys of the caller's menu.
uint8_t ReadMenuBarKey(Context& ctx, std::initializer_list<uint8_t> extra_keys = {});
// Acts on a key the way every menu bar does: Backspace and Left move the highlight back, Space
// and Right on, Enter and an initial choose (Esc counts as Q), digits do nothing. False for a
// key that is none of these, which the caller's menu handles itself.
bool HandleMenuBarKey(Context& ctx, uint8_t key);

}  // namespace tavik::shell
