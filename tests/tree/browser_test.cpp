/*
 * Drives the file and tree panels of the directory browser on a FakeMachine and checks the
 * characters and attributes they leave in video memory. Each FilePanel or TreePanel call takes a
 * key, with 0 drawing the panel from scratch. It also takes a flag for whether the panel has the
 * focus, which decides the highlight attribute. Cursor and scroll state lives in ctx.tree between
 * calls. Redraws are detected by writing junk to the screen and seeing whether the next call
 * overwrites it.
 */
#include "tree/browser.h"

#include <gtest/gtest.h>

#include "support/fake_machine.h"
#include "tree/dir_tree.h"
#include "ui/keys.h"
#include "ui/screen.h"

namespace tavik::tree {
namespace {

using testing::FakeMachine;
namespace key = ui::key;

// These are the attribute bytes the panels are expected to use: kInv for the highlight with focus,
// kLow for the panel without it, and kNorm for cleared cells and marks.
constexpr uint8_t kLow = 0x13, kInv = 0x31, kNorm = 0x1F;

void FillFiles(Context& ctx, int count) {
  ctx.tree.files.clear();
  for (int i = 0; i < count; ++i) {
    FileEntry entry;
    entry.name = "F" + std::to_string(100 + i) + ".TXT";
    entry.size_bytes = 1000 + i;
    // 7 March 1990, 13:45
    entry.time_stamp = (((1990u - 1980u) << 9 | 3u << 5 | 7u) << 16) | (13u << 11 | 45u << 5);
    ctx.tree.files.push_back(entry);
  }
  // An empty list has no current file, marked -1.
  ctx.tree.current_file = count > 0 ? 0 : -1;
}

TEST(FilePanel, EmptyListSaysSoHighlightedOnlyWithTheFocus) {
  FakeMachine m;
  FilePanel(*m.ctx, 0, true);
  EXPECT_EQ(m.Text(11, 7, 16), " No files found ");
  EXPECT_EQ(m.machine->video.Attr(7, 11), kInv);
  FilePanel(*m.ctx, 0, false);
  EXPECT_EQ(m.machine->video.Attr(7, 11), kLow);
  EXPECT_EQ(m.machine->video.Attr(6, 3), kNorm);  // the area is cleared in NormText
}

TEST(FilePanel, LineLayout) {
  FakeMachine m;
  FillFiles(*m.ctx, 1);
  m.ctx->tree.files[0].tagged = 1;
  FilePanel(*m.ctx, 0, true);
  // Column 3 carries the tag mark, followed by the name, the size right-aligned, the date and the
  // time on a 12-hour clock.
  EXPECT_EQ(m.Text(3, 6, 40), "*F100.TXT        1000  3/07/1990  1:45p ");
  EXPECT_EQ(m.machine->video.Attr(6, 3), kNorm);
  // The highlight covers columns 4 to 41 only, so the mark column and column 42 keep other
  // attributes.
  EXPECT_EQ(m.machine->video.Attr(6, 4), kInv);
  EXPECT_EQ(m.machine->video.Attr(6, 41), kInv);
  EXPECT_EQ(m.machine->video.Attr(6, 42), kLow);
}

TEST(FilePanel, ThirteenFilesFitWithoutScrolling) {
  FakeMachine m;
  Context& ctx = *m.ctx;
  FillFiles(ctx, 13);
  FilePanel(ctx, 0, true);
  FilePanel(ctx, key::kPgDn, true);
  // The 13 lines use rows 6 to 18, so the last file is on cursor row 13 and row 18 is highlighted.
  EXPECT_EQ(ctx.tree.cursor_row, 13);
  EXPECT_EQ(ctx.tree.current_file, 12);
  EXPECT_EQ(ctx.tree.top_file, 0);
  EXPECT_EQ(m.Text(4, 6, 8), "F100.TXT");
  EXPECT_EQ(m.machine->video.Attr(18, 4), kInv);
  EXPECT_EQ(m.machine->video.Attr(6, 4), kLow);
  FilePanel(ctx, key::kDown, true);  // nothing below the last file
  EXPECT_EQ(ctx.tree.current_file, 12);
  EXPECT_EQ(m.machine->video.Attr(18, 4), kInv);
}

TEST(FilePanel, ScrollsPastLine13AndBack) {
  FakeMachine m;
  Context& ctx = *m.ctx;
  FillFiles(ctx, 30);
  FilePanel(ctx, 0, true);
  for (int i = 0; i < 14; ++i) FilePanel(ctx, key::kDown, true);
  EXPECT_EQ(ctx.tree.current_file, 14);
  // File 14 on the last of 13 lines puts file 2 on top: 14 - 12 = 2.
  EXPECT_EQ(ctx.tree.top_file, 2);
  EXPECT_EQ(m.Text(4, 6, 8), "F102.TXT");
  EXPECT_EQ(m.Text(4, 18, 8), "F114.TXT");
  FilePanel(ctx, key::kEnd, true);
  EXPECT_EQ(ctx.tree.current_file, 29);
  EXPECT_EQ(m.Text(4, 18, 8), "F129.TXT");
  // End puts file 29 on the bottom line and file 29 - 12 = 17 on top.
  EXPECT_EQ(m.Text(4, 6, 8), "F117.TXT");
  FilePanel(ctx, key::kPgUp, true);
  FilePanel(ctx, key::kPgUp, true);
  // Two pages of 13 back from file 29 land on file 3, now on the top line.
  EXPECT_EQ(ctx.tree.current_file, 3);
  EXPECT_EQ(ctx.tree.cursor_row, 1);
  EXPECT_EQ(m.Text(4, 6, 8), "F103.TXT");
  // Home on a later file redraws from the first; Home on the first redraws nothing.
  FilePanel(ctx, key::kHome, true);
  EXPECT_EQ(m.Text(4, 6, 8), "F100.TXT");
  // Junk over a file line shows whether the second Home redraws.
  ui::WriteAt(ctx, 4, 10, kLow, "JUNK");
  FilePanel(ctx, key::kHome, true);
  EXPECT_EQ(m.Text(4, 10, 4), "JUNK");
}

TEST(FileTagKey, PlusTagsEveryFileMinusClearsThem) {
  FakeMachine m;
  Context& ctx = *m.ctx;
  FillFiles(ctx, 20);
  FilePanel(ctx, 0, true);
  FileTagKey(ctx, '+');
  for (const auto& f : ctx.tree.files) EXPECT_EQ(f.tagged, 1);
  EXPECT_EQ(m.Text(3, 6, 1), "*");
  // Rows 6 and 18 are the first and last visible lines; files below the window are tagged without
  // being drawn.
  EXPECT_EQ(m.Text(3, 18, 1), "*");
  FileTagKey(ctx, '-');
  for (const auto& f : ctx.tree.files) EXPECT_EQ(f.tagged, 0);
  EXPECT_EQ(m.Text(3, 6, 1), " ");
  FileTagKey(ctx, key::kEnter);
  EXPECT_EQ(ctx.tree.files[0].tagged, 1);
  EXPECT_EQ(m.Text(3, 6, 1), "*");
  FileTagKey(ctx, kShowInserted);  // Ctrl-PgDn tags and moves down
  EXPECT_EQ(ctx.tree.current_file, 1);
  EXPECT_EQ(ctx.tree.files[0].tagged, 1);
}

class TreePanelTest : public ::testing::Test {
 protected:
  // Builds six nodes in one list in array order (next i+1, prev i-1). There are two drive roots at
  // level 0 with no parent, A with children A1 and A2, and SECRET with attributes set. Node 2 is
  // marked.
  void SetUp() override {
    DirTree& n = m.ctx->tree.nodes;
    ResetDirTree(n);
    const struct {
      const char* name;
      uint8_t has_attributes;
      int16_t level, parent, next_sibling;
    } nodes[] = {{"C:", 0, 0, -1, -1},   {"A", 0, 1, 0, 4},  {"A1", 0, 2, 1, 3},
                 {"A2", 0, 2, 1, -1},    {"SECRET", 1, 1, 0, -1}, {"D:", 0, 0, -1, -1}};
    const int count = static_cast<int>(std::size(nodes));
    for (int i = 0; i < count; ++i) {
      n[i] = {nodes[i].name, nodes[i].has_attributes, nodes[i].level, 0, nodes[i].parent,
              nodes[i].next_sibling, static_cast<int16_t>(i + 1 < count ? i + 1 : -1),
              static_cast<int16_t>(i - 1)};
    }
    n[2].marked = 1;
  }
  FakeMachine m;
};

TEST_F(TreePanelTest, BranchesLinesHiddenNamesAndMarks) {
  TreePanel(*m.ctx, 0, true, false);
  EXPECT_EQ(m.Text(44, 6, 10), " C: (root)");
  EXPECT_EQ(m.Text(44, 7, 4), " \xC3\xC4" "A");
  EXPECT_EQ(m.Text(44, 8, 7), "*\xB3 \xC3\xC4" "A1");
  EXPECT_EQ(m.Text(44, 9, 7), " \xB3 \xC0\xC4" "A2");
  // A node with attributes shows its name as one asterisk per letter, six for SECRET.
  EXPECT_EQ(m.Text(44, 10, 9), " \xC0\xC4" "******");
  EXPECT_EQ(m.Text(44, 11, 10), " D: (root)");
  // Only the two characters of the current name, C:, are highlighted, not the rest of the line.
  EXPECT_EQ(m.machine->video.Attr(6, 45), kInv);
  EXPECT_EQ(m.machine->video.Attr(6, 46), kInv);
  EXPECT_EQ(m.machine->video.Attr(6, 47), kLow);
  // Column 44 holds the mark for node 2 in normal text.
  EXPECT_EQ(m.machine->video.Attr(8, 44), kNorm);
}

TEST_F(TreePanelTest, MovesJumpsAndHighlightsTheName) {
  Context& ctx = *m.ctx;
  TreePanel(ctx, 0, true, false);
  // Node 3 is the fourth line, so tree_row is 4 and the highlight covers A2 at columns 49 and 50.
  TreePanel(ctx, 3, true, true);
  EXPECT_EQ(ctx.tree.current_node, 3);
  EXPECT_EQ(ctx.tree.tree_row, 4);
  EXPECT_EQ(m.machine->video.Attr(9, 49), kInv);
  EXPECT_EQ(m.machine->video.Attr(9, 50), kInv);
  EXPECT_EQ(m.machine->video.Attr(6, 45), kLow);
  TreePanel(ctx, key::kDown, false, false);  // focus elsewhere: the name is not highlighted
  EXPECT_EQ(ctx.tree.current_node, 4);
  EXPECT_EQ(m.machine->video.Attr(10, 47), kLow);
  TreePanel(ctx, key::kEnd, true, false);
  EXPECT_EQ(ctx.tree.current_node, 5);
  TreePanel(ctx, key::kEnd, true, false);  // nothing after the last node
  EXPECT_EQ(ctx.tree.current_node, 5);
  // Row 12 is below the six nodes. The first Home redraws and blanks it; the second finds node 0
  // already current and leaves it.
  ui::WriteAt(ctx, 60, 12, kLow, "JUNK");
  TreePanel(ctx, key::kHome, true, false);
  EXPECT_EQ(ctx.tree.current_node, 0);
  EXPECT_EQ(m.Text(60, 12, 4), "    ");
  ui::WriteAt(ctx, 60, 12, kLow, "JUNK");
  TreePanel(ctx, key::kHome, true, false);  // already on the first node: no redraw
  EXPECT_EQ(m.Text(60, 12, 4), "JUNK");
}

}  // namespace
}  // namespace tavik::tree
