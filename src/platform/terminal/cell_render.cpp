/*
 * Maps PC text-mode cells to their look on curses. ChooseColourMode decides once from the
 * terminal's capabilities. StyleForAttribute then turns each attribute byte into a CellStyle for
 * that mode, and GlyphFor picks the drawn character. ChangedRuns compares two copies of video
 * memory, so only the altered cells need drawing again.
 */
#include "platform/terminal/cell_render.h"

#include "platform/cp437.h"
#include "platform/video.h"

namespace tavik::platform {

namespace {

// Brightness rank of the CGA colours 0..7, for the contrast of colourless terminals.
constexpr std::array<int, 8> kLuminance = {0, 1, 4, 5, 2, 3, 4, 6};

}  // namespace

ColourMode ChooseColourMode(bool mono, bool has_colours, int colours, int colour_pairs) {
  if (mono) return ColourMode::kMono;
  if (!has_colours || colours < 8) return ColourMode::kNoColour;
  // 16·8 combinations need pairs 1..128, so 129 pairs are enough.
  if (colours >= 256 && colour_pairs >= 129) return ColourMode::kColour256;
  if (colours >= 16 && colour_pairs >= 129) return ColourMode::kColour16;
  // Eight-colour pairs are fg + 8·bg with fg and bg 0..7, so slots 0..63 fit in 64 pairs.
  if (colour_pairs >= 64) return ColourMode::kColour8;
  return ColourMode::kNoColour;
}

CellStyle StyleForAttribute(uint8_t attr, ColourMode mode) {
  const int fg = attr & 0x0F;
  const int fg_base = attr & 0x07;
  const int bg = (attr >> 4) & 0x07;
  const bool intense = (attr & 0x08) != 0;
  CellStyle style;
  style.blink = (attr & 0x80) != 0;

  switch (mode) {
    case ColourMode::kMono:
      // Mono follows the MDA. Black on light grey is reverse, black on black is blank, and
      // foreground 1 is underlined; e.g. 0x70 gives reverse, and 0x09 gives underline and bold.
      if (fg_base == 0 && bg == 7) {
        style.reverse = true;
        style.bold = intense;
      } else if (fg_base == 0 && bg == 0) {
        style.invisible = true;
      } else {
        style.underline = fg_base == 1;
        style.bold = intense;
      }
      return style;

    case ColourMode::kNoColour: {
      if (fg == bg) {
        style.invisible = true;
        return style;
      }
      // Intense foregrounds rank 4 higher, and a background brighter than the foreground becomes
      // reverse video. E.g. 0x71 ranks fg 1 against bg 6, so it is reverse; 0x1F ranks fg 6+4=10
      // against bg 1, so it is normal and bold.
      const int fg_luminance = kLuminance[fg_base] + (intense ? 4 : 0);
      style.reverse = kLuminance[bg] > fg_luminance;
      style.bold = intense;
      return style;
    }

    case ColourMode::kColour8: {
      int pair = fg_base + 8 * bg;
      // Swaps slots 0 and 7, so light grey on black (0x07) uses pair 0, the terminal's default
      // colours, and black on black moves to pair 7.
      if (pair == 7) {
        pair = 0;
      } else if (pair == 0) {
        pair = 7;
      }
      style.pair = pair;
      style.foreground = kCgaToAnsi[fg_base];
      style.background = kCgaToAnsi[bg];
      style.bold = intense;
      return style;
    }

    case ColourMode::kColour16:
      // Pairs run 1..128. E.g. 0x1E (fg 14, bg 1) gives pair 1 + 14 + 16 = 31 and foreground
      // kCgaToAnsi[6] + 8 = 11.
      style.pair = 1 + fg + 16 * bg;
      style.foreground = kCgaToAnsi[fg_base] + (intense ? 8 : 0);
      style.background = kCgaToAnsi[bg];
      return style;

    case ColourMode::kColour256:
      style.pair = 1 + fg + 16 * bg;
      style.foreground = kCgaTo256[fg];
      style.background = kCgaTo256[bg];
      return style;
  }
  return style;
}

char32_t GlyphFor(uint8_t code, bool utf8) {
  if (!utf8) return static_cast<char32_t>(static_cast<unsigned char>(Cp437ToAscii(code)));
  return kCp437ToUnicode[code];
}

std::vector<CellRun> ChangedRuns(std::span<const uint8_t> before, std::span<const uint8_t> after) {
  std::vector<CellRun> runs;
  // Spans shorter than a full screen yield no runs, just as if nothing had changed.
  if (before.size() < static_cast<size_t>(kVideoBytes) ||
      after.size() < static_cast<size_t>(kVideoBytes)) {
    return runs;
  }
  for (int row = 0; row < kScreenRows; ++row) {
    int column = 0;
    while (column < kScreenColumns) {
      const auto differs = [&](int c) {
        const size_t offset = static_cast<size_t>((row * kScreenColumns + c) * 2);
        return before[offset] != after[offset] || before[offset + 1] != after[offset + 1];
      };
      // A cell differs when either its character or its attribute byte changed. Each run covers
      // consecutive differing cells on one row and never wraps onto the next row.
      if (!differs(column)) {
        ++column;
        continue;
      }
      const int first = column;
      while (column < kScreenColumns && differs(column)) ++column;
      runs.push_back(CellRun{row, first, column - 1});
    }
  }
  return runs;
}

}  // namespace tavik::platform
