/*
 * Draws on the text screen by writing character and attribute byte pairs straight into the
 * machine's video memory, 80 cells of two bytes per row, with 1-based column and row coordinates.
 * Writers go through PutCell or the clamped ReadScreenCells and WriteScreenCells, so output past
 * the end of the screen is dropped. Save and restore pairs keep screen areas in caller buffers for
 * popups and the message line, and ctx.screen holds the detected adapter and the current cursor
 * shape that callers read back to restore.
 */
#include "ui/screen.h"

#include <algorithm>
#include <cstring>

namespace tavik::ui {

namespace {

constexpr int kRowBytes = platform::kScreenColumns * 2;

struct FrameChars {
  uint8_t top_left, top_right, bottom_left, bottom_right, horizontal, vertical, sep_left,
      sep_right;
};
constexpr FrameChars kSingle = {218, 191, 192, 217, 196, 179, 195, 180};
constexpr FrameChars kDouble = {201, 187, 200, 188, 205, 186, 199, 182};

platform::VideoMemory& Video(Context& ctx) { return ctx.machine.video; }

// Stores one cell at a linear cell index, wrapping past column 80 into the next row as the
// adapter does; writes past the end of the screen are dropped rather than corrupting memory.
void PutCell(Context& ctx, int cell, uint8_t ch, uint8_t attr) {
  if (cell < 0 || cell >= platform::kScreenRows * platform::kScreenColumns) return;
  uint8_t* bytes = Video(ctx).Bytes();
  bytes[cell * 2] = ch;
  bytes[cell * 2 + 1] = attr;
}

// Column 1, row 1 is cell 0; a column past 80 runs into the next row.
int CellIndex(int column, int row) { return (row - 1) * platform::kScreenColumns + (column - 1); }

}  // namespace

void DetectVideo(Context& ctx) {
  const uint8_t mode = Video(ctx).video_mode();
  ScreenState& s = ctx.screen;
  // Mode 7 counts as monochrome; every other mode counts as colour.
  s.video.monochrome = mode == 7;
  s.video.video_segment = s.video.monochrome ? 0xB000 : 0xB800;
  // Only colour adapters without EGA get retrace sync, which changes how ClearWindow scrolls.
  s.video.retrace_sync = !s.video.monochrome && !Video(ctx).ega_present();
  if (s.video.monochrome) {
    // All seven colours are replaced by the monochrome set.
    for (int i = 0; i < 7; ++i) ctx.install.set_color(i, settings::kMonochromeColorSet[i]);
  }
}

uint8_t ColorOf(const Context& ctx, int index) {
  // An index out of range takes the nearest end colour, 0 or 6.
  return ctx.install.color(std::clamp(index, 0, 6));
}

void WriteAt(Context& ctx, int column, int row, uint8_t attr, std::string_view text) {
  int cell = CellIndex(column, row);
  // Text is not clipped to the row; a long text continues on the next row.
  for (const char c : text) PutCell(ctx, cell++, static_cast<uint8_t>(c), attr);
}

void WriteColored(Context& ctx, int column, int row, std::string_view text) {
  uint8_t attr = ColorOf(ctx, settings::kNormText);
  // Text without an escape is written in one pass in the normal colour.
  if (text.find(kColourEscape) == std::string_view::npos) {
    WriteAt(ctx, column, row, attr, text);
    return;
  }
  int cell = CellIndex(column, row);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == kColourEscape) {
      // An escape at the very end is ignored. Otherwise the next byte, read unsigned and clamped
      // by ColorOf, is the colour index for all later characters; neither byte takes a cell.
      if (i + 1 >= text.size()) break;
      attr = ColorOf(ctx, static_cast<uint8_t>(text[++i]));
      continue;
    }
    PutCell(ctx, cell++, static_cast<uint8_t>(text[i]), attr);
  }
}

