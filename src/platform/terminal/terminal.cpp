/*
 * Drives a real terminal through ncurses for the emulated PC: it paints the 80x25 video memory by
 * comparing it with a shadow copy of what was last drawn, and turns ncurses input into BIOS keys
 * through a KeyDecoder. State that signal handlers touch is kept in plain globals: prebuilt enter
 * and leave byte sequences plus the two sets of termios modes. The handlers use these to hand the
 * terminal back to the shell on a stop or a fatal signal, and to take it over again on continue.
 * Everything else lives in one Terminal object reached through g_terminal. OpenTerminal must run
 * before the keyboard, speaker and most free functions do anything, and CloseTerminal clears
 * g_terminal, which they check at each call.
 */
#include "platform/terminal/terminal.h"

#ifndef NCURSES_WIDECHAR
// Defined before curses.h so that the wide-character API (get_wch, cchar_t, setcchar) is declared.
#define NCURSES_WIDECHAR 1
#endif
#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "platform/terminal/cell_render.h"
#include "platform/terminal/curses_keys.h"
#include "platform/terminal/key_decoder.h"
#include "platform/work_files.h"

namespace tavik::platform {

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr int kEscapeDelayMs = 50;   // ncurses' wait for the rest of a sequence after ESC
constexpr int kEscapeFollowMs = 30;  // our wait after a lone ESC came out of ncurses
constexpr int kKeyPollMs = 100;      // KeyWaiting's wait for input
constexpr auto kPresentInterval = std::chrono::milliseconds(30);
constexpr int kOwnKeyCodeBase = 0x3000;  // codes of the sequences we define_key ourselves
constexpr const char* kSmallNotice = "tavik needs a terminal of at least 80x25";

// ---------------------------------------------------------------------------------------------
// State touched by signal handlers: plain data, written before the handlers are installed.

volatile sig_atomic_t g_open = 0;           // between OpenTerminal and CloseTerminal
volatile sig_atomic_t g_active = 0;         // the terminal is in our modes (not the shell's)
volatile sig_atomic_t g_redraw_needed = 0;  // the screen must be repainted from scratch
volatile sig_atomic_t g_leave_index = 0;    // which of the two leave sequences is current
// Read at open before ncurses changes anything; restored whenever the terminal is handed back.
struct termios g_shell_modes;
// Read after raw(), noecho() and nonl() are in force; reapplied when the program takes over after
// a stop.
struct termios g_program_modes;
// Two buffers: a resize rebuilds the one not in use and only then flips g_leave_index, so a
// handler that runs meanwhile still writes a complete sequence.
char g_leave_sequence[2][512];
size_t g_leave_length[2] = {0, 0};
char g_enter_sequence[512];
size_t g_enter_length = 0;

// Crash signals among these run on the alternate stack; SIGTSTP and SIGCONT get their own
// handlers, all others the fatal one.
constexpr int kHandledSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGABRT,
                                   SIGBUS, SIGFPE,  SIGILL, SIGTSTP, SIGCONT};
// Indexed by signal number; each handler chains to, or restores, the entry for its signal.
struct sigaction g_previous_actions[NSIG];
bool g_installed[NSIG] = {};
// Lets the crash handler run even when the fault was a stack overflow.
alignas(16) char g_alt_stack[64 * 1024];

