// The four diskette kinds: the 31-byte records agree with each other and with the volumes
// they describe.
#include "diskette/disk_geometry.h"

#include <gtest/gtest.h>

#include "platform/disk/fat12_layout.h"

namespace tavik::diskette {
namespace {

TEST(DiskGeometry, RecordsDescribeTheStandardVolumes) {
  struct Expected {
    uint8_t sectors_per_cluster;
    uint16_t root_entries, total_sectors;
    uint32_t data_clusters;
    uint8_t gap, format_gap, step;
  };
  const Expected expected[5] = {{},
                                {2, 112, 720, 354, 0x2A, 0x50, 0xD2},
                                {1, 224, 2400, 2371, 0x1B, 0x54, 0x82},
                                {2, 112, 1440, 713, 0x2A, 0x50, 0x12},
                                {1, 224, 2880, 2847, 0x1B, 0x6C, 0x12}};
  for (DriveType type = kFirstDriveType; type <= kLastDriveType; ++type) {
    SCOPED_TRACE(static_cast<int>(type));
    const DiskGeometry& g = GeometryOf(type);
    const Expected& e = expected[type];
    EXPECT_EQ(g.SizeCode(), 2);
    EXPECT_EQ(g.SectorsPerCluster(), e.sectors_per_cluster);
    EXPECT_EQ(g.RootEntries(), e.root_entries);
    EXPECT_EQ(g.TotalSectors(), e.total_sectors);
    EXPECT_EQ(g.RootSectors(), g.RootEntries() * 32 / 512);
    EXPECT_EQ(g.TotalSectors(), (g.LastCylinder() + 1) * kHeads * g.SectorsPerTrack());

    // `BootParams` put into a boot sector make the volume the other fields describe.
    std::vector<uint8_t> boot(512, 0);
    platform::fat12::PutLe16(&boot[11], 512);
    std::copy(g.BootParams().begin(), g.BootParams().end(), boot.begin() + 13);
    platform::fat12::Bpb bpb;
    std::string reason;
    ASSERT_TRUE(platform::fat12::ParseBootSector(boot, bpb, reason)) << reason;
    EXPECT_EQ(bpb.media, g.MediaByte());
    EXPECT_EQ(bpb.fat_sectors, g.FatSectors());
    EXPECT_EQ(bpb.sectors_per_track, g.SectorsPerTrack());
    EXPECT_EQ(bpb.heads, kHeads);
    EXPECT_EQ(boot[27], 0);
    EXPECT_EQ(bpb.data_start, kSystemSectors[type]);
    EXPECT_EQ(kSystemSectors[type], 1 + 2 * g.FatSectors() + g.RootSectors());
    EXPECT_EQ(bpb.cluster_count, e.data_clusters);
    EXPECT_EQ(kDataBytes[type], (g.TotalSectors() - kSystemSectors[type]) * 512u);
    EXPECT_EQ(kClusterBytes[type], bpb.cluster_bytes());
    EXPECT_EQ(kMaxFiles[type], g.RootEntries() - 1);

    // The parameter table: a standard table for this medium.
    const uint8_t* table = g.ParamTable();
    EXPECT_EQ(table[0], e.step);
    EXPECT_EQ(table[3], g.SizeCode());
    EXPECT_EQ(table[4], g.SectorsPerTrack());
    EXPECT_EQ(table[5], e.gap);
    EXPECT_EQ(table[7], e.format_gap);
    EXPECT_EQ(table[8], 0xF6);
    EXPECT_EQ(table + kParamTableBytes, g.bytes.data() + kGeometryRecordBytes);
  }
  // A sector's logical number: cylinder by cylinder, head 0 before head 1.
  EXPECT_EQ(GeometryOf(4).LogicalSector(2, 0, 2), 73u);
  EXPECT_EQ(GeometryOf(1).LogicalSector(0, 1, 9), 17u);
}

}  // namespace
}  // namespace tavik::diskette
