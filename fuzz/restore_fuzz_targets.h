// The bodies of the restore's fuzz targets, shared by the libFuzzer programs and by the corpus
// replay test of every ordinary build: the identification file of a diskette and the set's
// index, read as the restore run and the selection screen read them. A failed check aborts.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "backup/backup_index.h"
#include "restore/restore_selection.h"
#include "restore/set_readers.h"
#include "support/fake_machine.h"
#include "tree/browser.h"
#include "tree/dir_tree.h"
#include "tree/file_list.h"
#include "ui/keys.h"

namespace tavik::restore::fuzz {

inline void Check(bool ok) {
  if (!ok) std::abort();
}

// Any bytes as TAVIKID.DAT: at most 223 records are taken; a record the checks accept has a
// directory on an allowed drive made of valid names, and valid file and stored names.
inline int FuzzIdFile(const uint8_t* data, size_t size) {
  if (size < backup::kIdFileBytes) return 0;  // the run refuses a short file before reading it
  const std::span<const uint8_t, backup::kIdFileBytes> image(data, backup::kIdFileBytes);
  AllowedDrives drives;
  drives.letters.set('C' - 'A');
  drives.letters.set('D' - 'A');
  const auto records = IdFileRecords(image);
  Check(records.size() <= kIdFileFileRecords);
  (void)backup::TrailerDiskNumber(image);
  (void)backup::TrailerLastDisk(image);
  for (size_t k = 0; k < records.size(); ++k) {
    const backup::DiskFileRecord& record = records[k];
    if (CheckRecordNames(record, drives) != RecordFault::kNone) continue;
    const std::string path = RecordPath(record);
    Check(path.size() >= 3 && (path[0] == 'C' || path[0] == 'D') && path.back() == '\\');
    Check(path.find("..") == std::string::npos && path.find_first_of("*?/") == std::string::npos);
    for (const std::string& text : {path, RecordName(record), RecordStoredName(record)}) {
      for (const char c : text) Check(static_cast<unsigned char>(c) >= 0x21);
    }
    // What the backup writes, it reads back byte for byte.
    if (record.path_length == backup::kRecordPathChars &&
        record.stored_name_length == backup::kRecordNameChars) {
      const auto encoded = backup::EncodeDiskFileRecord(record);
      Check(std::equal(encoded.begin(), encoded.end(),
                       image.begin() + k * backup::kDiskFileRecordBytes));
    }
  }
  return 0;
}

// Any bytes as TAVIKID.IDX: an index the reader accepts is loaded into the tree state as the
// selection screen loads it, and browsed: every listed directory's path, the panels drawn, each
// file's directory jumped to, and the keys the input's last bytes give.
inline int FuzzBackupIndex(const uint8_t* data, size_t size) {
  BackupIndexContents contents;
  if (ReadBackupIndex(std::span<const uint8_t>(data, size), contents) != IndexFault::kNone)
    return 0;
  Check(contents.last_node >= 0 && contents.last_node < tree::kDirNodeCount);
  static testing::FakeMachine machine;
  Context& ctx = *machine.ctx;
  tree::FreeFiles(ctx);
  try {
    if (!LoadSelection(ctx, contents)) return 0;
  } catch (const testing::OutOfKeys&) {
    return 0;  // out of memory: the message waits for a key
  }
  for (int node = 0; node <= contents.last_node; ++node) {
    Check(tree::NodePath(ctx, node).size() <= 13u * static_cast<size_t>(tree::kDirNodeCount));
  }
  if (ctx.tree.files.empty()) return 0;
  tree::FilePanel(ctx, 0, false);
  tree::TreePanel(ctx, 0, false, false);
  constexpr uint8_t kKeys[] = {ui::key::kUp,  ui::key::kDown, ui::key::kPgUp,   ui::key::kPgDn,
                               ui::key::kEnd, ui::key::kHome, tree::kRedrawTree};
  const size_t shown = std::min<size_t>(ctx.tree.files.size(), 64);
  for (size_t i = 0; i < shown; ++i) {
    tree::TreePanel(ctx, ctx.tree.files[i].extra1, true, true);
    Check(ctx.tree.current_node >= 0 && ctx.tree.current_node <= contents.last_node);
  }
  for (size_t i = size > 16 ? size - 16 : 0; i < size; ++i) {
    tree::TreePanel(ctx, kKeys[data[i] % std::size(kKeys)], true, false);
    tree::FilePanel(ctx, kKeys[(data[i] / 8) % 6], true);
    Check(ctx.tree.current_node >= 0 && ctx.tree.current_node <= contents.last_node);
  }
  tree::FreeFiles(ctx);
  return 0;
}

}  // namespace tavik::restore::fuzz
