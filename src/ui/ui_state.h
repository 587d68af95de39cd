// State of the screen, keyboard and message services, kept for the whole run.
#pragma once

#include <cstdint>
#include <string>

#include "platform/dos.h"
#include "platform/heap.h"

namespace tavik::ui {

inline constexpr uint32_t kScreenBufferBytes = 4004;
inline constexpr uint8_t kCursorNormal = 1;
inline constexpr uint8_t kCursorHidden = 2;

struct VideoState {
  uint16_t video_segment = 0xB800;
  // Snow avoidance of a plain CGA; the emulated adapter never snows, but the flag is kept so
  // that the code paths stay as they are on such a display.
  bool retrace_sync = false;
  bool monochrome = false;
};

struct ScreenState {
  VideoState video;
  uint8_t cursor_shape = kCursorHidden;
  platform::HeapBlock screen_buffer;  // the shared `ScreenBuffer`
  // The message line last handed to the machine's message log, so that a line redrawn
  // unchanged is logged once.
  std::string last_logged_message;
};

struct ClockState {
  std::string key_text;  // empty forces a redraw
  std::string date_text;
  std::string time_text;
};

struct ErrorState {
  uint16_t forced_error_code = 0;
  bool critical_pending = false;
  uint8_t critical_error_number = 0;
  bool handler_installed = false;
  platform::CriticalErrorVector saved_vector;
  // Start-up values the exit handler puts back.
  uint8_t startup_text_attr = 0x07;
  bool startup_break_checking = true;
  uint32_t heap_mark = 0;
  bool exit_handler_installed = false;
};

}  // namespace tavik::ui
