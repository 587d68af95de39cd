/*
 * Converts field values between their bytes in an edit variable and the display side's
 * ui::FieldValue, and renders them as their field shows them. ToFieldValue and FromFieldValue
 * choose the representation by the descriptor's type letter. The little-endian helpers serve the
 * integer types and the 48-bit real. TextCapacity bounds every text read or written by the
 * descriptor's size, and ShownText formats through ToFieldValue, so display and editing read a
 * variable the same way.
 */
#include "forms/field_value.h"

#include <algorithm>
#include <cmath>

namespace tavik::forms {

namespace {

constexpr uint64_t kFractionOne = uint64_t{1} << 39;
constexpr int kExponentBias = 129;

uint64_t ReadLittleEndian(const uint8_t* bytes, int count) {
  uint64_t value = 0;
  // Byte count-1 is shifted in first, so {0x34, 0x12} read with count 2 gives 0x1234.
  for (int i = count - 1; i >= 0; --i) value = value << 8 | bytes[i];
  return value;
}

void WriteLittleEndian(uint8_t* bytes, int count, uint64_t value) {
  for (int i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Text values never run past the descriptor's size, so that a value stored back cannot spill
// into the field that follows it in `FormData`.
int TextCapacity(const FieldDescriptor& descriptor) {
  const int size = descriptor.size > 0 ? descriptor.size : ValueSize(descriptor.type, descriptor.width);
  // One byte goes to the length prefix. An "A" field of width 10 with no size gets ValueSize 11
  // and so 10 characters. The clamp keeps the count within what the length byte and the variable
  // can hold.
  return std::clamp(size - 1, 0, kEditVariableBytes - 1);
}

}  // namespace

bool IsTextType(char type) {
  switch (type) {
    case 'A': case 'N': case 'E': case 'D': case 'T': case 'P': case 'S':
      return true;
    default:
      return false;
  }
}

uint8_t ValueSize(char type, uint8_t width) {
  // The length byte plus the characters, capped so the result fits a uint8_t; width 255 therefore
  // leaves room for 254 characters.
  if (IsTextType(type)) return static_cast<uint8_t>(std::min(width + 1, 255));
  switch (type) {
    case 'I': case 'W': return 2;
    case 'L': return 4;
    case 'R': return kReal48Bytes;
    default: return 1;  // "B", "C", "H", "O", "Y"
  }
}

std::optional<std::array<uint8_t, kReal48Bytes>> EncodeReal48(double value) {
  std::array<uint8_t, kReal48Bytes> bytes{};
  if (!std::isfinite(value)) return std::nullopt;
  if (value == 0) return bytes;
  int exponent = 0;
  const double fraction = std::frexp(std::fabs(value), &exponent);  // in [0.5, 1)
  int biased = exponent - 1 + kExponentBias;
  // Doubling the fraction puts it in [1, 2); dropping the leading 1 and scaling by 2^39 gives the
  // stored bits. For -3.0, frexp gives 0.75 and exponent 2, so the exponent byte is 130 and the
  // mantissa is 2^38, which sets 0x40 in byte 5; the sign then makes that byte 0xC0.
  auto mantissa = static_cast<uint64_t>(std::llround((fraction * 2 - 1) * static_cast<double>(kFractionOne)));
  if (mantissa == kFractionOne) {  // rounding carried into the next power of two
    mantissa = 0;
    ++biased;
  }
  if (biased > 255) return std::nullopt;
  // Values below the smallest exponent are stored as zero instead of being refused.
  if (biased < 1) return bytes;  // too small to hold: zero
  bytes[0] = static_cast<uint8_t>(biased);
  WriteLittleEndian(&bytes[1], 5, mantissa);
  if (value < 0) bytes[5] |= 0x80;
  return bytes;
}

double DecodeReal48(const uint8_t* bytes) {
  if (bytes[0] == 0) return 0;
  const uint64_t mantissa = ReadLittleEndian(&bytes[1], 5) & (kFractionOne - 1);
  const double magnitude = std::ldexp(1 + static_cast<double>(mantissa) / static_cast<double>(kFractionOne),
                                      bytes[0] - kExponentBias);
  return (bytes[5] & 0x80) != 0 ? -magnitude : magnitude;
}

void SetText(EditVariable& variable, std::string_view text, int max_length) {
  const size_t length = std::min<size_t>(text.size(), static_cast<size_t>(std::clamp(max_length, 0, 255)));
  variable.bytes[0] = static_cast<uint8_t>(length);
  std::copy_n(text.begin(), length, variable.bytes.begin() + 1);
}

std::string GetText(const EditVariable& variable, int max_length) {
  // A length byte larger than max_length is cut to it.
  const int length = std::min<int>(variable.bytes[0], std::clamp(max_length, 0, 255));
  return std::string(reinterpret_cast<const char*>(variable.bytes.data() + 1), static_cast<size_t>(length));
}

ui::FieldValue ToFieldValue(const EditVariable& variable, const FieldDescriptor& descriptor) {
  ui::FieldValue value;
  const uint8_t* bytes = variable.bytes.data();
  switch (descriptor.type) {
    case 'C':
      value.text = std::string(1, static_cast<char>(bytes[0]));
      break;
    case 'I':
      // The int16_t cast sign-extends, so bytes FF FF read as -1 for "I" but as 65535 for "W".
      value.number = static_cast<int16_t>(ReadLittleEndian(bytes, 2));
      break;
    case 'W':
      value.number = static_cast<uint16_t>(ReadLittleEndian(bytes, 2));
      break;
    case 'L':
      value.number = static_cast<int32_t>(ReadLittleEndian(bytes, 4));
      break;
    case 'R':
      value.real = DecodeReal48(bytes);
      break;
    default:
      if (IsTextType(descriptor.type)) {
        value.text = GetText(variable, TextCapacity(descriptor));
      } else {
        value.number = bytes[0];  // "B", "H", "O", "Y"
      }
  }
  return value;
}

bool FromFieldValue(EditVariable& variable, const FieldDescriptor& descriptor,
                    const ui::FieldValue& value) {
  uint8_t* bytes = variable.bytes.data();
  switch (descriptor.type) {
    case 'C':
      bytes[0] = value.text.empty() ? ' ' : static_cast<uint8_t>(value.text[0]);
      return true;
    case 'I': case 'W':
      // Both types store the low two bytes of the number, so -1 and 65535 both give FF FF.
      WriteLittleEndian(bytes, 2, static_cast<uint64_t>(value.number));
      return true;
    case 'L':
      WriteLittleEndian(bytes, 4, static_cast<uint64_t>(value.number));
      return true;
    case 'R': {
      const auto real = EncodeReal48(value.real);
      // Encoding finishes before any byte is written, so a refused real leaves the variable
      // unchanged.
      if (!real) return false;
      std::copy(real->begin(), real->end(), bytes);
      return true;
    }
    default:
      if (IsTextType(descriptor.type)) {
        SetText(variable, value.text, TextCapacity(descriptor));
      } else {
        bytes[0] = static_cast<uint8_t>(value.number);
      }
      return true;
  }
}

std::string ShownText(const EditVariable& variable, const FieldDescriptor& descriptor,
                      std::string_view century) {
  std::string text = ui::FormatField(ToFieldValue(variable, descriptor), descriptor.width,
                                     descriptor.decimals, descriptor.type, century);
  const bool number = std::string_view("BIWLR").find(descriptor.type) != std::string_view::npos;
  // Only number types are starred; a width of 0 never is.
  if (number && descriptor.width > 0 && text.size() > descriptor.width) {
    text.assign(descriptor.width, '*');
  }
  return text;
}

}  // namespace tavik::forms
