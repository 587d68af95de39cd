// State of the field editor, kept for the whole run: the descriptor slots every form and prompt
// defines its fields in, the shared buffer that holds the fields' values, and how many fields
// the form now shown has.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>

#include "platform/heap.h"

namespace tavik::forms {

inline constexpr int kFieldSlots = 41;           // slots 0..40
inline constexpr uint32_t kFormDataBytes = 751;  // `FormData`
// What one descriptor costs on the heap: nine byte members, the 16-bit offset and the 256-bit
// set of allowed characters.
inline constexpr uint32_t kDescriptorBytes = 9 + 2 + 32;
// The slot of the one-line prompts, apart from the slots 1..`FieldCount` of the forms.
inline constexpr int kPromptSlot = 0;

// The characters that may be typed into a field, by character code.
using CharSet = std::bitset<256>;

struct FieldDescriptor {
  char type = 'A';  // field type letter
  uint8_t width = 0;
  uint8_t decimals = 0;
  uint8_t column = 0;  // screen position of the field's first character
  uint8_t row = 0;
  bool is_input = false;  // navigation stops only on input fields
  uint8_t size = 0;       // bytes of the value in `FormData`
  uint16_t offset = 0;    // of the value in `FormData`
  char case_mode = ' ';   // 'U' upper-cases typed letters, 'L' lower-cases them
  bool is_protected = false;
  CharSet allowed_chars;
};

using FieldTable = std::array<FieldDescriptor, kFieldSlots>;

struct FormsState {
  FieldTable field_table{};
  // The heap each slot holds, reserved once at start-up.
  std::array<platform::HeapBlock, kFieldSlots> descriptor_blocks;
  platform::HeapBlock form_data;  // `FormData`: kFormDataBytes once allocated
  int field_count = 0;            // `FieldCount`: fields 1..field_count make up the form
};

}  // namespace tavik::forms
