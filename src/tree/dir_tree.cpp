/*
 * Builds and keeps the directory tree of the non-diskette drives in a fixed array of 255 nodes.
 * ScanDirectories walks each ready drive depth-first with one find record per level, appending
 * nodes in scan order linked by next, prev and parent, then hands over to SortDirTree. SortDirTree
 * rebuilds names, levels, parents and sibling links in path order while the next/prev chain keeps
 * the slots' order. NodePath and FindNodeByPath map between slot indices and paths by following
 * parent and next links. EncodeDirTree and DecodeDirTree turn the array into the 25-byte-a-node
 * image and back, dropping links that leave the array; the same code also finds files along PATH,
 * deletes the tree files and picks the drive with the most free space.
 */
#include "tree/dir_tree.h"

#include <algorithm>

#include "ui/drive_checks.h"
#include "ui/errors.h"
#include "ui/format.h"
#include "ui/keys.h"
#include "ui/screen.h"

namespace tavik::tree {

namespace {

// Deepest directory level the scan opens; search holds one record for each level 1..31, and slot 0
// is never used.
constexpr int kMaxSearchLevel = 31;
// SortDirTree refuses to sort when the heap's largest free block is below this.
constexpr uint32_t kSortTableBytes = 13'970;  // 254 keys of 55 bytes


// Stores value little-endian, low byte first; -1 (kNoNode) is stored as two 0xFF bytes.
void PutWord(uint8_t* at, int16_t value) {
  at[0] = static_cast<uint8_t>(static_cast<uint16_t>(value) & 0xFF);
  at[1] = static_cast<uint8_t>(static_cast<uint16_t>(value) >> 8);
}

// Reads the two bytes written by PutWord back as a signed value, so 0xFF 0xFF gives -1 again.
int16_t GetWord(const uint8_t* at) {
  return static_cast<int16_t>(static_cast<uint16_t>(at[0] | (at[1] << 8)));
}

// Cuts "C:\A\B\" back to "C:\A\".
void CutLastComponent(std::string& path) {
  // Drops the trailing backslash first so rfind finds the one before the last component; a root
  // "C:\" becomes empty.
  if (!path.empty()) path.pop_back();
  const size_t slash = path.rfind('\\');
  path = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace


void ResetDirTree(DirTree& nodes) { nodes.fill(DirNode{}); }

// Rebuilds the tree from scratch for the drives C..Z that are not diskette units and pass
// DriveReady, one drive root after another. Directories that do not fit are listed in
// left_out_directories, error 32 is reported once after the scan, and the tree is then sorted.
void ScanDirectories(Context& ctx) {
  TreeState& t = ctx.tree;
  DirTree& nodes = t.nodes;
  platform::DosServices& dos = ctx.machine.dos();
  bool full = false;
  {
    ui::MessageLineNote note(ctx, "Scanning directories....");
    ResetDirTree(nodes);
    t.left_out_directories.clear();
    int free = 0;
    // Starts before C so the first ++ in the inner loop tries C; once Z has been handled the outer
    // loop ends.
    char letter = 'B';
    platform::DosFindData search[kMaxSearchLevel + 1];
    while (letter != 'Z') {
      bool qualifies = false;
      while (letter != 'Z') {
        ++letter;
        if (ui::FloppyIndex(ctx, letter) == 4 && ui::DriveReady(ctx, letter)) {
          qualifies = true;
          break;
        }
      }
      if (!qualifies) break;
      // Not even the drive root has a slot, so the whole drive is recorded as left out.
      if (free > kDirNodeCount - 1) {
        full = true;
        t.left_out_directories.push_back(std::string(1, letter) + ":\\");
        continue;
      }
      int cur = free;
      // Each drive root is chained after the last node of the previous drive, so next runs through
      // all drives in scan order.
      if (free > 0) {
        nodes[free - 1].next = static_cast<int16_t>(cur);
        nodes[cur].prev = static_cast<int16_t>(cur - 1);
      }
      nodes[cur].name = std::string(1, letter) + ":";
      free = cur + 1;
      std::string path;
      // level is the depth of the entries search[level] lists and parent the node they belong
      // under; descend asks to open cur's subdirectories, and climbed marks that the next node
      // found follows an earlier sibling.
      int level = 0;
      int parent = kNoNode;
      bool descend = true;
      bool climbed = false;
      bool ok = false;
      for (;;) {
        if (descend) {
          parent = cur;
          path += nodes[cur].name + "\\";
          ++level;
          // Past level 31 no search is opened, so ok is false and the loop climbs back at once
          // without entering the deeper directories.
          ok = level <= kMaxSearchLevel &&
               dos.FindFirst(path + "*.*", platform::dos_attr::kDirectory | platform::dos_attr::kHidden,
                             search[level]);
          dos.TakeIoResult();
          descend = false;
          climbed = false;
        }
        // Skips files, entries with no name and the "." and ".." entries, leaving only real
        // subdirectories.
        while (ok && !((search[level].attributes & platform::dos_attr::kDirectory) != 0 &&
                       !search[level].name.empty() && search[level].name[0] != '.')) {
          ok = dos.FindNext(search[level]);
          dos.TakeIoResult();
        }
        if (ok) {
          if (free > kDirNodeCount - 1) {
            // The tree is full: the directory and all below it are left out. A backup names
            // them, so the scan goes on to find every one.
            full = true;
            t.left_out_directories.push_back(path + search[level].name + "\\");
            ok = dos.FindNext(search[level]);
            dos.TakeIoResult();
            continue;
          }
          DirNode& node = nodes[free];
          node.name = search[level].name.substr(0, 12);
          // Set when the directory carries any attribute besides the directory bit, such as
          // hidden.
          node.has_attributes = search[level].attributes != platform::dos_attr::kDirectory ? 1 : 0;
          node.level = static_cast<int16_t>(level);
          node.parent = static_cast<int16_t>(parent);
          // free - 1 is always the last node added, so the next chain follows depth-first scan
          // order.
          nodes[free - 1].next = static_cast<int16_t>(free);
          node.prev = static_cast<int16_t>(free - 1);
          // After a climb, the new node is a later sibling of a node at its level; walking up from
          // the previous node through parents until the level is no deeper finds it. Example:
          // C:\DOS in slot 1 with no subdirectories, then UTIL in slot 2: the walk stops at slot 1
          // and sets its next_sibling to 2.
          if (climbed) {
            int back = node.prev;
            while (back >= 0 && nodes[back].level > level) back = nodes[back].parent;
            if (back >= 0) nodes[back].next_sibling = static_cast<int16_t>(free);
          }
          cur = free;
          ++free;
          // The new directory is opened next, before its own later siblings.
          descend = true;
          continue;
        }
        // No more subdirectories at this level: go back to the parent and continue the listing one
        // level up with FindNext.
        cur = parent;
        parent = cur >= 0 ? nodes[cur].parent : kNoNode;
        --level;
        CutLastComponent(path);
        // Level 0 means the drive root's listing is done; the outer loop moves to the next drive.
        if (level <= 0) break;
        ok = dos.FindNext(search[level]);
        dos.TakeIoResult();
        climbed = true;
      }
    }
    if (full) ui::ReportError(ctx, 32);
    t.current_node = 0;
    t.tree_valid = true;
  }
  // Sorted after the note's scope has closed, so the sort shows its own message line.
  SortDirTree(ctx);
}

// Reorders slots 1..n by each node's full path with '*' joining the names; slot 0 stays where it
// is. Because '*' sorts below letters, digits and '.', a directory's key comes directly before its
// subdirectories' keys and before a sibling whose name merely extends it: "C:*DOS" < "C:*DOS*BIN"
// < "C:*DOS.OLD".
void SortDirTree(Context& ctx) {
  DirTree& nodes = ctx.tree.nodes;
  // Without enough heap the tree is left in scan order and only a message is shown.
  if (ctx.machine.heap.LargestFreeBlock() < kSortTableBytes) {
    ui::ShowMessage(ctx, "Insufficient memory to sort directory tree");
    return;
  }
  platform::HeapBlock table;
  table.Allocate(ctx.machine.heap, kSortTableBytes);
  ui::MessageLineNote note(ctx, "Sorting directory tree....");
  struct Key {
    std::string text;
    uint8_t has_attributes;
  };
  // keys[0] is a placeholder so that keys[p] matches slot p.
  std::vector<Key> keys(1);
  int n = 0;
  // Walks the next chain from slot 0; n takes each slot's index, which for a scanned tree also
  // equals the count of nodes after slot 0, and stops short of the last slot.
  for (int i = 0; nodes[i].next != kNoNode && n < kDirNodeCount - 1; i = nodes[i].next) {
    n = nodes[i].next;
    std::string key = nodes[n].name;
    // Example: BIN under DOS under C: gives the key "C:*DOS*BIN".
    for (int a = nodes[n].parent; a >= 0; a = nodes[a].parent) key = nodes[a].name + "*" + key;
    // The whole key: one cut to the table's 53 characters would rename a deep directory after
    // its cut name (whose files then cannot be found) and could lose a level.
    keys.push_back({key, nodes[n].has_attributes});
  }
  // Only slot 0 is in the chain, so there is nothing to sort.
  if (n == 0) return;
  // Selection sort over slots 1..n.
  for (int r = 1; r <= n; ++r) {
    int smallest = r;
    for (int s = r + 1; s <= n; ++s) {
      if (keys[s].text < keys[smallest].text) smallest = s;
    }
    if (smallest != r) std::swap(keys[r], keys[smallest]);
  }
  // last_at_level[L] holds the slot of the current parent for nodes of level L.
  int16_t last_at_level[kDirNodeCount] = {};
  for (int p = 1; p <= n; ++p) {
    const std::string& key = keys[p].text;
    // Example: "C:*DOS*BIN" has two stars and gets level 2; a drive root with no star gets level 0
    // and no parent.
    const int level = static_cast<int>(std::count(key.begin(), key.end(), '*'));
    const size_t star = key.rfind('*');
    DirNode& node = nodes[p];
    node.name = star == std::string::npos ? key : key.substr(star + 1);
    node.has_attributes = keys[p].has_attributes;
    // In sorted order a deeper node first appears right after its parent, so slot p-1 becomes the
    // parent for that level until replaced. Example: 1 "C:*DOS" gets parent 0, 2 "C:*DOS*BIN" gets
    // parent 1, and 3 "C:*UTIL" reuses last_at_level[1] = 0.
    if (level > nodes[p - 1].level) last_at_level[level] = static_cast<int16_t>(p - 1);
    node.level = static_cast<int16_t>(level);
    node.parent = level > 0 ? last_at_level[level] : kNoNode;
  }
  // next and prev stay as they were, since only the slots' contents moved. Each node's
  // next_sibling is the first later node at its level found before any shallower node ends its
  // parent's run.
  for (int i = 1; i <= n - 1; ++i) {
    nodes[i].next_sibling = kNoNode;
    for (int j = i + 1; j <= n && nodes[j].level >= nodes[i].level; ++j) {
      if (nodes[j].level == nodes[i].level) {
        nodes[i].next_sibling = static_cast<int16_t>(j);
        break;
      }
    }
  }
}

// Joins the names from the root down with backslashes and no trailing one, e.g. "C:\DOS\BIN"; an
// index outside the array gives an empty string.
std::string NodePath(const Context& ctx, int index) {
  const DirTree& nodes = ctx.tree.nodes;
  if (index < 0 || index >= kDirNodeCount) return "";
  std::string path = nodes[index].name;
  // A tree read back from an index file could hold a loop; no path is deeper than the array.
  int depth = 0;
  for (int a = nodes[index].parent; a >= 0 && a < kDirNodeCount && depth < kDirNodeCount;
       a = nodes[a].parent, ++depth) {
    path = nodes[a].name + "\\" + path;
  }
  return path;
}

// Follows the next chain from slot 0 and compares each node's path, after SetTrailingBackslash,
// with path exactly, with no case folding; index is set only on a hit, and guard stops a looping
// chain after 255 steps.
bool FindNodeByPath(const Context& ctx, std::string_view path, uint8_t& index) {
  const DirTree& nodes = ctx.tree.nodes;
  int i = 0;
  for (int guard = 0; guard < kDirNodeCount; ++guard) {
    if (ui::SetTrailingBackslash(NodePath(ctx, i), 1) == path) {
      index = static_cast<uint8_t>(i);
      return true;
    }
    if (nodes[i].next == kNoNode || nodes[i].next >= kDirNodeCount) return false;
    i = nodes[i].next;
  }
  return false;
}

// Among ready non-diskette drives C..Z whose free space can be read, picks the one with the most
// free bytes; on a tie the earlier letter wins, and with none the startup drive is returned.
char LargestFreeDrive(Context& ctx) {
  char best = 0;
  uint64_t best_free = 0;
  for (char letter = 'C'; letter <= 'Z'; ++letter) {
    if (ui::FloppyIndex(ctx, letter) != 4 || !ui::DriveReady(ctx, letter)) continue;
    platform::DosDiskSpace space;
    const bool ok = ctx.machine.dos().DiskSpace(letter, space);
    ctx.machine.dos().TakeIoResult();
    if (!ok) continue;
    if (best == 0 || space.free_bytes > best_free) {
      best = letter;
      best_free = space.free_bytes;
    }
  }
  return best != 0 ? best : ctx.shell.startup_drive;
}

std::string FindOnPath(Context& ctx, std::string_view file_name) {
  platform::DosServices& dos = ctx.machine.dos();
  // A candidate longer than 79 characters counts as absent without asking DOS.
  auto exists = [&](const std::string& candidate) {
    platform::DosFindData found;
    const bool hit = candidate.size() <= 79 &&
                     dos.FindFirst(candidate, platform::dos_attr::kReadOnly |
                                                  platform::dos_attr::kHidden |
                                                  platform::dos_attr::kSystem,
                                   found);
    dos.TakeIoResult();
    return hit;
  };
  // Turns a found name into a full path: "X:\..." stays as it is, "X:name" goes under drive X's
  // current directory, "\name" onto the current drive, and anything else under the default drive's
  // current directory; the result is upper-cased and cut to 79 characters.
  auto expand = [&](const std::string& path) {
    std::string full;
    if (path.size() >= 3 && path[1] == ':' && path[2] == '\\') {
      full = path;
    } else if (path.size() >= 2 && path[1] == ':') {
      full = ui::SetTrailingBackslash(dos.CurrentDirectory(path[0]), 1) + path.substr(2);
    } else if (!path.empty() && path[0] == '\\') {
      full = std::string(1, dos.CurrentDrive()) + ":" + path;
    } else {
      full = ui::SetTrailingBackslash(dos.CurrentDirectory(0), 1) + path;
    }
    dos.TakeIoResult();
    return ui::ChangeCase(full, 'U').substr(0, 79);
  };
  const std::string name(file_name);
  // The name as given, relative to the current directory, is tried before any PATH entry.
  if (exists(name)) return expand(name);
  const std::string path_list = dos.Environment("PATH");
  size_t start = 0;
  // start <= size lets the last entry, with no ';' after it, be tried, and empty entries such as
  // ";;" are skipped. Example: "C:\DOS;;C:\UTIL " tries C:\DOS and then C:\UTIL with the trailing
  // space trimmed.
  while (start <= path_list.size()) {
    size_t end = path_list.find(';', start);
    if (end == std::string::npos) end = path_list.size();
    const std::string directory = ui::TrimRight(path_list.substr(start, end - start), ' ');
    if (!directory.empty()) {
      const std::string candidate = ui::SetTrailingBackslash(directory, 1) + name;
      if (exists(candidate)) return expand(candidate);
    }
    start = end + 1;
  }
  return "";
}

void DeleteTreeFiles(Context& ctx) {
  // The files are erased only when the tree changed during the run; a file not found on the search
  // path is skipped.
  if (!ctx.tree.tree_changed) return;
  for (const char* name : {"TAVTREE.DAT", "TAVTREE2.DAT"}) {
    const std::string path = FindOnPath(ctx, name);
    if (path.empty()) continue;
    ctx.machine.dos().Erase(path);
    ctx.machine.dos().TakeIoResult();
  }
}

// Node i fills bytes i*25 to i*25+24: a length byte and 12 name bytes, has_attributes at 13, level
// at 14, marked at 16, then parent, next_sibling, next and prev as two-byte words at 17, 19, 21
// and 23. Unused name bytes stay zero.
std::array<uint8_t, kDirTreeBytes> EncodeDirTree(const DirTree& nodes) {
  std::array<uint8_t, kDirTreeBytes> image{};
  for (int i = 0; i < kDirNodeCount; ++i) {
    uint8_t* at = image.data() + i * kDirNodeBytes;
    const DirNode& node = nodes[i];
    const size_t length = std::min<size_t>(node.name.size(), 12);
    at[0] = static_cast<uint8_t>(length);
    std::copy_n(node.name.begin(), length, at + 1);
    at[13] = node.has_attributes;
    PutWord(at + 14, node.level);
    at[16] = node.marked;
    PutWord(at + 17, node.parent);
    PutWord(at + 19, node.next_sibling);
    PutWord(at + 21, node.next);
    PutWord(at + 23, node.prev);
  }
  return image;
}

DirTree DecodeDirTree(std::span<const uint8_t, kDirTreeBytes> image) {
  DirTree nodes;
  for (int i = 0; i < kDirNodeCount; ++i) {
    const uint8_t* at = image.data() + i * kDirNodeBytes;
    DirNode& node = nodes[i];
    // The length byte is capped at 12 so a damaged image cannot stretch a name past its field.
    node.name.assign(reinterpret_cast<const char*>(at + 1), std::min<uint8_t>(at[0], 12));
    node.has_attributes = at[13];
    node.level = GetWord(at + 14);
    node.marked = at[16];
    // Links from a file are only trusted inside the array.
    auto link = [](int16_t value) {
      // Any value outside 0..254 becomes kNoNode; level is taken as stored, with no check.
      return value >= 0 && value < kDirNodeCount ? value : kNoNode;
    };
    node.parent = link(GetWord(at + 17));
    node.next_sibling = link(GetWord(at + 19));
    node.next = link(GetWord(at + 21));
    node.prev = link(GetWord(at + 23));
  }
  return nodes;
}

}  // namespace tavik::tree
