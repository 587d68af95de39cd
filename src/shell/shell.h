// Start-up, the title screen and the main menu loop.
#pragma once

#include <string>
#include <vector>

#include "context.h"

namespace tavik::shell {

// The screens the main menu hands control to. Each runs to completion and returns; a module
// that is not there yet leaves its entry empty and the choice returns at once.
struct Screens {
  void (*backup_menu)(Context&) = nullptr;
  void (*compression_screen)(Context&) = nullptr;
  void (*restore_menu)(Context&) = nullptr;
  void (*setup_screen)(Context&) = nullptr;
  void (*end_of_run_cleanup)(Context&) = nullptr;
  // Start-up steps of the other modules, in order, after the screen and message set-up.
  std::vector<bool (*)(Context&)> startup_steps;
};

// The configuration number of the command-line argument: 1..10, or 0 when it is absent,
// not a decimal number, or out of range.
int16_t ParseStartConfiguration(const std::vector<std::string>& args);

void PaintTitleScreen(Context& ctx);

// Runs the program from start-up to its end and returns the exit code; the exit handler has
// run when it returns.
int RunProgram(Context& ctx, const Screens& screens, const std::vector<std::string>& args);

}  // namespace tavik::shell
