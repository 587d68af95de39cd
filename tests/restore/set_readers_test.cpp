// The checked readers of a backup set: which records and which indexes are refused, and why.
#include "restore/set_readers.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <vector>

#include "tree/dir_tree.h"

namespace tavik::restore {
namespace {

using backup::DiskFileRecord;

// All three fields are blank-padded to their record widths. The stored name falls back to the
// name, and the lengths keep DiskFileRecord's defaults.
DiskFileRecord Record(std::string path, std::string name, std::string stored = "") {
  DiskFileRecord record;
  record.path = backup::BlankPadded(path, backup::kRecordPathChars);
  record.name = backup::BlankPadded(name, backup::kRecordNameChars);
  record.stored_name =
      backup::BlankPadded(stored.empty() ? name : stored, backup::kRecordNameChars);
  return record;
}

TEST(RecordChecksTest, RecordsAreUsedOnlyWithValidNamesOnAllowedDrives) {
  AllowedDrives drives;
  // Drive letters are bits indexed from A, so C is bit 2 and D is bit 3.
  drives.letters.set('C' - 'A');
  drives.letters.set('D' - 'A');
  struct Case {
    const char* what;
    DiskFileRecord record;
    RecordFault fault;
  };
  DiskFileRecord long_path = Record("C:\\", "A.TXT");
  // The lengths are set past the field widths while the text stays valid, so only the length check
  // can refuse these records.
  long_path.path_length = 55;
  DiskFileRecord long_name = Record("C:\\", "A.TXT");
  long_name.name_length = 13;
  const std::vector<Case> cases = {
      {"a root", Record("C:\\", "A.TXT"), RecordFault::kNone},
      {"a subdirectory", Record("D:\\WORK\\OLD.V1\\", "REPORT.TXT", "XXXX1.DUP"),
       RecordFault::kNone},
      {"a diskette letter", Record("A:\\", "A.TXT"), RecordFault::kDrive},
      {"a drive not in use", Record("E:\\", "A.TXT"), RecordFault::kDrive},
      {"parent directory", Record("C:\\DATA\\..\\", "A.TXT"), RecordFault::kBadPath},
      {"current directory", Record("C:\\.\\", "A.TXT"), RecordFault::kBadPath},
      {"a control byte", Record("C:\\DA\x07TA\\", "A.TXT"), RecordFault::kBadPath},
      {"a wildcard", Record("C:\\D*\\", "A.TXT"), RecordFault::kBadPath},
      {"no trailing backslash", Record("C:\\DATA", "A.TXT"), RecordFault::kBadPath},
      {"no drive", Record("\\DATA\\", "A.TXT"), RecordFault::kBadPath},
      {"two backslashes", Record("C:\\\\DATA\\", "A.TXT"), RecordFault::kBadPath},
      {"a device directory", Record("C:\\CON\\", "A.TXT"), RecordFault::kBadPath},
      {"a name too long", Record("C:\\TOOLONGNAME\\", "A.TXT"), RecordFault::kBadPath},
      {"a device name", Record("C:\\", "NUL.TXT"), RecordFault::kBadName},
      {"a name with a question mark", Record("C:\\", "A?.TXT"), RecordFault::kBadName},
      {"a name with a backslash", Record("C:\\", "X\\A.TXT"), RecordFault::kBadName},
      {"a lower-case name", Record("C:\\", "a.txt"), RecordFault::kBadName},
      {"a stored name with a path", Record("C:\\", "A.TXT", "..\\A.TXT"),
       RecordFault::kBadStoredName},
      {"a path length beyond the field", long_path, RecordFault::kBadLength},
      {"a name length beyond the field", long_name, RecordFault::kBadLength},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CheckRecordNames(c.record, drives), c.fault) << c.what;
  }
}

TEST(RecordChecksTest, TheRecordsOfADisketteEndAtTheFirstWithoutAName) {
  std::array<uint8_t, backup::kIdFileBytes> image{};
  backup::PutIdRecord(image, 1, Record("C:\\", "A.TXT"));
  backup::PutIdRecord(image, 2, Record("C:\\", "B.TXT"));
  // The index's own record has no name, which ends the list. C.TXT after it is never counted.
  DiskFileRecord index_record = Record("C:\\", "", "TAVIKID.IDX");
  index_record.name_length = 0;
  backup::PutIdRecord(image, 3, index_record);
  backup::PutIdRecord(image, 4, Record("C:\\", "C.TXT"));
  EXPECT_EQ(IdFileRecords(image).size(), 2u);
  // A full diskette lists 223 records; the trailer is never one of them.
  for (size_t k = 1; k <= backup::kIdFileRecords; ++k)
    backup::PutIdRecord(image, k, Record("C:\\", "A.TXT"));
  // Every record slot is filled, yet the count stops at 223, before the trailer.
  EXPECT_EQ(IdFileRecords(image).size(), 223u);
}

// An index: the tree C:, C:\A, C:\A\B, D: and records for it.
struct IndexImage {
  // The encoded directory table, followed by index records.
  std::vector<uint8_t> bytes;
  IndexImage() {
    tree::DirTree nodes;
    tree::ResetDirTree(nodes);
    // prev is always i-1, so node 0 gets -1. next ends at node 3. C: and D: are both level-0 roots
    // with parent -1.
    auto set = [&](int i, const char* name, int level, int parent) {
      nodes[i].name = name;
      nodes[i].level = static_cast<int16_t>(level);
      nodes[i].parent = static_cast<int16_t>(parent);
      nodes[i].prev = static_cast<int16_t>(i - 1);
      nodes[i].next = static_cast<int16_t>(i == 3 ? -1 : i + 1);
    };
    set(0, "C:", 0, -1);
    set(1, "A", 1, 0);
    set(2, "B", 2, 1);
    set(3, "D:", 0, -1);
    const auto table = tree::EncodeDirTree(nodes);
    bytes.assign(table.begin(), table.end());
  }
  // Every record has the same name, so only its directory and diskette numbers differ.
  void Add(uint8_t directory, uint8_t first, uint8_t last) {
    backup::IndexRecord record;
    record.name = backup::BlankPadded("F.TXT", 12);
    record.directory_number = directory;
    record.first_disk = first;
    record.last_disk = last;
    const auto encoded = backup::EncodeIndexRecord(record);
    bytes.insert(bytes.end(), encoded.begin(), encoded.end());
  }
  // Writes a little-endian 16-bit link into a 25-byte node.
  void Link(int node, int offset, int16_t value) {
    bytes[static_cast<size_t>(node * 25 + offset)] = static_cast<uint8_t>(value);
    bytes[static_cast<size_t>(node * 25 + offset + 1)] = static_cast<uint8_t>(value >> 8);
  }
};

TEST(IndexReaderTest, AnIndexIsTakenOnlyWhenItsTableAndRecordsHoldTogether) {
  // Byte offsets of these links within a node.
  constexpr int kParent = 17, kNext = 21, kPrev = 23;
  struct Case {
    const char* what;
    std::function<void(IndexImage&)> change;
    IndexFault fault;
  };
  const std::vector<Case> cases = {
      {"a sound index", [](IndexImage&) {}, IndexFault::kNone},
      {"a rest shorter than a record", [](IndexImage& i) { i.bytes.push_back(7); },
       IndexFault::kNone},
      {"shorter than the table", [](IndexImage& i) { i.bytes.resize(6374); }, IndexFault::kShort},
      {"a next link out of range", [](IndexImage& i) { i.Link(1, kNext, 300); },
       IndexFault::kLinkOutOfRange},
      {"a link below none", [](IndexImage& i) { i.Link(2, kParent, -2); },
       IndexFault::kLinkOutOfRange},
      {"a next link in a loop", [](IndexImage& i) { i.Link(2, kNext, 1); }, IndexFault::kBadTable},
      {"a prev link astray", [](IndexImage& i) { i.Link(2, kPrev, 0); }, IndexFault::kBadTable},
      {"parents in a loop",
       [](IndexImage& i) {
         i.Link(1, kParent, 2);
         i.Link(2, kParent, 1);
       },
       IndexFault::kBadTable},
      {"no end to the list",
       [](IndexImage& i) {
         // Nodes 3 to 254 are chained into the list, and 254 points back to 0, so a walk never
         // reaches an end.
         for (int n = 3; n < 254; ++n) i.Link(n, kNext, static_cast<int16_t>(n + 1));
         for (int n = 4; n < 255; ++n) i.Link(n, kPrev, static_cast<int16_t>(n - 1));
         i.Link(254, kNext, 0);
       },
       IndexFault::kBadTable},
      {"a directory after the list", [](IndexImage& i) { i.Add(4, 1, 1); },
       IndexFault::kNoDirectory},
      {"a directory number beyond the table", [](IndexImage& i) { i.Add(255, 1, 1); },
       IndexFault::kNoDirectory},
      {"diskette 0", [](IndexImage& i) { i.Add(1, 0, 1); }, IndexFault::kDiskOrder},
      {"last before first", [](IndexImage& i) { i.Add(1, 3, 2); }, IndexFault::kDiskOrder},
      {"a file before the one before it",
       [](IndexImage& i) {
         i.Add(1, 2, 3);
         i.Add(2, 1, 1);
       },
       IndexFault::kDiskOrder},
  };
  for (const Case& c : cases) {
    IndexImage image;
    // The base records run in diskette order, 1-1, 1-2 and 2-2, in directories 0, 2 and 3. Each
    // case changes only one thing.
    image.Add(0, 1, 1);
    image.Add(2, 1, 2);
    image.Add(3, 2, 2);
    c.change(image);
    BackupIndexContents contents;
    EXPECT_EQ(ReadBackupIndex(image.bytes, contents), c.fault) << c.what;
    // The table is 255 nodes of 25 bytes, 6375 bytes in all, so a resize to 6374 falls one byte
    // short of it. One stray trailing byte is ignored, and three records remain.
    if (c.fault == IndexFault::kNone) {
      EXPECT_EQ(contents.records.size(), 3u) << c.what;
      // D: at node 3 is the last node in the list.
      EXPECT_EQ(contents.last_node, 3) << c.what;
    }
  }
}

}  // namespace
}  // namespace tavik::restore
