#include <algorithm>
#include <string>

#include "forms/forms.h"
#include "ui/screen.h"

namespace tavik::forms {

bool PromptField(Context& ctx, EditVariable& variable, std::string_view label, char type,
                 uint8_t label_column, uint8_t row, uint8_t width, uint8_t decimals,
                 uint8_t attr, char case_mode, const CharSet& allowed_chars) {
  const int label_length = static_cast<int>(label.size());
  const int column = label_column + label_length;
  DefineField(ctx, kPromptSlot, type, width, decimals, static_cast<uint8_t>(std::min(column, 255)),
              row, true, ValueSize(type, width), 0, case_mode, false, allowed_chars);
  const FieldDescriptor& field = ctx.forms.field_table[kPromptSlot];

  // On the edge rows, or against the left edge, there is no room for a frame: the prompt
  // takes its own row only.
  const uint8_t norm = ui::ColorOf(ctx, settings::kNormText);
  const bool single_row = row == 1 || row == platform::kScreenRows || label_column == 1;
  const int first_row = single_row ? row : row - 1;
  const int row_count = single_row ? 1 : 3;
  uint8_t saved[3 * platform::kScreenColumns * 2];
  const int saved_offset = platform::VideoMemory::Offset(first_row, 1);
  ui::ReadScreenCells(ctx, saved_offset, saved, row_count * platform::kScreenColumns);
  if (single_row) {
    ui::DrawBox(ctx, label_column, row, column + width, row, norm, 0, 0, label);
  } else {
    ui::DrawBox(ctx, label_column - 2, row - 1, column + width + 1, row + 1, norm, 3, 0, label);
  }

  // Prompts start in overwrite mode, so that typing replaces the proposed value; the user's
  // own Insert setting comes back afterwards.
  platform::Keyboard& keyboard = ctx.machine.keyboard();
  const bool insert_was_on = ui::InsertModeOn(ctx);
  keyboard.set_flag_byte(keyboard.flag_byte() & ~platform::kInsertToggleBit);
  uint8_t exit_key = kRejectedKey;
  // A refused entry is edited again rather than reported as accepted with the old value.
  do {
    EditField(ctx, variable, exit_key, field, EditMode::kPrompt, attr, ui::KeySet{});
  } while (exit_key == kRejectedKey);
  if (ui::InsertModeOn(ctx) != insert_was_on) {
    keyboard.set_flag_byte(keyboard.flag_byte() ^ platform::kInsertToggleBit);
  }

  ui::WriteScreenCells(ctx, saved, saved_offset, row_count * platform::kScreenColumns);
  return exit_key != ui::key::kEsc;
}

}  // namespace tavik::forms
