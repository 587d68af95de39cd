// Start-up, the title screen and the main menu loop.
#pragma once

#include <string>
#include <vector>

#include "context.h"

namespace tavik::shell {

// Exit statuses of an unattended start (`tavik N`) whose backup did not complete; 0 when it
// did, and always 0 for an interactive run. (2, 3 and 4 belong to the key-script runner, whose
// status stands when it ends a run.)
inline constexpr int kExitBackupFailed = 1;      // the run failed on the way
inline constexpr int kExitBackupDeclined = 5;    // not confirmed, or too little memory for it
inline constexpr int kExitNothingToBackUp = 6;   // no file matched the configuration
inline constexpr int kExitBackupNotStarted = 7;  // the destination was refused, or no start-up
inline constexpr int kExitBackupLeftFilesOut = 8;  // completed, but files were left out

// How the backup of an unattended start ended: the exit status (above) and, unless it
// completed, why.
struct UnattendedOutcome {
  int exit_code = kExitBackupNotStarted;
  std::string reason;
};

// The screens the main menu hands control to. Each runs to completion and returns; a module
// that is not there yet leaves its entry empty and the choice returns at once.
struct Screens {
  void (*backup_menu)(Context&) = nullptr;
  void (*compression_screen)(Context&) = nullptr;
  void (*restore_menu)(Context&) = nullptr;
  void (*setup_screen)(Context&) = nullptr;
  void (*end_of_run_cleanup)(Context&) = nullptr;
  // How the backup of an unattended start came out, asked when the program has ended; without
  // it such a start counts as never started.
  UnattendedOutcome (*unattended_outcome)(const Context&) = nullptr;
  // Start-up steps of the other modules, in order, after the screen and message set-up.
  std::vector<bool (*)(Context&)> startup_steps;
};

// The configuration number of the command-line argument: 1..10, or 0 when it is absent,
// not a decimal number, or out of range.
int16_t ParseStartConfiguration(const std::vector<std::string>& args);

void PaintTitleScreen(Context& ctx);

// How the program ended: its exit status, and a line for standard error ("" for none) that
// the caller writes once the terminal is its own again.
struct ProgramEnd {
  int exit_code = 0;
  std::string complaint;
};

// Runs the program from start-up to its end; the exit handler has run when it returns. An
// unattended start ends with the status of its backup, and a complaint when it did not
// complete.
ProgramEnd RunProgram(Context& ctx, const Screens& screens, const std::vector<std::string>& args);

}  // namespace tavik::shell
