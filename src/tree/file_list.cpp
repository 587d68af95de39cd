/*
 * Keeps the file list in the tree state and charges the machine heap 34 bytes for every entry it
 * holds. ReadFiles clears the list, then appends each match of a find-first/find-next listing
 * through AppendFile. On the first refused reservation it frees the whole list and reports error
 * 8; a complete list is sorted by name.
 */
#include "tree/file_list.h"

#include <algorithm>

#include "ui/errors.h"
#include "ui/keys.h"
#include "ui/screen.h"

namespace tavik::tree {

namespace {


// Reserves only when the largest free block already holds a whole entry, so a fragmented heap
// refuses as well.
bool ReserveEntry(Context& ctx) {
  if (ctx.machine.heap.LargestFreeBlock() < kFileEntryBytes) return false;
  return ctx.machine.heap.Reserve(kFileEntryBytes);
}

}  // namespace

void FreeFiles(Context& ctx) {
  TreeState& t = ctx.tree;
  // Releases what one reservation per entry took: 10 entries give back 340 bytes.
  ctx.machine.heap.Release(static_cast<uint32_t>(t.files.size()) * kFileEntryBytes);
  t.files.clear();
  t.files.shrink_to_fit();
  // Both cursors become -1 (none); ReadFiles sets current_file back to 0 when entries were read.
  t.current_file = -1;
  t.top_file = -1;
}

bool AppendFile(Context& ctx, const FileEntry& entry) {
  if (!ReserveEntry(ctx)) return false;
  ctx.tree.files.push_back(entry);
  return true;
}

bool ReadFiles(Context& ctx, std::string_view path_specification) {
  TreeState& t = ctx.tree;
  platform::DosServices& dos = ctx.machine.dos();
  bool out_of_memory = false;
  {
    ui::MessageLineNote note(ctx, "Reading files....");
    FreeFiles(ctx);
    platform::DosFindData found;
    bool ok = !out_of_memory && dos.FindFirst(path_specification,
                            platform::dos_attr::kReadOnly | platform::dos_attr::kHidden, found);
    dos.TakeIoResult();
    while (ok) {
      FileEntry entry;
      entry.name = found.name.substr(0, 12);
      entry.attributes = found.attributes;
      entry.time_stamp = found.packed_time;
      entry.size_bytes = static_cast<int32_t>(found.size_bytes);
      if (!AppendFile(ctx, entry)) {
        out_of_memory = true;
        break;
      }
      ok = dos.FindNext(found);
      dos.TakeIoResult();
    }
    // A partial list is never kept: it is freed inside the note's scope, before error 8 is shown.
    if (out_of_memory) FreeFiles(ctx);
  }
  if (out_of_memory) {
    ui::ReportError(ctx, 8);
    return false;
  }
  t.current_file = t.files.empty() ? -1 : 0;
  SortFiles(ctx);
  return true;
}

void SortFiles(Context& ctx) {
  std::vector<FileEntry>& files = ctx.tree.files;
  if (files.empty()) return;
  ui::MessageLineNote note(ctx, "Sorting files....");
  // Selection sort by name, exchanging payloads; with unique names any sort gives the same
  // order, so only lists with repeated names (built from an index) take the quadratic path
  // that keeps its exact order of equal names.
  auto by_name = [](const FileEntry& a, const FileEntry& b) { return a.name < b.name; };
  std::vector<FileEntry> sorted = files;
  std::stable_sort(sorted.begin(), sorted.end(), by_name);
  const bool unique = std::adjacent_find(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
                        return a.name == b.name;
                      }) == sorted.end();
  if (unique) {
    files = std::move(sorted);
    return;
  }
  for (size_t a = 0; a + 1 < files.size(); ++a) {
    size_t smallest = a;
    for (size_t b = a + 1; b < files.size(); ++b) {
      if (files[b].name < files[smallest].name) smallest = b;
    }
    if (smallest != a) std::swap(files[a], files[smallest]);
  }
}

bool SetFileAttributes(Context& ctx, std::string_view path, uint8_t attributes) {
  ctx.machine.dos().SetAttributes(path, attributes);
  // True when no error was pending; otherwise the error text has been shown and false is returned.
  return !ui::CheckIoResult(ctx, true);
}

}  // namespace tavik::tree
