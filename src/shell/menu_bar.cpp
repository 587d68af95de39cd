/*
 * Builds and drives the two-line menu bars at the foot of the screen. ShowMenuBar loads a bar's
 * two lines and help texts into the shell state and draws them. MoveMenuBar then finds items by
 * their capital initials in those same stored lines, paints the inverse highlight and remembers
 * the choice per menu id in current_item. SelectMenuItem turns Enter or a typed initial into
 * chosen_item, which the caller's loop acts on. ReadMenuBarKey and HandleMenuBarKey are the
 * read-then-dispatch pair for a menu loop, and ShowMenuBar must run before MoveMenuBar, which
 * works only from the stored text.
 */
#include "shell/menu_bar.h"

#include <string>
#include <vector>

#include "ui/keys.h"
#include "ui/screen.h"

namespace tavik::shell {

namespace {

using ui::Colour;

// Texts of one bar: the two screen lines and, in item order, the help lines; the n-th help text
// belongs to the n-th capital after the colon.
struct BarTexts {
  std::string line1;
  std::string line2;
  std::vector<std::string> help;
};

std::string Spaces(int count) { return std::string(static_cast<size_t>(count), ' '); }

// Ids below 100 give item bars whose capitals after the colon are the initials. Ids 123..125 give
// key-help bars built with embedded colour codes, which ShowMenuBar only shows. An unknown id
// gives an empty bar.
BarTexts LoadBar(int16_t id) {
  const std::string low = Colour(settings::kLowText);
  const std::string norm = Colour(settings::kNormText);
  switch (id) {
    case kMainMenu:
      return {"MAIN MENU:  Backup  Compression  Restore  Setup  Quit",
              " ",
              {"BACKUP - Backup hard disk to floppy diskettes",
               "COMPRESSION - Compress/decompress single files",
               "RESTORE - Restore hard disk files from floppy diskettes",
               "SETUP - Change the program options", "QUIT - Quit the program"}};
    case kBackupMenu:
      return {"BACKUP:  Backup  Calculate  Delete  Format  Update  Quit",
              Spaces(9),
              {"BACKUP - Proceed with backup according to current configuration",
               "CALCULATE - Calculate the number of disks required for this backup",
               "DELETE - Delete the current backup configuration",
               "FORMAT - Format a floppy disk for the current backup configuration",
               "UPDATE - Update the current backup configuration", "QUIT - Quit to main menu"}};
    case kRestoreMenu:
      return {"RESTORE:  Restore  Update  Quit",
              Spaces(10),
              {"RESTORE - Proceed with restoration according to current configuration",
               "UPDATE - Update the restoration configuration", "QUIT - Quit to main menu "}};
    case kConfigEditorKeys:
      return {low + "[" + norm + "PgUp" + low + "] [" + norm + "PgDn" + low + "]" + Spaces(19) +
                  norm + "F5" + low + "=Delete Line" + Spaces(4) + norm + "F7" + low +
                  "=Select Path" + Spaces(4) + norm + Spaces(3) + low + Spaces(8),
              norm + Spaces(2) + low + Spaces(30) + norm + "F6" + low + "=Switch Lines" +
                  Spaces(3) + norm + "F8" + low + "=Blank Field" + Spaces(4) + norm + "F10" + low +
                  "=Accept" + Spaces(1),
              {"Use the commands shown to update the backup configuration, [Esc] to abort"}};
    case kColourSelectionKeys:
      return {norm + "Color Selection:" + Spaces(3) + "\x1B\x1A" + low + " Selects new color",
              norm + Spaces(19) + "\x18\x19" + low + " Moves to new line" + norm + Spaces(29) +
                  "F10" + low + "=Accept",
              {"Use the commands shown to update the screen fields, [Esc] to abort"}};
    case kSetupFieldKeys:
      return {norm + Spaces(2) + low + Spaces(30) + norm + Spaces(2) + low + Spaces(16) + norm +
                  Spaces(2) + low + Spaces(16) + norm + Spaces(3) + low + Spaces(8),
              norm + Spaces(2) + low + Spaces(30) + norm + Spaces(2) + low + Spaces(16) + norm +
                  "F8" + low + "=Blank Field" + Spaces(4) + norm + "F10" + low + "=Accept" +
                  Spaces(1),
              {"Use the commands shown to update the screen fields, [Esc] to abort"}};
    default:
      return {};
  }
}

bool IsCapital(char c) { return c >= 'A' && c <= 'Z'; }

void DrawBarLines(Context& ctx) {
  const uint8_t low = ui::ColorOf(ctx, settings::kLowText);
  const uint8_t norm = ui::ColorOf(ctx, settings::kNormText);
  ui::WriteHotKeys(ctx, 1, 22, low, norm, " " + ctx.shell.menu_line1 + " ");
  ui::WriteHotKeys(ctx, 1, 23, low, norm, " " + ctx.shell.menu_line2 + " ");
}

}  // namespace

void ShowMenuBar(Context& ctx, int16_t id) {
  ShellState& s = ctx.shell;
  // Rows 22..24 are blanked first so a shorter bar leaves no remains of the one shown before.
  ui::ClearWindow(ctx, 1, 22, 80, 24, ui::ColorOf(ctx, settings::kNormText), 0);
  BarTexts bar = LoadBar(id);
  s.menu_line1 = std::move(bar.line1);
  s.menu_line2 = std::move(bar.line2);
  s.help_texts = std::move(bar.help);
  // The backup menu also gets a PgUp/PgDn hint at column 67 of row 22.
  if (id == kBackupMenu) {
    const std::string low = Colour(settings::kLowText);
    const std::string norm = Colour(settings::kNormText);
    ui::WriteColored(ctx, 67, 22,
                     low + "[" + norm + "PgUp" + low + "] [" + norm + "PgDn" + low + "]");
  }
  // Key-help bars are written as coloured text and leave menu_id and chosen_item alone, so the
  // remembered item of the menu underneath is kept.
  if (id >= 100) {
    if (!s.help_texts.empty()) ui::ShowHelpLine(ctx, s.help_texts.front());
    ui::WriteColored(ctx, 2, 22, s.menu_line1);
    ui::WriteColored(ctx, 2, 23, s.menu_line2);
    return;
  }
  // Item bars reset chosen_item so a choice left over from the previous bar does not fire.
  DrawBarLines(ctx);
  s.menu_id = id;
  s.chosen_item = 0;
}

bool MoveMenuBar(Context& ctx, int request) {
  ShellState& s = ctx.shell;
  // Items are looked for in both lines joined, from the first colon on; a bar without a colon is
  // searched whole.
  const std::string joined = s.menu_line1 + s.menu_line2;
  const size_t colon = joined.find(':');
  const std::string items = colon == std::string::npos ? joined : joined.substr(colon + 1);
  if (items.empty()) return false;
  const int n = static_cast<int>(items.size());

  // k: 0-based position of the current item's initial, counting capitals from the second
  // character onward.
  uint8_t& current = s.current_item[static_cast<size_t>(s.menu_id) & 127];
  int k = 1;
  for (int count = 0; k < n; ++k) {
    if (IsCapital(items[k]) && ++count == current) break;
  }
  // If current is 0 or larger than the number of capitals, the loop runs out and k is clamped to
  // the last character; when that is no capital, request 0 returns false below.
  if (k >= n) k = n - 1;

  char c = 0;
  if (request == 0) {
    c = items[k];
  } else if (request == 1 || request == -1) {
    // At most one full turn: a bar without capitals has nothing to move to.
    for (int steps = 0; steps < n; ++steps) {
      k = (k + request + n) % n;
      if (IsCapital(items[k])) break;
    }
    c = items[k];
  } else {
    // Any other request is a typed character: lower case is folded to upper by subtracting 32, and
    // a character absent from the items fails at once.
    c = static_cast<char>(request);
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (items.find(c) == std::string::npos) return false;
  }
  // Digits, punctuation and similar characters can pass the find above but are not capitals, so
  // they fail here.
  if (!IsCapital(c)) return false;

  // Redrawing both lines erases the previous highlight before the new one is painted.
  DrawBarLines(ctx);

  // Locate c on screen: line 1 after its colon, then line 2, counting capitals.
  const std::string* lines[2] = {&s.menu_line1, &s.menu_line2};
  int count = 0;
  for (int line = 0; line < 2; ++line) {
    const std::string& text = *lines[line];
    size_t start = 0;
    if (line == 0) {
      const size_t line_colon = text.find(':');
      start = line_colon == std::string::npos ? text.size() : line_colon + 1;
    }
    for (size_t i = start; i < text.size(); ++i) {
      if (!IsCapital(text[i])) continue;
      ++count;
      if (text[i] != c) continue;
      // current becomes the 1-based ordinal of the first capital equal to c, so initials must be
      // distinct within a bar. Example: on the main menu, typing r finds the R of Restore as the
      // third capital after the colon, so current is 3.
      current = static_cast<uint8_t>(count);
      // 1-based line positions: the initial at position_k, the word's first following space
      // at position_j (or the line length + 1); the line is drawn from column 1 behind one
      // leading space, so columns position_k .. position_j + 1 take the highlight.
      const int position_k = static_cast<int>(i) + 1;
      const size_t space = text.find(' ', i);
      const int position_j = space == std::string::npos ? static_cast<int>(text.size()) + 1
                                                         : static_cast<int>(space) + 1;
      const int row = 22 + line;
      // Example: in the main menu line, Restore starts at index 33, so position_k is 34, and its
      // following space at index 40 gives position_j 41. On screen the word sits at columns
      // 35..41, and columns 34..42 are painted, one blank on each side.
      ui::PaintAttr(ctx, position_k, row, position_j + 1, row, ui::ColorOf(ctx, settings::kInvText));
      // Help texts are indexed by the same ordinal, so a bar with fewer help lines than items
      // shows no help for the later items.
      if (current >= 1 && current <= s.help_texts.size()) {
        ui::ShowHelpLine(ctx, s.help_texts[current - 1]);
      }
      return true;
    }
  }
  return false;
}

void SelectMenuItem(Context& ctx, uint8_t key) {
  ShellState& s = ctx.shell;
  if (key == ui::key::kEnter) {
    // Enter chooses whatever item is remembered for the current menu id.
    s.chosen_item = s.current_item[static_cast<size_t>(s.menu_id) & 127];
  } else if ((key >= 'A' && key <= 'Z') || (key >= 'a' && key <= 'z')) {
    // A letter chooses only when it matches an initial; otherwise there is a beep and nothing is
    // chosen.
    if (MoveMenuBar(ctx, key)) {
      s.chosen_item = s.current_item[static_cast<size_t>(s.menu_id) & 127];
    } else {
      ui::Beep(ctx);
    }
  } else {
    ui::Beep(ctx);
  }
}

uint8_t ReadMenuBarKey(Context& ctx, std::initializer_list<uint8_t> extra_keys) {
  // Allowed keys are the printable range 32..126 plus the five movement and selection keys;
  // extra_keys lets a menu add its own commands.
  ui::KeySet allowed = ui::MakeKeySet(
      {ui::key::kBackspace, ui::key::kEnter, ui::key::kEsc, ui::key::kLeft, ui::key::kRight},
      {{32, 126}});
  for (const uint8_t k : extra_keys) allowed.set(k);
  return ui::ReadCommandKey(ctx, allowed, ui::kCursorHidden);
}

bool HandleMenuBarKey(Context& ctx, uint8_t key) {
  // Esc is treated as typing Q, so it chooses the Quit item on bars that have one and beeps on
  // bars that do not.
  if (key == ui::key::kEsc) key = 'Q';
  if (key == ui::key::kBackspace || key == ui::key::kLeft) {
    MoveMenuBar(ctx, -1);
  } else if (key == ' ' || key == ui::key::kRight) {
    MoveMenuBar(ctx, 1);
  } else if (key >= '0' && key <= '9') {
    // Digits are silently ignored.
  } else if (key == ui::key::kEnter || (key >= 33 && key <= 126)) {
    SelectMenuItem(ctx, key);
  } else {
    return false;
  }
  return true;
}

}  // namespace tavik::shell
