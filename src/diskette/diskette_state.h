// State of the diskette unit for one run, kept in the program's context.
#pragma once

#include <cstdint>

namespace tavik::diskette {

struct DisketteState {
  const uint8_t* saved_vector = nullptr;  // the INT 1Eh vector `SelectDriveType` replaced
  uint8_t startup_text_attr = 0x07;       // the attribute of the disk error box
  uint16_t video_segment = 0xB800;
};

}  // namespace tavik::diskette
