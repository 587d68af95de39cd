// The BIOS keyboard service (INT 16h) and the keyboard flag byte at 0040:0017.
#pragma once

#include <cstdint>

namespace tavik::platform {

// What INT 16h function 0 returns: the character (0 for extended keys) and the scan code.
struct BiosKey {
  uint8_t character = 0;
  uint8_t scan_code = 0;
  bool operator==(const BiosKey&) const = default;
};

inline constexpr uint8_t kInsertToggleBit = 0x80;

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // INT 16h function 1: whether a key is waiting. May block for up to about a tenth of a second
  // so that the caller's polling loop (the clock) does not spin; it also lets the front end
  // bring the screen up to date.
  virtual bool KeyWaiting() = 0;
  // INT 16h function 0: takes the next key, waiting for one if none is there.
  virtual BiosKey ReadKey() = 0;
  // Throws away every key already typed ahead.
  virtual void FlushTypeAhead() = 0;

  // The BIOS keyboard flag byte; bit 7 is the Insert toggle, flipped by the Ins key.
  uint8_t flag_byte() const { return flag_byte_; }
  void set_flag_byte(uint8_t value) { flag_byte_ = value; }

 protected:
  // Implementations call this for every key they hand out.
  void NoteKey(const BiosKey& key) {
    if (key.character == 0 && key.scan_code == 82) flag_byte_ ^= kInsertToggleBit;
  }

 private:
  uint8_t flag_byte_ = 0;
};

}  // namespace tavik::platform
