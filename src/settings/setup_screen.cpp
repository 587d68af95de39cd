/*
 * Runs the setup form for colours, beeper, hourly chime, drive usage and diskette letters. The
 * form edits a copy of the installation area's first 39 bytes held in the form buffer. Each
 * field's offset equals its byte's offset in the area, so the copy is taken and given back with
 * plain byte copies. Colour fields change through ColourSelect, which keeps dependent colours in
 * step and redraws a sample; all other fields go through the forms editor. Only F10 writes the
 * copy back, saves it and may mark the tree as invalid; Esc changes nothing.
 */
#include "settings/setup_screen.h"

#include <array>
#include <string>

#include "forms/forms.h"
#include "settings/save_defaults.h"
#include "shell/menu_bar.h"
#include "ui/keys.h"
#include "ui/screen.h"

namespace tavik::settings {

namespace {

constexpr int kFieldCount = 39;
constexpr int kSetupBytes = 39;  // bytes 0..38 of the installation area
constexpr int kColourColumn = 18;

// Marks each character's byte value in the set of characters a field accepts.
forms::CharSet Chars(std::string_view characters) {
  forms::CharSet set;
  for (const char c : characters) set.set(static_cast<uint8_t>(c));
  return set;
}

void DefineSetupFields(Context& ctx, bool monochrome) {
  const forms::CharSet hex = Chars("0123456789ABCDEFabcdef");
  const forms::CharSet yes_no = Chars("NYny");
  const forms::CharSet letters = Chars(" ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  int slot = 1;
  for (int i = 0; i < 7; ++i, ++slot) {
    // InvText follows LowText and ErrorText is not the user's to change.
    const bool is_protected = monochrome || i == kInvText || i == kErrorText;
    forms::DefineField(ctx, slot, 'H', 2, 0, kColourColumn, static_cast<uint8_t>(5 + i), true, 1,
                       static_cast<uint16_t>(i), 'U', is_protected, hex);
  }
  forms::DefineField(ctx, slot++, 'Y', 1, 0, 22, 15, true, 1, kBeeperOnOffset, 'U', false, yes_no);
  forms::DefineField(ctx, slot++, 'Y', 1, 0, 22, 16, true, 1, kHourlyChimeOffset, 'U', false,
                     yes_no);
  // Drives lie in three columns of nine: A-I, J-R and S-Z. Example: K (d = 10) gets column 58, row
  // 6, and its label in DrawLabels stands two columns to the left.
  for (int d = 0; d < 26; ++d, ++slot) {
    const int column = d < 9 ? 52 : d < 18 ? 58 : 64;
    const int row = 5 + d % 9;
    forms::DefineField(ctx, slot, 'Y', 1, 0, static_cast<uint8_t>(column), static_cast<uint8_t>(row),
                       true, 1, static_cast<uint16_t>(kDriveUsageOffset + d), 'U', false, yes_no);
  }
  for (int unit = 0; unit < 4; ++unit, ++slot) {
    forms::DefineField(ctx, slot, 'C', 1, 0, 72, static_cast<uint8_t>(6 + unit), true, 1,
                       static_cast<uint16_t>(kFloppyLettersOffset + unit), 'U', false, letters);
  }
  forms::SetFieldCount(ctx, kFieldCount);
}

void DrawLabels(Context& ctx) {
  const uint8_t norm = ui::ColorOf(ctx, kNormText);
  ui::DrawBox(ctx, 1, 2, 80, 21, norm, 2, 0, "");
  ui::WriteAt(ctx, 49, 4, norm, "DISK DRIVE USAGE");
  ui::WriteAt(ctx, 69, 4, norm, "FLOPPY");
  const char* colour_labels[7] = {"BACKGROUND", "LOW TEXT",   "NORM TEXT", "INV TEXT",
                                  "HEADLINE",   "ERROR TEXT", "HELP LINE"};
  for (int i = 0; i < 7; ++i) ui::WriteAt(ctx, 6, 5 + i, norm, colour_labels[i]);
  for (int d = 0; d < 26; ++d) {
    const int column = d < 9 ? 50 : d < 18 ? 56 : 62;
    ui::WriteAt(ctx, column, 5 + d % 9, norm, std::string(1, static_cast<char>('A' + d)));
  }
  ui::WriteAt(ctx, 69, 5, norm, "DISK #");
  for (int unit = 0; unit < 4; ++unit) {
    ui::WriteAt(ctx, 70, 6 + unit, norm, std::string(1, static_cast<char>('0' + unit)));
  }
  ui::WriteAt(ctx, 69, 11, norm, "Defaults");
  ui::WriteAt(ctx, 69, 12, norm, "0=A  1=B");
  ui::WriteAt(ctx, 6, 15, norm, "BEEPER ON?");
  ui::WriteAt(ctx, 6, 16, norm, "HOURLY CHIME?");
}

void DrawField(Context& ctx, int slot) {
  const forms::FieldDescriptor& descriptor = forms::FieldSlot(ctx, slot);
  forms::EditVariable variable;
  // The value comes from the form buffer, so the field shows the edited value rather than the
  // saved one.
  forms::LoadFieldValue(ctx, variable, descriptor);
  forms::DrawFieldValue(ctx, variable, descriptor, ui::ColorOf(ctx, kInvText));
}

}  // namespace

void ColourSample(Context& ctx) {
  // The sample uses the form buffer's colours, so it follows edits before they are saved.
  const auto data = forms::FormBytes(ctx);
  const uint8_t low = data[kLowText], norm = data[kNormText];
  ui::ClearWindow(ctx, 23, 4, 39, 12, 0, 0);
  ui::WriteAt(ctx, 25, 5, data[kHeadline], "Headline Text");
  ui::DrawBox(ctx, 25, 6, 37, 9, norm, 2, 0, "");
  ui::WriteAt(ctx, 27, 7, low, "Low text");
  ui::WriteAt(ctx, 27, 8, norm, "Norm text");
  ui::WriteAt(ctx, 25, 10, low, " Menu Items  ");
  ui::WriteAt(ctx, 26, 10, norm, "M");
  ui::WriteAt(ctx, 31, 10, norm, "I");
  ui::WriteAt(ctx, 25, 11, data[kHelpLine], " Help Text   ");
}

uint8_t ColourSelect(Context& ctx, int field) {
  shell::ShowMenuBar(ctx, shell::kColourSelectionKeys);
  const auto data = forms::FormBytes(ctx);
  const int index = field - 1;
  // Fields 1..7 sit on rows 5..11, the same rows as their labels.
  const int row = 4 + field;
  const int background = data[kBackground] & 7;
  int bottom = 0, top = 255;
  // Background ranges over 0..7. LowText keeps the background in its high nibble with foregrounds
  // 0..7, NormText with 8..15, and the others range over 0..255. Example: background 1 gives
  // LowText 16..23 and NormText 24..31.
  if (index == kBackground) {
    top = 7;
  } else if (index == kLowText) {
    bottom = background * 16;
    top = bottom + 7;
  } else if (index == kNormText) {
    bottom = background * 16 + 8;
    top = bottom + 7;
  }
  const uint8_t norm = ui::ColorOf(ctx, kNormText);
  // A star with the attribute's top bit set marks the field being changed. It is overwritten with
  // a blank on leaving.
  ui::WriteAt(ctx, kColourColumn - 1, row, static_cast<uint8_t>(norm | 0x80), "*");
  const ui::KeySet allowed = ui::MakeKeySet({ui::key::kEnter, ui::key::kEsc, ui::key::kF10,
                                             ui::key::kUp, ui::key::kLeft, ui::key::kRight,
                                             ui::key::kDown});
  uint8_t k = 0;
  // Any key other than Left and Right ends the loop and is returned, so the caller can move
  // between fields or finish.
  do {
    k = ui::ReadCommandKey(ctx, allowed, ui::kCursorHidden);
    int v = data[index];
    // Left and Right step the value and wrap at the ends of the range.
    if (k == ui::key::kLeft) v = v <= bottom ? top : v - 1;
    if (k == ui::key::kRight) v = v >= top ? bottom : v + 1;
    data[index] = static_cast<uint8_t>(v);
    if (index == kBackground) {
      // A new background goes into the high nibble of LowText and NormText and keeps their
      // foregrounds.
      data[kLowText] = static_cast<uint8_t>((v << 4) | (data[kLowText] & 0x0F));
      data[kNormText] = static_cast<uint8_t>((v << 4) | (data[kNormText] & 0x0F));
    }
    // InvText is always LowText with its nibbles swapped. Example: LowText 0x13 gives 0x31.
    data[kInvText] = static_cast<uint8_t>((data[kLowText] << 4) | (data[kLowText] >> 4));
    for (int slot = 1; slot <= 7; ++slot) DrawField(ctx, slot);
    ColourSample(ctx);
  } while (k != ui::key::kEnter && k != ui::key::kEsc && k != ui::key::kF10 &&
           k != ui::key::kUp && k != ui::key::kDown);
  ui::WriteAt(ctx, kColourColumn - 1, row, norm, " ");
  return k;
}

void SetupScreen(Context& ctx) {
  const bool monochrome = ctx.screen.video.monochrome;
  DrawLabels(ctx);
  DefineSetupFields(ctx, monochrome);
  auto data = forms::FormBytes(ctx);
  const auto block = ctx.install.bytes();
  // The form works on this copy, and the area itself stays untouched until F10.
  std::copy_n(block.begin(), kSetupBytes, data.begin());
  for (int slot = 1; slot <= kFieldCount; ++slot) DrawField(ctx, slot);
  ColourSample(ctx);
  int current = 1;
  if (monochrome) {
    ui::WriteAt(ctx, 5, 4, ui::ColorOf(ctx, kNormText), "(NO COLOR ON MONO)");
    // On a monochrome screen, editing starts at field 8, the beeper.
    current = 8;
  }
  std::array<uint8_t, 26> drive_flags;
  // The drive flags as they stood before editing, kept to tell after F10 whether they changed.
  std::copy_n(block.begin() + kDriveUsageOffset, 26, drive_flags.begin());

  uint8_t k = 0;
  int bar_shown_for = 0;
  do {
    if (current <= 7) {
      k = ColourSelect(ctx, current);
      // ColourSelect shows its own key bar, so the setup bar has to be drawn again afterwards.
      bar_shown_for = 0;
    } else {
      // The setup key bar is drawn on reaching field 8 or 39, unless the previous pass was on that
      // same field.
      if ((current == 8 || current == kFieldCount) && bar_shown_for != current) {
        shell::ShowMenuBar(ctx, shell::kSetupFieldKeys);
      }
      bar_shown_for = current;
      const forms::FieldDescriptor& descriptor = forms::FieldSlot(ctx, current);
      forms::EditVariable variable;
      forms::LoadFieldValue(ctx, variable, descriptor);
      forms::EditField(ctx, variable, k, descriptor, forms::EditMode::kForm,
                       ui::ColorOf(ctx, kInvText), ui::KeySet());
      forms::StoreFieldValue(ctx, variable, descriptor);
    }
    // NextField moves current according to the key; Esc leaves at once.
    if (k != ui::key::kEsc) forms::NextField(ctx, current, k);
  } while (k != ui::key::kEsc && k != ui::key::kF10);
  if (k == ui::key::kEsc) return;

  std::copy_n(data.begin(), kSetupBytes, block.begin());
  // The start-up drive is always marked in use. This happens before the comparison, so forcing it
  // on counts as a change.
  ctx.install.set_drive_usage(ctx.shell.startup_drive, true);
  const bool drives_changed =
      !std::equal(drive_flags.begin(), drive_flags.end(), block.begin() + kDriveUsageOffset);
  // The return value is not used: the area already holds the new settings whether or not the save
  // succeeds.
  SaveDefaults(ctx);
  ctx.machine.console.set_text_attr(ui::ColorOf(ctx, kNormText));
  if (drives_changed) ctx.tree.tree_valid = false;
}

}  // namespace tavik::settings
