/*
 * Runs the compression screen and turns a C or D key into a CompressFile or DecompressFile call on
 * the highlighted file. RunCompressionScreen has two key loops. The outer one works the tree,
 * where Enter makes the node under the cursor the listed directory through SelectCompressionDir. A
 * nested file-side loop is entered with Left and left with Right or Esc. The listed directory is
 * kept in ctx.compression.current_directory: SelectCompressionDir sets it, and ConvertSelectedFile
 * prefixes it to file names. After a conversion, ShowResult patches ctx.tree.files and redraws, so
 * the list matches the disk without rereading the directory.
 */
#include "compress/compression_screen.h"

#include <string>

#include "compress/codec.h"
#include "forms/forms.h"
#include "tree/browser.h"
#include "tree/dir_tree.h"
#include "tree/file_list.h"
#include "ui/drive_checks.h"
#include "ui/format.h"
#include "ui/keys.h"
#include "ui/screen.h"

namespace tavik::compress {

namespace {

namespace key = ui::key;

std::string& CurrentDirectory(Context& ctx) { return ctx.compression.current_directory; }

// The characters the name prompt accepts. A space is not among them.
forms::CharSet NameCharacters() {
  forms::CharSet set;
  for (const char c :
       std::string_view("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                        "!#$%&'()-.{}~@`")) {
    set.set(static_cast<uint8_t>(c));
  }
  return set;
}

void DrawScreen(Context& ctx) {
  const uint8_t norm = ui::ColorOf(ctx, settings::kNormText);
  ui::ClearWindow(ctx, 1, 22, 80, 24, norm, 0);
  ui::DrawBox(ctx, 2, 3, 79, 19, norm, 1, 2, "");
  ui::WriteAt(ctx, 43, 5, norm, "\xC2");
  ui::WriteColumn(ctx, 43, 6, 13, norm, 179);
  ui::WriteAt(ctx, 43, 19, norm, "\xC1");
  const std::string low = ui::Colour(settings::kLowText);
  const std::string n = ui::Colour(settings::kNormText);
  ui::WriteColored(ctx, 4, 4,
                   n + "\x1B\x1A" + low + "=file/tree side  " + n + "Cr" + low + "=select dir  " +
                       n + "Esc" + low + "=done  " + n + "C" + low + "ompress file  " + n + "D" +
                       low + "ecompress file");
  ui::WriteAt(ctx, 3, 20, norm,
              "Use the commands shown above to compress/decompress files....                ");
  ui::WriteAt(ctx, 2, 22, norm,
              "NOTE: Compression/decompression options will be greatly expanded in future");
  ui::WriteAt(ctx, 2, 23, norm,
              "      versions, including multi-file operations.  Send us your suggestions.");
}

// Puts the entry found for the output name into the list: refreshes the row of a file that
// was there before, or links a new entry in after the current one.
void ShowResult(Context& ctx, const std::string& name, bool existed,
                const platform::DosFindData& found) {
  tree::TreeState& t = ctx.tree;
  if (existed) {
    // The search covers only entries from top_file on, with a negative top_file taken as 0. The
    // first entry with the output name gets the new attributes, time and size.
    for (int i = std::max(t.top_file, 0); i < static_cast<int>(t.files.size()); ++i) {
      tree::FileEntry& entry = t.files[static_cast<size_t>(i)];
      if (entry.name != name) continue;
      entry.attributes = found.attributes;
      entry.time_stamp = found.packed_time;
      entry.size_bytes = static_cast<int32_t>(found.size_bytes);
      // Only the current row is shown highlighted; the replaced file may be another row.
      const int line = i - t.top_file + 1;
      if (line >= 1 && line <= 13) {
        tree::FilePanel(ctx, static_cast<uint8_t>(line), i == t.current_file);
      }
      return;
    }
    // If the name is not found from top_file on, the list stays as it was.
    return;
  }
  // A full heap is refused with the same message as the restore selection's lists, rather
  // than taking memory the budget does not have.
  if (ctx.machine.heap.LargestFreeBlock() < tree::kFileEntryBytes ||
      !ctx.machine.heap.Reserve(tree::kFileEntryBytes)) {
    ui::ShowMessage(ctx, "Insufficient memory");
    return;
  }
  tree::FileEntry entry;
  entry.name = found.name.substr(0, 12);
  entry.attributes = found.attributes;
  entry.time_stamp = found.packed_time;
  entry.size_bytes = static_cast<int32_t>(found.size_bytes);
  // The new entry goes right after the cursor row: with current_file 4 it becomes index 5.
  // ConvertSelectedFile has already ensured current_file is not negative.
  t.files.insert(t.files.begin() + t.current_file + 1, entry);
  // With the cursor on row 13, the last visible one, the panel gets a down move and then an up
  // move before kShowInserted draws the new entry.
  if (t.cursor_row == 13) {
    tree::FilePanel(ctx, key::kDown, false);
    tree::FilePanel(ctx, key::kUp, true);
  }
  tree::FilePanel(ctx, tree::kShowInserted, false);
}

}  // namespace

void SelectCompressionDir(Context& ctx, int directory) {
  tree::DirTree& nodes = ctx.tree.nodes;
  // Afterwards only the listed node is marked, or none when the index is outside the tree.
  for (auto& node : nodes) node.marked = 0;
  if (directory >= 0 && directory < tree::kDirNodeCount) nodes[directory].marked = 1;
  // The trailing backslash lets file names and "*.*" be appended directly, here and in
  // ConvertSelectedFile.
  CurrentDirectory(ctx) = ui::SetTrailingBackslash(tree::NodePath(ctx, directory), 1);
  tree::TreePanel(ctx, tree::kRedrawTree, true, false);
  tree::ReadFiles(ctx, CurrentDirectory(ctx) + "*.*");
  tree::FilePanel(ctx, 0, false);
}

void ConvertSelectedFile(Context& ctx, bool compress) {
  tree::TreeState& t = ctx.tree;
  // The index is used unchecked below, so an empty list or no current row ends the command here.
  if (t.files.empty() || t.current_file < 0) return;
  // This is a copy, not a reference, because ShowResult may insert into t.files and move its
  // elements.
  const tree::FileEntry source = t.files[static_cast<size_t>(t.current_file)];
  std::string proposal = std::string(12, ' ');
  // Compressing proposes the base name with .APK, so "REPORT.TXT" gives "REPORT.APK". A name
  // without a dot is kept whole, since find returns npos. Decompressing proposes a blank field.
  if (compress) proposal = source.name.substr(0, source.name.find('.')) + ".APK";
  forms::EditVariable variable;
  forms::SetText(variable, ui::PadRight(proposal, ' ', 12), 12);
  if (!forms::PromptField(ctx, variable, compress ? "Compressed name: " : "Decompressed name: ",
                          'A', 46, 11, 12, 0, ui::ColorOf(ctx, settings::kInvText), 'U',
                          NameCharacters())) {
    // A false return from the prompt ends the command with nothing changed.
    return;
  }
  std::string name = forms::GetText(variable, 12);
  if (!ui::CheckFileName(ctx, name)) return;
  const std::string& directory = CurrentDirectory(ctx);
  // Whether the output already existed decides later whether ShowResult refreshes a row or inserts
  // a new one.
  const bool existed = ui::FileExists(ctx, directory + name);
  if (existed && !ui::AskYesNo(ctx, name + " exists.  Ok to Replace?")) return;

  ui::MessageLineNote note(ctx, compress ? "Compressing file...." : "Decompressing file....");
  platform::DosServices& dos = ctx.machine.dos();
  const std::string input = directory + source.name;
  const std::string output = directory + name;
  const int16_t result = compress ? CompressFile(dos, ctx.machine.heap, input, output)
                                  : DecompressFile(dos, ctx.machine.heap, input, output);
  // The pending DOS I/O result is taken and dropped. Failures reach the user only through the
  // codec's result code.
  dos.TakeIoResult();
  // A failure is shown, but the output is still looked up afterwards. A file left behind, such as
  // the empty output CompressFile keeps when its header placeholder cannot be written, still
  // appears in the list.
  if (result != 0) ui::ShowMessage(ctx, std::string(CompressionErrorText(result)));
  platform::DosFindData found;
  // Read-only and hidden outputs are matched too, so their row is still shown.
  const bool there =
      dos.FindFirst(output, platform::dos_attr::kReadOnly | platform::dos_attr::kHidden, found);
  dos.TakeIoResult();
  if (there) ShowResult(ctx, name, existed, found);
}

void RunCompressionScreen(Context& ctx) {
  if (!ctx.tree.tree_valid) tree::ScanDirectories(ctx);
  DrawScreen(ctx);
  tree::TreePanel(ctx, 0, false, false);
  SelectCompressionDir(ctx, 0);
  const ui::KeySet tree_keys = ui::MakeKeySet({key::kEnter, key::kEsc, key::kHome, key::kUp,
                                               key::kPgUp, key::kLeft, key::kEnd, key::kDown,
                                               key::kPgDn});
  const ui::KeySet file_keys =
      ui::MakeKeySet({key::kEsc, 'C', 'c', 'D', 'd', key::kHome, key::kUp, key::kPgUp,
                      key::kRight, key::kEnd, key::kDown, key::kPgDn});
  uint8_t k = 0;
  do {
    // Tree side: Enter, Left and Esc have their own meaning; the other keys move within the tree.
    k = ui::ReadCommandKey(ctx, tree_keys, ui::kCursorHidden);
    if (k == key::kEnter) {
      SelectCompressionDir(ctx, ctx.tree.current_node);
    } else if (k == key::kLeft) {
      // Left gives the keys to the file side, and both panels are redrawn for the change of side.
      tree::FilePanel(ctx, key::kLeft, true);
      tree::TreePanel(ctx, ctx.tree.current_node, false, true);
      do {
        k = ui::ReadCommandKey(ctx, file_keys, ui::kCursorHidden);
        if (k == 'C' || k == 'c') {
          ConvertSelectedFile(ctx, true);
        } else if (k == 'D' || k == 'd') {
          ConvertSelectedFile(ctx, false);
        } else if (k == key::kRight) {
          // Right hands the keys back to the tree and ends the inner loop.
          tree::FilePanel(ctx, key::kRight, false);
          tree::TreePanel(ctx, ctx.tree.current_node, true, true);
        } else if (k != key::kEsc) {
          tree::FilePanel(ctx, k, true);
        }
      } while (k != key::kEsc && k != key::kRight);
    } else if (k != key::kEsc) {
      tree::TreePanel(ctx, k, true, false);
    }
  } while (k != key::kEsc);
  // Both ways out of the screen end with Esc, so the file list is always freed here.
  tree::FreeFiles(ctx);
}

}  // namespace tavik::compress