void WriteHotKeys(Context& ctx, int column, int row, uint8_t attr, uint8_t hot_attr,
                  std::string_view text) {
  uint8_t cells[kRowBytes];
  // At most 80 cells, one row, are written.
  const int count = static_cast<int>(std::min<size_t>(text.size(), platform::kScreenColumns));
  for (int i = 0; i < count; ++i) {
    const char c = text[i];
    cells[i * 2] = static_cast<uint8_t>(c);
    // Upper-case letters and ':' take hot_attr; every other character takes attr.
    cells[i * 2 + 1] = (c >= 'A' && c <= 'Z') || c == ':' ? hot_attr : attr;
  }
  // Offset takes the row first, then the column.
  WriteScreenCells(ctx, cells, platform::VideoMemory::Offset(row, column), count);
}

void WriteColumn(Context& ctx, int column, int row, int count, uint8_t attr, uint8_t ch) {
  for (int i = 0; i < count; ++i) PutCell(ctx, CellIndex(column, row + i), ch, attr);
}

void ClearWindow(Context& ctx, int left, int top, int right, int bottom, uint8_t attr,
                 int lines) {
  // A count of 0 clears the whole window; without retrace sync the video layer scrolls.
  if (lines == 0 || !ctx.screen.video.retrace_sync) {
    Video(ctx).ScrollWindow(left, top, right, bottom, attr, lines);
    return;
  }
  // A snow-avoiding display moves rows by hand, one row whatever the count.
  const int width = right - left + 1;
  uint8_t row_cells[kRowBytes];
  auto copy_row = [&](int from, int to) {
    ReadScreenCells(ctx, platform::VideoMemory::Offset(from, left), row_cells, width);
    WriteScreenCells(ctx, row_cells, platform::VideoMemory::Offset(to, left), width);
  };
  if (lines > 0) {
    // Rows are copied from the bottom up so each is read before it is overwritten; the top row is
    // then blanked.
    for (int r = bottom; r > top; --r) copy_row(r - 1, r);
    WriteAt(ctx, left, top, attr, std::string(width, ' '));
  } else {
    // Scrolling up copies from the top down and blanks the bottom row.
    for (int r = top; r < bottom; ++r) copy_row(r + 1, r);
    WriteAt(ctx, left, bottom, attr, std::string(width, ' '));
  }
}

void PaintAttr(Context& ctx, int left, int top, int right, int bottom, uint8_t attr) {
  for (int row = top; row <= bottom; ++row) {
    for (int column = left; column <= right; ++column) {
      const int cell = CellIndex(column, row);
      if (cell >= 0 && cell < platform::kScreenRows * platform::kScreenColumns) {
        // Only attribute bytes change; the characters stay.
        Video(ctx).Bytes()[cell * 2 + 1] = attr;
      }
    }
  }
}

void SaveRegion(Context& ctx, int left, int top, int right, int bottom, uint8_t* buffer) {
  for (int row = top; row <= bottom; ++row) {
    // Each row goes into its own screen row's slot, (row - 1) * 160 bytes in, starting at the
    // slot's first byte whatever left is, so the buffer must hold a full screen plus four bytes.
    ReadScreenCells(ctx, platform::VideoMemory::Offset(row, left), buffer + (row - 1) * kRowBytes,
                    right - left + 1);
  }
  // The corners follow the screen image, one byte each, so RestoreRegion needs only the buffer.
  uint8_t* corners = buffer + platform::kScreenRows * kRowBytes;
  corners[0] = static_cast<uint8_t>(left);
  corners[1] = static_cast<uint8_t>(top);
  corners[2] = static_cast<uint8_t>(right);
  corners[3] = static_cast<uint8_t>(bottom);
}

void RestoreRegion(Context& ctx, const uint8_t* buffer) {
  const uint8_t* corners = buffer + platform::kScreenRows * kRowBytes;
  const int left = corners[0], top = corners[1], right = corners[2], bottom = corners[3];
  // Reads the rows from the same slots SaveRegion used.
  for (int row = top; row <= bottom; ++row) {
    WriteScreenCells(ctx, buffer + (row - 1) * kRowBytes, platform::VideoMemory::Offset(row, left),
                     right - left + 1);
  }
}

void SaveRows(Context& ctx, int first_row, int row_count, uint8_t* buffer) {
  // The count is in cells, 80 per row, so the buffer needs 160 bytes per row.
  ReadScreenCells(ctx, platform::VideoMemory::Offset(first_row, 1), buffer,
                  row_count * platform::kScreenColumns);
}

