/*
 * Validates what a backup set carries before anything uses it: a diskette's file records and the
 * set's index. Record texts are cut to their length bytes, and CheckRecordNames tests lengths,
 * directory path, drive, file name and stored name in that order, so the first fault found is the
 * one reported. ReadBackupIndex decodes the directory table and lets CheckDirectoryTable test its
 * links and order against the raw bytes. Only then does it check each file record against the
 * table it accepted. Each fault enum has a text function that maps it to the message shown.
 */
#include "restore/set_readers.h"

#include <algorithm>

#include "platform/dos/names.h"
#include "tree/dir_tree.h"

namespace tavik::restore {

namespace {

using backup::DiskFileRecord;

// Each of these four 16-bit links is read from the raw image for every node and range-checked
// before any decoded field is used.
constexpr int kLinkOffsets[] = {17, 19, 21, 23};  // parent, nextSibling, next, prev

// Never reads past the field's own size. A field of blanks only gives an empty string:
// find_last_not_of returns npos, and npos + 1 is 0.
std::string UsedText(const std::string& field, uint8_t length) {
  std::string text = field.substr(0, std::min<size_t>(length, field.size()));
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// A signed little-endian 16-bit value, low byte first. Example: bytes 05 00 give 5, and bytes FF
// FF give -1.
int16_t RawLink(std::span<const uint8_t, tree::kDirTreeBytes> raw, int node, int offset) {
  const size_t at = static_cast<size_t>(node) * tree::kDirNodeBytes + static_cast<size_t>(offset);
  return static_cast<int16_t>(raw[at] | (raw[at + 1] << 8));
}

}  // namespace

std::string RecordFaultText(RecordFault fault) {
  switch (fault) {
    case RecordFault::kNone:
      return "";
    case RecordFault::kBadLength:
      return "Damaged record skipped";
    case RecordFault::kBadPath:
      return "Invalid directory in record, file skipped";
    case RecordFault::kDrive:
      return "Drive not allowed for restoration, file skipped";
    case RecordFault::kBadName:
      return "Invalid file name in record, file skipped";
    case RecordFault::kBadStoredName:
      return "Invalid name of file on backup disk, file skipped";
  }
  // Reached only for a value outside the named enumerators.
  return "";
}

std::string RecordPath(const DiskFileRecord& record) {
  return UsedText(record.path, record.path_length);
}
std::string RecordName(const DiskFileRecord& record) {
  return UsedText(record.name, record.name_length);
}
std::string RecordStoredName(const DiskFileRecord& record) {
  return UsedText(record.stored_name, record.stored_name_length);
}

bool IsValidDirectoryPath(std::string_view path) {
  // The drive letter must be uppercase, so a path starting "c:\" fails here.
  if (path.size() < 3 || path[0] < 'A' || path[0] > 'Z' || path[1] != ':' || path[2] != '\\') {
    return false;
  }
  std::string_view rest = path.substr(3);
  // Each pass takes the text up to the next backslash as one name. Example: "C:\DATA\OLD\" yields
  // DATA, then OLD, and ends on the empty rest. "C:\DATA" yields DATA and stops at npos. "C:\"
  // alone has no names and passes.
  while (!rest.empty()) {
    const size_t backslash = rest.find('\\');
    const std::string_view component = rest.substr(0, backslash);
    if (!platform::IsValidShortName(component)) return false;
    if (backslash == std::string_view::npos) break;
    rest.remove_prefix(backslash + 1);
  }
  return true;
}

RecordFault CheckRecordNames(const DiskFileRecord& record, const AllowedDrives& drives) {
  // A length byte larger than its field marks the record as damaged, and this is reported before
  // any text is looked at.
  if (record.path_length > backup::kRecordPathChars ||
      record.name_length > backup::kRecordNameChars ||
      record.stored_name_length > backup::kRecordNameChars) {
    return RecordFault::kBadLength;
  }
  const std::string path = RecordPath(record);
  // A record's path must also end in a backslash. The empty test guards path.back() here and
  // path[0] in the drive check.
  if (path.empty() || path.back() != '\\' || !IsValidDirectoryPath(path))
    return RecordFault::kBadPath;
  if (!drives.Allows(path[0])) return RecordFault::kDrive;
  if (!platform::IsValidShortName(RecordName(record))) return RecordFault::kBadName;
  if (!platform::IsValidShortName(RecordStoredName(record))) return RecordFault::kBadStoredName;
  return RecordFault::kNone;
}

std::vector<DiskFileRecord> IdFileRecords(std::span<const uint8_t, backup::kIdFileBytes> id_file) {
  std::vector<DiskFileRecord> records;
  // Record k lies (k - 1) record sizes into the file. Example: names in records 1 and 2 and a
  // blank name in record 3 give two records, and later records are never read.
  for (size_t k = 1; k <= kIdFileFileRecords; ++k) {
    const auto bytes = id_file.subspan((k - 1) * backup::kDiskFileRecordBytes)
                           .first<backup::kDiskFileRecordBytes>();
    DiskFileRecord record = backup::DecodeDiskFileRecord(bytes);
    if (RecordName(record).empty()) break;
    records.push_back(std::move(record));
  }
  return records;
}

std::string IndexFaultText(IndexFault fault) {
  switch (fault) {
    case IndexFault::kNone:
      return "";
    case IndexFault::kShort:
      return "Backup index is too short";
    case IndexFault::kLinkOutOfRange:
      return "Backup index is damaged: directory link out of range";
    case IndexFault::kBadTable:
      return "Backup index is damaged: directory table out of order";
    case IndexFault::kNoDirectory:
      return "Backup index is damaged: file in unknown directory";
    case IndexFault::kDiskOrder:
      return "Backup index is damaged: disk numbers out of order";
  }
  return "";
}

IndexFault CheckDirectoryTable(std::span<const uint8_t, tree::kDirTreeBytes> raw,
                               const tree::DirTree& nodes, int& last_node) {
  last_node = 0;
  // The raw links are range-checked before the decoded parent is used as an index below.
  for (int i = 0; i < tree::kDirNodeCount; ++i) {
    for (const int offset : kLinkOffsets) {
      const int16_t link = RawLink(raw, i, offset);
      if (link < tree::kNoNode || link >= tree::kDirNodeCount) return IndexFault::kLinkOutOfRange;
    }
    const tree::DirNode& node = nodes[static_cast<size_t>(i)];
    // The list runs through the table in order: each node's neighbours are i - 1 and i + 1.
    if (node.prev != (i == 0 ? tree::kNoNode : i - 1)) return IndexFault::kBadTable;
    if (node.level < 0) return IndexFault::kBadTable;
    if (node.parent == tree::kNoNode) {
      if (node.level != 0) return IndexFault::kBadTable;
    } else {
      // A parent must stand earlier in the table and one level up. Because parent < i, that entry
      // has already passed these checks.
      if (node.parent >= i) return IndexFault::kBadTable;
      if (node.level != nodes[static_cast<size_t>(node.parent)].level + 1)
        return IndexFault::kBadTable;
    }
    // The first node without a successor ends the list, and later table entries are not checked.
    // Example: next links 1, 2, kNoNode give last_node 2.
    if (node.next == tree::kNoNode) {
      last_node = i;
      return IndexFault::kNone;
    }
    // Any successor other than i + 1 is refused, whether it skips ahead, goes back or loops.
    if (node.next != i + 1) return IndexFault::kBadTable;
  }
  // Every node has a successor: the last one's leads out of the table.
  return IndexFault::kBadTable;
}

IndexFault ReadBackupIndex(std::span<const uint8_t> image, BackupIndexContents& contents) {
  // Reset first, so a failed read leaves no earlier data behind.
  contents = BackupIndexContents{};
  if (image.size() < static_cast<size_t>(tree::kDirTreeBytes)) return IndexFault::kShort;
  const auto raw = image.first<tree::kDirTreeBytes>();
  contents.nodes = tree::DecodeDirTree(raw);
  if (const IndexFault fault = CheckDirectoryTable(raw, contents.nodes, contents.last_node);
      fault != IndexFault::kNone) {
    return fault;
  }
  const std::span<const uint8_t> rest = image.subspan(tree::kDirTreeBytes);
  // Bytes after the last whole record are ignored.
  const size_t count = rest.size() / backup::kIndexRecordBytes;
  contents.records.reserve(count);
  // The first record's first disk must be at least 1.
  uint8_t previous_last = 1;
  for (size_t k = 0; k < count; ++k) {
    const backup::IndexRecord record = backup::DecodeIndexRecord(
        rest.subspan(k * backup::kIndexRecordBytes).first<backup::kIndexRecordBytes>());
    // Set before the checks, so a failure leaves the 1-based number of the faulty record. It is
    // reset to 0 on success.
    contents.fault_record = k + 1;
    // A record may only name a listed node (0..last_node) that has a name.
    if (record.directory_number > contents.last_node ||
        contents.nodes[record.directory_number].name.empty()) {
      return IndexFault::kNoDirectory;
    }
    // A file's disk range must not be empty and must not start before the previous file's last
    // disk, though it may share that disk. Example: 1-1, 1-2, 2-3 pass, but 2-3 followed by 2-2
    // fails because 2 < 3.
    if (record.first_disk == 0 || record.first_disk > record.last_disk ||
        record.first_disk < previous_last) {
      return IndexFault::kDiskOrder;
    }
    previous_last = record.last_disk;
    contents.records.push_back(record);
  }
  contents.fault_record = 0;
  return IndexFault::kNone;
}

}  // namespace tavik::restore
