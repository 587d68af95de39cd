// Field values as they lie in `FormData` and in an edit variable, and their conversion to the
// display form's `ui::FieldValue`.
//
// Representation by type: text types ("A", "N", "E", "D", "T", "P", "S") a length byte and
// the characters (width + 1 bytes); "C" one character byte; "B", "H", "Y" and "O" one byte;
// "I" and "W" two bytes and "L" four, little-endian; "R" six bytes in the classic 48-bit real
// form (see EncodeReal48).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "forms/forms_state.h"
#include "ui/format.h"

namespace tavik::forms {

// Large enough for the longest value: a length byte and 255 characters.
inline constexpr int kEditVariableBytes = 256;
inline constexpr int kReal48Bytes = 6;

// The variable a field is edited in: its value's bytes, in the type's representation.
struct EditVariable {
  std::array<uint8_t, kEditVariableBytes> bytes{};
  bool operator==(const EditVariable&) const = default;
};

// The bytes a value of the type takes (what forms give as a descriptor's size).
uint8_t ValueSize(char type, uint8_t width);
bool IsTextType(char type);

// The 48-bit real: byte 0 the exponent biased by 129 (0 means the value 0), bytes 1..5 a
// 39-bit fraction below an implied leading 1, least significant byte first, and the sign in
// the top bit of byte 5. Gives nothing for a value too large (or not finite) to be held.
std::optional<std::array<uint8_t, kReal48Bytes>> EncodeReal48(double value);
double DecodeReal48(const uint8_t* bytes);

// A length-prefixed text of at most max_length characters (longer texts are cut).
void SetText(EditVariable& variable, std::string_view text, int max_length = 255);
std::string GetText(const EditVariable& variable, int max_length = 255);

// The value of the variable read as the descriptor's type, and back. FromFieldValue gives
// false, leaving the variable alone, when the value cannot be held (an "R" out of range).
ui::FieldValue ToFieldValue(const EditVariable& variable, const FieldDescriptor& descriptor);
bool FromFieldValue(EditVariable& variable, const FieldDescriptor& descriptor,
                    const ui::FieldValue& value);

// The value as its field shows it. A number wider than its field (a damaged record can hold a
// type byte of 200 in a field one wide) fills the field with "*" instead of running over what
// stands after it, and is edited from there.
std::string ShownText(const EditVariable& variable, const FieldDescriptor& descriptor,
                      std::string_view century);

}  // namespace tavik::forms