// Loops over partial writes and EINTR and gives up quietly on any other error; it uses only
// write(), so the signal handlers can call it.
void WriteAll(int fd, const char* data, size_t length) {
  while (length > 0) {
    const ssize_t written = write(fd, data, length);
    if (written < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data += written;
    length -= static_cast<size_t>(written);
  }
}

// Gives the terminal back to the shell: async-signal-safe.
void LeaveFromSignal() {
  // Clearing g_active first means a second leave (signal plus CloseTerminal, or two signals)
  // writes nothing more.
  if (!g_active) return;
  g_active = 0;
  // The index is read once so that buffer and length come from the same build.
  const int index = g_leave_index;
  WriteAll(STDOUT_FILENO, g_leave_sequence[index], g_leave_length[index]);
  // TCSADRAIN lets the leave sequence reach the terminal before the shell's modes return.
  tcsetattr(STDIN_FILENO, TCSADRAIN, &g_shell_modes);
}

// Takes the terminal over again after a stop: async-signal-safe.
void EnterFromSignal() {
  if (!g_open) return;
  tcsetattr(STDIN_FILENO, TCSADRAIN, &g_program_modes);
  WriteAll(STDOUT_FILENO, g_enter_sequence, g_enter_length);
  g_active = 1;
  // The next Present clears the screen and repaints every cell, since the shell may have drawn
  // over it.
  g_redraw_needed = 1;
}

void FatalSignalHandler(int sig) {
  const int saved_errno = errno;
  LeaveFromSignal();
  RemoveWorkFiles();
  // Hand the signal to what was there before (normally the default action) and let it act as
  // soon as this handler returns (the signal is blocked until then).
  sigaction(sig, &g_previous_actions[sig], nullptr);
  // Marked as not ours so RestoreSignalHandlers leaves this disposition alone.
  g_installed[sig] = false;
  raise(sig);
  errno = saved_errno;
}

// To stop for real it must give SIGTSTP its default action and unblock it, as the signal is
// blocked while its own handler runs; after SIGCONT it puts back the mask and this handler, and
// takes the terminal over again only if it had it before.
void StopSignalHandler(int) {
  const int saved_errno = errno;
  const bool was_active = g_active != 0;
  LeaveFromSignal();
  struct sigaction ours;
  struct sigaction default_action;
  std::memset(&default_action, 0, sizeof default_action);
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  sigaction(SIGTSTP, &default_action, &ours);
  sigset_t unblock;
  sigset_t previous_mask;
  sigemptyset(&unblock);
  sigaddset(&unblock, SIGTSTP);
  // Without this the raise below would stay pending and the process would not stop until the
  // handler returned.
  sigprocmask(SIG_UNBLOCK, &unblock, &previous_mask);
  raise(SIGTSTP);  // stops here until SIGCONT
  sigprocmask(SIG_SETMASK, &previous_mask, nullptr);
  sigaction(SIGTSTP, &ours, nullptr);
  if (was_active) EnterFromSignal();
  errno = saved_errno;
}

void ContinueSignalHandler(int) {
  const int saved_errno = errno;
  // Stopped by SIGSTOP (or by the handler above, which has already taken over again): the
  // shell may have changed the modes and written over the screen meanwhile.
  if (g_open) EnterFromSignal();
  errno = saved_errno;
}

bool IsCrashSignal(int sig) {
  return sig == SIGSEGV || sig == SIGABRT || sig == SIGBUS || sig == SIGFPE || sig == SIGILL;
}

// before_curses is indexed by signal number; an alternate stack is installed only if none is set
// yet.
void InstallSignalHandlers(const struct sigaction* before_curses) {
  stack_t current;
  if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) != 0) {
    stack_t stack;
    stack.ss_sp = g_alt_stack;
    stack.ss_size = sizeof g_alt_stack;
    stack.ss_flags = 0;
    sigaltstack(&stack, nullptr);
  }
  for (const int sig : kHandledSignals) {
    g_previous_actions[sig] = before_curses[sig];
    // A signal that was ignored when we started stays ignored (nohup, job control shells).
    if (before_curses[sig].sa_handler == SIG_IGN && !(before_curses[sig].sa_flags & SA_SIGINFO)) {
      continue;
    }
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    sigemptyset(&action.sa_mask);
    if (sig == SIGTSTP) {
      action.sa_handler = StopSignalHandler;
      // SIGCONT is held back while this handler is stopped, so ContinueSignalHandler cannot run in
      // the middle of it.
      sigaddset(&action.sa_mask, SIGCONT);
      action.sa_flags = SA_RESTART;
    } else if (sig == SIGCONT) {
      action.sa_handler = ContinueSignalHandler;
      action.sa_flags = SA_RESTART;
    } else {
      action.sa_handler = FatalSignalHandler;
      action.sa_flags = IsCrashSignal(sig) ? SA_ONSTACK : 0;
    }
    // Recorded only on success, so RestoreSignalHandlers never overwrites a disposition this code
    // did not change.
    if (sigaction(sig, &action, nullptr) == 0) g_installed[sig] = true;
  }
}

void RestoreSignalHandlers() {
  for (const int sig : kHandledSignals) {
    if (g_installed[sig]) {
      sigaction(sig, &g_previous_actions[sig], nullptr);
      g_installed[sig] = false;
    }
  }
}

// Appends a terminfo string capability, without its padding ("$<5>"), to a fixed buffer.
void AppendCapability(const char* name, char* buffer, size_t& length, size_t capacity) {
  // tigetstr gives null for an absent capability and (char*)-1 for a name that is not a string
  // capability.
  const char* value = tigetstr(name);
  if (value == nullptr || value == reinterpret_cast<char*>(-1)) return;
  for (const char* p = value; *p != '\0'; ++p) {
    // A "$<" with no closing '>' is copied as plain text.
    if (p[0] == '$' && p[1] == '<') {
      const char* end = std::strchr(p, '>');
      if (end != nullptr) {
        p = end;
        continue;
      }
    }
    // Output past capacity - 1 bytes is dropped silently; the buffer is not NUL-terminated, its
    // length is kept separately.
    if (length + 1 < capacity) buffer[length++] = *p;
  }
}

