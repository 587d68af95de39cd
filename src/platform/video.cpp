/*
 * Scrolls a window of the text screen the way the BIOS scroll services do: it clamps the window to
 * the screen, copies rows by the scroll count and blanks the rows left behind with the given
 * attribute.
 */
#include "platform/video.h"

#include <algorithm>
#include <cstdlib>

namespace tavik::platform {

void VideoMemory::ScrollWindow(int left, int top, int right, int bottom, uint8_t attr,
                               int lines) {
  left = std::clamp(left, 1, kScreenColumns);
  right = std::clamp(right, 1, kScreenColumns);
  top = std::clamp(top, 1, kScreenRows);
  bottom = std::clamp(bottom, 1, kScreenRows);
  if (left > right || top > bottom) return;
  const int height = bottom - top + 1;
  int count = std::abs(lines);
  if (count == 0 || count >= height) count = height;
  auto copy_row = [&](int from, int to) {
    for (int c = left; c <= right; ++c) SetCell(to, c, Char(from, c), Attr(from, c));
  };
  auto blank_row = [&](int row) {
    for (int c = left; c <= right; ++c) SetCell(row, c, ' ', attr);
  };
  if (lines >= 0) {  // down: rows move toward the bottom, the top rows are blanked
    // Scrolling down copies from the bottom upward so that no source row is overwritten before it
    // is copied; scrolling up runs top to bottom for the same reason.
    for (int r = bottom; r >= top + count; --r) copy_row(r - count, r);
    for (int r = top; r < top + count; ++r) blank_row(r);
  } else {
    for (int r = top; r <= bottom - count; ++r) copy_row(r + count, r);
    for (int r = bottom - count + 1; r <= bottom; ++r) blank_row(r);
  }
}

}  // namespace tavik::platform
