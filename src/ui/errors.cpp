/*
 * Turns DOS and runtime error numbers into messages and keeps the error state that links the I/O
 * result, forced error numbers and the critical-error prompt. CheckIoResult takes and clears that
 * state on every call, and ReportError forces a number through it. The critical-error handler
 * installed by InstallCriticalErrorHandler leaves a pending flag that makes the next check report
 * failure without a second message. ExitHandler undoes the screen, heap and handler setup at the
 * end of the run.
 */
#include "ui/errors.h"

#include <cstring>

#include "ui/keys.h"
#include "ui/screen.h"

namespace tavik::ui {

namespace {

constexpr uint32_t kCriticalSaveBytes = 320;

struct NumberedText {
  unsigned number;
  const char* text;
};

// Looked up by number, not by position, so gaps such as 14 and 34..99 fall through to "Unknown I/O
// error".
constexpr NumberedText kErrorTexts[] = {
    {1, "Invalid function number"},
    {2, "File not found"},
    {3, "Path not found"},
    {4, "Too many open files"},
    {5, "Read-only or duplicate file, or non-empty directory"},
    {6, "Invalid file access code"},
    {7, "Memory control blocks destroyed"},
    {8, "Insufficient memory"},
    {9, "Invalid memory block address"},
    {10, "Invalid environment"},
    {11, "Invalid format"},
    {12, "Invalid drive number"},
    {13, "Invalid data"},
    {15, "Invalid drive"},
    {16, "Cannot remove current directory"},
    {17, "Cannot rename (move) across drives"},
    {18, "No more files to be found"},
    {19, "Duplicate or illegal subdirectory name"},
    {20, "Cannot create subdirectories on floppy disks"},
    {21, "No more space available for subdirectories"},
    {22, "Cannot delete floppy drive or root directory"},
    {23, "Move requires different origin and target"},
    {24, "Cannot move files between drives"},
    {25, "Insufficient disk space or too many files"},
    {26, "Duplicate filename"},
    {27, "Illegal filename"},
    {28, "You are not allowed to rename this directory"},
    // The file-manager commands these numbers belong to do not exist in this program.
    {29, "Cannot view this file"},
    {30, "Cannot execute this file"},
    {31, "Block copy not possible"},
    {32, "Too many subdirectories to read into tree"},
    {33, "Cannot copy file to new name"},
    {100, "Attempt to read past end of file"},
    {101, "Disk full"},
    {102, "File not assigned"},
    {103, "File not open"},
    {104, "File not open for input"},
    {105, "File not open for output"},
    {106, "Invalid numeric format"},
};

// Indexed directly by the critical-error code 0..13; any higher code gives "Unknown".
constexpr const char* kCriticalTexts[] = {
    "Write protect", "Internal DOS", "Not ready",   "Internal DOS",     "Bad sector",
    "Internal DOS",  "Seek",         "Unknown media or bad disk", "Sector not found",
    "Printer out of paper", "Write fault", "Read fault", "General failure", "Bad FAT",
};

}  // namespace

std::string ErrorText(unsigned error_number) {
  for (const auto& entry : kErrorTexts) {
    if (entry.number == error_number) return entry.text;
  }
  return "Unknown I/O error";
}

std::string CriticalErrorText(unsigned code) {
  return code < std::size(kCriticalTexts) ? kCriticalTexts[code] : "Unknown";
}

bool CheckIoResult(Context& ctx, bool show) {
  // Taking the result clears it, and both flags are cleared on every call, so each error is
  // reported only once.
  unsigned e = ctx.machine.dos().TakeIoResult();
  if (ctx.errors.forced_error_code != 0) e = ctx.errors.forced_error_code;
  const bool pending = ctx.errors.critical_pending;
  ctx.errors.critical_pending = false;
  ctx.errors.forced_error_code = 0;
  // A pending critical error was already shown by the handler's prompt, so the check returns true
  // and shows nothing more, even with a zero result.
  if (e > 0 && !pending) {
    if (show) ShowMessage(ctx, "Error: " + ErrorText(e));
    return true;
  }
  return pending;
}

// Example: ReportError(ctx, 32) shows "Error: Too many subdirectories to read into tree" and
// returns true.
bool ReportError(Context& ctx, uint8_t error_number) {
  ctx.errors.forced_error_code = error_number;
  return CheckIoResult(ctx, true);
}

void InstallCriticalErrorHandler(Context& ctx) {
  platform::DosServices& dos = ctx.machine.dos();
  // The earlier vector is saved only when this handler is not already in place, so installing
  // twice never saves the handler itself as the one to restore.
  if (!ctx.errors.handler_installed) ctx.errors.saved_vector = dos.critical_error_vector();
  dos.SetCriticalErrorVector(
      [&ctx](const platform::CriticalError& error) { return CriticalErrorHandler(ctx, error); });
  ctx.errors.handler_installed = true;
  ctx.errors.critical_pending = false;
  ctx.errors.forced_error_code = 0;
}

void RemoveCriticalErrorHandler(Context& ctx) {
  // A second call does nothing, so it cannot overwrite the vector restored by the first.
  if (!ctx.errors.handler_installed) return;
  ctx.machine.dos().SetCriticalErrorVector(ctx.errors.saved_vector);
  ctx.errors.handler_installed = false;
}

platform::CriticalErrorAnswer CriticalErrorHandler(Context& ctx,
                                                   const platform::CriticalError& error) {
  platform::Machine& m = ctx.machine;
  // Clears the failing call's result before the prompt's own console calls.
  m.dos().TakeIoResult();
  // The handler's own save area rather than a heap block, so that the prompt can never fail
  // for want of memory in the middle of a DOS call.
  uint8_t saved_rows[kCriticalSaveBytes];
  // The bytes from row 24 on are overwritten by the prompt and copied back after the answer, as
  // are the cursor, colour and window.
  std::memcpy(saved_rows, m.video.Bytes() + platform::VideoMemory::Offset(24, 1),
              kCriticalSaveBytes);
  platform::Console& console = m.console;
  const int saved_row = m.video.cursor_row();
  const int saved_column = m.video.cursor_column();
  const uint8_t saved_attr = console.text_attr();
  const int window[4] = {console.window_left(), console.window_top(), console.window_right(),
                         console.window_bottom()};

  std::string message;
  uint8_t error_number = 0;
  if (error.disk_error) {
    message = CriticalErrorText(error.code);
    // Code 9 ("Printer out of paper") names no drive. Example: code 2 on drive 0 gives "Not ready
    // error on drive A".
    if (error.code != 9) message += " error on drive " + std::string(1, static_cast<char>('A' + error.drive));
    error_number = error.code;
  } else if (error.character_device) {
    std::string name = error.device_name.substr(0, 8);
    const size_t nul = name.find('\0');
    // The device name is cut to 8 characters and ends at its first NUL.
    if (nul != std::string::npos) name.resize(nul);
    message = name + " not responding";
    error_number = 2;
  } else {
    message = "Bad File Allocation Table";
    error_number = 13;
  }

  // A full-screen window lets row 24 be written whatever window the interrupted screen had set.
  console.SetWindow(1, 1, platform::kScreenColumns, platform::kScreenRows);
  console.GotoXY(1, 24);
  console.set_text_attr(ColorOf(ctx, settings::kErrorText));
  console.ClearToEndOfLine();
  console.Write(" " + message + "  --  A)bort or R)etry?");
  Beep(ctx);
  uint8_t k = 0;
  for (;;) {
    k = console.ReadKey();
    if (k == 0) {
      // An extended key: its scan code follows and is not an answer (F7's scan code would
      // otherwise read as "A").
      console.ReadKey();
      continue;
    }
    // Lower-case answers count too; any other key is ignored.
    if (k >= 'a' && k <= 'z') k = static_cast<uint8_t>(k - 32);
    if (k == key::kEsc || k == 'A' || k == 'R') break;
  }

  std::memcpy(m.video.Bytes() + platform::VideoMemory::Offset(24, 1), saved_rows,
              kCriticalSaveBytes);
  console.SetWindow(window[0], window[1], window[2], window[3]);
  m.video.SetCursorPosition(saved_row, saved_column);
  console.set_text_attr(saved_attr);
  m.dos().TakeIoResult();
  // Retry lets DOS repeat the call. Esc and A both return kIgnore with the pending flag and error
  // number set, so the failing call returns to the program and the next CheckIoResult returns
  // true.
  if (k == 'R') {
    ctx.errors.critical_pending = false;
    return platform::CriticalErrorAnswer::kRetry;
  }
  ctx.errors.critical_pending = true;
  ctx.errors.critical_error_number = error_number;
  return platform::CriticalErrorAnswer::kIgnore;
}

void InstallExitHandler(Context& ctx) {
  ctx.errors.exit_handler_installed = true;
}

// Runs once per InstallExitHandler, since the flag is cleared first. The heap is released back to
// the saved mark, and the console, cursor and break checking return to their startup values before
// the critical-error vector is restored.
void ExitHandler(Context& ctx) {
  if (!ctx.errors.exit_handler_installed) return;
  ctx.errors.exit_handler_installed = false;
  platform::Machine& m = ctx.machine;
  ctx.screen.screen_buffer.Free();
  m.heap.ReleaseTo(ctx.errors.heap_mark);
  m.console.SetWindow(1, 1, platform::kScreenColumns, platform::kScreenRows);
  m.console.set_text_attr(ctx.errors.startup_text_attr);
  m.console.ClearScreen();
  SetCursorShape(ctx, kCursorNormal);
  m.break_checking = ctx.errors.startup_break_checking;
  RemoveCriticalErrorHandler(ctx);
}

}  // namespace tavik::ui
