// The terminal front end of the emulated PC: video memory drawn with ncursesw, keys read from
// the terminal and decoded to BIOS keys, the host clock and the terminal bell as the speaker.
//
// One terminal per process. OpenTerminal takes the terminal over (alternate screen, raw modes)
// and installs signal handlers so that it is given back on every way out: CloseTerminal (also
// run at exit), SIGINT/SIGTERM/SIGHUP and the crash signals (restore, then the signal's previous
// action, normally the default), SIGTSTP (restore, stop, take over again and redraw on SIGCONT).
//
// Test mode: with TAVIK_TITLE_IDLE=1 in the environment, each time KeyWaiting is about to wait
// for input with no key pending, the screen is brought up to date and the window title set to
// "idle-K", K being the number of keys ReadKey has handed out so far.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/speaker.h"
#include "platform/video.h"

namespace tavik::platform {

struct TerminalOptions {
  bool mono = false;  // draw with MDA semantics (also when video memory says mode 7)
};

// Takes over the terminal, draws `video` and reads keys; nullptr and a message when stdin/stdout
// is not a terminal (or the terminal type is unknown, or a terminal is already open).
// `video` must outlive the terminal (until CloseTerminal).
std::unique_ptr<Keyboard> OpenTerminal(VideoMemory& video, const TerminalOptions& options,
                                       std::string& error);

// Draws `video` from now on instead of the memory given to OpenTerminal (for a program that
// makes its video memory after the keyboard, as Machine does); the next present redraws all.
void SetTerminalVideo(VideoMemory& video);

// Restores the terminal (idempotent). Signals are handled by the front end itself, through an
// async-signal-safe path (saved termios and precomputed escape sequences).
void CloseTerminal();

// Brings the terminal up to date with video memory now (rate-limited internally, cheap to call
// often). Nothing when no terminal is open.
void PresentScreen();

// Local time from the host; Delay brings the screen up to date, then sleeps.
std::unique_ptr<Clock> MakeHostClock();

// A tone rings the terminal bell (beep()); durations are slept.
std::unique_ptr<Speaker> MakeTerminalSpeaker();

// Sets the terminal's window title (OSC 2). Control characters are left out.
void SetTerminalTitle(const std::string& title);

// Keys the machine keeps for itself: the program never sees them.
enum class MachineKey : uint8_t {
  kNextDiskette,  // F12: the next diskette of the box into the drive last used
  kPickDiskette,  // F11 or Shift-F12: choose what the drive holds
};
// Called in the main flow, from a wait for a key, when a machine key was pressed.
void SetMachineKeyHandler(std::function<void(MachineKey)> handler);

// Lines about the machine (what each diskette drive holds), shown below row 25 when the terminal
// has the rows, and joined into the window title.
void SetTerminalStatus(const std::vector<std::string>& lines);

}  // namespace tavik::platform
