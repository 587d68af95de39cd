/*
 * Implements the text console on top of VideoMemory and Keyboard. The window is kept in 1-based
 * screen coordinates, and the cursor lives in the video memory, so GotoXY and WhereX/WhereY
 * convert between window-relative and screen positions. Write moves the cursor per character and
 * hands line ends, wraps and bottom-row scrolling to NewLine. ReadKey splits an extended key over
 * two calls by holding its scan code between them.
 */
#include "platform/console.h"

#include <algorithm>

namespace tavik::platform {

void Console::SetWindow(int left, int top, int right, int bottom) {
  // An impossible window is ignored and the previous one stays; an accepted one puts the cursor at
  // its top-left corner.
  if (left < 1 || top < 1 || right > kScreenColumns || bottom > kScreenRows || left > right ||
      top > bottom) {
    return;
  }
  left_ = left;
  top_ = top;
  right_ = right;
  bottom_ = bottom;
  video_.SetCursorPosition(top_, left_);
}

void Console::GotoXY(int x, int y) {
  const int column = left_ + x - 1;
  const int row = top_ + y - 1;
  // A position outside the window leaves the cursor where it was; with the window's left at 10, x
  // = 3 gives screen column 12.
  if (x < 1 || y < 1 || column > right_ || row > bottom_) return;
  video_.SetCursorPosition(row, column);
}

void Console::NewLine() {
  int row = video_.cursor_row();
  // On the bottom row the window scrolls and the cursor stays on that row, back at the window's
  // left edge.
  if (row >= bottom_) {
    video_.ScrollWindow(left_, top_, right_, bottom_, text_attr_, -1);
    row = bottom_;
  } else {
    ++row;
  }
  video_.SetCursorPosition(row, left_);
}

void Console::Write(std::string_view text) {
  for (const char c : text) {
    const auto ch = static_cast<uint8_t>(c);
    if (ch == '\r') {
      video_.SetCursorPosition(video_.cursor_row(), left_);
    } else if (ch == '\n') {
      NewLine();
    } else if (ch == 7) {
      continue;
    } else {
      video_.SetCell(video_.cursor_row(), video_.cursor_column(), ch, text_attr_);
      // A character written in the window's last column wraps at once, so the cursor never rests
      // past the right edge.
      if (video_.cursor_column() >= right_) {
        NewLine();
      } else {
        video_.SetCursorPosition(video_.cursor_row(), video_.cursor_column() + 1);
      }
    }
  }
}

void Console::ClearToEndOfLine() {
  for (int c = video_.cursor_column(); c <= right_; ++c) {
    video_.SetCell(video_.cursor_row(), c, ' ', text_attr_);
  }
}

void Console::ClearScreen() {
  video_.ScrollWindow(left_, top_, right_, bottom_, text_attr_, 0);
  video_.SetCursorPosition(top_, left_);
}

uint8_t Console::ReadKey() {
  if (scan_pending_) {
    scan_pending_ = false;
    return pending_scan_;
  }
  const BiosKey key = keyboard_.ReadKey();
  // A 0 character marks an extended key: it is returned now, and the scan code is returned by the
  // next call without reading the keyboard.
  if (key.character == 0) {
    pending_scan_ = key.scan_code;
    scan_pending_ = true;
  }
  return key.character;
}

}  // namespace tavik::platform
