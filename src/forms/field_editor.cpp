#include <cmath>
#include <cstring>
#include <string>

#include "forms/forms.h"
#include "ui/format.h"
#include "ui/screen.h"

namespace tavik::forms {

namespace {

using ui::FieldValue;
namespace key = ui::key;

bool IsOneOf(char type, const char* types) { return std::strchr(types, type) != nullptr; }

// Where the cursor may rest: the positions 1..width that are not fixed by the layout.
struct Positions {
  uint16_t mask = 0;
  int width = 0;
  int first = 1;
  int last = 0;

  Positions(char type, int width_in) : mask(TemplateMask(type)), width(width_in) {
    while (first <= width && Fixed(first)) ++first;
    last = width;
    while (last > 0 && Fixed(last)) --last;
  }
  bool Fixed(int position) const {
    return position >= 1 && position <= 16 && ((mask >> (position - 1)) & 1) != 0;
  }
};

// The text a field is edited as: its display form, numbers moved to the left.
std::string InitialText(Context& ctx, const EditVariable& variable, const FieldDescriptor& d) {
  std::string text = ShownText(variable, d, ui::CurrentCentury(ctx));
  if (IsOneOf(d.type, "BIRW")) text = ui::PadRight(ui::TrimLeft(text, ' '), ' ', d.width);
  return ui::PadRight(text, ' ', d.width);
}

// F8: the type's empty value; a yes/no field has none and keeps its text.
std::string BlankText(char type, int width, const std::string& current) {
  std::string blank;
  switch (type) {
    case 'B': case 'I': case 'W': blank = "0"; break;
    case 'R': blank = "0.0"; break;
    case 'H': blank = "00"; break;
    case 'E': blank = ui::RepeatChar('0', width); break;
    case 'D': blank = "00/00/0000"; break;
    case 'T': blank = "00:00a"; break;
    case 'P': blank = "(000) 000-0000"; break;
    case 'S': blank = "000-00-0000"; break;
    case 'Y': return current;
    default: break;  // "A", "N", "C": spaces
  }
  return ui::PadRight(blank, ' ', width);
}

char ApplyCase(uint8_t ch, char case_mode) {
  if (case_mode == 'U' && ch >= 'a' && ch <= 'z') return static_cast<char>(ch - 32);
  if (case_mode == 'L' && ch >= 'A' && ch <= 'Z') return static_cast<char>(ch + 32);
  return static_cast<char>(ch);
}

bool EndsEdit(uint8_t k) {
  return k == key::kEnter || k == key::kEsc || (k >= key::kF1 && k <= key::kF7) ||
         k == key::kF9 || k == key::kF10 || k == key::kUp || k == key::kPgUp ||
         k == key::kDown || k == key::kPgDn;
}

struct WholeRange {
  double low, high;
  const char* message;
};

// Turns the edited text into the field's value. False, with the message shown and the
// variable left alone, when the text is refused.
bool ConvertText(Context& ctx, const std::string& text, EditVariable& variable,
                 const FieldDescriptor& d) {
  const std::string century = ui::CurrentCentury(ctx);
  FieldValue value;
  switch (d.type) {
    case 'A': case 'N': case 'P': case 'S':
      value.text = ui::PadRight(text, ' ', d.width);
      break;
    case 'B': case 'I': case 'W': {
      const WholeRange range =
          d.type == 'B'   ? WholeRange{0, 255, "Value entered is out of acceptable range (0..255)"}
          : d.type == 'I' ? WholeRange{-32768, 32767,
                                       "Value entered is out of acceptable range (-32768..32767)"}
                          : WholeRange{0, 65535, "Value entered is out of acceptable range (0..65535)"};
      const double number = ui::ParseReal(text);
      if (!(number >= range.low && number <= range.high)) {
        ui::ShowMessage(ctx, range.message);
        return false;
      }
      value.number = std::llround(number);
      break;
    }
    case 'R': {
      std::string number_text = text;
      const size_t point = number_text.find('.');
      if (point != std::string::npos) {
        const size_t second = number_text.find('.', point + 1);
        if (second != std::string::npos) number_text.erase(second);
      }
      double number = ui::ParseReal(number_text);
      ui::RoundReal(number, d.decimals);
      const std::string shown = ui::FormatField(FieldValue{"", 0, number}, d.width, d.decimals,
                                                'R', century);
      // A number the six bytes cannot hold is refused like one too wide for the field.
      if (static_cast<int>(shown.size()) > d.width || !EncodeReal48(number)) {
        ui::ShowMessage(ctx, "Value entered is out of acceptable range");
        return false;
      }
      value.real = number;
      break;
    }
    case 'E':
      value.text = ui::PadLeft(ui::TrimLeft(text, ' '), '0', d.width);
      break;
    case 'H':
      value.number = ui::HexToByte(text);
      break;
    case 'C':
      value.text = text.empty() ? " " : text.substr(0, 1);
      break;
    case 'Y':
      value.number = text == "Y" ? 1 : 0;
      break;
    case 'D': case 'T': {
      // Only a text that survives the round trip through its day number or minutes is a
      // real date or time; anything else would be stored as some other moment.
      value.text = ui::FormatField(FieldValue{text, 0, 0}, d.width, 0, d.type, century);
      if (value.text != text) {
        ui::ShowMessage(ctx, d.type == 'D' ? "Illegal date entered"
                                           : "Illegal time entered -- enter another");
        return false;
      }
      break;
    }
    default:
      return true;  // not an editing type: the value stays as it was
  }
  return FromFieldValue(variable, d, value);
}

ui::KeySet AcceptedKeys(const FieldDescriptor& d, EditMode mode, const ui::KeySet& extra_keys) {
  ui::KeySet accepted = ui::MakeKeySet({key::kBackspace, key::kEnter, key::kEsc, key::kLeft,
                                        key::kRight, key::kIns, key::kDel, key::kCtrlLeft,
                                        key::kCtrlRight, key::kF8});
  if (mode == EditMode::kForm) {
    accepted |= ui::MakeKeySet({key::kF10, key::kUp, key::kPgUp, key::kDown, key::kPgDn});
  }
  if (d.type == 'D') accepted.set(key::kF1);
  if (d.type == 'T') accepted.set(key::kF2);
  return accepted | extra_keys | d.allowed_chars;
}

}  // namespace

uint16_t TemplateMask(char type) {
  switch (type) {
    case 'D': return 0x0024;
    case 'P': return 0x0231;
    case 'S': return 0x0048;
    case 'T': return 0x00C4;
    default: return 0;
  }
}

void EditField(Context& ctx, EditVariable& variable, uint8_t& exit_key,
               const FieldDescriptor& d, EditMode mode, uint8_t attr,
               const ui::KeySet& extra_keys) {
  const bool form = mode == EditMode::kForm;
  const Positions at(d.type, d.width);
  const bool templated = at.mask != 0;
  const int width = d.width;
  std::string text = InitialText(ctx, variable, d);
  auto redraw = [&] { ui::WriteAt(ctx, d.column, d.row, attr, text); };
  redraw();
  exit_key = key::kEnter;
  if (form) {
    ui::WriteAt(ctx, d.column - 1, d.row,
                static_cast<uint8_t>(ui::ColorOf(ctx, settings::kNormText) + 128), "*");
  }
  const ui::KeySet accepted = AcceptedKeys(d, mode, extra_keys);

  int position = at.first;
  // A prompt keeps the cursor inside the field; a form lets it run off either end, which
  // ends the edit and moves to the neighbouring field.
  auto move_right = [&] {
    ++position;
    while (position <= width && at.Fixed(position)) ++position;
    if (!form && position > width) {
      position = width;
      while (position > 0 && at.Fixed(position)) --position;
    }
  };
  auto move_left = [&] {
    --position;
    while (position > 0 && at.Fixed(position)) --position;
    if (!form && position < 1) {
      position = 1;
      while (position <= width && at.Fixed(position)) ++position;
    }
  };
  // Deleting shifts the rest left and keeps the text at its length.
  auto delete_at_cursor = [&] {
    const size_t index = static_cast<size_t>(position - 1);
    if (index < text.size()) text.erase(index, 1);
    text += ' ';
    redraw();
  };

  for (;;) {
    if (form) {
      ui::WriteAt(ctx, 70, 22, ui::ColorOf(ctx, settings::kInvText),
                  ui::InsertModeOn(ctx) ? "Insert On " : "Insert Off");
    }
    ctx.machine.video.SetCursorPosition(d.row, d.column + position - 1);
    const uint8_t k = ui::ReadCommandKey(ctx, accepted, ui::kCursorNormal);
    bool ends = EndsEdit(k);
    if (d.allowed_chars.test(k)) {
      const size_t index = static_cast<size_t>(position - 1);
      const bool overwrite = !ui::InsertModeOn(ctx) || templated || IsOneOf(d.type, "BHIRW");
      if (overwrite) {
        if (index < text.size()) text.erase(index, 1);
      } else if (!text.empty()) {
        text.pop_back();  // inserting pushes the last character out of the field
      }
      text.insert(std::min(index, text.size()), 1, ApplyCase(k, d.case_mode));
      redraw();
      move_right();
    } else {
      switch (k) {
        case key::kBackspace:
          if (!templated && position > 1) {
            move_left();
            delete_at_cursor();
          }
          break;
        case key::kDel:
          if (!templated) delete_at_cursor();
          break;
        case key::kF1:
        case key::kF2:
          if ((k == key::kF1 && d.type == 'D') || (k == key::kF2 && d.type == 'T')) {
            text = k == key::kF1 ? ctx.clock.date_text : ctx.clock.time_text;
            redraw();
          } else {
            exit_key = k;
          }
          break;
        case key::kF8:
          text = BlankText(d.type, width, text);
          redraw();
          position = at.first;
          break;
        case key::kCtrlLeft:
          position = at.first;
          break;
        case key::kCtrlRight:
          if (templated) {
            position = at.last;
          } else if (width > 0) {
            position = width;
            auto blank_at = [&](int p) {
              return static_cast<size_t>(p - 1) >= text.size() || text[p - 1] == ' ';
            };
            while (position > 1 && blank_at(position)) --position;
            if (!blank_at(position) && position < width) ++position;
          }
          break;
        case key::kLeft:
          move_left();
          if (position < at.first) exit_key = key::kLeft;
          break;
        case key::kRight:
          move_right();
          break;
        case key::kEnter:
        case key::kIns:  // the keyboard flips its Insert toggle itself
          break;
        default:
          // Esc and the keys that leave the field, and any key the caller asked to receive.
          exit_key = k;
          ends = true;
          break;
      }
    }
    if (ends || position < at.first || position > at.last) break;
  }

  if (exit_key != key::kEsc && !ConvertText(ctx, text, variable, d)) exit_key = kRejectedKey;
  if (form) ui::WriteAt(ctx, d.column - 1, d.row, ui::ColorOf(ctx, settings::kLowText), " ");
  DrawFieldValue(ctx, variable, d, attr);
}

}  // namespace tavik::forms