void AppendText(const char* text, char* buffer, size_t& length, size_t capacity) {
  for (const char* p = text; *p != '\0'; ++p) {
    if (length + 1 < capacity) buffer[length++] = *p;
  }
}

// The leave sequence for the current size: cursor to the last line, normal attributes, cursor
// visible, keypad local, alternate screen off. Built into the buffer the handlers do not use.
void BuildLeaveSequence() {
  // Builds into the other buffer and flips the index only at the end; two calls in a row fill both
  // buffers.
  const int index = 1 - g_leave_index;
  char* buffer = g_leave_sequence[index];
  size_t length = 0;
  const char* cup = tigetstr("cup");
  if (cup != nullptr && cup != reinterpret_cast<char*>(-1) && LINES > 0) {
    // Row LINES - 1, column 0: the last line of the current screen size.
    const char* moved = tiparm(cup, LINES - 1, 0);
    if (moved != nullptr) AppendText(moved, buffer, length, sizeof g_leave_sequence[0]);
  }
  AppendCapability("sgr0", buffer, length, sizeof g_leave_sequence[0]);
  AppendCapability("cnorm", buffer, length, sizeof g_leave_sequence[0]);
  AppendCapability("rmkx", buffer, length, sizeof g_leave_sequence[0]);
  AppendCapability("rmcup", buffer, length, sizeof g_leave_sequence[0]);
  g_leave_length[index] = length;
  g_leave_index = index;
}

// Alternate screen on, keypad transmit mode, normal attributes, cursor hidden; built once at open
// for EnterFromSignal.
void BuildEnterSequence() {
  size_t length = 0;
  AppendCapability("smcup", g_enter_sequence, length, sizeof g_enter_sequence);
  AppendCapability("smkx", g_enter_sequence, length, sizeof g_enter_sequence);
  AppendCapability("sgr0", g_enter_sequence, length, sizeof g_enter_sequence);
  AppendCapability("civis", g_enter_sequence, length, sizeof g_enter_sequence);
  g_enter_length = length;
}

// ---------------------------------------------------------------------------------------------
// The front end proper (main flow only).

struct Terminal {
  VideoMemory* video = nullptr;
  SCREEN* screen = nullptr;
  bool mono_option = false;
  ColourMode colour_mode = ColourMode::kNoColour;  // for the colour adapter
  // Differs from CurrentMode when the video mode or colour choice changed, which forces a full
  // repaint.
  ColourMode drawn_mode = ColourMode::kNoColour;   // the mode the shadow was drawn in
  bool utf8 = false;
  std::array<wchar_t, 256> glyphs{};
  // Character/attribute bytes as last drawn, compared with video memory to find changed runs.
  std::array<uint8_t, kVideoBytes> shadow{};
  bool shadow_valid = false;
  bool small_shown = false;
  // Colour pairs already passed to init_pair, so each is set up once, on first use.
  std::bitset<256> pairs_ready;
  int cursor_state = -1;  // what curs_set was last given; -1 unknown
  SteadyClock::time_point last_present{};

  KeyDecoder decoder;
  // Counts keys returned by ReadKey; the idle title shows this count so a watcher can tell input
  // has been consumed.
  uint64_t keys_handed_out = 0;
  bool title_idle = false;
  uint64_t idle_title_shown = UINT64_MAX;
  int fast_errors = 0;  // consecutive waits that ended at once with nothing (input gone?)

  std::unordered_map<int, CursesKey> key_codes;  // extended and self-defined key codes

  std::vector<MachineKey> machine_keys;  // pressed, not yet handled
  std::function<void(MachineKey)> machine_key_handler;
  // Set while the handler runs, so a handler that reads keys does not reenter itself.
  bool in_machine_key = false;
  std::vector<std::string> status_lines;
  bool status_drawn = false;
};

Terminal* g_terminal = nullptr;

// Runs the decoder over a terminfo string with the input idle at the end; only a string that
// yields exactly one key counts. For example "\x1b[1;5D" yields Ctrl-Left, while a sequence the
// decoder swallows yields none and gives nullopt.
std::optional<BiosKey> DecodeSequence(const char* sequence) {
  if (sequence == nullptr || sequence == reinterpret_cast<char*>(-1) || *sequence == '\0') {
    return std::nullopt;
  }
  const std::vector<BiosKey> keys = DecodeKeys(sequence);
  if (keys.size() != 1) return std::nullopt;
  return keys.front();
}

// No key becomes kSwallow, so the code is consumed and nothing reaches the program.
CursesKey FromOptional(const std::optional<BiosKey>& key) {
  CursesKey result;
  result.kind = key ? CursesKeyKind::kKey : CursesKeyKind::kSwallow;
  if (key) result.key = *key;
  return result;
}

