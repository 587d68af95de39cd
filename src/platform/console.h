// Console services of the run time (the CRT unit's GotoXY, TextAttr, Window, Write, ClrEol,
// ReadKey): the way the critical-error prompt and the diskette screens write, with a cursor
// that moves, a current attribute and a text window, all over the same video memory.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/keyboard.h"
#include "platform/video.h"

namespace tavik::platform {

class Console {
 public:
  Console(VideoMemory& video, Keyboard& keyboard) : video_(video), keyboard_(keyboard) {}

  uint8_t text_attr() const { return text_attr_; }
  void set_text_attr(uint8_t attr) { text_attr_ = attr; }

  // The window, 1-based screen coordinates; GotoXY and WhereX/WhereY are relative to it.
  void SetWindow(int left, int top, int right, int bottom);
  int window_left() const { return left_; }
  int window_top() const { return top_; }
  int window_right() const { return right_; }
  int window_bottom() const { return bottom_; }

  void GotoXY(int x, int y);
  int WhereX() const { return video_.cursor_column() - left_ + 1; }
  int WhereY() const { return video_.cursor_row() - top_ + 1; }

  // Writes at the cursor in the current attribute, wrapping at the window's right edge and
  // scrolling the window at its bottom; CR and LF move the cursor, BEL is ignored.
  void Write(std::string_view text);
  void ClearToEndOfLine();
  void ClearScreen();
  // Plain key read (no clock): the character, or 0 first and the scan code next for extended keys.
  uint8_t ReadKey();

 private:
  void NewLine();

  VideoMemory& video_;
  Keyboard& keyboard_;
  uint8_t text_attr_ = 0x07;
  uint8_t pending_scan_ = 0;
  bool scan_pending_ = false;
  int left_ = 1, top_ = 1, right_ = kScreenColumns, bottom_ = kScreenRows;
};

}  // namespace tavik::platform
