/*
 * Runs the program from start-up to exit. It prepares the machine and screen, runs the other
 * modules' start-up steps, paints the framed title page and loops on the main menu bar, handing
 * each chosen item to a screen function from Screens. The menu state in ctx.shell is shared with
 * the menu bar code: MoveMenuBar highlights, SelectMenuItem sets chosen_item, and the loop here
 * dispatches on it. A numeric command-line argument turns the run into an unattended backup that
 * opens the backup menu at once; at the end its outcome becomes an exit status and a line for
 * standard error.
 */
#include "shell/shell.h"

#include "shell/menu_bar.h"
#include "ui/errors.h"
#include "ui/format.h"
#include "ui/keys.h"
#include "ui/screen.h"

namespace tavik::shell {

namespace {

// The notice inside the title frame: rows 3..18, then row 20 below the divider.
constexpr const char* kNotice[] = {
    "",
    "T & K   B A C K U P / R E S T O R E",
    "",
    "Backs up hard disk directories onto numbered sets of diskettes",
    "(360K, 1.2M, 720K or 1.44M), each an ordinary DOS volume, and restores",
    "them again, compressing files on the way when asked.",
    "",
    "BACKUP       ten stored configurations, estimate, format diskettes",
    "COMPRESSION  compress or decompress single files",
    "RESTORE      to the original or to chosen directories, selectively",
    "SETUP        colors, drives, diskette letters, beeper and chime",
    "",
    "Choose with the arrow keys and Enter, or type the capital letter.",
    "",
    "",
    "",
};
constexpr const char* kNoticeBottom = "[Esc] or Q quits.   Alt-M shows the free memory.";

// Pads the text on the left by half the spare width and on the right up to the full width, then
// cuts anything beyond width. Example: 35 characters in 78 columns get 21 leading blanks and 22
// trailing ones.
std::string Centered(const char* text, int width) {
  const std::string t(text);
  const int left = (width - static_cast<int>(t.size())) / 2;
  return ui::PadRight(ui::RepeatChar(' ', left) + t, ' ', width).substr(0, width);
}

void RunCleanup(Context& ctx, const Screens& screens) {
  if (screens.end_of_run_cleanup != nullptr) screens.end_of_run_cleanup(ctx);
}

// A screen may paint over the display, so the title page and main bar are drawn again after it
// returns; ShowMenuBar also resets chosen_item.
void RunScreen(Context& ctx, void (*screen)(Context&)) {
  if (screen != nullptr) screen(ctx);
  PaintTitleScreen(ctx);
  ShowMenuBar(ctx, kMainMenu);
}

// Start-up steps up to the menu state; false when the program must end (too little memory).
bool StartUp(Context& ctx, const std::vector<std::string>& args) {
  platform::Machine& m = ctx.machine;
  // The exit handler is installed before the break-checking flag and text attribute are saved and
  // changed.
  ui::InstallExitHandler(ctx);
  ctx.errors.startup_break_checking = m.break_checking;
  m.break_checking = false;
  ctx.errors.startup_text_attr = m.console.text_attr();
  ui::DetectVideo(ctx);
  m.console.set_text_attr(ui::ColorOf(ctx, settings::kNormText));
  ctx.errors.heap_mark = m.heap.Mark();
  // The screen buffer needs a heap block larger than kScreenBufferBytes. With less, the message
  // waits for a key and the program ends before any module starts.
  if (m.heap.LargestFreeBlock() <= ui::kScreenBufferBytes) {
    ui::WriteAt(ctx, 10, 12, ui::ColorOf(ctx, settings::kErrorText),
                "Insufficient memory to run program....press any key");
    m.keyboard().ReadKey();
    return false;
  }
  ctx.screen.screen_buffer.Allocate(m.heap, ui::kScreenBufferBytes);
  ui::InstallCriticalErrorHandler(ctx);
  ui::ClearWindow(ctx, 1, 1, 80, 25, ui::ColorOf(ctx, settings::kNormText), 0);
  ui::SetCursorShape(ctx, ui::kCursorHidden);
  // Sets the insert-toggle bit in the keyboard flag byte and leaves the other bits as they were.
  m.keyboard().set_flag_byte(m.keyboard().flag_byte() | platform::kInsertToggleBit);
  m.speaker().Off();
  const std::string directory = m.dos().CurrentDirectory(0);
  // The pending I/O result of the directory query is collected and ignored. When the directory
  // text is empty, the current drive letter is used instead.
  m.dos().TakeIoResult();
  ctx.shell.startup_directory = directory;
  ctx.shell.startup_drive = directory.empty() ? m.dos().CurrentDrive() : directory[0];
  // Every menu bar starts with its first item remembered.
  ctx.shell.current_item.fill(1);
  ctx.shell.menu_id = kMainMenu;
  ctx.shell.chosen_item = 0;
  ctx.shell.start_configuration = ParseStartConfiguration(args);
  return true;
}

void MainLoop(Context& ctx, const Screens& screens) {
  ShellState& s = ctx.shell;
  PaintTitleScreen(ctx);
  ShowMenuBar(ctx, kMainMenu);
  // Request 0 highlights the remembered item of the main menu.
  MoveMenuBar(ctx, 0);
  // An unattended start chooses Backup at once. When the backup menu returns, the cleanup runs and
  // the loop ends without waiting for a key.
  if (s.start_configuration > 0) s.chosen_item = 1;
  for (;;) {
    if (s.chosen_item > 0) {
      switch (s.chosen_item) {
        case 1:
          RunScreen(ctx, screens.backup_menu);
          if (s.start_configuration > 0) {
            RunCleanup(ctx, screens);
            return;
          }
          break;
        case 2:
          RunScreen(ctx, screens.compression_screen);
          break;
        case 3:
          RunScreen(ctx, screens.restore_menu);
          break;
        case 4:
          RunScreen(ctx, screens.setup_screen);
          break;
        case 5:
          RunCleanup(ctx, screens);
          return;
        default:
          break;
      }
      // After a screen returns, the choice is cleared and the remembered item highlighted again,
      // so the next pass reads a key.
      s.chosen_item = 0;
      MoveMenuBar(ctx, 0);
      continue;
    }
    // Keys the bar does not handle are dropped here, because the main menu adds no extra keys.
    HandleMenuBarKey(ctx, ReadMenuBarKey(ctx));
  }
}

}  // namespace

int16_t ParseStartConfiguration(const std::vector<std::string>& args) {
  if (args.empty()) return 0;
  const std::string& text = args.front();
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // Empty text after an optional sign, or more than nine digits, gives 0; nine digits keep the
  // value well within int64_t.
  if (i == text.size() || text.size() - i > 9) return 0;
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return 0;
    value = value * 10 + (text[i] - '0');
  }
  if (negative) value = -value;
  // Negative values and values above 10 give 0, so -3 and 11 both mean an interactive run, while
  // +7 gives 7 and 010 gives 10.
  return value < 0 || value > 10 ? 0 : static_cast<int16_t>(value);
}