// Finds the codes ncurses gives to the extended keys of this terminal (kLFT5 and kin), by name,
// and defines the usual modified-key sequences that the terminal description lacks.
void DiscoverKeys(Terminal& t) {
  // Scans the 2047 codes above KEY_MAX where ncurses puts extended capabilities; keyname gives
  // their capability names, and only names starting with 'k' are keys.
  for (int code = KEY_MAX + 1; code < KEY_MAX + 2048; ++code) {
    const char* name = keyname(code);
    if (name == nullptr || name[0] != 'k') continue;
    TermKey key;
    int modifiers = 0;
    if (TermKeyForCapName(name, key, modifiers)) {
      BiosKey bios;
      t.key_codes[code] = FromOptional(
          BiosKeyFor(key, modifiers, bios) ? std::optional<BiosKey>(bios) : std::nullopt);
    } else {
      t.key_codes[code] = FromOptional(DecodeSequence(tigetstr(name)));
    }
  }
  static constexpr const char* kUsualSequences[] = {
      "\x1b[1;5D", "\x1b[1;5C", "\x1b[1;5F", "\x1b[6;5~", "\x1b[1;5H", "\x1b[5;5~",  // xterm
      "\x1bOd",    "\x1bOc",    "\x1b[8^",   "\x1b[6^",   "\x1b[7^",   "\x1b[5^",    // rxvt
  };
  int own_code = kOwnKeyCodeBase;
  for (const char* sequence : kUsualSequences) {
    // In ncurses key_defined gives the bound code, 0 when the sequence is unbound, and a negative
    // value when it conflicts with another binding.
    const int code = key_defined(sequence);
    if (code > 0) {
      // Only codes that neither the standard table nor the scan above already mapped get filled in
      // here.
      if (StandardCursesKey(code).kind == CursesKeyKind::kUnknown &&
          t.key_codes.find(code) == t.key_codes.end()) {
        t.key_codes[code] = FromOptional(DecodeSequence(sequence));
      }
    } else if (code == 0) {
      // own_code advances even when define_key fails, so each sequence in the table keeps its own
      // code.
      if (define_key(sequence, own_code) == OK) {
        t.key_codes[own_code] = FromOptional(DecodeSequence(sequence));
      }
      ++own_code;
    }
    // code < 0: it clashes with a longer or shorter sequence; the decoder sees its bytes then.
  }
}

// Each CP437 code gets a glyph; in a UTF-8 locale one that is not exactly one column wide is
// replaced by the non-UTF-8 choice, so every cell stays one column.
void BuildGlyphs(Terminal& t) {
  for (int code = 0; code < 256; ++code) {
    char32_t glyph = GlyphFor(static_cast<uint8_t>(code), t.utf8);
    if (t.utf8 && wcwidth(static_cast<wchar_t>(glyph)) != 1) {
      glyph = GlyphFor(static_cast<uint8_t>(code), false);  // no single-width glyph: stand-in
    }
    t.glyphs[code] = static_cast<wchar_t>(glyph);
  }
}

ColourMode CurrentMode(const Terminal& t) {
  // Video mode 7 (the monochrome adapter) draws in mono whatever the terminal can do.
  if (t.mono_option || t.video->video_mode() == 7) return ColourMode::kMono;
  return t.colour_mode;
}

void DrawCell(Terminal& t, int row, int column, uint8_t code, uint8_t attr, ColourMode mode) {
  const CellStyle style = StyleForAttribute(attr, mode);
  // Pair 0 is the default colours and is never initialised; pairs beyond the bitset's 256 are not
  // set up here.
  if (style.pair != 0 && style.pair < static_cast<int>(t.pairs_ready.size()) &&
      !t.pairs_ready[style.pair]) {
    init_pair(static_cast<short>(style.pair), static_cast<short>(style.foreground),
              static_cast<short>(style.background));
    t.pairs_ready[style.pair] = true;
  }
  attr_t attrs = A_NORMAL;
  if (style.bold) attrs |= A_BOLD;
  if (style.blink) attrs |= A_BLINK;
  if (style.reverse) attrs |= A_REVERSE;
  if (style.underline) attrs |= A_UNDERLINE;
  // An invisible attribute still paints the cell, as a space, so the old glyph is covered.
  const wchar_t text[2] = {style.invisible ? L' ' : t.glyphs[code], L'\0'};
  cchar_t cell;
  setcchar(&cell, text, attrs, static_cast<short>(style.pair), nullptr);
  mvadd_wch(row, column, &cell);
}

