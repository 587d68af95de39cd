// Direct screen output: texts, colour escapes, boxes, windows, saved regions, cursor shape and
// the warning beep. Rows 1..25 and columns 1..80; nothing clips, and nothing moves the cursor.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "context.h"

namespace tavik::ui {

// The byte that, followed by a `ColorSet` index, switches the colour inside a text.
inline constexpr char kColourEscape = '\xFF';

// A text with a colour escape to `ColorSet` entry n, for building coloured pieces.
inline std::string Colour(uint8_t n) { return std::string{kColourEscape, static_cast<char>(n)}; }

// Detects the display and, on a monochrome one, puts the monochrome colours in place.
void DetectVideo(Context& ctx);

uint8_t ColorOf(const Context& ctx, int index);

void WriteAt(Context& ctx, int column, int row, uint8_t attr, std::string_view text);
void WriteColored(Context& ctx, int column, int row, std::string_view text);
void WriteHotKeys(Context& ctx, int column, int row, uint8_t attr, uint8_t hot_attr,
                  std::string_view text);
void WriteColumn(Context& ctx, int column, int row, int count, uint8_t attr, uint8_t ch);
void ClearWindow(Context& ctx, int left, int top, int right, int bottom, uint8_t attr, int lines);
void PaintAttr(Context& ctx, int left, int top, int right, int bottom, uint8_t attr);

// A `ScreenBuffer`: 25 rows of 160 bytes and the four corners of the rectangle it holds.
void SaveRegion(Context& ctx, int left, int top, int right, int bottom, uint8_t* buffer);
void RestoreRegion(Context& ctx, const uint8_t* buffer);
void SaveRows(Context& ctx, int first_row, int row_count, uint8_t* buffer);
void RestoreRows(Context& ctx, int first_row, int row_count, const uint8_t* buffer);
// Cells are addressed by their byte offset in video memory.
void ReadScreenCells(Context& ctx, int source_offset, uint8_t* destination, int count);
void WriteScreenCells(Context& ctx, const uint8_t* source, int destination_offset, int count);

void DrawBox(Context& ctx, int left, int top, int right, int bottom, uint8_t attr, int frame_type,
             int separator_offset, std::string_view title);

void SetCursorShape(Context& ctx, uint8_t shape);
bool InsertModeOn(Context& ctx);
void Beep(Context& ctx);

}  // namespace tavik::ui
