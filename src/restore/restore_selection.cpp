/*
 * Lets the user pick which files of a backup set to restore from the set's index, read from the
 * last diskette. SelectFilesToRestore checks memory, asks for that diskette, reads the index file
 * block by block, parses it and loads it into the shared tree state through LoadSelection with
 * every file tagged. It then draws a two-panel window and runs SelectionKeys, which passes keys to
 * the tree and file panel routines and recounts the tags before each key. SavedTree holds the
 * program's own directory tree and browser position and writes them back when the function
 * returns, so the selection can reuse ctx.tree; the file list it builds is kept only when the user
 * accepts.
 */
#include "restore/restore_selection.h"

#include <vector>

#include "restore/restore_disk.h"
#include "restore/set_readers.h"
#include "tree/browser.h"
#include "tree/file_list.h"
#include "ui/errors.h"
#include "ui/format.h"
#include "ui/keys.h"
#include "ui/screen.h"

namespace tavik::restore {

namespace {

namespace key = ui::key;

constexpr uint32_t kSelectionMemoryBytes = 7375;
constexpr uint32_t kIndexBlockBytes = 2400;
// The error number passed to ReportError when the file list cannot grow.
constexpr uint8_t kInsufficientMemory = 8;
// Lines in each panel; the first of them is on screen row kFirstRow.
constexpr int kPanelLines = 13;
constexpr int kFirstRow = 6;

// The program's own tree and the browser's place in it, put back however the selection ends.
class SavedTree {
 public:
  // The copy of nodes is a full DirTree value, so changes made to ctx.tree during the selection do
  // not reach it.
  explicit SavedTree(Context& ctx)
      : ctx_(ctx),
        nodes_(ctx.tree.nodes),
        current_node_(ctx.tree.current_node),
        tree_row_(ctx.tree.tree_row),
        tree_top_(ctx.tree.tree_top) {}
  // Writes back the tree and browser position only; the file list is not part of what is saved.
  ~SavedTree() {
    ctx_.tree.nodes = nodes_;
    ctx_.tree.current_node = current_node_;
    ctx_.tree.tree_row = tree_row_;
    ctx_.tree.tree_top = tree_top_;
  }
  // Copying is forbidden so that the saved tree is written back exactly once.
  SavedTree(const SavedTree&) = delete;
  SavedTree& operator=(const SavedTree&) = delete;