void SetCursor(Terminal& t, int state) {
  if (t.cursor_state == state) return;
  if (t.cursor_state < 0) curs_set(state == 0 ? 1 : 0);  // ncurses skips "no change": force it
  curs_set(state);
  t.cursor_state = state;
}

// Returns at once while the shell has the terminal; after a stop the caches reset and the whole
// screen is redrawn, which Present also does on a colour mode change or an invalid shadow.
void Present(Terminal& t) {
  if (!g_active) return;
  if (g_redraw_needed) {
    g_redraw_needed = 0;
    clearok(curscr, TRUE);
    t.shadow_valid = false;
    t.small_shown = false;
    t.cursor_state = -1;
  }
  t.last_present = SteadyClock::now();

  // A terminal of 80x24, for example, gets only the notice, drawn once until the size or a redraw
  // resets small_shown.
  if (LINES < kScreenRows || COLS < kScreenColumns) {
    if (!t.small_shown) {
      erase();
      attrset(A_NORMAL);
      mvaddnstr(0, 0, kSmallNotice, COLS);
      SetCursor(t, 0);
      t.small_shown = true;
      t.shadow_valid = false;
      refresh();
    }
    return;
  }
  t.small_shown = false;

  const ColourMode mode = CurrentMode(t);
  if (mode != t.drawn_mode) t.shadow_valid = false;
  const uint8_t* now = t.video->Bytes();
  if (!t.shadow_valid) {
    erase();  // rows 26+ and columns 81+ stay blank
    for (int row = 0; row < kScreenRows; ++row) {
      for (int column = 0; column < kScreenColumns; ++column) {
        // Two bytes per cell, character then attribute: row 1, column 0 is offset 160.
        const int offset = (row * kScreenColumns + column) * 2;
        DrawCell(t, row, column, now[offset], now[offset + 1], mode);
      }
    }
  } else {
    // Each run covers one row from first to last column, both inclusive.
    for (const CellRun& run : ChangedRuns(t.shadow, std::span<const uint8_t>(now, kVideoBytes))) {
      for (int column = run.first; column <= run.last; ++column) {
        const int offset = (run.row * kScreenColumns + column) * 2;
        DrawCell(t, run.row, column, now[offset], now[offset + 1], mode);
      }
    }
  }
  std::memcpy(t.shadow.data(), now, kVideoBytes);
  // Status lines sit below row 25 and are repainted only when they changed or after a full redraw;
  // extra rows are cleared.
  if (!t.status_drawn || !t.shadow_valid) {
    attrset(A_NORMAL);
    for (int row = kScreenRows; row < LINES; ++row) {
      move(row, 0);
      clrtoeol();
      const size_t index = static_cast<size_t>(row - kScreenRows);
      if (index < t.status_lines.size()) mvaddnstr(row, 0, t.status_lines[index].c_str(), COLS);
    }
    t.status_drawn = true;
  }
  t.shadow_valid = true;
  t.drawn_mode = mode;

  if (t.video->CursorVisible()) {
    // The video cursor is 1-based; out-of-range values are pulled onto the screen, so row 0 or 26
    // draws on the first or last row.
    const int row = std::clamp(t.video->cursor_row(), 1, kScreenRows) - 1;
    const int column = std::clamp(t.video->cursor_column(), 1, kScreenColumns) - 1;
    move(row, column);
    SetCursor(t, 1);
  } else {
    SetCursor(t, 0);
  }
  refresh();
}

void HandleResize(Terminal& t) {
  t.shadow_valid = false;
  t.small_shown = false;
  clearok(curscr, TRUE);
  // The leave sequence names the last line by number, so it must follow the new size.
  BuildLeaveSequence();
}

void HandleInput(Terminal& t, int status, wint_t value) {
  if (status == KEY_CODE_YES) {
    const int code = static_cast<int>(value);
    // These function keys are taken by the machine itself: F12 goes to the next diskette, F11 and
    // F24 to the chooser; the program never sees them.
    if (code == KEY_F(12) || code == KEY_F(11) || code == KEY_F(24)) {
      t.machine_keys.push_back(code == KEY_F(12) ? MachineKey::kNextDiskette
                                                 : MachineKey::kPickDiskette);
      return;
    }
    CursesKey key = StandardCursesKey(code);
    // The function key is decoded from the bytes this terminal description gives for it, so
    // modified forms map like any other sequence.
    if (key.kind == CursesKeyKind::kFunction) {
      const std::string name = "kf" + std::to_string(key.function_number);
      key = FromOptional(DecodeSequence(tigetstr(name.c_str())));
    } else if (key.kind == CursesKeyKind::kUnknown) {
      const auto found = t.key_codes.find(code);
      key = found != t.key_codes.end() ? found->second
                                       : CursesKey{CursesKeyKind::kSwallow, BiosKey{}, 0};
    }
    switch (key.kind) {
      case CursesKeyKind::kKey:
        t.decoder.FeedKey(key.key);
        break;
      case CursesKeyKind::kResize:
        HandleResize(t);
        break;
      default:
        t.decoder.Timeout();  // whatever was pending ended; the key itself is dropped
        break;
    }
    return;
  }
  // Plain bytes go through the byte decoder; wider code points only in a UTF-8 locale, or as
  // Latin-1 below 0x100; anything else is dropped.
  if (value < 0x80) {
    t.decoder.Feed(static_cast<uint8_t>(value));
  } else if (t.utf8) {
    t.decoder.FeedCodePoint(static_cast<char32_t>(value));
  } else if (value < 0x100) {
    t.decoder.FeedCodePoint(static_cast<char32_t>(value));  // Latin-1 of a legacy locale
  }
}