void RestoreRows(Context& ctx, int first_row, int row_count, const uint8_t* buffer) {
  WriteScreenCells(ctx, buffer, platform::VideoMemory::Offset(first_row, 1),
                   row_count * platform::kScreenColumns);
}

void ReadScreenCells(Context& ctx, int source_offset, uint8_t* destination, int count) {
  // The count is in cells; the byte count is cut to what is left of video memory after the offset,
  // and a negative offset or nothing left copies nothing.
  const int bytes = std::clamp(count * 2, 0, std::max(0, platform::kVideoBytes - source_offset));
  if (source_offset < 0 || bytes == 0) return;
  std::memcpy(destination, Video(ctx).Bytes() + source_offset, bytes);
}

void WriteScreenCells(Context& ctx, const uint8_t* source, int destination_offset, int count) {
  const int bytes =
      std::clamp(count * 2, 0, std::max(0, platform::kVideoBytes - destination_offset));
  if (destination_offset < 0 || bytes == 0) return;
  std::memcpy(Video(ctx).Bytes() + destination_offset, source, bytes);
}

void DrawBox(Context& ctx, int left, int top, int right, int bottom, uint8_t attr, int frame_type,
             int separator_offset, std::string_view title) {
  // The whole box is cleared to attr first, frame or not.
  ClearWindow(ctx, left, top, right, bottom, attr, 0);
  if (frame_type != 0) {
    // Types 1 and 3 use single lines and every other nonzero type double; types 1 and 2 put the
    // title on the top border, higher types on the row below it.
    const int style = frame_type <= 2 ? frame_type : frame_type - 2;
    const FrameChars& f = style == 1 ? kSingle : kDouble;
    const int width = right - left + 1;
    auto frame_row = [&](int row, uint8_t first, uint8_t middle, uint8_t last) {
      // At least two characters, so the two corner characters always have places.
      std::string line(static_cast<size_t>(std::max(width, 2)), static_cast<char>(middle));
      line.front() = static_cast<char>(first);
      line.back() = static_cast<char>(last);
      WriteAt(ctx, left, row, attr, line);
    };
    frame_row(top, f.top_left, f.horizontal, f.top_right);
    WriteColumn(ctx, left, top + 1, bottom - top - 1, attr, f.vertical);
    WriteColumn(ctx, right, top + 1, bottom - top - 1, attr, f.vertical);
    frame_row(bottom, f.bottom_left, f.horizontal, f.bottom_right);
    // The separator uses kSingle's horizontal character even in a double frame, with the frame's
    // own join characters at its ends.
    if (separator_offset > 0) frame_row(top + separator_offset, f.sep_left, 196, f.sep_right);
  }
  if (!title.empty()) {
    if (frame_type == 0) {
      // Without a frame the title starts at the box's top-left cell.
      WriteAt(ctx, left, top, attr, title);
    } else if (frame_type <= 2) {
      WriteAt(ctx, left + 2, top, attr, " " + std::string(title) + " ");
    } else {
      WriteAt(ctx, left + 2, top + 1, attr, title);
    }
  }
}

void SetCursorShape(Context& ctx, uint8_t shape) {
  // Any shape other than kCursorNormal hides the cursor.
  uint16_t type = platform::kCursorHidden;
  if (shape == kCursorNormal) {
    type = ctx.screen.video.monochrome ? platform::kCursorMonoNormal
                                       : platform::kCursorColourNormal;
  }
  Video(ctx).set_cursor_type(type);
  // Recorded so that callers can read the shape back and restore it.
  ctx.screen.cursor_shape = shape;
}

bool InsertModeOn(Context& ctx) {
  return (ctx.machine.keyboard().flag_byte() & platform::kInsertToggleBit) != 0;
}

void Beep(Context& ctx) {
  // Only sounds when the installation has the beeper turned on.
  if (ctx.install.beeper_on()) ctx.machine.speaker().Tone(440, 125);
}

}  // namespace tavik::ui
