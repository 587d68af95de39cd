#include "backup/estimate.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "backup/configuration.h"
#include "support/host_drives.h"
#include "tree/dir_tree.h"
#include "ui/format.h"
#include "ui/screen.h"

namespace tavik::backup {
namespace {

using testing::Drive;
using testing::FakeMachine;
using testing::MachineWithDrives;
using testing::OutOfKeys;
using testing::TempFolder;

// The configuration the tests estimate; not 1, whose default line "C:\" would count everything.
constexpr int kConfigurationUnderTest = 4;

// A host file of the given size; sparse, so files of gigabytes cost no disk space.
void MakeFile(const TempFolder& folder, const std::string& relative, uint64_t size_bytes) {
  std::filesystem::resize_file(folder.File(relative), size_bytes);
}

SourcePathLine Line(std::string path, std::string include = "*.*", uint8_t trails = 0) {
  return SourcePathLine{.path = std::move(path), .include = std::move(include), .trails = trails};
}

struct Settings {
  uint8_t disk_type = 1;
  uint8_t force_format = 0;
  uint8_t modified_only = 0;
  uint8_t compress = 0;
  std::vector<SourcePathLine> lines;
};

// Stores the settings as the current configuration and scans the tree, as the backup menu
// does before Calculate.
void Prepare(FakeMachine& m, const Settings& settings) {
  BackupConfiguration config = DecodeConfiguration(BlankConfiguration());
  config.disk_type = settings.disk_type;
  config.force_format = settings.force_format;
  config.modified_only = settings.modified_only;
  config.compress = settings.compress;
  for (size_t k = 0; k < settings.lines.size(); ++k) config.source_lines[k] = settings.lines[k];
  EncodeConfiguration(config, m.ctx->install.configuration(kConfigurationUnderTest));
  m.ctx->backup.current_configuration = kConfigurationUnderTest;
  tree::ScanDirectories(*m.ctx);
}

EstimateTotals EstimateQuietly(FakeMachine& m, const Settings& settings) {
  Prepare(m, settings);
  Estimate(*m.ctx, EstimateDisplay::kQuiet);
  return m.ctx->backup.estimate;
}

// The index the estimate adds for n selected files.
uint64_t IndexBytes(uint64_t files) {
  return files * 24 + 6375;
}

TEST(Estimate, NothingSelectedNeedsNoDiskAndNoIndex) {
  struct Case {
    const char* what;
    std::vector<SourcePathLine> lines;
  };
  const std::vector<Case> cases = {
      {"all lines blank", {}},
      {"an empty directory", {Line("C:\\EMPTY")}},
      {"only the program's own files", {Line("C:\\OWN")}},
      {"a pattern that matches nothing", {Line("C:\\DATA", "*.XYZ")}},
      {"a path that does not exist", {Line("C:\\NOPE", "*.*", 1)}},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    folder.Dir("EMPTY");
    folder.File("OWN/TAVIKID.DAT", "id");
    folder.File("OWN/TAVIKTMP.$$$", "work");
    folder.File("OWN/TAVIKID.IDX", "index");
    folder.File("DATA/A.TXT", "a");
    auto m = MachineWithDrives({Drive('C', folder.path())});
    m->ctx->backup.estimate = EstimateTotals{.total_bytes = 1, .total_files = 1, .disks = 1};
    const EstimateTotals totals = EstimateQuietly(*m, {.lines = c.lines});
    EXPECT_EQ(totals.disks, 0u) << c.what;
    EXPECT_EQ(totals.total_files, 0u) << c.what;
    EXPECT_EQ(totals.total_bytes, 0u) << c.what;
    EXPECT_EQ(totals.minutes, 0.0) << c.what;
  }
}

// Disk counts worked out by hand from the diskette tables. 360 KB: 362,496 data bytes,
// 1,024-byte clusters, 111 files; every diskette after the first loses 20,480 bytes to the
// identification file, so it holds 342,016.
TEST(Estimate, FillsSimulatedDiskettesAsTheBackupDoes) {
  struct Case {
    const char* what;
    Settings settings;
    std::vector<uint64_t> sizes;
    uint64_t disks;
    double minutes;
  };
  const std::vector<SourcePathLine> data = {Line("C:\\DATA")};
  const std::vector<Case> cases = {
      // 1.44 MB, 100 bytes: one diskette with room for the index; 1 x 1.67.
      {"one small file", {.disk_type = 4, .lines = data}, {100}, 1, 1.67},
      // 2 x 300,032 stored: the second file takes 62,464 from diskette 1, 237,568 go on disk 2.
      {"two files, the second split", {.disk_type = 1, .lines = data}, {300000, 300000}, 2, 1.2},
      // Halves of 150,528 stored each: both fit on one diskette; 1 x 0.6 x 4.0.
      {"the same two files compressed",
       {.disk_type = 1, .compress = 1, .lines = data},
       {300000, 300000},
       1,
       2.4},
      // 1,000,448 stored: 362,496 + 342,016 + 295,936 on three diskettes; 3 x 0.6 x 2.5.
      {"one file over three diskettes",
       {.disk_type = 1, .force_format = 1, .lines = data},
       {1000000},
       3,
       4.5},
      // A full first diskette: the one-byte file starts diskette 2.
      {"a file filling a diskette exactly", {.disk_type = 1, .lines = data}, {362496, 1}, 2, 1.2},
      // 1.2 MB, 512-byte clusters: 2,000,384 stored = 1,213,952 + 786,432; 2 x 1.5.
      {"1.2 MB split", {.disk_type = 2, .lines = data}, {2000000}, 2, 3.0},
      // 720 KB compressed and formatted: 2 x 350,208 + the index fit on one; 1 x 1.2 x 6.0.
      {"720 KB compressed",
       {.disk_type = 3, .force_format = 1, .compress = 1, .lines = data},
       {700000, 700000},
       1,
       7.2},
      // 360,448 stored leaves 2,048 bytes: the 6,399-byte index needs a diskette of its own.
      {"the index alone on an extra diskette", {.disk_type = 1, .lines = data}, {360000}, 2, 1.2},
      // 110 one-cluster files leave the 111th place to the index.
      {"110 files", {.disk_type = 1, .lines = data}, std::vector<uint64_t>(110, 1), 1, 0.6},
      // With 111 files on the diskette the index goes on a new one.
      {"111 files: the index moves on",
       {.disk_type = 1, .lines = data},
       std::vector<uint64_t>(111, 1),
       2,
       1.2},
      // 111 files fill the first diskette; the other 110 and the index share the second.
      {"221 files: 111 on the first diskette",
       {.disk_type = 1, .lines = data},
       std::vector<uint64_t>(221, 1),
       2,
       1.2},
      // The second diskette's count starts at 1 for its first file: with 111 the index moves on.
      {"222 files: the index moves on again",
       {.disk_type = 1, .lines = data},
       std::vector<uint64_t>(222, 1),
       3,
       1.8},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    uint64_t sum_bytes = 0;
    for (size_t i = 0; i < c.sizes.size(); ++i) {
      MakeFile(folder, "DATA/F" + std::to_string(1000 + i) + ".DAT", c.sizes[i]);
      sum_bytes += c.sizes[i];
    }
    auto m = MachineWithDrives({Drive('C', folder.path())});
    const EstimateTotals totals = EstimateQuietly(*m, c.settings);
    EXPECT_EQ(totals.disks, c.disks) << c.what;
    EXPECT_EQ(totals.total_files, c.sizes.size() + 1) << c.what;
    // Original sizes, whether compressed or not.
    EXPECT_EQ(totals.total_bytes, sum_bytes + IndexBytes(c.sizes.size())) << c.what;
    EXPECT_NEAR(totals.minutes, c.minutes, 1e-9) << c.what;
  }
}

TEST(Estimate, TakesTheLinesDirectoriesAndFilesTheBackupTakes) {
  TempFolder folder;
  folder.File("DATA/A.TXT", std::string(100, 'a'));
  folder.File("DATA/B.DOC", std::string(50, 'b'));
  folder.File("DATA/TAVIKTMP.$$$", std::string(999, 'w'));
  folder.File("DATA/TAVIKID.IDX", std::string(999, 'i'));
  folder.File("DATA/SUB/C.TXT", std::string(200, 'c'));
  folder.File("DATA/SUB/DEEP/D.TXT", std::string(300, 'd'));
  folder.File("OTHER/E.TXT", std::string(400, 'e'));  // follows DATA's subtree in the tree
  auto m = MachineWithDrives({Drive('C', folder.path())});
  // Only A.TXT counts as modified.
  platform::DosServices& dos = m->ctx->machine.dos();
  for (const char* name : {"C:\\DATA\\B.DOC", "C:\\DATA\\SUB\\C.TXT", "C:\\DATA\\SUB\\DEEP\\D.TXT",
                           "C:\\OTHER\\E.TXT"}) {
    dos.SetAttributes(name, 0);
    ASSERT_EQ(dos.TakeIoResult(), 0) << name;
  }
  dos.SetAttributes("C:\\DATA\\A.TXT", platform::dos_attr::kArchive);
  ASSERT_EQ(dos.TakeIoResult(), 0);

  struct Case {
    const char* what;
    Settings settings;
    uint64_t files;
    uint64_t bytes;
  };
  const std::vector<Case> cases = {
      {"one directory", {.lines = {Line("C:\\DATA")}}, 2, 150},
      {"its pattern", {.lines = {Line("C:\\DATA", "*.TXT")}}, 1, 100},
      {"with trails: the subtree only", {.lines = {Line("C:\\DATA", "*.TXT", 1)}}, 3, 600},
      {"a path with a trailing backslash", {.lines = {Line("C:\\DATA\\SUB\\")}}, 1, 200},
      {"the whole drive", {.lines = {Line("C:\\", "*.*", 1)}}, 5, 1050},
      {"a missing path is skipped",
       {.lines = {Line("C:\\NOPE", "*.*", 1), Line("C:\\DATA\\SUB")}},
       1,
       200},
      {"lines after a blank one", {.lines = {Line(""), Line("C:\\OTHER")}}, 1, 400},
      {"modified files only", {.modified_only = 1, .lines = {Line("C:\\", "*.*", 1)}}, 1, 100},
  };
  for (const Case& c : cases) {
    const EstimateTotals totals = EstimateQuietly(*m, c.settings);
    EXPECT_EQ(totals.total_files, c.files + 1) << c.what;
    EXPECT_EQ(totals.total_bytes, c.bytes + IndexBytes(c.files)) << c.what;
    EXPECT_EQ(totals.disks, 1u) << c.what;
  }
}

// Sizes pass 4 GB together and the disk count passes what a set can number; the DOS drive
// does not list a host file above 2 GB - 1 at all.
TEST(Estimate, CountsBeyond32BitsAndShowsWhatDoesNotFit) {
  TempFolder folder;
  for (const char* name : {"DATA/BIG1.DAT", "DATA/BIG2.DAT", "DATA/BIG3.DAT"}) {
    MakeFile(folder, name, 2'000'000'000);
  }
  MakeFile(folder, "DATA/HUGE.DAT", 5'000'000'000);
  auto m = MachineWithDrives({Drive('C', folder.path())});
  Prepare(*m, {.disk_type = 4, .lines = {Line("C:\\DATA")}});
  EXPECT_THROW(Estimate(*m->ctx, EstimateDisplay::kShow), OutOfKeys);

  const EstimateTotals& totals = m->ctx->backup.estimate;
  EXPECT_EQ(totals.total_files, 4u);
  EXPECT_EQ(totals.total_bytes, 6'000'006'447u);
  // 6e9 stored bytes: 1,457,664 on the first diskette, then 1,437,184 on each of 4,174 more.
  EXPECT_EQ(totals.disks, 4175u);
  EXPECT_EQ(m->Text(3, 20, 42), "Total Disks  4175    Est Time (mins): 6972");
  EXPECT_EQ(m->Text(3, 22, 42), "Total Files     4    Total Bytes *********");
  EXPECT_EQ(m->Text(1, 24, 55), " This backup needs more than 255 disks (press any key) ");
}

TEST(Estimate, WarnsOnlyAboveTheDisksOfOneSet) {
  struct Case {
    uint64_t size_bytes;
    uint64_t disks;
    std::string message;
  };
  // 362,496 + 254 x 342,016 fills 255 diskettes to the last byte, so the index needs one more.
  const Case cases[] = {
      {87'234'560, 256, " This backup needs more than 255 disks (press any key)"},
      {87'224'320, 255, "   (press any key)"},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    MakeFile(folder, "DATA/BIG.DAT", c.size_bytes);
    auto m = MachineWithDrives({Drive('C', folder.path())});
    Prepare(*m, {.disk_type = 1, .lines = {Line("C:\\DATA")}});
    EXPECT_THROW(Estimate(*m->ctx, EstimateDisplay::kShow), OutOfKeys);
    EXPECT_EQ(m->ctx->backup.estimate.disks, c.disks);
    EXPECT_EQ(m->Row(24), ui::PadRight(c.message, ' ', 80));
  }
}

TEST(Estimate, ShowsTheStatisticsBox) {
  for (const uint8_t compress : {0, 1}) {
    TempFolder folder;
    folder.File("DATA/A.TXT", std::string(100, 'a'));
    auto m = MachineWithDrives({Drive('C', folder.path())});
    Context& ctx = *m->ctx;
    Prepare(*m, {.disk_type = 4, .compress = compress, .lines = {Line("C:\\DATA")}});
    EXPECT_THROW(Estimate(ctx, EstimateDisplay::kShow), OutOfKeys);

    const uint8_t low = ui::ColorOf(ctx, settings::kLowText);
    const uint8_t norm = ui::ColorOf(ctx, settings::kNormText);
    const uint8_t inv = ui::ColorOf(ctx, settings::kInvText);
    const platform::VideoMemory& video = m->machine->video;
    // The attribute of every cell from column `from` through `to` of a row.
    auto attrs_are = [&](int row, int from, int to, uint8_t attr) {
      for (int column = from; column <= to; ++column) {
        if (video.Attr(row, column) != attr) return false;
      }
      return true;
    };
    EXPECT_EQ(m->Row(17), "\xDA" + std::string(78, '\xC4') + "\xBF");
    EXPECT_EQ(m->Row(23), "\xC0" + std::string(78, '\xC4') + "\xD9");
    EXPECT_EQ(m->Text(1, 19, 2), "\xB3 ");
    EXPECT_EQ(m->Text(80, 21, 1), "\xB3");
    EXPECT_TRUE(attrs_are(17, 1, 80, norm));
    EXPECT_EQ(m->Text(3, 18, 77),
              "ESTIMATED BACKUP STATISTICS (includes space and file count for backup index) ");
    EXPECT_TRUE(attrs_are(18, 3, 29, norm));
    EXPECT_TRUE(attrs_are(18, 30, 78, low));

    // 1.44 MB, no flags: 1 x 1.67 minutes, shown rounded; compressed 1 x 1.67 x 4.0 = 6.68.
    EXPECT_EQ(m->Text(3, 20, 42), compress ? "Total Disks     1    Est Time (mins):    7"
                                           : "Total Disks     1    Est Time (mins):    2");
    EXPECT_TRUE(attrs_are(20, 3, 14, norm));
    EXPECT_TRUE(attrs_are(20, 15, 19, inv));
    EXPECT_TRUE(attrs_are(20, 20, 40, norm));
    EXPECT_TRUE(attrs_are(20, 41, 44, inv));
    const std::string totals_text = "Total Files     2    Total Bytes      6499";
    EXPECT_EQ(m->Text(3, 22, 77),
              ui::PadRight(compress ? totals_text + "  (50% estimated compression)" : totals_text,
                           ' ', 77));
    EXPECT_TRUE(attrs_are(22, 3, 14, norm));
    EXPECT_TRUE(attrs_are(22, 15, 19, inv));
    EXPECT_TRUE(attrs_are(22, 20, 35, norm));
    EXPECT_TRUE(attrs_are(22, 36, 44, inv));
    EXPECT_TRUE(attrs_are(22, 45, 79, norm));
    // The one-blank message waits for a key.
    EXPECT_EQ(m->Row(24), ui::PadRight("   (press any key)", ' ', 80));
  }
}

TEST(Estimate, ReturnsAfterAKeyLeavingTheBox) {
  TempFolder folder;
  folder.File("DATA/A.TXT", "a");
  auto m = MachineWithDrives({Drive('C', folder.path())});
  Prepare(*m, {.disk_type = 4, .lines = {Line("C:\\DATA")}});
  const std::string row24 = m->Row(24);
  m->Type("x");
  Estimate(*m->ctx, EstimateDisplay::kShow);
  EXPECT_TRUE(m->keyboard->keys.empty());
  EXPECT_EQ(m->Row(24), row24);
  EXPECT_EQ(m->Text(3, 20, 11), "Total Disks");
}

// A type byte outside 1..4 (a damaged record) has no diskette tables: nothing is estimated.
TEST(Estimate, DamagedDiskTypeEstimatesNothing) {
  for (const uint8_t type : {0, 5, 255}) {
    TempFolder folder;
    folder.File("DATA/A.TXT", "a");
    auto m = MachineWithDrives({Drive('C', folder.path())});
    Prepare(*m, {.disk_type = type, .lines = {Line("C:\\DATA")}});
    Estimate(*m->ctx, EstimateDisplay::kQuiet);
    EXPECT_EQ(m->ctx->backup.estimate.disks, 0u) << int{type};
    EXPECT_EQ(m->ctx->backup.estimate.total_files, 0u) << int{type};
    EXPECT_EQ(m->ctx->backup.estimate.total_bytes, 0u) << int{type};
    EXPECT_THROW(Estimate(*m->ctx, EstimateDisplay::kShow), OutOfKeys);
    EXPECT_EQ(m->Row(24),
              ui::PadRight(" Illegal drive type specified for backup target (must be 1..4) (press "
                           "any key)",
                           ' ', 80));
    EXPECT_EQ(m->Text(3, 20, 11), std::string(11, '\0')) << "no box drawn";
  }
}

}  // namespace
}  // namespace tavik::backup