// Whether standard input has hung up (the terminal went away).
bool InputHungUp() {
  // A zero timeout: it only looks at the current state of the descriptor.
  struct pollfd fd;
  fd.fd = STDIN_FILENO;
  fd.events = POLLIN;
  fd.revents = 0;
  if (poll(&fd, 1, 0) < 0) return false;
  return (fd.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

// Reads what input there is, waiting up to wait_ms for the first of it. True if any came.
bool ReadInput(Terminal& t, int wait_ms) {
  wint_t value = 0;
  timeout(wait_ms);
  const auto started = SteadyClock::now();
  int status = get_wch(&value);
  if (status == ERR) {
    // Only for waits over zero: a 100 ms wait that returns ERR within 25 ms counts as failed at
    // once.
    if (wait_ms > 0 && SteadyClock::now() - started < std::chrono::milliseconds(wait_ms / 4)) {
      // The wait ended at once with nothing: input is gone or broken.
      if (InputHungUp()) {
        LeaveFromSignal();
        // With the fatal handler installed this leaves, removes work files and ends the process by
        // the previous action; if SIGHUP was ignored the code goes on to close and exit.
        raise(SIGHUP);
        CloseTerminal();
        std::exit(1);
      }
      // After more than 10 such failures in a row it sleeps the full wait itself so the caller's
      // loop does not spin.
      if (++t.fast_errors > 10) {
        timeout(0);
        usleep(static_cast<useconds_t>(wait_ms) * 1000);
      }
    }
    return false;
  }
  t.fast_errors = 0;
  HandleInput(t, status, value);
  // Drains everything ncurses has ready without waiting further.
  timeout(0);
  while ((status = get_wch(&value)) != ERR) HandleInput(t, status, value);
  return true;
}

// Reads input into the decoder, settling any sequence left pending.
void Pump(Terminal& t, int wait_ms) {
  // While a sequence is unfinished it waits 30 ms at a time for more; a quiet wait makes Timeout
  // settle it, so the loop ends with the decoder back at ground.
  ReadInput(t, wait_ms);
  while (t.decoder.Pending()) {
    if (!ReadInput(t, kEscapeFollowMs)) t.decoder.Timeout();
  }
}

// Runs the handler for machine keys pressed since the last call; a handler that waits for keys
// itself (a chooser) does not run again inside.
void HandleMachineKeys(Terminal& t) {
  if (t.in_machine_key || t.machine_keys.empty()) return;
  std::vector<MachineKey> keys;
  // Swapped out first so keys pressed while the handler runs wait for the next call; with no
  // handler set they are discarded.
  keys.swap(t.machine_keys);
  if (!t.machine_key_handler) return;
  t.in_machine_key = true;
  for (const MachineKey key : keys) t.machine_key_handler(key);
  t.in_machine_key = false;
}

class TerminalKeyboard final : public Keyboard {
 public:
  // Order matters: queued keys first, then a non-blocking read and machine keys; the screen is
  // painted only when no key is ready, and only then does it block up to 100 ms.
  bool KeyWaiting() override {
    Terminal* t = g_terminal;
    if (t == nullptr) return false;
    if (t->decoder.HasKey()) return true;
    Pump(*t, 0);
    HandleMachineKeys(*t);
    if (t->decoder.HasKey()) return true;
    Present(*t);
    if (t->title_idle && t->idle_title_shown != t->keys_handed_out) {
      SetTerminalTitle("idle-" + std::to_string(t->keys_handed_out));
      t->idle_title_shown = t->keys_handed_out;
    }
    Pump(*t, kKeyPollMs);
    return t->decoder.HasKey();
  }

  BiosKey ReadKey() override {
    Terminal* t = g_terminal;
    // With the terminal closed every read gives Esc, so loops waiting for a key can end.
    if (t == nullptr) return BiosKey{27, scan::kEsc};
    while (!t->decoder.HasKey()) {
      KeyWaiting();
      // A machine key handler may have closed the terminal during the wait.
      if (g_terminal == nullptr) return BiosKey{27, scan::kEsc};
    }
    const BiosKey key = t->decoder.PopKey();
    NoteKey(key);
    ++t->keys_handed_out;
    return key;
  }

  void FlushTypeAhead() override {
    Terminal* t = g_terminal;
    if (t == nullptr) return;
    // Pulls what ncurses has buffered into the decoder first, so half-read sequences are dropped
    // along with the keys.
    Pump(*t, 0);
    t->decoder.Clear();
    flushinp();
  }
};

// Depends on setlocale having run, as OpenTerminal does first.
bool LocaleIsUtf8() {
  const char* codeset = nl_langinfo(CODESET);
  if (codeset == nullptr) return false;
  const std::string_view name(codeset);
  return name == "UTF-8" || name == "utf8" || name == "UTF8" || name == "utf-8";
}

void SleepMs(uint32_t ms) {
  if (ms == 0) return;
  struct timespec request;
  request.tv_sec = static_cast<time_t>(ms / 1000);
  request.tv_nsec = static_cast<long>(ms % 1000) * 1'000'000L;
  // nanosleep leaves the remaining time in request, so an interrupted sleep resumes rather than
  // restarts.
  while (nanosleep(&request, &request) != 0 && errno == EINTR) {
  }
}

class HostClock final : public Clock {
 public:
  DosDateTime Now() override {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    struct tm local;
    localtime_r(&now.tv_sec, &local);
    DosDateTime result;
    result.year = static_cast<uint16_t>(local.tm_year + 1900);
    result.month = static_cast<uint8_t>(local.tm_mon + 1);
    result.day = static_cast<uint8_t>(local.tm_mday);
    result.day_of_week = DayOfWeek(result.year, result.month, result.day);
    result.hour = static_cast<uint8_t>(local.tm_hour);
    result.minute = static_cast<uint8_t>(local.tm_min);
    // A leap second of 60 is reported as 59, as DOS times stop at 59.
    result.second = static_cast<uint8_t>(std::min(local.tm_sec, 59));
    // Nanoseconds over 10^7 give hundredths 0..99.
    result.hundredths = static_cast<uint8_t>(now.tv_nsec / 10'000'000L);
    return result;
  }

  void Delay(uint32_t delay_ms) override {
    // The screen is brought up to date first, so what was drawn shows during the pause.
    if (g_terminal != nullptr) Present(*g_terminal);
    SleepMs(delay_ms);
  }
};

class TerminalSpeaker final : public Speaker {
 public:
  void Tone(uint32_t frequency_hz, uint32_t duration_ms) override {
    // The terminal bell cannot play a pitch: any nonzero tone is one beep, and the duration is
    // still slept.
    if (frequency_hz > 0 && g_terminal != nullptr && g_active) {
      Present(*g_terminal);
      beep();
    }
    SleepMs(duration_ms);
  }
  void Pause(uint32_t duration_ms) override { SleepMs(duration_ms); }
  void Off() override {}
};

}  // namespace

std::unique_ptr<Keyboard> OpenTerminal(VideoMemory& video, const TerminalOptions& options,
                                       std::string& error) {
  if (g_terminal != nullptr) {
    error = "the terminal is already open";
    return nullptr;
  }
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    error = "standard input and output must be a terminal (or run with --headless --script FILE)";
    return nullptr;
  }
  // Set before newterm, so ncurses' wide-character handling and LocaleIsUtf8 see the user's
  // locale.
  std::setlocale(LC_ALL, "");
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0') {
    error = "TERM is not set";
    return nullptr;
  }
  // Taken before ncurses touches the modes, so leaving restores exactly what the shell had.
  if (tcgetattr(STDIN_FILENO, &g_shell_modes) != 0) {
    error = std::string("cannot read the terminal modes: ") + std::strerror(errno);
    return nullptr;
  }

  // The dispositions before ncurses installs its own: ours chain to these.
  static struct sigaction before_curses[NSIG];
  for (const int sig : kHandledSignals) sigaction(sig, nullptr, &before_curses[sig]);

  auto terminal = std::make_unique<Terminal>();
  terminal->screen = newterm(nullptr, stdout, stdin);
  if (terminal->screen == nullptr) {
    error = std::string("unknown terminal type \"") + term + "\"";
    return nullptr;
  }
  set_term(terminal->screen);
  terminal->video = &video;
  terminal->mono_option = options.mono;
  terminal->utf8 = LocaleIsUtf8();
  const char* title_idle = std::getenv("TAVIK_TITLE_IDLE");
  terminal->title_idle = title_idle != nullptr && std::string_view(title_idle) == "1";

  // raw() makes Ctrl-C and Ctrl-Z arrive as bytes rather than signals; nonl() keeps Enter as \r.
  raw();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  meta(stdscr, TRUE);
  // ncurses waits 50 ms after ESC for the rest of a sequence before handing ESC on alone.
  set_escdelay(kEscapeDelayMs);
  leaveok(stdscr, FALSE);
  scrollok(stdscr, FALSE);

  bool colours = has_colors();
  if (colours && start_color() != OK) colours = false;
  terminal->colour_mode =
      ChooseColourMode(false, colours, colours ? COLORS : 0, colours ? COLOR_PAIRS : 0);
  if (terminal->colour_mode == ColourMode::kColour8) {
    assume_default_colors(COLOR_WHITE, COLOR_BLACK);  // pair 0 is light grey on black
  }
  terminal->drawn_mode = terminal->colour_mode;
  BuildGlyphs(*terminal);
  DiscoverKeys(*terminal);

  // Read after the ncurses modes above are set, for EnterFromSignal to put back after a stop.
  tcgetattr(STDIN_FILENO, &g_program_modes);
  BuildEnterSequence();
  BuildLeaveSequence();
  BuildLeaveSequence();  // both buffers filled

  // Ownership passes to g_terminal; CloseTerminal deletes it.
  g_terminal = terminal.release();
  g_open = 1;
  // Set before the handlers go in, so the first signal already finds the terminal marked as taken.
  g_active = 1;
  InstallSignalHandlers(before_curses);
  static bool exit_hook = false;
  // atexit is registered once per process even if the terminal is opened again.
  if (!exit_hook) {
    std::atexit(CloseTerminal);
    exit_hook = true;
  }
  Present(*g_terminal);
  return std::make_unique<TerminalKeyboard>();
}

