// How a cell of PC video memory looks on a curses terminal: the pure part of the front end
// (attribute → colours and video attributes, glyphs, which cells changed), kept free of curses
// so that it can be tested without a terminal.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace tavik::platform {

// What the terminal can show, chosen once at start-up.
enum class ColourMode {
  kMono,       // a monochrome adapter (video mode 7): MDA semantics, no colours
  kNoColour,   // a colour adapter on a terminal without usable colours: contrast by reverse video
  kColour8,    // 8 colours: the bright foreground shows as bold
  kColour16,   // 16 colours with enough pairs: the bright colours themselves
  kColour256,  // 256 colours: the CGA palette itself (from the xterm 256-colour cube)
};

// Picks the mode from what curses reports (has_colors(), COLORS, COLOR_PAIRS).
ColourMode ChooseColourMode(bool mono, bool has_colours, int colours, int colour_pairs);

// Terminal colour numbers of the 16 CGA colours: ANSI order for 8/16-colour terminals,
// the notes' palette indices for 256-colour terminals.
inline constexpr std::array<int, 8> kCgaToAnsi = {0, 4, 2, 6, 1, 5, 3, 7};
inline constexpr std::array<int, 16> kCgaTo256 = {16,  19, 34, 37, 124, 127, 130, 248,
                                                  240, 63, 83, 87, 203, 207, 227, 231};

struct CellStyle {
  int pair = 0;         // colour pair; 0 is the terminal's default colours (never initialised)
  int foreground = -1;  // colours of the pair (terminal colour numbers) when pair != 0
  int background = -1;
  bool bold = false;
  bool blink = false;
  bool reverse = false;
  bool underline = false;
  bool invisible = false;  // draw a blank: the adapter would show nothing there
  bool operator==(const CellStyle&) const = default;
};

// The look of a PC text attribute (bits 0..3 foreground, 4..6 background, 7 blink).
// Colour modes: pair = 1 + fg + 16·bg (fg 0..15, bg 0..7: at most 128 pairs) for 16 and 256
// colours; for 8 colours pair = fg + 8·bg with the (0,0) and (7,0) slots swapped, so that
// light grey on black is pair 0. Mono: 0x70 reverse, 0x0F bold, 0x07 normal, 0x01 underline,
// 0x00 invisible (MDA).
CellStyle StyleForAttribute(uint8_t attr, ColourMode mode);

// The character a CP437 code is drawn as: its Unicode glyph (0x00 as a blank) on UTF-8
// terminals, an ASCII stand-in otherwise.
char32_t GlyphFor(uint8_t code, bool utf8);

// A run of changed cells on one row: 0-based row and inclusive 0-based columns.
struct CellRun {
  int row = 0;
  int first = 0;
  int last = 0;
  bool operator==(const CellRun&) const = default;
};

// The runs of cells (2 bytes each, 80 to a row, 25 rows) that differ between two screens.
// Both spans must hold kVideoBytes bytes.
std::vector<CellRun> ChangedRuns(std::span<const uint8_t> before, std::span<const uint8_t> after);

}  // namespace tavik::platform
