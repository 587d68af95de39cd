// The backup diskette engine's arithmetic and the stored records, without a diskette.
#include "backup/disk_layout.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "backup/backup_file.h"
#include "backup/backup_index.h"
#include "backup/backup_status.h"

namespace tavik::backup {
namespace {

// A `DisketteState` of one type on buffers of its own.
struct Disk {
  explicit Disk(diskette::DriveType type)
      : state(DisketteBuffers{.id_buffer = std::span<uint8_t, kIdFileBytes>(id),
                              .data_buffer = std::span<uint8_t, kTrackBufferBytes>(track),
                              .root_image = std::span<uint8_t, kRootBufferBytes>(root)}) {
    state.type = type;
  }
  std::array<uint8_t, kIdFileBytes> id{};
  std::array<uint8_t, kTrackBufferBytes> track{};
  std::array<uint8_t, kRootBufferBytes> root{};
  DisketteState state;
};

TEST(ClusterOfSector, SystemAreaIdAreaAndFirstDataClusterOfEachType) {
  struct Case {
    diskette::DriveType type;
    SectorAddress last_system;    // the last sector of the system area
    SectorAddress first_id_area;  // cluster 2
    SectorAddress first_data;     // the first sector after the `IdArea`
    uint16_t first_data_cluster;
  } cases[] = {
      {1, {0, 1, 3}, {0, 1, 4}, {2, 1, 8}, 22},
      {2, {0, 1, 14}, {0, 1, 15}, {2, 0, 10}, 42},
      {3, {0, 1, 5}, {0, 1, 6}, {3, 0, 1}, 22},
      {4, {0, 1, 15}, {0, 1, 16}, {2, 0, 2}, 42},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.type));
    Disk disk(c.type);
    EXPECT_EQ(ClusterOfSector(disk.state, {0, 0, 1}), 1);
    EXPECT_EQ(ClusterOfSector(disk.state, c.last_system), 1);
    EXPECT_EQ(ClusterOfSector(disk.state, c.first_id_area), 2);
    EXPECT_EQ(ClusterOfSector(disk.state, c.first_data), c.first_data_cluster);
    EXPECT_EQ(FirstUnprotectedCluster(disk.state), c.first_data_cluster);
    EXPECT_TRUE(IsProtectedOrSystem(disk.state, c.first_id_area));
    EXPECT_FALSE(IsProtectedOrSystem(disk.state, c.first_data));
  }
}

TEST(SetFatEntry, LinksMarksAndLeavesTheSystemAreaAlone) {
  Disk disk(1);  // two sectors a cluster
  DisketteState& d = disk.state;
  d.free_bytes = 1000000;
  // Logical sectors 12 and 13 are cluster 2; a link request points it at cluster 3.
  SetFatEntry(d, {0, 1, 4}, kFatLinkNext);
  EXPECT_EQ(FatEntry(d.fat_image, 2), 3);
  EXPECT_EQ(GetFatEntry(d, {0, 1, 5}), 3);
  // Odd and even clusters share bytes: each keeps its own 12 bits.
  SetFatEntry(d, {0, 1, 6}, kFatEnd);
  EXPECT_EQ(FatEntry(d.fat_image, 3), 0xFFF);
  EXPECT_EQ(FatEntry(d.fat_image, 2), 3);
  // A bad mark counts per sector, so a cluster of two sectors counts twice.
  SetFatEntry(d, {5, 0, 1}, kFatBad);
  SetFatEntry(d, {5, 0, 2}, kFatBad);
  EXPECT_EQ(d.bad_sectors, 2);
  EXPECT_EQ(d.free_bytes, 1000000 - 1024);
  // Nothing happens in the system area, and nothing is read from it.
  const auto before = d.fat_image;
  SetFatEntry(d, {0, 0, 5}, kFatBad);
  EXPECT_EQ(d.fat_image, before);
  EXPECT_EQ(GetFatEntry(d, {0, 0, 1}), 0);
  EXPECT_EQ(d.bad_sectors, 2);
}

