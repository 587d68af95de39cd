// The two-panel browser: the file list on the left, the directory tree on the right. Each
// panel takes one key at a time and keeps its cursor between calls; the calling screen owns
// the key loop and reads the current node and file from the tree state.
#pragma once

#include <cstdint>

#include "context.h"

namespace tavik::tree {

// Keys the panels know besides the navigation keys.
inline constexpr uint8_t kRedrawTree = 245;    // redraw every tree line
inline constexpr uint8_t kShowInserted = 246;  // show the entry inserted after the current one

void FilePanel(Context& ctx, uint8_t key, bool active);
void FileTagKey(Context& ctx, uint8_t key);
void TreePanel(Context& ctx, int key_or_node, bool active, bool jump);

}  // namespace tavik::tree