void CloseTerminal() {
  Terminal* t = g_terminal;
  if (t == nullptr) return;
  // Handlers go first, so no stop or fatal handler runs against a terminal being torn down.
  RestoreSignalHandlers();
  // When a signal has already handed the terminal back, ncurses is not asked to leave again.
  if (g_active) {
    g_active = 0;
    curs_set(1);
    keypad(stdscr, FALSE);
    attrset(A_NORMAL);
    refresh();
    endwin();
  }
  g_open = 0;
  g_terminal = nullptr;
  // The SCREEN is left to the process (ncurses cannot be re-initialised cleanly anyway).
  delete t;
}

void SetTerminalVideo(VideoMemory& video) {
  Terminal* t = g_terminal;
  if (t == nullptr) return;
  t->video = &video;
  // The new video memory has nothing in common with the shadow, so the next Present repaints all
  // cells.
  t->shadow_valid = false;
}

void PresentScreen() {
  Terminal* t = g_terminal;
  if (t == nullptr) return;
  // At most one paint per 30 ms unless a stop or continue requires a full redraw.
  if (!g_redraw_needed && SteadyClock::now() - t->last_present < kPresentInterval) return;
  Present(*t);
}

std::unique_ptr<Clock> MakeHostClock() {
  return std::make_unique<HostClock>();
}

