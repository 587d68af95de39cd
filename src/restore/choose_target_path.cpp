#include "restore/choose_target_path.h"

#include <array>
#include <string>

#include "forms/forms.h"
#include "restore/restore_activity.h"
#include "restore/target_directories.h"
#include "tree/browser.h"
#include "tree/dir_tree.h"
#include "ui/drive_checks.h"
#include "ui/format.h"
#include "ui/keys.h"
#include "ui/screen.h"

namespace tavik::restore {

namespace {

namespace key = ui::key;

// A path this long still takes a backslash and a 12-character name within the 54 characters
// of a target directory.
constexpr size_t kLongestParentChars = 41;
constexpr uint8_t kNameChars = 12;
constexpr int kLastPanelRow = 13;

forms::CharSet DirectoryNameCharacters() {
  forms::CharSet set;
  for (const char c :
       std::string_view("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                        "!#$%&'()-.{}~@`")) {
    set.set(static_cast<uint8_t>(c));
  }
  return set;
}

// The highlighted directory, or -1 when the tree holds none (no hard disk was ready).
int HighlightedNode(const Context& ctx) {
  const int node = ctx.tree.current_node;
  if (node < 0 || node >= tree::kDirNodeCount) return -1;
  return ctx.tree.nodes[static_cast<size_t>(node)].name.empty() ? -1 : node;
}

void DrawWindow(Context& ctx) {
  const uint8_t norm = ui::ColorOf(ctx, settings::kNormText);
  ui::DrawBox(ctx, 43, 3, 79, 19, norm, 3, 2, "PATH:");
  const std::string low = ui::Colour(settings::kLowText);
  const std::string hot = ui::Colour(settings::kNormText);
  ui::WriteColored(
      ctx, 52, 4,
      hot + "Cr" + low + "=select " + hot + "Esc" + low + "=abort " + hot + "M" + low + "=make");
}

// "M": a new directory below the highlighted one, shown in the tree at once.
void MakeDirectoryBelow(Context& ctx, int node) {
  // NodePath gives a root as "C:", any other directory without trailing backslash.
  const std::string parent = tree::NodePath(ctx, node);
  if (parent.size() > kLongestParentChars) {
    ui::ShowMessage(ctx, "Path is too long to add another directory");
    return;
  }
  forms::EditVariable variable;
  forms::SetText(variable, std::string(kNameChars, ' '), kNameChars);
  if (!forms::PromptField(ctx, variable, "New directory name: ", 'A', 6, 10, kNameChars, 0,
                          ui::ColorOf(ctx, settings::kInvText), 'U', DirectoryNameCharacters())) {
    return;
  }
  std::string name = forms::GetText(variable, kNameChars);
  if (!ui::CheckFileName(ctx, name)) return;
  const std::string path = parent + "\\" + name;
  if (DirectoryExists(ctx, path)) {
    ui::ShowMessage(ctx, "Duplicate directory name");
    return;
  }
  if (!MakeTargetPath(ctx, path + "\\")) return;
  // The new directory is the highlighted one's first child, on the line below it; from the
  // panel's last line the panel scrolls it into view first.
  if (ctx.tree.tree_row >= kLastPanelRow) {
    tree::TreePanel(ctx, key::kDown, false, false);
    tree::TreePanel(ctx, key::kUp, true, false);
  } else {
    tree::TreePanel(ctx, tree::kRedrawTree, true, false);
  }
}

}  // namespace

void ChooseTargetPath(Context& ctx, RestoreState& state) {
  ShowRestoreActivity(ctx, RestoreActivity::kNone);
  std::array<uint8_t, ui::kScreenBufferBytes> saved{};
  ui::SaveRegion(ctx, 43, 3, 79, 19, saved.data());
  DrawWindow(ctx);
  tree::TreePanel(ctx, 0, true, false);
  const ui::KeySet keys = ui::MakeKeySet({key::kEnter, key::kEsc, 'M', 'm', key::kHome, key::kUp,
                                          key::kPgUp, key::kEnd, key::kDown, key::kPgDn});
  for (;;) {
    const uint8_t k = ui::ReadCommandKey(ctx, keys, ui::kCursorHidden);
    if (k == key::kEnter) {
      const int node = HighlightedNode(ctx);
      if (node >= 0) {
        state.target_directory =
            ui::SetTrailingBackslash(tree::NodePath(ctx, node), 0).substr(0, kTargetDirectoryChars);
      }
      break;
    }
    if (k == key::kEsc) {
      if (ui::AskYesNo(ctx, "Aborting from path select defaults to original path, Ok?")) break;
    } else if (k == 'M' || k == 'm') {
      const int node = HighlightedNode(ctx);
      if (node >= 0) MakeDirectoryBelow(ctx, node);
    } else {
      tree::TreePanel(ctx, k, true, false);
    }
  }
  ui::RestoreRegion(ctx, saved.data());
}

}  // namespace tavik::restore