void PaintTitleScreen(Context& ctx) {
  const std::string norm = ui::Colour(settings::kNormText);
  ui::WriteColored(
      ctx, 1, 1, ui::Colour(settings::kHeadline) + ui::PadRight("T&K BACKUP/RESTORE 2.0", ' ', 80));
  ui::ForceClockRedraw(ctx);
  const std::string line78_double(78, '\xCD');
  const std::string line78_single(78, '\xC4');
  ui::WriteColored(ctx, 1, 2, "\xC9" + line78_double + "\xBB");
  // Each of the 16 notice lines fills one row from 3 to 18, centred in the 78 columns between the
  // side borders.
  for (int row = 3; row <= 18; ++row) {
    ui::WriteColored(ctx, 1, row, "\xBA" + Centered(kNotice[row - 3], 78) + "\xBA");
  }
  ui::WriteColored(ctx, 1, 19, "\xC7" + line78_single + "\xB6");
  ui::WriteColored(ctx, 1, 20, "\xBA" + Centered(kNoticeBottom, 78) + "\xBA");
  ui::WriteColored(ctx, 1, 21, "\xC8" + line78_double + "\xBC");
}

ProgramEnd RunProgram(Context& ctx, const Screens& screens, const std::vector<std::string>& args) {
  ProgramEnd end;
  bool reached_main_loop = false;
  try {
    if (StartUp(ctx, args)) {
      bool started = true;
      // Module start-up steps run in order; the first that returns false stops the rest, and the
      // main loop never starts.
      for (auto step : screens.startup_steps) {
        if (!step(ctx)) {
          started = false;
          break;
        }
      }
      if (started) {
        reached_main_loop = true;
        MainLoop(ctx, screens);
      }
    }
  } catch (const platform::ProgramHalt& halt) {
    end.exit_code = halt.exit_code;
  }
  // Every path that leaves the try block reaches this exit handler call.
  ui::ExitHandler(ctx);
  // The argument is read again: a start-up that failed may have ended before it was recorded.
  const int16_t configuration = ParseStartConfiguration(args);
  // A run the key script ended keeps the script's status; the script has said why.
  if (configuration == 0 || end.exit_code != 0) return end;
  UnattendedOutcome outcome;
  // Without the main loop no backup was tried, so the outcome keeps its default status
  // kExitBackupNotStarted with a memory reason.
  if (!reached_main_loop) {
    outcome.reason = "Insufficient memory to run program";
  } else if (screens.unattended_outcome != nullptr) {
    outcome = screens.unattended_outcome(ctx);
  } else {
    outcome.reason = "there is no backup in this program";
  }
  end.exit_code = outcome.exit_code;
  // Status 8 means the backup finished with files left out, and any other nonzero status means it
  // did not complete; status 0 adds no complaint.
  if (outcome.exit_code == kExitBackupLeftFilesOut) {
    end.complaint = "tavik: backup of configuration " + std::to_string(configuration) +
                    " completed, but " + outcome.reason;
  } else if (outcome.exit_code != 0) {
    end.complaint = "tavik: backup of configuration " + std::to_string(configuration) +
                    " was not completed: " + outcome.reason;
  }
  return end;
}

}  // namespace tavik::shell
