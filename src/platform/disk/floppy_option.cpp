/*
 * Parses a LETTER=BOX text with trailing options into a FloppyOption. ParseFloppyOption peels
 * items off the end of the text at each last comma. KeyOf recognises a key by its prefix, and
 * ParseDigit checks a one-digit value against a range. The first tail that is no known key stops
 * the loop, so the rest, commas included, is the box path. The caller's option is written only
 * when the whole text parses.
 */
#include "platform/disk/floppy_option.h"

#include <cctype>

namespace tavik::platform {

namespace {

enum class OptionKey : uint8_t { kNone, kUnit, kType, kAutoload };

OptionKey KeyOf(const std::string& item, std::string& value) {
  static constexpr struct {
    const char* prefix;
    OptionKey key;
  } kKeys[] = {{"unit=", OptionKey::kUnit},
               {"type=", OptionKey::kType},
               {"autoload=", OptionKey::kAutoload}};
  for (const auto& known : kKeys) {
    const std::string prefix = known.prefix;
    // rfind from position 0 can only match at the start, so this tests whether item begins with
    // the prefix.
    if (item.rfind(prefix, 0) == 0) {
      value = item.substr(prefix.size());
      return known.key;
    }
  }
  return OptionKey::kNone;
}

// unit=N (0..3) or type=N (1..4).
bool ParseDigit(const std::string& item, const std::string& value, int low, int high, int& number,
                std::string& error) {
  // Exactly one digit is accepted, so "unit=10" fails here with "bad unit=10" rather than with the
  // range message.
  if (value.size() != 1 || value[0] < '0' || value[0] > '9') {
    error = "--floppy: bad " + item;
    return false;
  }
  number = value[0] - '0';
  if (number < low || number > high) {
    // Example: "type=7" gives "--floppy: type must be 1..4".
    error = "--floppy: " + item.substr(0, item.find('=')) + " must be " + std::to_string(low) +
            ".." + std::to_string(high);
    return false;
  }
  return true;
}

}  // namespace

bool ParseFloppyOption(const std::string& text, FloppyOption& option, std::string& error) {
  FloppyOption parsed;
  // Needs a letter, '=' and at least one more character before anything else is looked at.
  if (text.size() < 3 || text[1] != '=' || !std::isalpha(static_cast<unsigned char>(text[0]))) {
    error = "--floppy wants LETTER=BOX[,unit=N][,type=N][,autoload=on|off], not \"" + text + "\"";
    return false;
  }
  parsed.letter = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  std::string rest = text.substr(2);
  while (true) {
    // Example: "A=/m/x,y,unit=1" takes "unit=1", then stops at "y", which is no key, leaving the
    // box "/m/x,y".
    const size_t comma = rest.rfind(',');
    if (comma == std::string::npos) break;
    const std::string item = rest.substr(comma + 1);
    std::string value;
    const OptionKey key = KeyOf(item, value);
    // Items are read right to left, so for a repeated key the leftmost wins: "A=b,unit=1,unit=2"
    // ends with unit 1.
    if (key == OptionKey::kNone) break;
    int number = 0;
    if (key == OptionKey::kUnit) {
      if (!ParseDigit(item, value, 0, kBiosDisketteUnits - 1, number, error)) return false;
      parsed.unit = static_cast<uint8_t>(number);
      parsed.unit_given = true;
    } else if (key == OptionKey::kType) {
      if (!ParseDigit(item, value, 1, 4, number, error)) return false;
      parsed.bios_drive_type = static_cast<uint8_t>(number);
    } else if (value == "on" || value == "off") {
      parsed.autoloader = value == "on" ? Autoloader::kOn : Autoloader::kOff;
    } else {
      error = "--floppy: autoload must be on or off, not \"" + value + "\"";
      return false;
    }
    rest.resize(comma);
  }
  if (rest.empty()) {
    error = "--floppy: no box folder given";
    return false;
  }
  // Without unit=, A: and B: take units 0 and 1; other letters leave unit_given false for the
  // caller to decide.
  if (!parsed.unit_given && (parsed.letter == 'A' || parsed.letter == 'B')) {
    parsed.unit = static_cast<uint8_t>(parsed.letter - 'A');
    parsed.unit_given = true;
  }
  parsed.box_folder = rest;
  option = parsed;
  return true;
}

}  // namespace tavik::platform
