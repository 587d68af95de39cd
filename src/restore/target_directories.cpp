/*
 * Tests whether directories exist and creates the missing directories of a restore target path,
 * keeping the in-memory directory table in step. MakeTargetPath walks the path one component at a
 * time and tests each prefix on disk with DirectoryExists. For a missing prefix it makes the
 * directory through DOS, and InsertFirstChild then shifts the table to place the new entry right
 * after its parent. Each new entry must be in the table before the next component is handled,
 * because that component's parent is looked up in the tree by its path.
 */
#include "restore/target_directories.h"

#include <string>

#include "tree/dir_tree.h"
#include "ui/errors.h"
#include "ui/format.h"
#include "ui/keys.h"

namespace tavik::restore {

namespace {

using tree::DirNode;
using tree::kDirNodeCount;
using tree::kNoNode;

constexpr int kLastNodeIndex = kDirNodeCount - 1;  // 254
constexpr size_t kNodeNameChars = 12;
constexpr uint8_t kNoMoreSubdirectories = 21;

// The index of the tree's last entry, following the next links.
int LastEntry(const tree::DirTree& nodes) {
  int last = 0;
  // guard allows at most one step per table slot, and a link that does not move forward also stops
  // the walk, so a damaged table cannot loop here.
  for (int guard = 0; guard < kDirNodeCount; ++guard) {
    const int next = nodes[static_cast<size_t>(last)].next;
    if (next == kNoNode || next <= last || next >= kDirNodeCount) break;
    last = next;
  }
  return last;
}

// Inserts an entry for a directory just made as parent's first child, at parent + 1. The
// entries parent + 1 .. last - 1 move one place down (their marked flags stay where they
// were), and every link to a moved entry is renumbered. last is the new last entry.
void InsertFirstChild(tree::DirTree& nodes, int parent, int last, const std::string& name) {
  // Copies run backwards, so each entry is moved before its slot is overwritten. Example: with
  // parent 2 and last 6, entry 5 moves to 6, 4 to 5 and 3 to 4, and the new entry takes 3.
  for (int i = last - 1; i > parent; --i) {
    const DirNode& from = nodes[static_cast<size_t>(i)];
    DirNode& to = nodes[static_cast<size_t>(i + 1)];
    to.name = from.name;
    to.has_attributes = from.has_attributes;
    to.level = from.level;
    to.parent = from.parent;
    to.next_sibling = from.next_sibling;
    // A moved entry's list neighbours are its table neighbours, so next and prev are rebuilt from
    // the new position i + 1 rather than shifted.
    to.next = from.next == kNoNode ? kNoNode : static_cast<int16_t>(i + 2);
    to.prev = static_cast<int16_t>(i);
  }
  DirNode& owner = nodes[static_cast<size_t>(parent)];
  const int created = parent + 1;
  DirNode& node = nodes[static_cast<size_t>(created)];
  node.name = name;
  node.has_attributes = 0;
  node.level = static_cast<int16_t>(owner.level + 1);
  node.parent = static_cast<int16_t>(parent);
  if (owner.next != kNoNode) {
    node.next = static_cast<int16_t>(created + 1);
    // The following entry is a sibling only when it is on the same level, that is, when it is the
    // parent's former first child.
    node.next_sibling =
        nodes[static_cast<size_t>(created + 1)].level == node.level ? node.next : kNoNode;
  } else {
    node.next = kNoNode;
    node.next_sibling = kNoNode;
  }
  node.prev = static_cast<int16_t>(parent);
  owner.next = static_cast<int16_t>(created);
  // Parent and sibling links above parent still hold the old numbers of the moved entries, so this
  // pass raises them by one. The new entry is skipped because its links are already right.
  for (int i = 0; i <= last; ++i) {
    if (i == created) continue;
    DirNode& entry = nodes[static_cast<size_t>(i)];
    if (entry.parent > parent) ++entry.parent;
    if (entry.next_sibling > parent) ++entry.next_sibling;
  }
}

}  // namespace

bool DirectoryExists(Context& ctx, std::string_view path) {
  platform::DosServices& dos = ctx.machine.dos();
  dos.ChangeDirectory(ui::SetTrailingBackslash(path, 0));
  // Whether the change of directory succeeds is taken as whether the directory exists.
  const bool exists = !ui::CheckIoResult(ctx, false);
  // Changing back and taking the result leaves the start-up directory current and no DOS result
  // pending.
  dos.ChangeDirectory(ctx.shell.startup_directory);
  dos.TakeIoResult();
  return exists;
}

bool MakeTargetPath(Context& ctx, std::string_view path) {
  tree::DirTree& nodes = ctx.tree.nodes;
  int last = LastEntry(nodes);
  std::string prefix;
  std::string rest(path);
  bool first_component = true;
  while (!rest.empty()) {
    // The parent is the tree node for the path before this component. The first pass has no prefix
    // and leaves 0, which is never used because that pass is skipped.
    uint8_t parent = 0;
    if (!prefix.empty() && !tree::FindNodeByPath(ctx, prefix, parent)) {
      ui::ShowMessage(ctx, "Unable to locate directory");
      return false;
    }
    const size_t backslash = rest.find('\\');
    const size_t length = backslash == std::string::npos ? rest.size() : backslash + 1;
    const std::string component = rest.substr(0, length);
    rest.erase(0, length);
    prefix += component;
    const std::string name = ui::TrimRight(component, '\\').substr(0, kNodeNameChars);
    // The drive itself (C:\) needs no making.
    if (first_component) {
      first_component = false;
      continue;
    }
    // An existing directory is passed over, but it must already be in the tree, or the next lookup
    // fails.
    if (DirectoryExists(ctx, prefix)) continue;
    // The table limit is checked before anything is made on disk.
    if (last >= kLastNodeIndex) {
      ui::ReportError(ctx, kNoMoreSubdirectories);
      return false;
    }
    ++last;
    ctx.machine.dos().MakeDirectory(ui::TrimRight(prefix, '\\'));
    if (ui::CheckIoResult(ctx, true)) return false;
    ctx.tree.tree_changed = true;
    // The entry is inserted only after MakeDirectory succeeds, so the next component's
    // FindNodeByPath finds it.
    InsertFirstChild(nodes, parent, last, name);
  }
  return true;
}

}  // namespace tavik::restore
