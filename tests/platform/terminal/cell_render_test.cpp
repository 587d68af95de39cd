/*
 * Checks how text-mode screen cells are shown on a terminal: the colour mode picked from what the
 * terminal reports, the style and colour pair each attribute byte maps to in each mode, CP437
 * characters as Unicode or plain ASCII, the runs of cells that differ between two video buffers,
 * and the weekday of a date. The expected values read an attribute as foreground in bits 0-3,
 * background in bits 4-6 and blink in bit 7.
 */
#include "platform/terminal/cell_render.h"

#include <gtest/gtest.h>

#include <array>

#include "platform/clock.h"
#include "platform/cp437.h"
#include "platform/video.h"

namespace tavik::platform {
namespace {

// The first flag forces kMono whatever else is reported; otherwise the colour count and the pair
// count decide, and eight colours with only 16 pairs is too few for kColour8, whose pairs run 0 to
// 63.
TEST(ColourMode, ChosenFromTerminalCapabilities) {
  EXPECT_EQ(ChooseColourMode(false, true, 256, 65536), ColourMode::kColour256);  // *-256color
  EXPECT_EQ(ChooseColourMode(false, true, 16, 256), ColourMode::kColour16);      // *-16color
  EXPECT_EQ(ChooseColourMode(false, true, 8, 64), ColourMode::kColour8);         // xterm, tmux
  EXPECT_EQ(ChooseColourMode(false, false, 0, 0), ColourMode::kNoColour);        // vt100
  EXPECT_EQ(ChooseColourMode(false, true, 8, 16), ColourMode::kNoColour);
  EXPECT_EQ(ChooseColourMode(true, true, 256, 65536), ColourMode::kMono);
}

TEST(StyleForAttribute, Colour256UsesTheCgaPalette) {
  // 0x1F: bright white on blue (the delivered NormText).
  const CellStyle s = StyleForAttribute(0x1F, ColourMode::kColour256);
  // In 256-colour mode the pair is 1 + foreground + 16 * background: 0x1F has foreground 15 and
  // background 1, giving 32.
  EXPECT_EQ(s.pair, 1 + 15 + 16 * 1);
  EXPECT_EQ(s.foreground, 231);
  EXPECT_EQ(s.background, 19);
  EXPECT_FALSE(s.bold);
  EXPECT_FALSE(s.blink);
  // 0x4F ErrorText: white on red; 0x3E HelpLine: yellow on cyan; 0x06 brown.
  EXPECT_EQ(StyleForAttribute(0x4F, ColourMode::kColour256).background, 124);
  EXPECT_EQ(StyleForAttribute(0x3E, ColourMode::kColour256).foreground, 227);
  EXPECT_EQ(StyleForAttribute(0x3E, ColourMode::kColour256).background, 37);
  EXPECT_EQ(StyleForAttribute(0x06, ColourMode::kColour256).foreground, 130);
  // Blink bit.
  const CellStyle b = StyleForAttribute(0x9F, ColourMode::kColour256);
  EXPECT_TRUE(b.blink);
  EXPECT_EQ(b.pair, s.pair);
}

// In 256 and 16-colour modes each of the 128 attributes without blink gets its own pair from 1 to
// 128; eight-colour mode folds the bright bit into bold, so each of its 64 pairs is reached by
// exactly two attributes.
TEST(StyleForAttribute, PairsAreDistinctAndInRange) {
  for (const ColourMode mode : {ColourMode::kColour256, ColourMode::kColour16}) {
    std::array<int, 129> seen{};
    for (int attr = 0; attr < 128; ++attr) {
      const CellStyle s = StyleForAttribute(static_cast<uint8_t>(attr), mode);
      ASSERT_GE(s.pair, 1);
      ASSERT_LE(s.pair, 128);
      ++seen[s.pair];
    }
    for (int pair = 1; pair <= 128; ++pair) EXPECT_EQ(seen[pair], 1) << pair;
  }
  std::array<int, 64> seen8{};
  for (int attr = 0; attr < 128; ++attr) {
    const CellStyle s = StyleForAttribute(static_cast<uint8_t>(attr), ColourMode::kColour8);
    ASSERT_GE(s.pair, 0);
    ASSERT_LT(s.pair, 64);  // COLOR_PAIRS is 64 there: pairs 0..63
    ++seen8[s.pair];
  }
  for (int pair = 0; pair < 64; ++pair)
    EXPECT_EQ(seen8[pair], 2) << pair;  // with and without bright
}

TEST(StyleForAttribute, Colour16UsesAnsiOrder) {
  // CGA 1 is blue, ANSI 4; CGA 4 is red, ANSI 1; bright adds 8.
  const CellStyle s = StyleForAttribute(0x49, ColourMode::kColour16);  // light blue on red
  // Foreground 9 is bright blue: blue is ANSI 4, plus 8 for bright, giving 12; background 4, red,
  // becomes ANSI 1.
  EXPECT_EQ(s.foreground, 12);
  EXPECT_EQ(s.background, 1);
  EXPECT_FALSE(s.bold);
}

TEST(StyleForAttribute, Colour8BrightIsBold) {
  const CellStyle s = StyleForAttribute(0x1F, ColourMode::kColour8);
  EXPECT_TRUE(s.bold);
  EXPECT_EQ(s.foreground, 7);
  EXPECT_EQ(s.background, 4);
  EXPECT_EQ(s.pair, 7 + 8 * 1);
  // Light grey on black is the default pair 0; black on black takes its slot.
  EXPECT_EQ(StyleForAttribute(0x07, ColourMode::kColour8).pair, 0);
  const CellStyle black = StyleForAttribute(0x00, ColourMode::kColour8);
  EXPECT_EQ(black.pair, 7);
  EXPECT_EQ(black.foreground, 0);
  EXPECT_EQ(black.background, 0);
  EXPECT_TRUE(StyleForAttribute(0x8E, ColourMode::kColour8).blink);
}

// 0x70 is reverse, the intensity bit 0x08 adds bold, foreground 1 underlines, 0x07 is the plain
// default style, 0x00 hides the text and bit 7 still blinks.
TEST(StyleForAttribute, MonoFollowsMda) {
  const CellStyle reverse = StyleForAttribute(0x70, ColourMode::kMono);
  EXPECT_TRUE(reverse.reverse);
  EXPECT_FALSE(reverse.bold);
  EXPECT_FALSE(reverse.underline);
  EXPECT_EQ(reverse.pair, 0);

  const CellStyle bold = StyleForAttribute(0x0F, ColourMode::kMono);
  EXPECT_TRUE(bold.bold);
  EXPECT_FALSE(bold.reverse);

  EXPECT_EQ(StyleForAttribute(0x07, ColourMode::kMono), CellStyle{});

  const CellStyle underline = StyleForAttribute(0x01, ColourMode::kMono);
  EXPECT_TRUE(underline.underline);
  EXPECT_FALSE(underline.bold);
  EXPECT_TRUE(StyleForAttribute(0x09, ColourMode::kMono).underline);
  EXPECT_TRUE(StyleForAttribute(0x09, ColourMode::kMono).bold);

  EXPECT_TRUE(StyleForAttribute(0x00, ColourMode::kMono).invisible);
  EXPECT_TRUE(StyleForAttribute(0xF0, ColourMode::kMono).blink);
  EXPECT_TRUE(StyleForAttribute(0xF0, ColourMode::kMono).reverse);
  // The monochrome colour set: 7, 15, 112, 15, 15, 112.
  EXPECT_TRUE(StyleForAttribute(112, ColourMode::kMono).reverse);
}

TEST(StyleForAttribute, NoColourKeepsContrast) {
  // 0x31 and 0x70 come out reversed, bright white on blue only bold, and 0x11, with the same
  // colour in front and behind, invisible.
  EXPECT_TRUE(StyleForAttribute(0x31, ColourMode::kNoColour).reverse);   // InvText: blue on cyan
  EXPECT_FALSE(StyleForAttribute(0x1F, ColourMode::kNoColour).reverse);  // NormText
  EXPECT_TRUE(StyleForAttribute(0x1F, ColourMode::kNoColour).bold);
  EXPECT_TRUE(StyleForAttribute(0x70, ColourMode::kNoColour).reverse);
  EXPECT_TRUE(StyleForAttribute(0x11, ColourMode::kNoColour).invisible);
}

TEST(Glyphs, Cp437AsUnicodeOrAscii) {
  EXPECT_EQ(GlyphFor(0xC4, true), U'─');
  EXPECT_EQ(GlyphFor(0x01, true), U'☺');
  EXPECT_EQ(GlyphFor(0x7F, true), U'⌂');
  EXPECT_EQ(GlyphFor(0x00, true), U' ');
  EXPECT_EQ(GlyphFor('A', true), U'A');
  EXPECT_EQ(GlyphFor(0xC4, false), U'-');
  EXPECT_EQ(GlyphFor(0xB3, false), U'|');
  EXPECT_EQ(GlyphFor(0xDA, false), U'+');
  EXPECT_EQ(GlyphFor('A', false), U'A');
  // In ASCII mode every one of the 256 codes maps to a printable character from space to tilde, so
  // no control byte reaches the terminal.
  for (int code = 0; code < 256; ++code) {
    const char32_t ascii = GlyphFor(static_cast<uint8_t>(code), false);
    EXPECT_GE(ascii, 0x20u);
    EXPECT_LT(ascii, 0x7Fu);
  }
}

// Runs are {row, first column, last column} counted from zero while SetCell counts from 1; a cell
// changes if either its character or its attribute differs, so the cells set at (1,1) and (1,2)
// merge into {0, 0, 1}.
TEST(ChangedRuns, OnlyChangedCellsInRuns) {
  VideoMemory before;
  VideoMemory after;
  std::span<const uint8_t> a(before.Bytes(), kVideoBytes);
  std::span<const uint8_t> b(after.Bytes(), kVideoBytes);
  EXPECT_TRUE(ChangedRuns(a, b).empty());

  after.SetCell(1, 1, 'X', 0);   // character only
  after.SetCell(1, 2, 0, 0x1F);  // attribute only
  after.SetCell(3, 10, 'a', 0x07);
  after.SetCell(3, 12, 'b', 0x07);   // a gap of one cell splits the run
  after.SetCell(25, 80, 'z', 0x70);  // the last cell
  const std::vector<CellRun> runs = ChangedRuns(a, b);
  const std::vector<CellRun> expected = {{0, 0, 1}, {2, 9, 9}, {2, 11, 11}, {24, 79, 79}};
  EXPECT_EQ(runs, expected);

  // A whole row.
  VideoMemory row;
  for (int c = 1; c <= kScreenColumns; ++c) row.SetCell(7, c, '#', 0x1E);
  const std::vector<CellRun> whole =
      ChangedRuns(a, std::span<const uint8_t>(row.Bytes(), kVideoBytes));
  ASSERT_EQ(whole.size(), 1u);
  EXPECT_EQ(whole[0], (CellRun{6, 0, 79}));

  // Short spans give nothing rather than reading past them.
  EXPECT_TRUE(ChangedRuns(a.first(10), b).empty());
}

// Days are numbered from Sunday as 0; the dates cover a leap day and the century rule that makes
// 1900 and 2100 common years.
TEST(DayOfWeek, KnownDates) {
  EXPECT_EQ(DayOfWeek(1990, 3, 7), 3);   // Wednesday (the default DosDateTime)
  EXPECT_EQ(DayOfWeek(2000, 1, 1), 6);   // Saturday
  EXPECT_EQ(DayOfWeek(2000, 2, 29), 2);  // Tuesday
  EXPECT_EQ(DayOfWeek(2024, 3, 1), 5);   // Friday
  EXPECT_EQ(DayOfWeek(1980, 1, 1), 2);   // Tuesday
  EXPECT_EQ(DayOfWeek(2100, 3, 1), 1);   // Monday (2100 is no leap year)
  EXPECT_EQ(DayOfWeek(1900, 1, 1), 1);   // Monday
}

}  // namespace
}  // namespace tavik::platform
