// The diskette formatter on image files: the volumes it makes, judged by dosfstools and
// mtools as well as byte by byte, the texts of its disk box, and the marking of bad tracks.
#include "diskette/formatter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <set>
#include <sstream>

#include "diskette/boot_sector.h"
#include "formatter_rig.h"

namespace tavik::diskette {
namespace {

using testing::BoxColumn;
using testing::BoxRow;
using testing::FormatRig;
using testing::NotedCall;
using testing::OutOfKeys;

// What a fresh volume of each type must look like, written down independently of the
// program's geometry table.
struct Volume {
  DriveType type;
  uint32_t image_bytes;
  uint16_t total_sectors;
  uint8_t sectors_per_cluster;
  uint16_t root_entries;
  uint8_t media;
  uint16_t fat_sectors;
  uint16_t sectors_per_track;
  uint8_t last_cylinder;
  uint32_t clusters;
  const char* last_system_write;  // where the root directory ends
};
constexpr Volume kVolumes[] = {
    {1, 368'640, 720, 2, 112, 0xFD, 2, 9, 39, 354, "write 0/1/3"},
    {2, 1'228'800, 2400, 1, 224, 0xF9, 7, 15, 79, 2371, "write 0/1/14"},
    {3, 737'280, 1440, 2, 112, 0xF9, 3, 9, 79, 713, "write 0/1/5"},
    {4, 1'474'560, 2880, 1, 224, 0xF0, 9, 18, 79, 2847, "write 0/1/15"},
};
const Volume& VolumeOf(DriveType type) {
  return kVolumes[type - 1];
}

uint16_t Le16(const std::vector<uint8_t>& bytes, size_t at) {
  return static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}
uint16_t FatEntry(const std::vector<uint8_t>& image, size_t fat_offset, uint32_t cluster) {
  const uint16_t word = Le16(image, fat_offset + cluster * 3 / 2);
  return (cluster & 1) ? word >> 4 : word & 0x0FFF;
}

// Runs a host tool; its exit status, with stdout and stderr in output.
int RunTool(const std::string& command, std::string& output) {
  output.clear();
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return -1;
  char chunk[512];
  size_t n = 0;
  while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) output.append(chunk, n);
  return ::pclose(pipe);
}

// The path of a judging tool; fails the test, naming the package, when it is missing.
std::string JudgingTool(const std::string& name, const std::string& package) {
  const std::string path = testing::HostTool(name);
  if (path.empty()) {
    ADD_FAILURE() << name << " is not installed: the formatter's volumes are judged by Debian's "
                  << package << " (scripts/test.sh installs it)";
  }
  return path;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// 1457664 as mdir writes it: "1 457 664".
std::string SpaceGrouped(uint64_t value) {
  std::string digits = std::to_string(value);
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) {
    digits.insert(static_cast<size_t>(at), " ");
  }
  return digits;
}

std::string Right7(uint64_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%7llu", static_cast<unsigned long long>(value));
  return text;
}

// The image as an empty volume of its type whose only used clusters are the bad ones, judged
// by reading it back and by fsck.fat and mdir.
void ExpectEmptyVolume(const FormatRig& rig, const Volume& v, const std::set<uint32_t>& bad) {
  const std::vector<uint8_t> image = rig.Image();
  ASSERT_EQ(image.size(), v.image_bytes);

  // Boot sector: the template, with this type's parameters.
  const std::vector<uint8_t> boot(image.begin(), image.begin() + 512);
  const BootSector expected_boot = MakeBootSector(v.type);
  EXPECT_TRUE(std::equal(boot.begin(), boot.end(), expected_boot.begin()));
  EXPECT_EQ(boot[0], 0xEB);
  EXPECT_EQ(std::string(boot.begin() + 3, boot.begin() + 11), "ULVO 3.0");
  EXPECT_EQ(Le16(boot, 11), 512);
  EXPECT_EQ(boot[13], v.sectors_per_cluster);
  EXPECT_EQ(Le16(boot, 14), 1);
  EXPECT_EQ(boot[16], 2);
  EXPECT_EQ(Le16(boot, 17), v.root_entries);
  EXPECT_EQ(Le16(boot, 19), v.total_sectors);
  EXPECT_EQ(boot[21], v.media);
  EXPECT_EQ(Le16(boot, 22), v.fat_sectors);
  EXPECT_EQ(Le16(boot, 24), v.sectors_per_track);
  EXPECT_EQ(Le16(boot, 26), 2);
  EXPECT_EQ(Le16(boot, 510), 0xAA55);

  // Two equal FAT copies: the media entry, the end entry, the bad clusters and nothing else.
  const size_t fat_bytes = size_t{v.fat_sectors} * 512;
  const size_t fat1 = 512, fat2 = fat1 + fat_bytes;
  EXPECT_TRUE(std::equal(image.begin() + fat1, image.begin() + fat2, image.begin() + fat2));
  EXPECT_EQ(FatEntry(image, fat1, 0), 0xF00 | v.media);
  EXPECT_EQ(FatEntry(image, fat1, 1), 0xFFF);
  std::set<uint32_t> marked;
  for (uint32_t cluster = 2; cluster < v.clusters + 2; ++cluster) {
    const uint16_t entry = FatEntry(image, fat1, cluster);
    if (entry == 0xFF7) {
      marked.insert(cluster);
    } else {
      EXPECT_EQ(entry, 0) << "cluster " << cluster;
    }
  }
  EXPECT_EQ(marked, bad);
  const size_t fat_end = (v.clusters + 2) * 3 / 2 + 1;
  EXPECT_TRUE(std::all_of(image.begin() + fat1 + fat_end, image.begin() + fat2,
                          [](uint8_t b) { return b == 0; }));

  // The root directory is all zero: no label, no files.
  const size_t root = fat2 + fat_bytes;
  EXPECT_TRUE(std::all_of(image.begin() + root, image.begin() + root + v.root_entries * 32,
                          [](uint8_t b) { return b == 0; }));

  const uint32_t cluster_bytes = v.sectors_per_cluster * 512u;
  const uint64_t free_bytes = uint64_t{v.clusters - bad.size()} * cluster_bytes;
  std::string output;
  if (const std::string fsck = JudgingTool("fsck.fat", "dosfstools"); !fsck.empty()) {
    RunTool(fsck + " -n " + rig.image_path(), output);
    // Without the DOS 4 fields a boot sector has no valid label; dosfstools 4.2 says so in
    // these two lines, and must say nothing else.
    std::vector<std::string> findings;
    for (const std::string& line : Lines(output)) {
      if (line.empty() || line.rfind("fsck.fat ", 0) == 0 ||
          line == "Leaving filesystem unchanged.") {
        continue;
      }
      findings.push_back(line);
    }
    const std::vector<std::string> expected = {
        "Label '' stored in boot sector is not valid.", "  Auto-removing label from boot sector.",
        rig.image_path() + ": 0 files, " + std::to_string(bad.size()) + "/" +
            std::to_string(v.clusters) + " clusters"};
    EXPECT_EQ(findings, expected) << output;
  }
  if (const std::string mdir = JudgingTool("mdir", "mtools"); !mdir.empty()) {
    EXPECT_EQ(RunTool("MTOOLS_SKIP_CHECK=1 " + mdir + " -i " + rig.image_path() + " ::", output), 0)
        << output;
    EXPECT_NE(output.find("\nNo files\n"), std::string::npos) << output;
    EXPECT_NE(output.find(" " + SpaceGrouped(free_bytes) + " bytes free"), std::string::npos)
        << output;
  }
}

// The summary box while it waits for its key.
void ExpectSummary(const FormatRig& rig, const Volume& v, uint32_t bad_sectors) {
  const uint64_t total = uint64_t{v.clusters} * v.sectors_per_cluster * 512;
  const uint64_t bad_bytes = uint64_t{bad_sectors} * 512;
  const testing::FakeMachine& m = *rig.m;
  EXPECT_EQ(m.Text(BoxColumn(3), BoxRow(2), 23), Right7(total) + " bytes total    ");
  EXPECT_EQ(m.Text(BoxColumn(3), BoxRow(3), 21), Right7(bad_bytes) + " marked as bad");
  EXPECT_EQ(m.Text(BoxColumn(3), BoxRow(4), 23), Right7(total - bad_bytes) + " bytes available");
  EXPECT_EQ(m.Text(BoxColumn(3), BoxRow(5), 23), " *** press any key *** ");
  for (int column = 3; column <= 25; ++column) {
    EXPECT_EQ(m.machine->video.Attr(BoxRow(2), BoxColumn(column)), FormatRig::kStartupAttr);
    EXPECT_EQ(m.machine->video.Attr(BoxRow(5), BoxColumn(column)), FormatRig::kStartupAttr | 0x80)
        << "blinking";
  }
  EXPECT_EQ(m.Row(BoxRow(1)).substr(26, 27), "\xC9" + std::string(25, '\xCD') + "\xBB");
  EXPECT_EQ(m.Row(BoxRow(6)).substr(26, 27), "\xC8" + std::string(25, '\xCD') + "\xBC");
}

std::string TwoColumns(int value) {
  return (value < 10 ? " " : "") + std::to_string(value);
}

TEST(Formatter, MakesAnEmptyVolumeOfEachType) {
  for (const Volume& v : kVolumes) {
    SCOPED_TRACE("type " + std::to_string(v.type));
    FormatRig rig(v.type);
    const auto start = std::chrono::steady_clock::now();
    // No key is given: the call stops in the summary's wait, with the box still up.
    EXPECT_THROW(FormatDiskette(*rig.m->ctx, {'A', v.type, 0, FormatSummary::kShow}), OutOfKeys);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    std::printf("[ timing   ] format of type %d through the image BIOS: %lld us\n", v.type,
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count()));
    ExpectSummary(rig, v, 0);
    EXPECT_TRUE(rig.bios.vector_is_default());

    // Every cylinder formatted, then verified, head 0 before head 1, under the type's table,
    // each step named in the box; then the system area, sector by sector.
    std::vector<std::string> expected_calls;
    for (int c = 0; c <= v.last_cylinder; ++c) {
      for (const char* step : {"format ", "verify "}) {
        for (int head = 0; head < 2; ++head) {
          expected_calls.push_back(step + std::to_string(c) + "/" + std::to_string(head));
        }
      }
    }
    const std::vector<std::string> writes = rig.Calls("write");
    ASSERT_EQ(rig.bios.calls.size(), expected_calls.size() + writes.size());
    for (size_t i = 0; i < rig.bios.calls.size(); ++i) {
      const NotedCall& call = rig.bios.calls[i];
      SCOPED_TRACE(call.call);
      EXPECT_EQ(call.title, "ULVO DISK FORMATTER");
      EXPECT_EQ(call.bad_line, std::string(19, ' '));
      EXPECT_EQ(call.vector, GeometryOf(v.type).ParamTable());
      if (i < expected_calls.size()) {
        EXPECT_EQ(call.call, expected_calls[i]);
        const int c = std::stoi(call.call.substr(7));
        EXPECT_EQ(call.progress, (call.call[0] == 'f' ? "Formatting Track " : "Verifying  Track ") +
                                     TwoColumns(c));
      } else {
        EXPECT_EQ(call.progress, "Writing FAT info...");
      }
    }
    ASSERT_EQ(writes.size(), 1u + 2 * v.fat_sectors + v.root_entries / 16);
    EXPECT_EQ(writes.front(), "write 0/0/1");
    EXPECT_EQ(writes.back(), v.last_system_write);

    ExpectEmptyVolume(rig, v, {});
  }
}

TEST(Formatter, MarksTheClustersOfATrackThatFailsVerification) {
  struct Case {
    DriveType type;
    const char* faults;
    uint32_t bad_sectors;
    uint32_t first_bad_cluster, bad_clusters;
  };
  const Case cases[] = {
      // 18 one-sector clusters.
      {4, "bad 40/1", 18, 1427, 18},
      // Nine sectors starting in the second half of a two-sector cluster touch five clusters;
      // the first of them is half on the good track before, and is marked bad all the same.
      {1, "bad 20/1", 10, 180, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.faults + std::string(" on type ") + std::to_string(c.type));
    const Volume& v = VolumeOf(c.type);
    FormatRig rig(c.type, c.faults);
    // Verification never asks: the only key the format waits for is the summary's.
    EXPECT_THROW(FormatDiskette(*rig.m->ctx, {'A', c.type, 0, FormatSummary::kShow}), OutOfKeys);
    ExpectSummary(rig, v, c.bad_sectors);
    const std::string bad_line = "    Bad sectors" +
                                 std::string(c.bad_sectors < 10 ? "   " : "  ") +
                                 std::to_string(c.bad_sectors);
    for (const NotedCall& call : rig.bios.calls) {
      if (call.call.rfind("write", 0) == 0) {
        EXPECT_EQ(call.bad_line, bad_line) << call.call;
      }
    }
    std::set<uint32_t> bad;
    for (uint32_t i = 0; i < c.bad_clusters; ++i) bad.insert(c.first_bad_cluster + i);
    ExpectEmptyVolume(rig, v, bad);

    // Formatting the same diskette again, with the summary's key given, puts the screen back.
    rig.bios.calls.clear();
    const std::vector<uint8_t> screen = rig.ScribbleScreen();
    rig.m->Press(0, 0x3B);  // F1: taken whole, its scan code left over for nobody
    EXPECT_TRUE(FormatDiskette(*rig.m->ctx, {'A', c.type, 0, FormatSummary::kShow}));
    EXPECT_TRUE(rig.ScribbleIsBack(screen));
    rig.m->Type("z");
    EXPECT_EQ(rig.m->machine->console.ReadKey(), 'z');
    EXPECT_TRUE(rig.bios.vector_is_default());
    ExpectEmptyVolume(rig, v, bad);
  }
}

}  // namespace
}  // namespace tavik::diskette
