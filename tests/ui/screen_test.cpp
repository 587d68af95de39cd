/*
 * Tests direct screen writing: colour escapes inside text, wrapping past column 80, box frames,
 * window clearing and scrolling, saving and restoring regions, hot-key highlighting, monochrome
 * detection and the beep. Text(column, row, length) takes the column first, while Attr and Char
 * take the row first, as every check here shows.
 */
#include "ui/screen.h"

#include <gtest/gtest.h>

#include "support/fake_machine.h"

namespace tavik::ui {
namespace {

using testing::FakeMachine;

TEST(WriteColored, EscapesSwitchColoursWithoutTakingCells) {
  FakeMachine m;
  // Colour(n) changes the attribute for the following characters without taking a screen cell, so
  // A, B and C land in columns 5 to 7.
  WriteColored(*m.ctx, 5, 3, "A" + Colour(1) + "B" + Colour(4) + "C" + Colour(2));
  const auto& v = m.machine->video;
  EXPECT_EQ(m.Text(5, 3, 3), "ABC");
  EXPECT_EQ(v.Attr(3, 5), 0x1F);
  EXPECT_EQ(v.Attr(3, 6), 0x13);
  EXPECT_EQ(v.Attr(3, 7), 0x1E);
  EXPECT_EQ(v.Char(3, 8), 0);  // the escape at the end wrote nothing
}

TEST(WriteAt, RunsPastColumn80IntoTheNextRowButNotPastTheScreen) {
  FakeMachine m;
  // Writing "WXYZ" from column 79 puts WX at the end of row 1 and YZ at the start of row 2.
  WriteAt(*m.ctx, 79, 1, 0x07, "WXYZ");
  EXPECT_EQ(m.Text(79, 1, 2), "WX");
  EXPECT_EQ(m.Text(1, 2, 2), "YZ");
  // Only the two cells left on the screen are written; the rest of "12345" is dropped.
  WriteAt(*m.ctx, 79, 25, 0x07, "12345");  // the tail beyond row 25 is dropped
  EXPECT_EQ(m.Text(79, 25, 2), "12");
}

TEST(DrawBox, FramesSeparatorsAndTitles) {
  FakeMachine m;
  Context& ctx = *m.ctx;
  // The checks look at each corner, the left side, and the separator row two rows below the top.
  // With 3, 2 the title sits inside the box, on row 4 from column 45.
  DrawBox(ctx, 43, 3, 79, 19, 0x1F, 3, 2, "PATH:");
  EXPECT_EQ(m.machine->video.Char(3, 43), 218);
  EXPECT_EQ(m.machine->video.Char(3, 79), 191);
  EXPECT_EQ(m.machine->video.Char(19, 43), 192);
  EXPECT_EQ(m.machine->video.Char(19, 79), 217);
  EXPECT_EQ(m.machine->video.Char(10, 43), 179);
  EXPECT_EQ(m.machine->video.Char(5, 43), 195);
  EXPECT_EQ(m.machine->video.Char(5, 60), 196);
  EXPECT_EQ(m.machine->video.Char(5, 79), 180);
  EXPECT_EQ(m.Text(45, 4, 5), "PATH:");
  EXPECT_EQ(m.machine->video.Char(20, 43), 0);  // nothing below the box

  DrawBox(ctx, 1, 1, 20, 5, 0x1F, 2, 2, "X");
  // With 2, 2 the title is set into the top edge, one column after the corner line, with a blank
  // on each side.
  EXPECT_EQ(m.Text(1, 1, 6), "\xC9\xCD X \xCD");
  EXPECT_EQ(m.machine->video.Char(3, 1), 199);  // double separator ends, single line
  EXPECT_EQ(m.machine->video.Char(3, 2), 196);
  EXPECT_EQ(m.machine->video.Char(3, 20), 182);

  DrawBox(ctx, 30, 10, 40, 12, 0x1F, 0, 0, "T");
  // With 0, 0 the title starts at the corner column followed by a blank.
  EXPECT_EQ(m.Text(30, 10, 2), "T ");
}

TEST(ClearWindow, ClearsAndScrollsOneRow) {
  // Both retrace settings must give the same screen.
  for (const bool retrace_sync : {false, true}) {
    FakeMachine m;
    Context& ctx = *m.ctx;
    ctx.screen.video.retrace_sync = retrace_sync;
    for (int row = 1; row <= 5; ++row) WriteAt(ctx, 1, row, 0x07, std::string(10, '0' + row));
    // A scroll count of 1 moves the window's rows down one and blanks the top row. Row 4's old
    // text is lost, and rows outside the window stay untouched.
    ClearWindow(ctx, 1, 2, 10, 4, 0x1F, 1);
    EXPECT_EQ(m.Text(1, 1, 10), "1111111111");
    EXPECT_EQ(m.Text(1, 2, 10), std::string(10, ' '));
    EXPECT_EQ(m.Text(1, 3, 10), "2222222222");
    EXPECT_EQ(m.Text(1, 4, 10), "3333333333");  // the old bottom row is lost
    EXPECT_EQ(m.Text(1, 5, 10), "5555555555");
    // A count of -1 scrolls up and blanks the bottom row; 0 only clears, in the given attribute.
    ClearWindow(ctx, 1, 2, 10, 4, 0x1F, -1);
    EXPECT_EQ(m.Text(1, 2, 10), "2222222222");
    EXPECT_EQ(m.Text(1, 4, 10), std::string(10, ' '));
    ClearWindow(ctx, 1, 1, 10, 5, 0x4F, 0);
    EXPECT_EQ(m.Text(1, 3, 10), std::string(10, ' '));
    EXPECT_EQ(m.machine->video.Attr(3, 5), 0x4F);
  }
}

TEST(SavedRegions, ComeBackWhereTheyWere) {
  FakeMachine m;
  Context& ctx = *m.ctx;
  WriteAt(ctx, 10, 5, 0x1F, "HELLO");
  uint8_t buffer[kScreenBufferBytes] = {};
  SaveRegion(ctx, 10, 5, 14, 6, buffer);
  // The buffer is a full-screen image of 160 bytes per row (80 cells of character and attribute),
  // so row 5 starts at 640. 'H' lands there because the region is stored from its row's first
  // byte.
  EXPECT_EQ(buffer[4 * 160], 'H');  // row 5 at its row's first byte, not at the column
  // The 4000 bytes of the 25 rows are followed by the region's corners: column 10 here, and bottom
  // row 6 at 4003.
  EXPECT_EQ(buffer[4000], 10);
  EXPECT_EQ(buffer[4003], 6);
  ClearWindow(ctx, 1, 1, 80, 25, 0x07, 0);
  RestoreRegion(ctx, buffer);
  EXPECT_EQ(m.Text(10, 5, 5), "HELLO");
  EXPECT_EQ(m.machine->video.Attr(5, 10), 0x1F);
}

TEST(HotKeysAndPaint, CapitalsAndColonsStandOut) {
  FakeMachine m;
  Context& ctx = *m.ctx;
  // Capitals and colons take the second attribute: MENU in columns 2 to 5 and the colon at 6. The
  // lower-case a at 8 keeps the first attribute, and B at 9 takes the second.
  WriteHotKeys(ctx, 1, 22, 0x13, 0x1F, " MENU: aB");
  const auto& v = m.machine->video;
  EXPECT_EQ(v.Attr(22, 1), 0x13);
  EXPECT_EQ(v.Attr(22, 2), 0x1F);
  EXPECT_EQ(v.Attr(22, 6), 0x1F);  // the colon
  EXPECT_EQ(v.Attr(22, 8), 0x13);
  EXPECT_EQ(v.Attr(22, 9), 0x1F);
  // PaintAttr sets only attributes in the rectangle, leaving the characters in place.
  PaintAttr(ctx, 2, 22, 3, 22, 0x31);
  EXPECT_EQ(v.Attr(22, 2), 0x31);
  EXPECT_EQ(v.Char(22, 2), 'M');
}

TEST(Display, MonochromeReplacesTheColoursAndTheCursor) {
  FakeMachine m;
  Context& ctx = *m.ctx;
  // In mode 7 DetectVideo switches to monochrome, its segment, its colour table and its cursor
  // lines.
  m.machine->video.set_video_mode(7);
  DetectVideo(ctx);
  EXPECT_TRUE(ctx.screen.video.monochrome);
  EXPECT_EQ(ctx.screen.video.video_segment, 0xB000);
  EXPECT_EQ(ColorOf(ctx, settings::kInvText), 112);
  SetCursorShape(ctx, kCursorNormal);
  EXPECT_EQ(m.machine->video.cursor_type(), 0x0C0D);
  SetCursorShape(ctx, kCursorHidden);
  EXPECT_EQ(m.machine->video.cursor_type(), 0x2020);

  FakeMachine cga;
  // Without EGA, retrace_sync is turned on, and colours keep their colour-table values.
  cga.machine->video.set_ega_present(false);
  DetectVideo(*cga.ctx);
  EXPECT_TRUE(cga.ctx->screen.video.retrace_sync);
  EXPECT_EQ(ColorOf(*cga.ctx, settings::kInvText), 0x31);
}

TEST(Beep, OnlyWhenTheBeeperIsOn) {
  FakeMachine m;
  Beep(*m.ctx);
  ASSERT_EQ(m.speaker->tones.size(), 1u);
  // A beep is one 440 Hz tone of 125 ms.
  EXPECT_EQ(m.speaker->tones[0], std::make_pair(440u, 125u));
  m.ctx->install.set_beeper_on(false);
  Beep(*m.ctx);
  EXPECT_EQ(m.speaker->tones.size(), 1u);
}

}  // namespace
}  // namespace tavik::ui
