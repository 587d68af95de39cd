/*
 * Runs the configuration editor: one form field is edited at a time, and the key that ends the
 * edit decides what happens next. All ten stored records are copied into a snapshot first; a
 * confirmed Esc writes the snapshot back, while F10 stores the form into the current record and
 * saves the defaults. PgUp and PgDn store the form before loading the neighbouring configuration,
 * so edits survive moving between them until Esc discards everything. Every key but Esc must first
 * pass the destination checks, and a failed check returns to the same field. F5, F6 and F7 act on
 * the source line of the current field.
 */
#include "backup/config_editor.h"

#include <algorithm>
#include <array>
#include <string>

#include "backup/config_screen.h"
#include "backup/configuration.h"
#include "backup/line_commands.h"
#include "forms/forms.h"
#include "settings/save_defaults.h"
#include "shell/menu_bar.h"
#include "ui/format.h"
#include "ui/keys.h"
#include "ui/screen.h"

namespace tavik::backup {

namespace {

namespace key = ui::key;

using Snapshot = std::array<ConfigurationBytes, kConfigurationCount>;

// Configurations are numbered from 1; record n goes into slot n - 1.
Snapshot TakeSnapshot(Context& ctx) {
  Snapshot snapshot;
  for (int n = 1; n <= kConfigurationCount; ++n) {
    const auto record = ctx.install.configuration(n);
    std::copy(record.begin(), record.end(), snapshot[static_cast<size_t>(n - 1)].begin());
  }
  return snapshot;
}

// Overwrites every record, including those already stored by PgUp or PgDn during this edit.
void PutBack(Context& ctx, const Snapshot& snapshot) {
  for (int n = 1; n <= kConfigurationCount; ++n) {
    const ConfigurationBytes& record = snapshot[static_cast<size_t>(n - 1)];
    std::copy(record.begin(), record.end(), ctx.install.configuration(n).begin());
  }
}

// A line whose include was emptied selects every entry again.
void RestoreEmptyInclude(Context& ctx, int line) {
  // The include field is a length byte followed by `kIncludeChars` characters; a length byte above
  // that width is taken as the full width.
  const auto include =
      SourceLineOf(FormRecord(ctx), line).subspan(kIncludeOffset, kIncludeChars + 1);
  const size_t length = std::min<size_t>(include[0], kIncludeChars);
  if (std::any_of(include.begin() + 1, include.begin() + 1 + static_cast<std::ptrdiff_t>(length),
                  [](uint8_t c) { return c != ' '; })) {
    return;
  }
  // An all-blank or zero-length include is replaced by "*.*" padded to the full width and redrawn.
  include[0] = kIncludeChars;
  const std::string text = ui::PadRight("*.*", ' ', kIncludeChars);
  std::copy(text.begin(), text.end(), include.begin() + 1);
  DrawFormField(ctx, LineField(line, LinePart::kInclude));
}

// Edits the current field; in a source line F5, F6 and F7 end the edit too.
uint8_t EditCurrentField(Context& ctx, int field) {
  const int line = LineOfField(field);
  if (line > 0) DrawFormField(ctx, LineField(line, LinePart::kPath));
  // The key set is empty for header fields, so F5..F7 end an edit only within a source line.
  const ui::KeySet line_keys =
      line > 0 ? ui::MakeKeySet({key::kF5, key::kF6, key::kF7}) : ui::KeySet();
  const forms::FieldDescriptor& descriptor = forms::FieldSlot(ctx, field);
  forms::EditVariable variable;
  uint8_t k = 0;
  // The value goes from the form buffer into `variable`, is edited, and is stored back; `k`
  // receives the key that ended the edit.
  forms::LoadFieldValue(ctx, variable, descriptor);
  forms::EditField(ctx, variable, k, descriptor, forms::EditMode::kForm,
                   ui::ColorOf(ctx, settings::kInvText), line_keys);
  forms::StoreFieldValue(ctx, variable, descriptor);
  // Runs after the store so it sees the bytes just typed.
  if (line > 0) RestoreEmptyInclude(ctx, line);
  return k;
}

bool IsFloppyLetter(const Context& ctx, char letter) {
  for (int unit = 0; unit < 4; ++unit) {
    if (ctx.install.floppy_letter(unit) == letter) return true;
  }
  return false;
}

// The checks every key but Esc must pass before it takes effect; false (after the message)
// when the key is to be cancelled.
bool DestinationAcceptable(Context& ctx, int field) {
  // A blank drive letter stops any key; a non-floppy letter is refused only when leaving the drive
  // field, and a type outside 1..4 only when leaving the type field.
  const auto record = FormRecord(ctx);
  const char letter = static_cast<char>(record[kDestDriveOffset]);
  if (letter == ' ' || (field == kDestDriveField && !IsFloppyLetter(ctx, letter))) {
    ui::ShowMessage(ctx, "Illegal drive specified for backup target (refer to SETUP)");
    return false;
  }
  const uint8_t type = record[kDiskTypeOffset];
  if (field == kDiskTypeField && (type < 1 || type > 4)) {
    ui::ShowMessage(ctx, "Illegal drive type specified for backup target (must be 1..4)");
    return false;
  }
  return true;
}

// Up and Down in the source lines: the same part of the line above or below, round from
// line 1 to line 10 and back.
int VerticalNeighbour(int field, int step) {
  int line = LineOfField(field) + step;
  if (line < 1) line = kSourceLineCount;
  if (line > kSourceLineCount) line = 1;
  return LineField(line, PartOfField(field));
}

}  // namespace

void ConfigEditor(Context& ctx) {
  // Without the form buffer there is nothing to edit; the configuration number is clamped so it
  // always names one of the ten records.
  if (!HasFormRecord(ctx)) return;
  int& number = ctx.backup.current_configuration;
  number = std::clamp(number, 1, kConfigurationCount);
  shell::ShowMenuBar(ctx, shell::kConfigEditorKeys);
  const Snapshot snapshot = TakeSnapshot(ctx);
  int field = kDescriptionField;
  for (;;) {
    const uint8_t k = EditCurrentField(ctx, field);
    if (k == key::kEsc) {
      // Answering no returns to editing the same field.
      if (!ui::AskYesNo(ctx, "Abandon changes to backup configurations?")) continue;
      PutBack(ctx, snapshot);
      // kKeep: the fields stay defined; only the restored record is copied in and redrawn.
      ShowConfiguration(ctx, FieldBuild::kKeep, number);
      return;
    }
    if (!DestinationAcceptable(ctx, field)) continue;
    const int line = LineOfField(field);
    switch (k) {
      case key::kF10:
        // Only the current form needs storing here; other configurations were stored when PgUp or
        // PgDn left them.
        StoreForm(ctx, number);
        settings::SaveDefaults(ctx);
        return;
      case key::kF5:
        if (line > 0) DeleteLine(ctx, line);
        break;
      case key::kF6:
        if (line > 0) SwitchLines(ctx, line);
        break;
      case key::kF7:
        if (line > 0) SelectPath(ctx, line);
        break;
      case key::kUp:
        if (line > 0) {
          // In source lines Up and Down stay in the same column; in the header fields they move
          // like Left and Enter.
          field = VerticalNeighbour(field, -1);
        } else {
          forms::NextField(ctx, field, key::kLeft);
        }
        break;
      case key::kDown:
        if (line > 0) {
          field = VerticalNeighbour(field, +1);
        } else {
          forms::NextField(ctx, field, key::kEnter);
        }
        break;
      case key::kPgUp:
      case key::kPgDn: {
        const int next = number + (k == key::kPgUp ? -1 : 1);
        // PgUp on configuration 1 or PgDn on 10 does nothing and keeps the current field.
        if (next < 1 || next > kConfigurationCount) break;
        // Stored before the switch, since `ShowConfiguration` overwrites the form buffer with the
        // next record.
        StoreForm(ctx, number);
        number = next;
        field = kDescriptionField;
        ShowConfiguration(ctx, FieldBuild::kKeep, number);
        break;
      }
      default:
        // Any other key is left to `NextField` to choose the next field.
        forms::NextField(ctx, field, k);
        break;
    }
  }
}

}  // namespace tavik::backup
