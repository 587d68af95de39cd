// The PC speaker.
#pragma once

#include <cstdint>

namespace tavik::platform {

class Speaker {
 public:
  virtual ~Speaker() = default;
  // A tone of frequency_hz for duration_ms, then silence.
  virtual void Tone(uint32_t frequency_hz, uint32_t duration_ms) = 0;
  // Silence for duration_ms.
  virtual void Pause(uint32_t duration_ms) = 0;
  virtual void Off() = 0;
};

}  // namespace tavik::platform
