/*
 * Keeps the form machinery in ctx.forms. AllocateForms reserves the form data block and one
 * descriptor block per slot, and halts the program when memory runs short. Fields are defined by
 * slot, and their values are copied between the form data bytes and an edit variable by each
 * descriptor's offset and size. NextField moves the current field number to the next input field
 * that is not protected.
 */
#include "forms/forms.h"

#include <algorithm>

#include "ui/screen.h"

namespace tavik::forms {

namespace {

// A block is taken only while the largest free block is larger than it, as every reservation
// of the program is.
bool TakeBlock(Context& ctx, platform::HeapBlock& block, uint32_t size_bytes) {
  // Equal sizes are refused as well: the largest free block must exceed the request.
  if (ctx.machine.heap.LargestFreeBlock() <= size_bytes) return false;
  return block.Allocate(ctx.machine.heap, size_bytes);
}

bool Navigable(const FieldDescriptor& field) { return field.is_input && !field.is_protected; }

}  // namespace

bool AllocateForms(Context& ctx) {
  FormsState& s = ctx.forms;
  bool ok = TakeBlock(ctx, s.form_data, kFormDataBytes);
  for (int slot = 0; ok && slot < kFieldSlots; ++slot) {
    ok = TakeBlock(ctx, s.descriptor_blocks[slot], kDescriptorBytes);
  }
  if (!ok) {
    ui::ShowMessage(ctx, "Insufficient memory to run program");
    // Stops at the first block it cannot take, so the function never returns false.
    throw platform::ProgramHalt{0};
  }
  return true;
}

bool DefineField(Context& ctx, int slot, char type, uint8_t width, uint8_t decimals,
                 uint8_t column, uint8_t row, bool is_input, uint8_t size, uint16_t offset,
                 char case_mode, bool is_protected, const CharSet& allowed_chars) {
  if (slot < 0 || slot >= kFieldSlots) return false;
  ctx.forms.field_table[slot] = {type,   width,     decimals,     column,       row,
                                 is_input, size,    offset,       case_mode,    is_protected,
                                 allowed_chars};
  return true;
}

FieldDescriptor& FieldSlot(Context& ctx, int slot) {
  // Out-of-range slots are clamped, so -5 gives slot 0.
  return ctx.forms.field_table[static_cast<size_t>(std::clamp(slot, 0, kFieldSlots - 1))];
}

void SetFieldCount(Context& ctx, int count) {
  // Fields are numbered from 1 and NextField indexes field_table by that number, so the count
  // stops at kFieldSlots - 1, the last slot FieldSlot reaches.
  ctx.forms.field_count = std::clamp(count, 0, kFieldSlots - 1);
}

int FieldCount(const Context& ctx) { return ctx.forms.field_count; }

std::span<uint8_t> FormBytes(Context& ctx) {
  platform::HeapBlock& block = ctx.forms.form_data;
  return {block.data(), block.size()};
}

void LoadFieldValue(Context& ctx, EditVariable& variable, const FieldDescriptor& descriptor) {
  const std::span<uint8_t> data = FormBytes(ctx);
  const size_t start = std::min<size_t>(descriptor.offset, data.size());
  // Start and count are both clamped. An offset past the block copies nothing, and variable bytes
  // past the count keep their old contents.
  const size_t count = std::min<size_t>(descriptor.size, data.size() - start);
  std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(start), count, variable.bytes.begin());
}

void StoreFieldValue(Context& ctx, const EditVariable& variable, const FieldDescriptor& descriptor) {
  const std::span<uint8_t> data = FormBytes(ctx);
  const size_t start = std::min<size_t>(descriptor.offset, data.size());
  const size_t count = std::min<size_t>(descriptor.size, data.size() - start);
  std::copy_n(variable.bytes.begin(), count, data.begin() + static_cast<std::ptrdiff_t>(start));
}

void DrawFieldValue(Context& ctx, const EditVariable& variable, const FieldDescriptor& descriptor,
                    uint8_t attr) {
  ui::WriteAt(ctx, descriptor.column, descriptor.row, attr,
              ShownText(variable, descriptor, ui::CurrentCentury(ctx)));
}

void NextField(Context& ctx, int& current, uint8_t key) {
  int step = 0;
  if (key == ui::key::kEnter || key == ui::key::kDown) step = 1;
  if (key == ui::key::kLeft || key == ui::key::kUp) step = -1;
  const int count = FieldCount(ctx);
  if (step == 0 || count <= 0) return;
  // At most one round: a form without any field to stop on keeps its field rather than
  // searching for ever.
  int field = current;
  for (int tries = 0; tries < count; ++tries) {
    field += step;
    // With count 3, current 3 and Enter, field 4 wraps to 1; going back below 1 wraps to count.
    if (field > count) field = step > 0 ? 1 : count;
    if (field < 1) field = count;
    if (Navigable(ctx.forms.field_table[static_cast<size_t>(field)])) {
      current = field;
      return;
    }
  }
}

}  // namespace tavik::forms