TEST(FreeUnreachableClusters, KeepsChainsOfEntriesAndBadMarksFreesTheRest) {
  Disk disk(4);
  DisketteState& d = disk.state;
  // Entry 0: clusters 2 -> 3 -> end; entry 1: 10 -> 12 (over a bad 11) -> end.
  PutFatEntry(d.fat_image, 2, 3);
  PutFatEntry(d.fat_image, 3, 0xFFF);
  PutFatEntry(d.fat_image, 4, 5);  // linked by a reserve write, reached by nothing
  PutFatEntry(d.fat_image, 5, 6);
  PutFatEntry(d.fat_image, 10, 12);
  PutFatEntry(d.fat_image, 11, 0xFF7);
  PutFatEntry(d.fat_image, 12, 0xFFF);
  PutFatEntry(d.fat_image, 2848, 2849);  // the last data cluster, linked past the end
  d.root_image[0] = 'A';
  d.root_image[26] = 2;
  d.root_image[32] = 'B';
  d.root_image[32 + 26] = 10;
  FreeUnreachableClusters(d);
  EXPECT_EQ(FatEntry(d.fat_image, 2), 3);
  EXPECT_EQ(FatEntry(d.fat_image, 3), 0xFFF);
  EXPECT_EQ(FatEntry(d.fat_image, 4), 0);
  EXPECT_EQ(FatEntry(d.fat_image, 5), 0);
  EXPECT_EQ(FatEntry(d.fat_image, 10), 12);
  EXPECT_EQ(FatEntry(d.fat_image, 11), 0xFF7);
  EXPECT_EQ(FatEntry(d.fat_image, 12), 0xFFF);
  EXPECT_EQ(FatEntry(d.fat_image, 2848), 0);
}

// A root directory holding the given 11-character entry names from entry 1 on, entry 0 being
// TAVIKID.DAT.
std::vector<uint8_t> RootWith(const std::vector<std::string>& names) {
  std::vector<uint8_t> root(kRootBufferBytes, 0);
  const std::string id = "TAVIKID DAT";
  std::copy(id.begin(), id.end(), root.begin());
  for (size_t i = 0; i < names.size(); ++i) {
    std::copy(names[i].begin(), names[i].end(), root.begin() + 32 * (i + 1));
  }
  return root;
}

