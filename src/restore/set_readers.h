// Checked readers of what a backup set carries: a diskette's `TAVIKID.DAT` and its records,
// and the set's index `TAVIKID.IDX` (the directory table and the file records). A set may come
// from anywhere, so every reader says what is wrong instead of trusting a byte of it.
#pragma once

#include <bitset>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "backup/backup_index.h"
#include "tree/tree_state.h"

namespace tavik::restore {

// ----- TAVIKID.DAT -----

// The number of file records a diskette can list before its trailer.
inline constexpr size_t kIdFileFileRecords = backup::kIdFileRecords - 1;  // 223

// The drive letters a record may send files to: the hard disks the setup marks as in use,
// neither a diskette drive nor the drive that holds the program itself.
struct AllowedDrives {
  std::bitset<26> letters;
  bool Allows(char letter) const {
    return letter >= 'A' && letter <= 'Z' && letters.test(static_cast<size_t>(letter - 'A'));
  }
};

enum class RecordFault : uint8_t {
  kNone,
  kBadLength,  // a length byte beyond its field
  kBadPath,    // not a drive, a colon, a backslash and valid names each ending in a backslash
  kDrive,      // the drive is not one the files may go to
  kBadName,    // the file name is not a valid DOS name
  kBadStoredName,
};

// The message shown for a refused record (without the record's name).
std::string RecordFaultText(RecordFault fault);

// A record's texts as used: the first length-byte characters, trailing blanks removed.
std::string RecordPath(const backup::DiskFileRecord& record);
std::string RecordName(const backup::DiskFileRecord& record);
std::string RecordStoredName(const backup::DiskFileRecord& record);

// Whether a record's directory path, file name and stored name may be used at all. Records
// with an empty file name (the index's own) are not for this check: they end a diskette.
RecordFault CheckRecordNames(const backup::DiskFileRecord& record, const AllowedDrives& drives);

// Whether path ("C:\DATA\", trailing backslash optional) is a drive, a colon, a backslash and
// valid DOS directory names.
bool IsValidDirectoryPath(std::string_view path);

// The records of one diskette in order as the run takes them: the file records 1..n before the
// first one with an empty name, never beyond record 223.
std::vector<backup::DiskFileRecord> IdFileRecords(
    std::span<const uint8_t, backup::kIdFileBytes> id_file);

// ----- TAVIKID.IDX -----

enum class IndexFault : uint8_t {
  kNone,
  kShort,           // not even the directory table
  kLinkOutOfRange,  // a link of a listed directory leaves the table
  kBadTable,        // the list is not in table order, loops, or a parent does not precede its child
  kNoDirectory,     // a file names a directory the table does not list
  kDiskOrder,       // diskette numbers that are zero or go backwards
};

std::string IndexFaultText(IndexFault fault);

struct BackupIndexContents {
  tree::DirTree nodes{};
  std::vector<backup::IndexRecord> records;  // only whole 24-byte records
  int last_node = 0;                         // the table's last listed directory
  size_t fault_record = 0;                   // 1-based record of a record fault
};

// Reads an index image; kNone when the table and every record can be used as the selection
// needs them. What is wrong with the first faulty part is returned.
IndexFault ReadBackupIndex(std::span<const uint8_t> image, BackupIndexContents& contents);

// Checks a directory table as decoded from raw (the 6,375-byte image, for the raw links): the
// listed nodes run 0, 1, 2, ... by next and prev, every link stays in the table, every parent
// precedes its child one level up. last_node receives the last listed node.
IndexFault CheckDirectoryTable(std::span<const uint8_t, tree::kDirTreeBytes> raw,
                               const tree::DirTree& nodes, int& last_node);

}  // namespace tavik::restore