 private:
  Context& ctx_;
  tree::DirTree nodes_;
  int16_t current_node_;
  int tree_row_;
  int16_t tree_top_;
};

enum class IndexRead : uint8_t { kRead, kNotFound, kFailed };

// The whole index file, read block by block through the run's buffer.
IndexRead ReadIndexFile(Context& ctx, std::span<uint8_t> buffer, std::vector<uint8_t>& image) {
  platform::DosServices& dos = ctx.machine.dos();
  // The index is looked for in the root of the source drive.
  const std::string path = std::string(1, RestoreSourceDrive(ctx)) + ":\\TAVIKID.IDX";
  const platform::DosHandle file = dos.Open(path, platform::DosOpenMode::kRead);
  // Any open error counts as not found; the caller shows the message.
  if (ui::CheckIoResult(ctx, false) || file == platform::kNoHandle) return IndexRead::kNotFound;
  // Blocks are at most 2400 bytes, fewer when the buffer is smaller.
  const std::span<uint8_t> block = buffer.first(std::min<size_t>(buffer.size(), kIndexBlockBytes));
  for (;;) {
    const uint32_t read = dos.Read(file, block);
    // The read error is reported here, so the caller adds no message for kFailed.
    if (ui::CheckIoResult(ctx, true)) {
      dos.Close(file);
      dos.TakeIoResult();
      return IndexRead::kFailed;
    }
    if (read == 0) break;
    // Only the bytes read are appended, so a short last block adds just its length.
    image.insert(image.end(), block.begin(), block.begin() + read);
  }
  dos.Close(file);
  dos.TakeIoResult();
  return IndexRead::kRead;
}

// Width and type letter go straight to FormatField; Recount uses 'I' for the file count and 'L'
// for the byte total.
std::string Number(int64_t value, int width, char type) {
  ui::FieldValue field;
  field.number = value;
  return ui::FormatField(field, width, 0, type, "");
}

void DrawWindow(Context& ctx) {
  const uint8_t norm = ui::ColorOf(ctx, settings::kNormText);
  ui::ClearWindow(ctx, 1, 22, 80, 24, norm, 0);
  ui::DrawBox(ctx, 2, 3, 79, 19, norm, 1, 2, "");
  // The divider between the panels at column 43, from the top edge at row 5 through 13 lines to
  // the bottom edge at row 19.
  ui::WriteAt(ctx, 43, 5, norm, "\xC2");
  ui::WriteColumn(ctx, 43, 6, kPanelLines, norm, 179);
  ui::WriteAt(ctx, 43, 19, norm, "\xC1");
  const std::string low = ui::Colour(settings::kLowText);
  const std::string n = ui::Colour(settings::kNormText);
  // Key names are written in normal colour and their meanings in low colour; the closing labels
  // head the counts Recount writes at columns 51 and 63.
  ui::WriteColored(ctx, 4, 4,
                   n + "\x1B\x1A" + low + "=side  " + n + "+,-,Cr" + low + "=tag/untag  " + n +
                       "F10" + low + "=done  " + n + "Esc" + low + "=abort" + n +
                       "       files           bytes");
  ui::WriteAt(ctx, 3, 20, norm,
              "Use the commands shown above to select files to restore (marked with *)....  ");
}

// Step R: the counts of the tagged files, the marks of the directories holding them, and the
// marks of the visible lines of both panels. Returns the number of tagged files.
int Recount(Context& ctx) {
  tree::TreeState& t = ctx.tree;
  // Marks are rebuilt from nothing on each call, so afterwards a directory is marked exactly when
  // one of its files is tagged.
  for (tree::DirNode& node : t.nodes) node.marked = 0;
  int count = 0;
  uint32_t total = 0;
  for (const tree::FileEntry& entry : t.files) {
    if (!entry.tagged) continue;
    ++count;
    // Sizes are summed as unsigned 32-bit values; e.g. tagged files of 1000 and 2500 bytes show 2
    // files and 3500 bytes.
    total += static_cast<uint32_t>(entry.size_bytes);
    // extra1 holds the file's directory number and indexes nodes directly.
    t.nodes[entry.extra1].marked = 1;
  }
  const uint8_t low = ui::ColorOf(ctx, settings::kLowText);
  const uint8_t norm = ui::ColorOf(ctx, settings::kNormText);
  ui::WriteAt(ctx, 51, 4, low, Number(count, 5, 'I'));
  ui::WriteAt(ctx, 63, 4, low, Number(total, 9, 'L'));
  // Only the tag column of the visible file lines is redrawn, from top_file down, stopping at the
  // end of the list.
  for (int line = 0; line < kPanelLines; ++line) {
    const int index = t.top_file + line;
    if (index < 0 || index >= static_cast<int>(t.files.size())) break;
    ui::WriteAt(ctx, 3, kFirstRow + line, norm,
                t.files[static_cast<size_t>(index)].tagged ? "*" : " ");
  }
  // The tree panel is walked through the next links from tree_top, for at most 13 lines and only
  // while the node number lies in 0 to kDirNodeCount - 1.
  int node = t.tree_top;
  for (int line = 0; line < kPanelLines && node >= 0 && node < tree::kDirNodeCount; ++line) {
    ui::WriteAt(ctx, 44, kFirstRow + line, norm,
                t.nodes[static_cast<size_t>(node)].marked ? "*" : " ");
    node = t.nodes[static_cast<size_t>(node)].next;
  }
  return count;
}

// The file panel's window follows its current entry one step, as the panel's own keys do.
void StepFile(tree::TreeState& t, int direction) {
  // cursor_row stays between 1 and kPanelLines; past either edge top_file scrolls instead, e.g. a
  // step down at row 13 keeps row 13 and raises top_file by one.
  t.current_file += direction;
  if (direction > 0) {
    if (t.cursor_row < kPanelLines) {
      ++t.cursor_row;
    } else {
      ++t.top_file;
    }
  } else if (t.cursor_row > 1) {
    --t.cursor_row;
  } else {
    --t.top_file;
  }
}

// Step D: the highlighted directory's files all change to the opposite of its mark, and the
// file panel is brought to them.
void ToggleDirectory(Context& ctx) {
  tree::TreeState& t = ctx.tree;
  const int d = t.current_node;
  // The mark was last set by Recount from the files, so a directory holding any tagged file has
  // all of its files untagged.
  const uint8_t state = t.nodes[static_cast<size_t>(d)].marked ? 0 : 1;
  t.nodes[static_cast<size_t>(d)].marked = state;
  int first = -1;
  int count = 0;
  for (size_t i = 0; i < t.files.size(); ++i) {
    if (t.files[i].extra1 != d) continue;
    t.files[i].tagged = state;
    if (first < 0) first = static_cast<int>(i);
    ++count;
  }
  // A directory without files changes only its mark, which the next Recount clears again.
  if (first < 0) return;
  const int last = static_cast<int>(t.files.size()) - 1;
  if (t.current_file < 0) t.current_file = 0;
  int seen = 0;
  // seen counts the directory's files at or before the current entry.
  for (int i = 0; i <= t.current_file; ++i) seen += t.files[static_cast<size_t>(i)].extra1 == d;
  // Steps down until up to 13 of the directory's files are passed, then back to its first file, so
  // the window shows as many as fit: e.g. 20 files from index 5 with the cursor at 0 step down to
  // 17, then up to 5 on row 1 with top_file 5.
  while (t.current_file < last && seen < std::min(count, kPanelLines)) {
    StepFile(t, 1);
    seen += t.files[static_cast<size_t>(t.current_file)].extra1 == d;
  }
  while (t.current_file > first) StepFile(t, -1);
  // Every line of the file panel is redrawn after the tags and window changed.
  for (int line = 1; line <= kPanelLines; ++line)
    tree::FilePanel(ctx, static_cast<uint8_t>(line), false);
}

int CurrentDirectory(const Context& ctx) {
  const tree::TreeState& t = ctx.tree;
  // Directory 0 is the fallback when no file entry is current.
  if (t.current_file < 0 || t.current_file >= static_cast<int>(t.files.size())) return 0;
  return t.files[static_cast<size_t>(t.current_file)].extra1;
}

bool ConfirmAbandon(Context& ctx) {
  return ui::AskYesNo(ctx, "Are you sure you want to abandon file selection?");
}

// The keys of both sides; returns the key that ended the selection (Esc or F10).
uint8_t SelectionKeys(Context& ctx, int& tagged) {
  // The tree side takes Left to move to the files; the file side takes Right to go back, and
  // Ctrl+PgDn as well.
  const ui::KeySet tree_keys =
      ui::MakeKeySet({key::kEnter, key::kEsc, '+', '-', key::kF10, key::kHome, key::kUp, key::kPgUp,
                      key::kLeft, key::kEnd, key::kDown, key::kPgDn});
  const ui::KeySet file_keys =
      ui::MakeKeySet({key::kEnter, key::kEsc, '+', '-', key::kF10, key::kHome, key::kUp, key::kPgUp,
                      key::kRight, key::kEnd, key::kDown, key::kPgDn, key::kCtrlPgDn});
  for (;;) {
    // Recount runs before every key, so the counts and marks match the tags the last key left.
    tagged = Recount(ctx);
    uint8_t k = ui::ReadCommandKey(ctx, tree_keys, ui::kCursorHidden);
    // Esc ends the selection only after the user confirms; otherwise the key is dropped.
    if (k == key::kEsc && !ConfirmAbandon(ctx)) continue;
    if (k == key::kEsc || k == key::kF10) return k;
    if (k == key::kEnter) {
      ToggleDirectory(ctx);
    } else if (k == '+' || k == '-') {
      tree::FileTagKey(ctx, k);
    } else if (k == key::kLeft) {
      // Moves to the file panel; while there the tree follows the directory of the current file
      // after each key.
      tree::FilePanel(ctx, key::kLeft, true);
      for (;;) {
        tree::TreePanel(ctx, CurrentDirectory(ctx), true, true);
        tagged = Recount(ctx);
        k = ui::ReadCommandKey(ctx, file_keys, ui::kCursorHidden);
        if (k == key::kEsc && !ConfirmAbandon(ctx)) continue;
        if (k == key::kEsc || k == key::kF10) return k;
        // Enter on the file side goes to FileTagKey like +, - and Ctrl+PgDn; every other key moves
        // within the file panel.
        if (k == key::kEnter || k == '+' || k == '-' || k == key::kCtrlPgDn) {
          tree::FileTagKey(ctx, k);
        } else if (k == key::kRight) {
          tree::FilePanel(ctx, key::kRight, false);
          tree::TreePanel(ctx, CurrentDirectory(ctx), true, true);
          break;
        } else {
          tree::FilePanel(ctx, k, true);
        }
      }
    } else {
      // Any other key moves within the tree panel.
      tree::TreePanel(ctx, k, true, false);
    }
  }
}

}  // namespace

bool LoadSelection(Context& ctx, const BackupIndexContents& contents) {
  tree::TreeState& t = ctx.tree;
  t.nodes = contents.nodes;
  // Marks start cleared; Recount sets them from the tags.
  for (tree::DirNode& node : t.nodes) node.marked = 0;
  for (const backup::IndexRecord& record : contents.records) {
    tree::FileEntry entry;
    entry.name = ui::TrimRight(record.name, ' ');
    entry.time_stamp = record.time_stamp;
    entry.size_bytes = static_cast<int32_t>(record.size_bytes);
    entry.tagged = 1;
    // extra1 to extra3 carry the directory number and the first and last diskette, which Recount,
    // ToggleDirectory and the run's NextSelectedFile read.
    entry.extra1 = record.directory_number;
    entry.extra2 = record.first_disk;
    entry.extra3 = record.last_disk;
    if (!tree::AppendFile(ctx, entry)) {
      tree::FreeFiles(ctx);
      ui::ReportError(ctx, kInsufficientMemory);
      return false;
    }
  }
  // Both panels start at their top with the cursor on row 1.
  t.current_file = 0;
  t.top_file = 0;
  t.cursor_row = 1;
  t.current_node = 0;
  t.tree_row = 1;
  t.tree_top = 0;
  return true;
}

bool SelectFilesToRestore(Context& ctx, std::span<uint8_t> read_buffer) {
  tree::FreeFiles(ctx);
  if (ctx.machine.heap.LargestFreeBlock() < kSelectionMemoryBytes) {
    ui::ShowMessage(ctx, "Insufficient memory to select files");
    return false;
  }
  // The index is on the last diskette of the set, so that one is asked for first.
  if (!AskForRestoreDisk(ctx, "Insert LAST backup disk in drive " +
                                  std::string(1, RestoreSourceDrive(ctx)),
                         {platform::DisketteRequest::Purpose::kRestoreLast, 0})) {
    return false;
  }
  platform::HeapBlock tree_copy;
  // The heap must have room for a directory tree, or the selection stops before ctx.tree is
  // touched.
  if (!tree_copy.Allocate(ctx.machine.heap, tree::kDirTreeBytes)) {
    ui::ShowMessage(ctx, "Insufficient memory to select files");
    return false;
  }
  // Taken only after the checks above, so earlier returns leave ctx.tree untouched with nothing to
  // write back.
  const SavedTree saved(ctx);
  std::vector<uint8_t> image;
  switch (ReadIndexFile(ctx, read_buffer, image)) {
    case IndexRead::kNotFound:
      ui::ShowMessage(ctx, "Unable to find backup index on disk");
      return false;
    case IndexRead::kFailed:
      return false;
    case IndexRead::kRead:
      break;
  }
  BackupIndexContents contents;
  // The raw image is parsed and checked; any fault is shown by its text and ends the selection.
  if (const IndexFault fault = ReadBackupIndex(image, contents); fault != IndexFault::kNone) {
    ui::ShowMessage(ctx, IndexFaultText(fault));
    return false;
  }
  // An index without a file record (the backup never writes one) offers nothing to pick.
  if (contents.records.empty()) {
    ui::ShowMessage(ctx, "No files in backup index");
    return false;
  }
  if (!LoadSelection(ctx, contents)) return false;
  tree::TreeState& t = ctx.tree;

  DrawWindow(ctx);
  tree::FilePanel(ctx, 0, false);
  tree::TreePanel(ctx, 0, false, false);
  // The tree panel is put on the directory of the first file, where the file panel's cursor
  // stands; the list has at least one entry here.
  tree::TreePanel(ctx, t.files.front().extra1, true, true);
  int tagged = 0;
  const uint8_t ending = SelectionKeys(ctx, tagged);
  // F10 with nothing tagged counts like abandoning: the list is freed and false returned.
  if (tagged > 0 && ending == key::kF10) {
    // current_file goes back to the first entry before the list is handed to the run.
    t.current_file = 0;
    return true;
  }
  tree::FreeFiles(ctx);
  return false;
}

}  // namespace tavik::restore