TEST(ChooseStoredName, SubstituteNamesForNamesAlreadyOnTheDiskette) {
  struct Case {
    std::vector<std::string> on_disk;
    const char* name;
    bool compressed;
    uint16_t counter_before;
    const char* expected;
    uint16_t counter_after;
  } cases[] = {
      {{"OTHER   TXT"}, "REPORT.TXT", false, 0, "REPORT.TXT  ", 0},
      {{"REPORT  TXT"}, "REPORT.TXT", false, 0, "XXXX1.DUP   ", 1},
      {{"REPORT  APK"}, "REPORT.APK", true, 4, "XXXX5.APK   ", 5},
      // A substitute that is itself taken is passed over.
      {{"REPORT  TXT", "XXXX1   DUP"}, "REPORT.TXT", false, 0, "XXXX2.DUP   ", 2},
      // The counter stays within four digits, so the name within eight characters.
      {{"REPORT  TXT"}, "REPORT.TXT", false, 9999, "XXXX1.DUP   ", 1},
      // A name without an extension; and TAVIKID.DAT at offset 0 is not a hit.
      {{"README     "}, "README", false, 0, "XXXX1.DUP   ", 1},
      {{}, "TAVIKID.DAT", false, 0, "TAVIKID.DAT ", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> root = RootWith(c.on_disk);
    uint16_t counter = c.counter_before;
    EXPECT_EQ(ChooseStoredName(root, c.name, c.compressed, counter), c.expected);
    EXPECT_EQ(counter, c.counter_after);
  }
}

TEST(DiskFileRecord, FieldsSitAtTheirOffsetsLittleEndian) {
  DiskFileRecord record;
  record.path = BlankPadded("C:\\WORK\\", kRecordPathChars);
  record.name = BlankPadded("REPORT.TXT", kRecordNameChars);
  record.stored_name = BlankPadded("XXXX1.DUP", kRecordNameChars);
  record.time_stamp = 0x14A76B20;
  record.attributes = 0x21;
  record.size_bytes = 0x00012345;
  record.flags = 3;
  const DiskFileRecordBytes bytes = EncodeDiskFileRecord(record);
  EXPECT_EQ(bytes[0], 54);
  EXPECT_EQ(std::string(bytes.begin() + 1, bytes.begin() + 9), "C:\\WORK\\");
  EXPECT_EQ(bytes[54], ' ');
  EXPECT_EQ(bytes[55], 12);
  EXPECT_EQ(std::string(bytes.begin() + 56, bytes.begin() + 68), "REPORT.TXT  ");
  EXPECT_EQ(bytes[68], 12);
  EXPECT_EQ(std::string(bytes.begin() + 69, bytes.begin() + 81), "XXXX1.DUP   ");
  EXPECT_EQ((std::vector<uint8_t>(bytes.begin() + 81, bytes.begin() + 86)),
            (std::vector<uint8_t>{0x20, 0x6B, 0xA7, 0x14, 0x21}));
  EXPECT_EQ((std::vector<uint8_t>(bytes.begin() + 86, bytes.end())),
            (std::vector<uint8_t>{0x45, 0x23, 0x01, 0x00, 3}));
  const DiskFileRecord back = DecodeDiskFileRecord(bytes);
  EXPECT_EQ(back.stored_name, record.stored_name);
  EXPECT_EQ(back.size_bytes, record.size_bytes);
}

TEST(DiskIdFile, RecordsAndTrailer) {
  std::vector<uint8_t> image(kIdFileBytes, 0);
  const IdFileImage id(image.data(), kIdFileBytes);
  DiskFileRecord record;
  record.path = BlankPadded("C:\\", kRecordPathChars);
  record.name = BlankPadded("A.TXT", kRecordNameChars);
  record.stored_name = record.name;
  PutIdRecord(id, 2, record);
  SetIdRecordSize(id, 2, 70000);
  SetTrailerDiskNumber(id, 0x0102);
  SetTrailerLastDisk(id, kLastDiskMark);
  EXPECT_EQ(image[91], 54);  // record 2 begins at byte 91
  EXPECT_EQ(IdRecordSize(id, 2), 70000u);
  EXPECT_EQ(image[91 + 86], 0x70);
  EXPECT_EQ(image[91 + 88], 0x01);
  EXPECT_EQ(image[20378], 255);
  EXPECT_EQ(image[20379], 0x02);
  EXPECT_EQ(image[20380], 0x01);
  EXPECT_EQ(image[20381], 0);
}

TEST(IndexRecord, TwentyFourBytes) {
  const IndexRecord record{.name = BlankPadded("REPORT.TXT", kRecordNameChars),
                           .time_stamp = 0x11223344,
                           .size_bytes = 0xA0B0C0D0,
                           .first_disk = 3,
                           .last_disk = 5,
                           .directory_number = 17};
  const IndexRecordBytes bytes = EncodeIndexRecord(record);
  EXPECT_EQ(bytes[0], 12);
  EXPECT_EQ(std::string(bytes.begin() + 1, bytes.begin() + 13), "REPORT.TXT  ");
  EXPECT_EQ((std::vector<uint8_t>(bytes.begin() + 13, bytes.end())),
            (std::vector<uint8_t>{0x44, 0x33, 0x22, 0x11, 0xD0, 0xC0, 0xB0, 0xA0, 3, 5, 17}));
  const IndexRecord back = DecodeIndexRecord(bytes);
  EXPECT_EQ(back.last_disk, 5);
  EXPECT_EQ(back.size_bytes, record.size_bytes);
}

}  // namespace
}  // namespace tavik::backup

namespace tavik::backup {
namespace {

TEST(BackupStatus, PercentagesStayWithinTheirFields) {
  struct Case {
    int64_t curr_total;
    uint64_t total_bytes;
    const char* perc_done;
  } cases[] = {
      {0, 0, "100.0%"},  // nothing to do counts as done
      {50, 200, " 25.0%"},
      {300, 200, "100.0%"},  // more written than estimated never shows above 100
      {-10, 200, "  5.0%"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PercentField(PercDonePercent(c.curr_total, c.total_bytes)), c.perc_done);
  }
  EXPECT_EQ(PercentField(CompRatioPercent(50, 100)), "  0.0%");  // too little to judge
  EXPECT_EQ(PercentField(CompRatioPercent(450, 1000)), " 55.0%");
  EXPECT_EQ(PercentField(CompRatioPercent(1440, 1000)), " 44.0%");
}

}  // namespace
}  // namespace tavik::backup
