// The field editor that every form and one-line prompt uses: the descriptor slots and the
// shared value buffer, editing one field in place, moving between fields, and the prompt.
//
// A form defines its fields in slots 1..n (DefineField), sets `FieldCount` to n, fills
// `FormData`, draws itself and then loops: LoadFieldValue, EditField in form mode,
// StoreFieldValue and, unless the key was Esc, NextField, until a key of its own ends it.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "context.h"
#include "forms/field_value.h"
#include "forms/forms_state.h"
#include "ui/keys.h"

namespace tavik::forms {

enum class EditMode : uint8_t {
  kForm = 0,    // the current-field marker and the insert indicator; the edit ends at the edges
  kPrompt = 3,  // the cursor stays inside the field
};

// The key that ends a rejected entry, so that the form edits the same field again.
inline constexpr uint8_t kRejectedKey = 0;

// Start-up step: takes `FormData` and the descriptor slots from the heap. When the heap cannot
// give them it says "Insufficient memory to run program" and halts with exit code 0, so it
// returns only with true.
bool AllocateForms(Context& ctx);

// Fills descriptor slot 0..40; false (and nothing changed) for another slot number.
bool DefineField(Context& ctx, int slot, char type, uint8_t width, uint8_t decimals,
                 uint8_t column, uint8_t row, bool is_input, uint8_t size, uint16_t offset,
                 char case_mode, bool is_protected, const CharSet& allowed_chars);
FieldDescriptor& FieldSlot(Context& ctx, int slot);
void SetFieldCount(Context& ctx, int count);
int FieldCount(const Context& ctx);

// `FormData` (empty before AllocateForms).
std::span<uint8_t> FormBytes(Context& ctx);

// Copy the descriptor's size bytes between `FormData` at its offset and the variable; bytes
// that would lie outside `FormData` are not copied.
void LoadFieldValue(Context& ctx, EditVariable& variable, const FieldDescriptor& descriptor);
void StoreFieldValue(Context& ctx, const EditVariable& variable, const FieldDescriptor& descriptor);

// Draws the variable's value at the descriptor's place as the form shows it when not editing.
void DrawFieldValue(Context& ctx, const EditVariable& variable, const FieldDescriptor& descriptor,
                    uint8_t attr);

// Edits the field on screen. The variable holds the value on entry and the new value on exit
// (unchanged after Esc or a rejected entry); exit_key gets the key that ended the edit: 13 for
// Enter or running past the end, 203 for Left past the start, Esc, F3..F7, F9, F10, Up, PgUp,
// Down, PgDn or an extra key themselves, 0 for a rejected entry.
void EditField(Context& ctx, EditVariable& variable, uint8_t& exit_key,
               const FieldDescriptor& descriptor, EditMode mode, uint8_t attr,
               const ui::KeySet& extra_keys);

// Moves the field number for Enter, Down (forward) and Left, Up (backward) to the next input
// field that is not protected, wrapping at `FieldCount`; other keys leave it alone.
void NextField(Context& ctx, int& current, uint8_t key);

// Edits one value after a label in a temporary frame, in overwrite mode, and puts the screen
// back; false when the user pressed Esc.
bool PromptField(Context& ctx, EditVariable& variable, std::string_view label, char type,
                 uint8_t label_column, uint8_t row, uint8_t width, uint8_t decimals,
                 uint8_t attr, char case_mode, const CharSet& allowed_chars);

// The fixed positions of a type's layout: bit k - 1 marks text position k.
uint16_t TemplateMask(char type);

}  // namespace tavik::forms
