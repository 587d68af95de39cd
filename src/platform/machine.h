// The emulated PC as one object: every service the program reaches, and the way the program
// ends. The subsystems get it through their context; nothing above the platform touches the host.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "platform/bios_disk.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/heap.h"
#include "platform/keyboard.h"
#include "platform/null_bios_disk.h"
#include "platform/speaker.h"
#include "platform/video.h"

namespace tavik::platform {

// Thrown to end the program (the run time's Halt); the entry point catches it, runs the exit
// procedures and returns the code. Only the platform and the program's entry use it.
struct ProgramHalt {
  int exit_code = 0;
};

class Machine {
 public:
  Machine(std::unique_ptr<Keyboard> keyboard, std::unique_ptr<Clock> clock,
          std::unique_ptr<Speaker> speaker, std::unique_ptr<DosServices> dos,
          uint32_t heap_bytes)
      : heap(heap_bytes),
        keyboard_(std::move(keyboard)),
        clock_(std::move(clock)),
        speaker_(std::move(speaker)),
        dos_(std::move(dos)),
        console(video, *keyboard_) {}

  VideoMemory video;
  HeapBudget heap;

  Keyboard& keyboard() { return *keyboard_; }
  Clock& clock() { return *clock_; }
  Speaker& speaker() { return *speaker_; }
  DosServices& dos() { return *dos_; }
  // The BIOS diskette service (INT 13h and the INT 1Eh vector). It belongs to whoever made
  // the diskette drives, since the DOS drives on diskettes use it too; a machine without any
  // answers that there are no drives.
  BiosDisk& bios_disk() { return bios_disk_ ? *bios_disk_ : null_bios_disk_; }
  void AttachBiosDisk(BiosDisk& bios) { bios_disk_ = &bios; }

  // DOS Ctrl-Break checking (INT 21h function 33h).
  bool break_checking = true;

  // Where the lines of the message line go as well when nobody watches the screen (an
  // unattended backup): standard error, for cron's mail. Unset: nowhere.
  std::function<void(std::string_view line)> message_log;

 private:
  std::unique_ptr<Keyboard> keyboard_;
  std::unique_ptr<Clock> clock_;
  std::unique_ptr<Speaker> speaker_;
  std::unique_ptr<DosServices> dos_;
  BiosDisk* bios_disk_ = nullptr;
  NullBiosDisk null_bios_disk_;

 public:
  Console console;
};

}  // namespace tavik::platform
