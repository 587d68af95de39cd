/*
 * Turns disk and backup codes into messages and shows them in a modal box over screen rows 9..14.
 * ShowDiskError saves those rows' bytes, the cursor, the window and the attribute. It then draws
 * the frame with DrawDiskBox, writes inside the box's window, waits for an answer and puts
 * everything back.
 */
#include "diskette/disk_errors.h"

#include <cstring>

#include "compress/codec_result.h"
#include "diskette/disk_access.h"

namespace tavik::diskette {
namespace {

constexpr int kBoxLeft = 27;
constexpr int kBoxTop = 9;
constexpr int kBoxRight = 53;
constexpr int kBoxBottom = 14;
// Each row is 160 bytes of character and attribute cells: row 9 begins at 8 × 160 = 1280, and the
// six rows through 14 take 960.
constexpr int kSavedOffset = 1280;  // rows 9..14 of the text screen
constexpr int kSavedBytes = 960;

// Texts both lists share. Codes 1 and 253 differ between the two lists and are handled by each
// caller first.
const char* SharedDiskText(uint16_t code) {
  switch (code) {
    case 2: return "Bad address mark";
    case 3: return "Write protect error";
    case 4: return "Bad sector";
    case 8: return "DMA failure";
    case 16: return "Bad CRC check";
    case 32: return "Controller malfunction";
    case 64: return "Bad seek";
    case 128: return "Drive not ready";
    case 250: return "Disk drive error";
    case 251: return "Invalid media type";
    case 252: return "Too many bad sectors";
    default: return nullptr;
  }
}

}  // namespace

std::string DiskErrorText(uint16_t code) {
  if (code == 1) return "Invalid drive request";
  if (code == 253) return "Unable to format disk";
  const char* text = SharedDiskText(code);
  return text ? text : "Unknown disk error";
}

std::string BackupErrorText(uint16_t code) {
  if (code == 1) return "Invalid drive request, refer to SETUP";
  if (code == 253) return "Disk unusable for backup";
  // As int16_t the codec codes are negative, so 0xF001 becomes -4095. This test comes before the
  // shared texts.
  if (code >= 0xF001) return std::string(compress::CompressionErrorText(static_cast<int16_t>(code)));
  const char* text = SharedDiskText(code);
  return text ? text : "Unknown error during backup";
}

void DrawDiskBox(Context& ctx) {
  platform::Console& console = ctx.machine.console;
  // 53 - 27 - 1 = 25 fill characters between the two edge characters, so every line spans columns
  // 27..53.
  const int inner = kBoxRight - kBoxLeft - 1;
  // The whole screen is the window while the frame is drawn, so its coordinates are not taken
  // relative to an earlier window.
  console.SetWindow(1, 1, platform::kScreenColumns, platform::kScreenRows);
  for (int row = kBoxTop; row <= kBoxBottom; ++row) {
    std::string line;
    if (row == kBoxTop) {
      line = "\xC9" + std::string(static_cast<size_t>(inner), '\xCD') + "\xBB";
    } else if (row == kBoxBottom) {
      line = "\xC8" + std::string(static_cast<size_t>(inner), '\xCD') + "\xBC";
    } else {
      line = "\xBA" + std::string(static_cast<size_t>(inner), ' ') + "\xBA";
    }
    console.GotoXY(kBoxLeft, row);
    console.Write(line);
  }
  // Later GotoXY calls, such as (3, 3) for the message, count from the box's corner.
  console.SetWindow(kBoxLeft, kBoxTop, kBoxRight, kBoxBottom);
}

bool ShowDiskError(Context& ctx, uint16_t code, bool retry_offered) {
  platform::Console& console = ctx.machine.console;
  platform::VideoMemory& video = ctx.machine.video;
  const uint8_t saved_attr = console.text_attr();
  console.set_text_attr(DisketteStateOf(ctx).startup_text_attr);
  uint8_t saved_rows[kSavedBytes];
  std::memcpy(saved_rows, video.Bytes() + kSavedOffset, kSavedBytes);
  const int saved_row = video.cursor_row();
  const int saved_column = video.cursor_column();
  const int window[4] = {console.window_left(), console.window_top(), console.window_right(),
                         console.window_bottom()};

  DrawDiskBox(ctx);
  console.GotoXY(3, 3);
  ctx.machine.speaker().Tone(440, 125);  // whatever the beeper setting: this must be noticed
  // Only the low byte picks the text: a code of 0x0180 shows as 128, "Drive not ready".
  console.Write(DiskErrorText(code & 0xFF));
  console.GotoXY(3, 4);
  bool abandon = true;
  if (retry_offered) {
    console.Write("A)bort or R)etry?");
    while (true) {
      const uint8_t key = console.ReadKey();
      if (key == 0) {
        console.ReadKey();  // an extended key is taken whole: its scan code is no answer
        continue;
      }
      // Esc, A or a abandon, and R or r retry. Every other key is ignored and the prompt keeps
      // waiting.
      if (key == 27 || key == 'A' || key == 'a') break;
      if (key == 'R' || key == 'r') {
        abandon = false;
        break;
      }
    }
  } else {
    console.Write("press any key....");
    const uint8_t key = console.ReadKey();
    if (key == 0) console.ReadKey();
  }

  // The screen bytes go back first, then the window, cursor and attribute, the reverse of the
  // order in which they were changed.
  std::memcpy(video.Bytes() + kSavedOffset, saved_rows, kSavedBytes);
  console.SetWindow(window[0], window[1], window[2], window[3]);
  video.SetCursorPosition(saved_row, saved_column);
  console.set_text_attr(saved_attr);
  return abandon;
}

}  // namespace tavik::diskette
