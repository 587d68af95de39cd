#include "backup/line_commands.h"

#include <algorithm>
#include <array>
#include <string>

#include "backup/config_screen.h"
#include "backup/configuration.h"
#include "forms/forms.h"
#include "tree/browser.h"
#include "tree/dir_tree.h"
#include "ui/format.h"
#include "ui/keys.h"
#include "ui/screen.h"

namespace tavik::backup {

namespace {

namespace key = ui::key;

constexpr int kMarkColumn = 2;  // left of the path field, inside the frame

int RowOfLine(int line) {
  return 10 + line;
}

int WrapLine(int line) {
  // Wraps a single step past either end: 0 becomes kSourceLineCount and kSourceLineCount + 1
  // becomes 1.
  return line < 1 ? kSourceLineCount : line > kSourceLineCount ? 1 : line;
}

enum class Mark : uint8_t { kNone, kSteady, kBlinking };

void MarkLine(Context& ctx, int line, Mark mark) {
  const uint8_t norm = ui::ColorOf(ctx, settings::kNormText);
  // Adding 128 sets the attribute's high bit, which is the text-mode blink bit.
  ui::WriteAt(ctx, kMarkColumn, RowOfLine(line),
              mark == Mark::kBlinking ? static_cast<uint8_t>(norm + 128) : norm,
              mark == Mark::kNone ? " " : "*");
}

// A box over the configuration, whose screen area comes back when it closes.
class SavedArea {
 public:
  SavedArea(Context& ctx, int left, int top, int right, int bottom) : ctx_(ctx) {
    // The buffer holds a whole screen's cells, so any rectangle fits; the destructor puts those
    // cells back.
    ui::SaveRegion(ctx_, left, top, right, bottom, cells_.data());
  }
  ~SavedArea() { ui::RestoreRegion(ctx_, cells_.data()); }
  // A copy would restore the same area a second time, over whatever was drawn after the first
  // restore.
  SavedArea(const SavedArea&) = delete;
  SavedArea& operator=(const SavedArea&) = delete;

 private:
  Context& ctx_;
  std::array<uint8_t, ui::kScreenBufferBytes> cells_{};
};

void ExchangeLines(Context& ctx, int first, int second) {
  const auto record = FormRecord(ctx);
  const auto a = SourceLineOf(record, first);
  const auto b = SourceLineOf(record, second);
  // Exchanges the two lines' bytes in place inside the form record, as many bytes as the first
  // line holds.
  std::swap_ranges(a.begin(), a.end(), b.begin());
}

// Up and Down move the target line until Enter or Esc; returns the key that ended it.
uint8_t ChooseTargetLine(Context& ctx, int line, int& target) {
  const ui::KeySet keys = ui::MakeKeySet({key::kEnter, key::kEsc, key::kUp, key::kDown});
  for (;;) {
    MarkLine(ctx, line, Mark::kSteady);
    MarkLine(ctx, target, Mark::kBlinking);
    const uint8_t k = ui::ReadCommandKey(ctx, keys, ui::kCursorHidden);
    if (k == key::kEnter || k == key::kEsc) return k;
    MarkLine(ctx, target, Mark::kNone);
    // Up moves to the previous line and Down to the next, wrapping from 1 to 10 and from 10 to 1.
    target = WrapLine(k == key::kUp ? target - 1 : target + 1);
  }
}

void SetPath(Context& ctx, int line, const std::string& path) {
  const forms::FieldDescriptor& descriptor =
      forms::FieldSlot(ctx, LineField(line, LinePart::kPath));
  forms::EditVariable variable;
  // The path is cut to kPathChars and padded with spaces so it fills the field exactly.
  forms::SetText(variable, ui::PadRight(path.substr(0, kPathChars), ' ', kPathChars), kPathChars);
  forms::StoreFieldValue(ctx, variable, descriptor);
}

}  // namespace

void DeleteLine(Context& ctx, int line) {
  MarkLine(ctx, line, Mark::kBlinking);
  if (ui::AskYesNo(ctx, "Delete the current line?")) {
    const SourceLineBytes blank = BlankSourceLine();
    std::copy(blank.begin(), blank.end(), SourceLineOf(FormRecord(ctx), line).begin());
    DrawFormLine(ctx, line);
  }
  MarkLine(ctx, line, Mark::kNone);
}

void SwitchLines(Context& ctx, int line) {
  int target = WrapLine(line + 1);
  uint8_t k = 0;
  {
    const SavedArea saved(ctx, 20, 13, 56, 16);
    ui::DrawBox(ctx, 20, 13, 56, 16, ui::ColorOf(ctx, settings::kNormText), 2, 0, "");
    const std::string low = ui::Colour(settings::kLowText);
    const std::string norm = ui::Colour(settings::kNormText);
    ui::WriteColored(ctx, 22, 14,
                     low + "[" + norm + "\x18\x19" + low + "] selects line to switch with");
    ui::WriteColored(
        ctx, 22, 15,
        low + "[" + norm + "Cr" + low + "]=accept  [" + norm + "Esc" + low + "]=abort");
    k = ChooseTargetLine(ctx, line, target);
  }
  MarkLine(ctx, line, Mark::kNone);
  MarkLine(ctx, target, Mark::kNone);
  // Up and Down can bring the target back to the starting line; Enter there changes nothing.
  if (k == key::kEnter && target != line) {
    ExchangeLines(ctx, line, target);
    DrawFormLine(ctx, line);
    DrawFormLine(ctx, target);
  }
}

void SelectPath(Context& ctx, int line) {
  MarkLine(ctx, line, Mark::kBlinking);
  {
    const SavedArea saved(ctx, 43, 3, 79, 19);
    const uint8_t norm = ui::ColorOf(ctx, settings::kNormText);
    ui::DrawBox(ctx, 43, 3, 79, 19, norm, 3, 2, "SELECTION:");
    ui::WriteAt(ctx, 56, 4, norm, "[Cr]=select [Esc]=abort");
    tree::TreePanel(ctx, 0, true, false);
    const ui::KeySet keys = ui::MakeKeySet({key::kEnter, key::kEsc, key::kHome, key::kPgUp,
                                            key::kUp, key::kDown, key::kPgDn, key::kEnd});
    uint8_t k = 0;
    do {
      k = ui::ReadCommandKey(ctx, keys, ui::kCursorHidden);
      if (k != key::kEnter && k != key::kEsc) tree::TreePanel(ctx, k, true, false);
    } while (k != key::kEnter && k != key::kEsc);
    // TreePanel has moved the current node with each key, so this is the directory that was
    // highlighted when Enter was pressed.
    const int node = ctx.tree.current_node;
    // An empty tree (no hard disk ready) has no directory to take.
    if (k == key::kEnter && node >= 0 && node < tree::kDirNodeCount &&
        !ctx.tree.nodes[static_cast<size_t>(node)].name.empty()) {
      SetPath(ctx, line, ui::SetTrailingBackslash(tree::NodePath(ctx, node), 0));
    }
  }
  MarkLine(ctx, line, Mark::kNone);
  // The field is redrawn after the box's area is back, so it shows the new path.
  DrawFormField(ctx, LineField(line, LinePart::kPath));
}

}  // namespace tavik::backup
