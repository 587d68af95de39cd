/*
 * Draws and scrolls the two panels of the directory browser on screen rows 6..18: a file list on
 * the left with a tag mark in column 3, and a directory tree on the right with a mark in column
 * 44. FilePanel and TreePanel take a key code and update the shared TreeState. For files they keep
 * current_file, top_file and cursor_row so that current_file equals top_file plus cursor_row minus
 * 1; for the tree they keep current_node, tree_top and tree_row. Tree nodes sit in a fixed array
 * linked by prev and next in display order, with parent and next_sibling used to draw the
 * connecting lines. Key 0 draws a panel from its start, and the movement keys work from what that
 * drew.
 */
#include "tree/browser.h"

#include <algorithm>
#include <string>

#include "ui/format.h"
#include "ui/keys.h"
#include "ui/screen.h"

namespace tavik::tree {

namespace {

constexpr int kPanelLines = 13;
constexpr int kFirstRow = 6;  // panel line k is screen row k + 5
constexpr int kFileLeft = 3, kFileRight = 42;
constexpr int kTreeLeft = 44, kTreeRight = 78;

uint8_t Low(const Context& ctx) { return ui::ColorOf(ctx, settings::kLowText); }
uint8_t Norm(const Context& ctx) { return ui::ColorOf(ctx, settings::kNormText); }
uint8_t Inv(const Context& ctx) { return ui::ColorOf(ctx, settings::kInvText); }
int RowOf(int line) { return line + kFirstRow - 1; }

// ----- file panel -----

std::string FileLineText(Context& ctx, const FileEntry& entry) {
  // time_stamp packs the DOS date in its high 16 bits (day in bits 0..4, month in bits 5..8, years
  // since 1980 in bits 9..15) and the DOS time in its low 16 bits (minute in bits 5..10, hour in
  // bits 11..15). Seconds are not shown.
  const unsigned date = entry.time_stamp >> 16;
  const unsigned time = entry.time_stamp & 0xFFFF;
  std::string date_text = ui::FormatDate(ctx, (date >> 5) & 15, date & 31, 1980 + (date >> 9));
  // A leading zero of the formatted date or time is replaced by a blank.
  if (!date_text.empty() && date_text[0] == '0') date_text[0] = ' ';
  std::string time_text = ui::FormatTime(time >> 11, (time >> 5) & 63);
  if (!time_text.empty() && time_text[0] == '0') time_text[0] = ' ';
  ui::FieldValue size;
  size.number = entry.size_bytes;
  // The line holds the name padded to 12 columns and the size in an 8-column field, followed by
  // the date and the time, each after one blank.
  return ui::PadRight(entry.name, ' ', 12) + ui::FormatField(size, 8, 0, 'L', "") + " " +
         date_text + " " + time_text;
}

void DrawFileLine(Context& ctx, int index, int line) {
  const FileEntry& entry = ctx.tree.files[static_cast<size_t>(index)];
  const int row = RowOf(line);
  ui::WriteAt(ctx, kFileLeft, row, Norm(ctx), entry.tagged ? "*" : " ");
  ui::WriteAt(ctx, kFileLeft + 1, row, Low(ctx), FileLineText(ctx, entry));
}

// Paints columns 4..41 of the cursor row and leaves the tag mark in column 3 as it is.
void PaintFileLine(Context& ctx, uint8_t attr) {
  const int row = RowOf(ctx.tree.cursor_row);
  ui::PaintAttr(ctx, 4, row, 41, row, attr);
}

// Only sets the highlight; callers that move the cursor first repaint the old line with Low.
void HighlightFile(Context& ctx, bool active) {
  if (active) PaintFileLine(ctx, Inv(ctx));
}

void ClearFileArea(Context& ctx, uint8_t attr) {
  ui::ClearWindow(ctx, kFileLeft, kFirstRow, kFileRight, RowOf(kPanelLines), attr, 0);
}

bool FileUp(Context& ctx) {
  TreeState& t = ctx.tree;
  if (t.current_file <= 0) return false;
  if (t.cursor_row > 1) {
    --t.cursor_row;
  } else {
    ui::ClearWindow(ctx, kFileLeft, kFirstRow, kFileRight, RowOf(kPanelLines), Low(ctx), 1);
    t.top_file = t.current_file - 1;
    DrawFileLine(ctx, t.top_file, 1);
  }
  --t.current_file;
  return true;
}

bool FileDown(Context& ctx) {
  TreeState& t = ctx.tree;
  if (t.current_file + 1 >= static_cast<int>(t.files.size())) return false;
  if (t.cursor_row < kPanelLines) {
    ++t.cursor_row;
    ++t.current_file;
  } else {
    ui::ClearWindow(ctx, kFileLeft, kFirstRow, kFileRight, RowOf(kPanelLines), Low(ctx), -1);
    ++t.top_file;
    ++t.current_file;
    DrawFileLine(ctx, t.current_file, kPanelLines);
  }
  return true;
}

// ----- tree panel -----

std::string DisplayedName(const DirNode& node) {
  // Nodes with has_attributes show as many asterisks as the name has characters, so columns stay
  // where the name would put them.
  return node.has_attributes ? std::string(node.name.size(), '*') : node.name;
}

// The name of a node at level L starts at column 2L + 45, two columns right of its branch at 2L +
// 43; a root at level 0 starts at column 45.
int NameColumn(const DirNode& node) { return 2 * node.level + 45; }

void DrawTreeLine(Context& ctx, int index, int line) {
  const DirTree& nodes = ctx.tree.nodes;
  if (index < 0 || index >= kDirNodeCount) return;
  const DirNode& node = nodes[index];
  const int row = RowOf(line);
  if (node.level == 0) {
    ui::WriteAt(ctx, 45, row, Low(ctx), DisplayedName(node) + " (root)");
  } else {
    // Walks up the parent chain, one ancestor per level from level - 1 down to 1. Each ancestor
    // with a later sibling gets a vertical line at column 2k + 43. Example: a level-3 node draws
    // its branch at column 49, its name at column 51, and any ancestor lines at columns 47 and 45.
    int ancestor = node.parent;
    for (int k = node.level - 1; k >= 1 && ancestor >= 0 && ancestor < kDirNodeCount; --k) {
      if (nodes[ancestor].next_sibling != kNoNode) {
        ui::WriteAt(ctx, 2 * k + 43, row, Low(ctx), "\xB3");
      }
      ancestor = nodes[ancestor].parent;
    }
    // The branch glyph differs for a node that is its parent's last child, whose next_sibling is
    // kNoNode.
    const char* branch = node.next_sibling == kNoNode ? "\xC0\xC4" : "\xC3\xC4";
    ui::WriteAt(ctx, 2 * node.level + 43, row, Low(ctx), std::string(branch) + DisplayedName(node));
  }
  // The mark is written last, in column 44.
  ui::WriteAt(ctx, kTreeLeft, row, Norm(ctx), node.marked ? "*" : " ");
}

// Highlights only the name's columns, not its branch or its mark; an empty name paints nothing.
void PaintTreeNode(Context& ctx, uint8_t attr) {
  const TreeState& t = ctx.tree;
  if (t.current_node < 0 || t.current_node >= kDirNodeCount) return;
  const DirNode& node = t.nodes[t.current_node];
  const int column = NameColumn(node);
  const int length = static_cast<int>(node.name.size());
  if (length == 0) return;
  ui::PaintAttr(ctx, column, RowOf(t.tree_row), column + length - 1, RowOf(t.tree_row), attr);
}

void ScrollTree(Context& ctx, int lines) {
  ui::ClearWindow(ctx, kTreeLeft, kFirstRow, kTreeRight, RowOf(kPanelLines), Low(ctx), lines);
}

bool TreeUp(Context& ctx) {
  TreeState& t = ctx.tree;
  const int16_t previous = t.nodes[t.current_node].prev;
  if (previous == kNoNode) return false;
  if (t.tree_row < 2) {
    ScrollTree(ctx, 1);
    if (t.nodes[t.tree_top].prev != kNoNode) t.tree_top = t.nodes[t.tree_top].prev;
    DrawTreeLine(ctx, t.tree_top, 1);
  } else {
    --t.tree_row;
  }
  t.current_node = previous;
  return true;
}

bool TreeDown(Context& ctx) {
  TreeState& t = ctx.tree;
  const int16_t following = t.nodes[t.current_node].next;
  if (following == kNoNode) return false;
  if (t.tree_row > 12) {
    ScrollTree(ctx, -1);
    if (t.nodes[t.tree_top].next != kNoNode) t.tree_top = t.nodes[t.tree_top].next;
    t.current_node = following;
    DrawTreeLine(ctx, t.current_node, kPanelLines);
  } else {
    ++t.tree_row;
    t.current_node = following;
  }
  return true;
}

}  // namespace

void FilePanel(Context& ctx, uint8_t key, bool active) {
  TreeState& t = ctx.tree;
  const int count = static_cast<int>(t.files.size());
  // With no files, the area is cleared in the normal colour and a notice replaces the list, shown
  // inverse when the panel is active.
  if (count == 0) {
    ClearFileArea(ctx, Norm(ctx));
    ui::WriteAt(ctx, 11, 7, active ? Inv(ctx) : Low(ctx), " No files found ");
    return;
  }
  // Indexes out of range for the current file list are brought back to the first file.
  if (t.current_file < 0 || t.current_file >= count) t.current_file = 0;
  if (t.top_file < 0 || t.top_file >= count) t.top_file = t.current_file;
  // Keys 1..13 redraw that one panel line counted from top_file, blanking the 12-column name field
  // first so a shorter name leaves no remains. Lines past the end of the list are left as they
  // are.
  if (key >= 1 && key <= kPanelLines) {
    const int index = t.top_file + key - 1;
    if (index < count) {
      const int row = RowOf(key);
      ui::WriteAt(ctx, 4, row, Low(ctx), std::string(12, ' '));
      DrawFileLine(ctx, index, key);
      if (active) ui::PaintAttr(ctx, 4, row, 41, row, Inv(ctx));
    }
    return;
  }
  switch (key) {
    case 0:
    case ui::key::kHome:
      // Home does nothing when the first file is already current; key 0 always redraws.
      if (key == ui::key::kHome && t.current_file == 0) return;
      ClearFileArea(ctx, Low(ctx));
      for (int line = 1; line <= kPanelLines && line <= count; ++line) DrawFileLine(ctx, line - 1, line);
      t.current_file = t.top_file = 0;
      t.cursor_row = 1;
      HighlightFile(ctx, active);
      return;
    case ui::key::kUp:
    case ui::key::kPgUp: {
      if (t.current_file <= 0) return;
      PaintFileLine(ctx, Low(ctx));
      // PgUp takes up to 13 steps and stops at the first file. The old line is dimmed before
      // moving and the new one highlighted after.
      const int steps = key == ui::key::kUp ? 1 : kPanelLines;
      for (int i = 0; i < steps && FileUp(ctx); ++i) {
      }
      HighlightFile(ctx, active);
      return;
    }
    case ui::key::kDown:
    case ui::key::kPgDn: {
      if (t.current_file + 1 >= count) return;
      PaintFileLine(ctx, Low(ctx));
      const int steps = key == ui::key::kDown ? 1 : kPanelLines;
      for (int i = 0; i < steps && FileDown(ctx); ++i) {
      }
      HighlightFile(ctx, active);
      return;
    }
    case ui::key::kEnd: {
      if (t.current_file + 1 >= count) return;
      const int last = count - 1;
      // cursor_row moves down by the number of files remaining, capped at 13, and top_file
      // follows. Example: 30 files with current_file 4 on row 5 give cursor_row 13 and top_file
      // 17; 8 files with current_file 2 on row 3 give cursor_row 8 and top_file 0.
      t.cursor_row = std::min(kPanelLines, t.cursor_row + (last - t.current_file));
      t.current_file = last;
      t.top_file = last - t.cursor_row + 1;
      ClearFileArea(ctx, Low(ctx));
      // Only lines cursor_row up to 1 are drawn, from the bottom up; lines below stay cleared.
      for (int line = t.cursor_row; line >= 1; --line) DrawFileLine(ctx, t.top_file + line - 1, line);
      HighlightFile(ctx, active);
      return;
    }
    // Left and Right only change the colour of the cursor line; the cursor stays where it is.
    case ui::key::kLeft:
      PaintFileLine(ctx, Inv(ctx));
      return;
    case ui::key::kRight:
      PaintFileLine(ctx, Low(ctx));
      return;
    case kShowInserted: {
      if (t.cursor_row == kPanelLines - 1) {
        ui::WriteAt(ctx, kFileLeft, RowOf(kPanelLines), Low(ctx), std::string(40, ' '));
      } else if (t.cursor_row < kPanelLines - 1) {
        ui::ClearWindow(ctx, kFileLeft, RowOf(t.cursor_row + 1), kFileRight, RowOf(kPanelLines),
                        Low(ctx), 1);
      }
      if (t.current_file + 1 < count && t.cursor_row < kPanelLines) {
        DrawFileLine(ctx, t.current_file + 1, t.cursor_row + 1);
      }
      return;
    }
    default:
      return;
  }
}

void FileTagKey(Context& ctx, uint8_t key) {
  TreeState& t = ctx.tree;
  if (t.files.empty() || t.current_file < 0) return;
  FileEntry& current = t.files[static_cast<size_t>(t.current_file)];
  if (key == ui::key::kEnter) {
    // Enter toggles the tag of the current file and redraws only its mark.
    current.tagged = current.tagged ? 0 : 1;
    ui::WriteAt(ctx, kFileLeft, RowOf(t.cursor_row), Norm(ctx), current.tagged ? "*" : " ");
  } else if (key == '+' || key == '-') {
    for (auto& entry : t.files) entry.tagged = key == '+' ? 1 : 0;
    // Both + and - change every file. But + draws marks only on visible lines that hold a file,
    // while - blanks the mark column on all 13 lines.
    if (key == '+') {
      for (int line = 1; line <= kPanelLines && t.top_file + line - 1 < static_cast<int>(t.files.size());
           ++line) {
        ui::WriteAt(ctx, kFileLeft, RowOf(line), Norm(ctx), "*");
      }
    } else {
      ui::WriteColumn(ctx, kFileLeft, kFirstRow, kPanelLines, Low(ctx), ' ');
    }
  } else if (key == kShowInserted) {
    // Tags the current file and, when a file follows, moves the cursor one line down, so repeated
    // presses tag files in a run.
    current.tagged = 1;
    ui::WriteAt(ctx, kFileLeft, RowOf(t.cursor_row), Norm(ctx), "*");
    if (t.current_file + 1 < static_cast<int>(t.files.size())) FilePanel(ctx, ui::key::kDown, true);
  }
}

void TreePanel(Context& ctx, int key_or_node, bool active, bool jump) {
  TreeState& t = ctx.tree;
  DirTree& nodes = t.nodes;
  // Positions out of range fall back to node 0.
  if (t.current_node < 0 || t.current_node >= kDirNodeCount) t.current_node = 0;
  if (t.tree_top < 0 || t.tree_top >= kDirNodeCount) t.tree_top = 0;
  auto finish = [&] { PaintTreeNode(ctx, active ? Inv(ctx) : Low(ctx)); };
  if (jump && key_or_node > 0) {
    const int target = std::min(key_or_node, kDirNodeCount - 1);
    PaintTreeNode(ctx, Low(ctx));
    while (t.current_node < target && nodes[t.current_node].next != kNoNode) {
      if (t.tree_row >= kPanelLines) {
        ScrollTree(ctx, -1);
        if (nodes[t.tree_top].next != kNoNode) t.tree_top = nodes[t.tree_top].next;
        t.current_node = nodes[t.current_node].next;
        DrawTreeLine(ctx, t.current_node, kPanelLines);
      } else {
        ++t.tree_row;
        t.current_node = nodes[t.current_node].next;
      }
    }
    while (t.current_node > target && nodes[t.current_node].prev != kNoNode) {
      if (t.tree_row < 2) {
        ScrollTree(ctx, 1);
        if (nodes[t.tree_top].prev != kNoNode) t.tree_top = nodes[t.tree_top].prev;
        DrawTreeLine(ctx, t.tree_top, 1);
      } else {
        --t.tree_row;
      }
      t.current_node = nodes[t.current_node].prev;
    }
    DrawTreeLine(ctx, t.current_node, t.tree_row);
    finish();
    return;
  }
  // In jump mode a target of 0 or less acts like key 0, a full redraw from node 0.
  const int key = jump ? 0 : key_or_node;
  switch (key) {
    case 0:
    case ui::key::kHome: {
      if (key == ui::key::kHome && t.current_node == 0) return;
      // Clearing with 0 lines blanks the whole tree area before up to 13 nodes are drawn along the
      // next chain.
      ScrollTree(ctx, 0);
      int line = 1;
      for (int node = 0; node != kNoNode && line < 14; node = nodes[node].next, ++line) {
        DrawTreeLine(ctx, node, line);
      }
      t.current_node = t.tree_top = 0;
      t.tree_row = 1;
      // Home and key 0 highlight only columns 45..46 of the first row, whatever the root name's
      // length, and return without finish.
      if (active) ui::PaintAttr(ctx, 45, kFirstRow, 46, kFirstRow, Inv(ctx));
      return;
    }
    case ui::key::kUp:
    case ui::key::kPgUp: {
      if (nodes[t.current_node].prev == kNoNode) return;
      PaintTreeNode(ctx, Low(ctx));
      const int steps = key == ui::key::kUp ? 1 : kPanelLines;
      for (int i = 0; i < steps && TreeUp(ctx); ++i) {
      }
      break;
    }
    case ui::key::kDown:
    case ui::key::kPgDn: {
      if (nodes[t.current_node].next == kNoNode) return;
      PaintTreeNode(ctx, Low(ctx));
      const int steps = key == ui::key::kDown ? 1 : kPanelLines;
      for (int i = 0; i < steps && TreeDown(ctx); ++i) {
      }
      break;
    }
    case ui::key::kEnd: {
      if (nodes[t.current_node].next == kNoNode) return;
      int guard = 0;
      while (nodes[t.current_node].next != kNoNode && guard++ < kDirNodeCount) {
        t.current_node = nodes[t.current_node].next;
        if (t.tree_row < kPanelLines) {
          ++t.tree_row;
        } else if (nodes[t.tree_top].next != kNoNode) {
          t.tree_top = nodes[t.tree_top].next;
        }
      }
      ScrollTree(ctx, 0);
      int node = t.current_node;
      // Redraws from the new current node upward along prev, filling lines tree_row down to 1.
      for (int line = t.tree_row; line >= 1 && node != kNoNode; --line, node = nodes[node].prev) {
        DrawTreeLine(ctx, node, line);
      }
      break;
    }
    case kRedrawTree:
      // Redraws 13 lines from tree_top by array index rather than along the next chain, blanking
      // each line first and skipping nodes with empty names.
      for (int line = 1; line <= kPanelLines; ++line) {
        ui::WriteAt(ctx, kTreeLeft, RowOf(line), Low(ctx), std::string(kTreeRight - kTreeLeft + 1, ' '));
        const int node = t.tree_top + line - 1;
        if (node < kDirNodeCount && !nodes[node].name.empty()) DrawTreeLine(ctx, node, line);
      }
      break;
    default:
      return;
  }
  // Movement keys end by highlighting the current name, inverse when the panel is active and dim
  // when it is not.
  finish();
}

}  // namespace tavik::tree