std::unique_ptr<Speaker> MakeTerminalSpeaker() {
  return std::make_unique<TerminalSpeaker>();
}

void SetMachineKeyHandler(std::function<void(MachineKey)> handler) {
  if (g_terminal != nullptr) g_terminal->machine_key_handler = std::move(handler);
}

void SetTerminalStatus(const std::vector<std::string>& lines) {
  Terminal* t = g_terminal;
  // Unchanged lines do nothing, so the status rows and title are not rewritten on every call.
  if (t == nullptr || t->status_lines == lines) return;
  t->status_lines = lines;
  t->status_drawn = false;
  // Tests watch the title for their own marks; otherwise it names what the drives hold.
  if (!t->title_idle) {
    std::string title = "tavik";
    for (const auto& line : lines) title += "  " + line;
    SetTerminalTitle(title);
  }
}

void SetTerminalTitle(const std::string& title) {
  if (!isatty(STDOUT_FILENO)) return;
  // An OSC 2 title sequence ended by BEL; control bytes and DEL are left out so the title cannot
  // end it early.
  std::string sequence = "\x1b]2;";
  for (const char c : title) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7F) sequence += c;
  }
  sequence += '\a';
  if (g_terminal != nullptr && g_active) refresh();  // ncurses' own output first
  std::fflush(stdout);
  WriteAll(STDOUT_FILENO, sequence.data(), sequence.size());
}

}  // namespace tavik::platform
