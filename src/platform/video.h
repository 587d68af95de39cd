// Text-mode video memory of the emulated PC: 25 rows of 80 cells, each cell two bytes
// (CP437 character, attribute), row after row, as the adapter lays them out.
#pragma once

#include <array>
#include <cstdint>

namespace tavik::platform {

inline constexpr int kScreenRows = 25;
inline constexpr int kScreenColumns = 80;
inline constexpr int kVideoBytes = kScreenRows * kScreenColumns * 2;

// BIOS cursor-type values (start scan line in the high byte, end line in the low byte).
inline constexpr uint16_t kCursorColourNormal = 0x0607;
inline constexpr uint16_t kCursorMonoNormal = 0x0C0D;
inline constexpr uint16_t kCursorHidden = 0x2020;

class VideoMemory {
 public:
  // Byte offset of the cell at 1-based (row, column).
  static constexpr int Offset(int row, int column) {
    return ((row - 1) * kScreenColumns + (column - 1)) * 2;
  }

  uint8_t* Bytes() { return bytes_.data(); }
  const uint8_t* Bytes() const { return bytes_.data(); }

  uint8_t Char(int row, int column) const { return bytes_[Offset(row, column)]; }
  uint8_t Attr(int row, int column) const { return bytes_[Offset(row, column) + 1]; }
  void SetCell(int row, int column, uint8_t ch, uint8_t attr) {
    bytes_[Offset(row, column)] = ch;
    bytes_[Offset(row, column) + 1] = attr;
  }

  // INT 10h function 0Fh: 3 = 80x25 colour text, 7 = monochrome.
  uint8_t video_mode() const { return video_mode_; }
  void set_video_mode(uint8_t mode) { video_mode_ = mode; }
  // Whether INT 10h function 12h/BL=10h answers (an EGA or VGA adapter).
  bool ega_present() const { return ega_present_; }
  void set_ega_present(bool present) { ega_present_ = present; }

  // INT 10h functions 01h, 02h, 03h.
  uint16_t cursor_type() const { return cursor_type_; }
  void set_cursor_type(uint16_t type) { cursor_type_ = type; }
  bool CursorVisible() const { return (cursor_type_ & 0x2000) == 0; }
  int cursor_row() const { return cursor_row_; }
  int cursor_column() const { return cursor_column_; }
  void SetCursorPosition(int row, int column) {
    cursor_row_ = row;
    cursor_column_ = column;
  }

  // INT 10h functions 06h (lines < 0, scroll up) and 07h (lines >= 0, scroll down) on the
  // 1-based window; lines 0 blanks the whole window in attr.
  void ScrollWindow(int left, int top, int right, int bottom, uint8_t attr, int lines);

 private:
  std::array<uint8_t, kVideoBytes> bytes_{};
  uint8_t video_mode_ = 3;
  bool ega_present_ = true;
  uint16_t cursor_type_ = kCursorColourNormal;
  int cursor_row_ = 1;
  int cursor_column_ = 1;
};

}  // namespace tavik::platform
