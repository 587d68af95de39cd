// Shared pieces of the field editor's tests: keys by name, a field at a fixed place, and one
// run of the editor that reports how it ended, or where it stood when the keys ran out.
#pragma once

#include <string>
#include <vector>

#include "forms/forms.h"
#include "support/fake_machine.h"
#include "ui/keys.h"

namespace tavik::forms::test {

// A piece of typing: characters, or one key by its code.
struct KeyItem {
  // Implicit, so that a list of keys reads like the typing it stands for.
  KeyItem(const char* text_in) : text(text_in) {}
  KeyItem(uint8_t code_in) : code(code_in) {}
  std::string text;
  uint8_t code = 0;
};
using KeyList = std::vector<KeyItem>;

inline void Queue(testing::FakeMachine& m, const KeyList& keys) {
  for (const KeyItem& k : keys) {
    if (!k.text.empty()) {
      m.Type(k.text);
    } else if (k.code >= 128) {
      m.Press(0, static_cast<uint8_t>(k.code - 128));
    } else {
      m.Press(k.code);
    }
  }
}

inline constexpr uint8_t kColumn = 10;
inline constexpr uint8_t kRow = 5;
inline constexpr uint8_t kFieldAttr = 0x31;

inline CharSet Printable() { return ui::MakeKeySet({}, {{32, 126}}); }

inline FieldDescriptor Field(char type, uint8_t width, uint8_t decimals = 0, char case_mode = ' ') {
  FieldDescriptor d;
  d.type = type;
  d.width = width;
  d.decimals = decimals;
  d.column = kColumn;
  d.row = kRow;
  d.is_input = true;
  d.size = ValueSize(type, width);
  d.case_mode = case_mode;
  d.allowed_chars = Printable();
  return d;
}

inline EditVariable VariableOf(const FieldDescriptor& d, const ui::FieldValue& value) {
  EditVariable v;
  FromFieldValue(v, d, value);
  return v;
}

// The value in a form that shows what went wrong when two differ.
inline std::string Show(const EditVariable& v, const FieldDescriptor& d) {
  const ui::FieldValue value = ToFieldValue(v, d);
  if (IsTextType(d.type) || d.type == 'C') return "'" + value.text + "'";
  if (d.type == 'R') return std::to_string(value.real);
  return std::to_string(value.number);
}

inline constexpr uint8_t kStillEditing = 0xFF;

struct Outcome {
  uint8_t exit_key = kStillEditing;  // kStillEditing: the editor waits for another key
  EditVariable variable;
  std::string shown;  // the field's cells on screen
  int cursor_column = 0;
  std::string message_line;
};

inline Outcome RunEdit(testing::FakeMachine& m, const FieldDescriptor& d, EditVariable v,
                       EditMode mode, const KeyList& keys, bool insert_on,
                       const ui::KeySet& extra_keys = {}) {
  m.keyboard->set_flag_byte(insert_on ? platform::kInsertToggleBit : 0);
  Queue(m, keys);
  Outcome o;
  uint8_t exit_key = kStillEditing;
  try {
    EditField(*m.ctx, v, exit_key, d, mode, kFieldAttr, extra_keys);
    o.exit_key = exit_key;
  } catch (const testing::OutOfKeys&) {
    o.exit_key = kStillEditing;
  }
  o.variable = v;
  o.shown = m.Text(d.column, d.row, d.width);
  o.cursor_column = m.machine->video.cursor_column();
  o.message_line = m.Row(24);
  return o;
}

}  // namespace tavik::forms::test
