/*
 * Shows and edits the five restore options as form fields whose values live in the first five
 * bytes of the form buffer. Those bytes are copied from the installation area at the restore
 * source drive offset and written back to it. ShowRestoreOptions with kInitialise must run before
 * editing, because it defines the fields and loads the buffer. EditRestoreOptions keeps a copy of
 * the buffer and edits field by field until Esc or F10; on F10 it writes the buffer back and saves
 * the defaults. Esc puts the kept copy back, so nothing reaches the installation area.
 */
#include "restore/restore_options.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "forms/forms.h"
#include "settings/save_defaults.h"
#include "shell/menu_bar.h"
#include "ui/drive_checks.h"
#include "ui/format.h"
#include "ui/keys.h"
#include "ui/screen.h"

namespace tavik::restore {

namespace {

namespace key = ui::key;

constexpr int kValueColumn = 28;
constexpr int kLabelColumn = 4;
constexpr int kLabelWidth = 27;  // so that the help text starts at column 31
constexpr int kHelpColumn = 31;

// One option as the form shows it; the option's byte in the form buffer is its index.
struct Option {
  int row;
  char type;
  std::string_view allowed;
  std::string_view label;
  std::string_view help1;
  std::string_view help2;
};

// Order matters: entry i is field i+1 and option byte i, matching the installation area's order;
// the source drive must stay first, since SourceDriveAcceptable and RestoreSourceDrive read its
// byte at offset 0.
constexpr std::array<Option, kOptionCount> kOptions = {{
    {6, 'C', "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", "RESTORE SOURCE DRIVE",
     "This is the disk drive that contains the backup",
     "files that you wish to restore to the hard disk."},
    {9, 'Y', "YNyn", "RESTORE TO ORIG. PATH?", "Restores backup files to disk & directory from",
     "which they came, otherwise you choose target."},
    {12, 'Y', "YNyn", "PROMPT ON DUPLICATES?", "Allows you to choose whether or not to replace",
     "duplicate files encountered during restoration."},
    {15, 'Y', "YNyn", "PROMPT ON MOD. FILES?", "Allows you to choose whether or not to replace",
     "files that have been modified since last backup."},
    {18, 'Y', "YNyn", "RESTORE SELECTIVELY?", "Allows you to select specific files to restore",
     "from a file list and directory tree."},
}};

using OptionBytes = std::array<uint8_t, kOptionCount>;

bool HasFormBuffer(Context& ctx) {
  // Every access below reads or writes the first kOptionCount bytes, so callers return early
  // rather than run with a smaller buffer.
  return forms::FormBytes(ctx).size() >= kOptionCount;
}

OptionBytes FormOptions(Context& ctx) {
  OptionBytes bytes;
  std::copy_n(forms::FormBytes(ctx).begin(), kOptionCount, bytes.begin());
  return bytes;
}

void PutFormOptions(Context& ctx, const OptionBytes& bytes) {
  std::copy(bytes.begin(), bytes.end(), forms::FormBytes(ctx).begin());
}

void DefineOptionFields(Context& ctx) {
  for (int i = 0; i < kOptionCount; ++i) {
    const Option& option = kOptions[static_cast<size_t>(i)];
    forms::CharSet allowed;
    for (const char c : option.allowed) allowed.set(static_cast<uint8_t>(c));
    // Field numbers start at 1, so field i+1 holds option byte i; the allowed set limits the keys
    // to the characters listed for that option.
    forms::DefineField(ctx, i + 1, option.type, 1, 0, kValueColumn,
                       static_cast<uint8_t>(option.row), true, 1, static_cast<uint16_t>(i), 'U',
                       false, allowed);
  }
  forms::SetFieldCount(ctx, kOptionCount);
}

void DrawFrameAndTexts(Context& ctx) {
  const uint8_t norm = ui::ColorOf(ctx, settings::kNormText);
  ui::DrawBox(ctx, 1, 2, 80, 21, norm, 2, 0, "");
  ui::WriteAt(ctx, 29, 4, norm, "RESTORATION OPTIONS");
  const std::string low = ui::Colour(settings::kLowText);
  for (const Option& option : kOptions) {
    ui::WriteColored(
        ctx, kLabelColumn, option.row,
        ui::PadRight(option.label, ' ', kLabelWidth) + low + std::string(option.help1));
    ui::WriteColored(ctx, kHelpColumn, option.row + 1, low + std::string(option.help2));
  }
}

void DrawOptionValues(Context& ctx) {
  const uint8_t inv = ui::ColorOf(ctx, settings::kInvText);
  for (int field = 1; field <= kOptionCount; ++field) {
    const forms::FieldDescriptor& descriptor = forms::FieldSlot(ctx, field);
    forms::EditVariable variable;
    forms::LoadFieldValue(ctx, variable, descriptor);
    forms::DrawFieldValue(ctx, variable, descriptor, inv);
  }
}

// A source drive must be set, and when its own field is left it must be one of the diskette
// letters of the setup.
bool SourceDriveAcceptable(Context& ctx, int field) {
  const char letter = static_cast<char>(forms::FormBytes(ctx)[0]);
  // A blank letter is refused whichever field was left, but the diskette-drive check (index 4
  // meaning not a diskette drive of the setup) runs only when the source drive field itself is
  // left.
  if (letter == ' ' || (field == kSourceDriveField && ui::FloppyIndex(ctx, letter) == 4)) {
    ui::ShowMessage(ctx, "Illegal drive specified for source drive (see SETUP)");
    return false;
  }
  return true;
}

}  // namespace

void ShowRestoreOptions(Context& ctx, OptionsDraw draw) {
  if (!HasFormBuffer(ctx)) return;
  if (draw == OptionsDraw::kInitialise) {
    DefineOptionFields(ctx);
    DrawFrameAndTexts(ctx);
    const auto block = ctx.install.bytes();
    // Loads the five stored option bytes into the form buffer, replacing whatever it held before.
    std::copy_n(block.begin() + settings::kRestoreSourceDriveOffset, kOptionCount,
                forms::FormBytes(ctx).begin());
  }
  DrawOptionValues(ctx);
}

void EditRestoreOptions(Context& ctx) {
  if (!HasFormBuffer(ctx)) return;
  shell::ShowMenuBar(ctx, shell::kSetupFieldKeys);
  // This copy, taken before any editing, is what Esc puts back.
  const OptionBytes kept = FormOptions(ctx);
  int field = 1;
  uint8_t k = 0;
  do {
    const forms::FieldDescriptor& descriptor = forms::FieldSlot(ctx, field);
    forms::EditVariable variable;
    forms::LoadFieldValue(ctx, variable, descriptor);
    forms::EditField(ctx, variable, k, descriptor, forms::EditMode::kForm,
                     ui::ColorOf(ctx, settings::kInvText), ui::KeySet());
    forms::StoreFieldValue(ctx, variable, descriptor);
    // A refused source drive turns the key into kRejectedKey, so the movement key never reaches
    // NextField and the loop goes on, since that key is neither Esc nor F10.
    if (k != key::kEsc && !SourceDriveAcceptable(ctx, field)) k = forms::kRejectedKey;
    forms::NextField(ctx, field, k);
  } while (k != key::kEsc && k != key::kF10);

  if (k == key::kEsc) {
    // Putting the kept bytes back and redrawing only the values leaves the installation area as it
    // was.
    PutFormOptions(ctx, kept);
    ShowRestoreOptions(ctx, OptionsDraw::kValuesOnly);
    return;
  }
  const OptionBytes accepted = FormOptions(ctx);
  // Only F10 gets here: the accepted bytes go back to the same five-byte span they were loaded
  // from, and SaveDefaults then writes them out.
  std::copy(accepted.begin(), accepted.end(),
            ctx.install.bytes().begin() + settings::kRestoreSourceDriveOffset);
  settings::SaveDefaults(ctx);
}

}  // namespace tavik::restore
