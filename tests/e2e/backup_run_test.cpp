// The backup run through the real program: what lands on the diskettes, read back by mtools
// and judged by fsck.fat.
#include "e2e/backup_fixture.h"

namespace tavik::e2e {
namespace {

// Four files in three directories on one default diskette; the zero-byte file and the two files of
// the same name are the edge cases checked below.
TEST_F(BackupRunTest, OneDisketteHoldsTheFilesTheIdFileAndTheIndex) {
  Write("EMPTY.TXT", "");
  Write("DATA/BIG.BIN", NoiseOf(200000));
  Write("DATA/REPORT.TXT", TextOf(3000, 1));
  Write("DOCS/REPORT.TXT", TextOf(5000, 2));
  Configure({});
  const RunResult r = Run(BackupScript(1));
  // On failure the program's screen output and its error stream are both shown, to see where the
  // script stopped.
  ASSERT_EQ(r.exit_code, 0) << r.output << r.errors;
  EXPECT_NE(r.output.find("Perc Done  100.0%"), std::string::npos) << r.output;

  const std::vector<fs::path> images = Images();
  ASSERT_EQ(images.size(), 1u);
  const RebuiltSet set = Rebuild(images);
  ExpectSetHolds(
      set, {"C:\\EMPTY.TXT", "C:\\DATA\\BIG.BIN", "C:\\DATA\\REPORT.TXT", "C:\\DOCS\\REPORT.TXT"});
  // The second REPORT.TXT of the diskette gets a substitute name.
  EXPECT_EQ(set.names[0], (std::vector<std::string>{"TAVIKID.DAT", "EMPTY.TXT", "BIG.BIN",
                                                    "REPORT.TXT", "XXXX1.DUP", "TAVIKID.IDX"}));
  // Five records: the four files in the order they were stored, then one for TAVIKID.IDX itself.
  const IdFile& id = set.id_files[0];
  ASSERT_EQ(id.records.size(), 5u);
  EXPECT_EQ(id.records[3].path, "C:\\DOCS\\");
  EXPECT_EQ(id.records[3].name, "REPORT.TXT");
  EXPECT_EQ(id.records[3].stored_name, "XXXX1.DUP");
  EXPECT_EQ(id.records[4].name_length, 0) << "the index's own record has no file name";
  // 255 marks the last diskette of the set; the split-file test shows 0 on a diskette that another
  // one follows.
  EXPECT_EQ(id.last_mark, 255);
  EXPECT_EQ(id.disk_number, 1u);

  // The index: the tree, then one record per file; the two REPORT.TXT differ by directory.
  EXPECT_EQ(set.index_bytes, 6375u + 4 * 24);
  // Four entries match the 4 × 24 bytes counted in index_bytes above: 6375 + 96 = 6471, against
  // 6375 + 24 = 6399 for the single file of the index-alone test.
  ASSERT_EQ(set.index.size(), 4u);
  EXPECT_EQ(set.index[1].name, "BIG.BIN");
  EXPECT_EQ(set.index[1].size, 200000u);
  EXPECT_EQ(set.index[2].name, set.index[3].name);
  EXPECT_NE(set.index[2].directory, set.index[3].directory);
  // Everything fits on one diskette, so each entry starts and ends on disk 1.
  for (const IndexEntry& e : set.index) {
    EXPECT_EQ(e.first_disk, 1);
    EXPECT_EQ(e.last_disk, 1);
  }

  // A zero-byte file has no cluster; the first data go to cluster 42, cylinder 2, head 0,
  // sector 2 (logical sector 73).
  const RawImage raw{ReadFile(images[0])};
  // Root entry 0 is TAVIKID.DAT; entries 1 and 2 follow the stored order, in the space-padded 8.3
  // form of the directory.
  EXPECT_EQ(raw.EntryName(1), "EMPTY   TXT");
  EXPECT_EQ(raw.EntryCluster(1), 0);
  EXPECT_EQ(raw.EntrySize(1), 0u);
  EXPECT_EQ(raw.EntryCluster(2), 42);
  // Clusters are one sector each here: the bad-cylinder test pairs cluster 149 with sector 180, so
  // cluster 42 is sector 73, byte offset 73 × 512 = 37376, which must hold BIG.BIN's first 512
  // bytes.
  EXPECT_EQ(raw.bytes.substr(73 * 512, 512), NoiseOf(200000).substr(0, 512));
  // The work copy of the index is gone.
  EXPECT_FALSE(fs::exists(C() / "TAVIKID.IDX"));
}

// With compression on, NOISE.BIN does not shrink and PACK.ZIP is an archive, so only the two text
// files are stored compressed.
TEST_F(BackupRunTest, CompressionKeepsOnlySmallerCopiesAndLeavesArchivesAlone) {
  Write("TEXT.TXT", TextOf(60000));
  Write("TEXT.DOC", TextOf(20000, 7));
  Write("NOISE.BIN", NoiseOf(30000));
  Write("PACK.ZIP", TextOf(10000, 3));
  BackupConfig config;
  config.compress = true;
  Configure(config);
  // No message stops the run: a .ZIP is stored as it is without a word.
  const RunResult r = Run(BackupScript(1));
  ASSERT_EQ(r.exit_code, 0) << r.output << r.errors;

  const RebuiltSet set = Rebuild(Images());
  ExpectSetHolds(set, {"C:\\NOISE.BIN", "C:\\PACK.ZIP", "C:\\TEXT.DOC", "C:\\TEXT.TXT"});
  // TEXT.DOC is stored as TEXT.APK; TEXT.TXT would take the same compressed name, so it gets the
  // substitute XXXX1.APK.
  EXPECT_EQ(set.names[0], (std::vector<std::string>{"TAVIKID.DAT", "NOISE.BIN", "PACK.ZIP",
                                                    "TEXT.APK", "XXXX1.APK", "TAVIKID.IDX"}));
  const IdFile& id = set.id_files[0];
  ASSERT_EQ(id.records.size(), 5u);
  EXPECT_EQ(id.records[0].flags, 0) << "a compressed copy that is not smaller is not kept";
  EXPECT_EQ(id.records[1].flags, 0);
  // Flag 2 marks the two compressed copies; records 0 and 1 are NOISE.BIN and PACK.ZIP, stored as
  // they are.
  EXPECT_EQ(id.records[2].flags, 2);
  EXPECT_EQ(id.records[3].flags, 2);
  // The ID record holds the compressed size, while the index keeps the 20000 of the source.
  EXPECT_LT(id.records[2].size, 20000u);
  // The index keeps the original sizes.
  EXPECT_EQ(set.index[2].size, 20000u);
  // The temporary file used while compressing must not be left on C:.
  EXPECT_FALSE(fs::exists(C() / "TAVIKTMP.$$$"));
}

// disk_type 1 is the 360 KB diskette (a 368640-byte image in the format test); 500000 bytes of
// noise cannot fit on one.
TEST_F(BackupRunTest, AFileLargerThanADisketteContinuesOnTheNext) {
  Write("BIG.BIN", NoiseOf(500000));
  Write("SMALL.TXT", TextOf(2000));
  BackupConfig config;
  config.disk_type = 1;
  Configure(config);
  const RunResult r = Run(BackupScript(2));
  ASSERT_EQ(r.exit_code, 0) << r.output << r.errors;

  const std::vector<fs::path> images = Images();
  ASSERT_EQ(images.size(), 2u);
  const RebuiltSet set = Rebuild(images);
  ExpectSetHolds(set, {"C:\\BIG.BIN", "C:\\SMALL.TXT"});
  // On 360 KB the first data cluster is 22; the first diskette is full.
  const RawImage first{ReadFile(images[0])};
  EXPECT_EQ(first.EntryCluster(1), 22);
  EXPECT_EQ(set.id_files[0].records.size(), 1u);
  // The format test gives 362496 bytes for the 360 KB volume; clusters 2..21 before BIG.BIN take
  // 20 × 1024 = 20480, so the first piece is 342016 bytes, every remaining cluster.
  EXPECT_EQ(set.id_files[0].records[0].size, 362496u - 20480);
  EXPECT_EQ(set.id_files[0].last_mark, 0);
  const IdFile& second = set.id_files[1];
  ASSERT_GE(second.records.size(), 1u);
  EXPECT_EQ(second.records[0].stored_name, "BIG.BIN");
  // Flag 1 appears on the piece that continues a file from the diskette before.
  EXPECT_EQ(second.records[0].flags, 1);
  EXPECT_EQ(second.disk_number, 2u);
  EXPECT_EQ(second.last_mark, 255);
  ASSERT_EQ(set.index.size(), 2u);
  EXPECT_EQ(set.index[0].first_disk, 1);
  EXPECT_EQ(set.index[0].last_disk, 2);
  // SMALL.TXT did not fit after BIG.BIN filled disk 1, so it starts on disk 2.
  EXPECT_EQ(set.index[1].first_disk, 2);
}

TEST_F(BackupRunTest, MaxFilesOnADisketteStartsTheNext) {
  // 112 files, F1000 through F1111, of 100 bytes each, so the root directory rather than space is
  // the limit.
  for (int i = 0; i < 112; ++i) Write("F" + std::to_string(1000 + i) + ".TXT", TextOf(100, i));
  BackupConfig config;
  config.disk_type = 1;
  Configure(config);
  const RunResult r = Run(BackupScript(2));
  ASSERT_EQ(r.exit_code, 0) << r.output << r.errors;
  const std::vector<fs::path> images = Images();
  ASSERT_EQ(images.size(), 2u);
  const RebuiltSet set = Rebuild(images);
  EXPECT_EQ(set.files.size(), 112u);
  // 111 files and TAVIKID.DAT fill the 112 root entries of a 360 KB diskette.
  EXPECT_EQ(set.names[0].size(), 112u);
  // The 112th file, F1111.TXT, is the only one moved, and the index follows it.
  EXPECT_EQ(set.names[1], (std::vector<std::string>{"TAVIKID.DAT", "F1111.TXT", "TAVIKID.IDX"}));
  // Each rebuilt file must match its source byte for byte.
  for (const auto& [key, data] : set.files) EXPECT_TRUE(data == Source(key)) << key;
}

TEST_F(BackupRunTest, AnIndexThatDoesNotFitGoesAloneOnOneMoreDiskette) {
  // 333 clusters of 1024 bytes leave 1024 bytes of the first diskette: too few for the index.
  Write("FILL.BIN", NoiseOf(340000));
  // 340000 bytes need 333 clusters (332 × 1024 = 339968 falls short); the 354 clusters of 362496
  // bytes, less the 20 before cluster 22, leave 334, so one is free while the index needs 6399
  // bytes.
  BackupConfig config;
  config.disk_type = 1;
  Configure(config);
  const RunResult r = Run(BackupScript(2));
  ASSERT_EQ(r.exit_code, 0) << r.output << r.errors;
  const std::vector<fs::path> images = Images();
  ASSERT_EQ(images.size(), 2u);
  const RebuiltSet set = Rebuild(images);
  ExpectSetHolds(set, {"C:\\FILL.BIN"});
  EXPECT_EQ(set.id_files[0].last_mark, 255) << "the last diskette with a TAVIKID.DAT";
  // The extra diskette holds only the index, with no TAVIKID.DAT.
  EXPECT_EQ(set.names[1], (std::vector<std::string>{"TAVIKID.IDX"}));
  const RawImage alone{ReadFile(images[1])};
  EXPECT_EQ(alone.EntryName(0), "TAVIKID IDX");
  EXPECT_EQ(alone.EntrySize(0), 6375u + 24);
  // Alone in the root, the index takes the first data cluster, 2.
  EXPECT_EQ(alone.EntryCluster(0), 2);
}

TEST_F(BackupRunTest, ABadCylinderInTheMiddleOfAFileIsSkipped) {
  // The faults file beside the image makes cylinder 5 unreadable; force_format makes the run
  // format the diskette and so meet it.
  std::ofstream(Box() / "DISK001.IMG.faults") << "bad 5\n";
  Write("LONG.BIN", NoiseOf(400000));
  BackupConfig config;
  config.force_format = true;
  Configure(config);
  const RunResult r = Run(BackupScript(1));
  ASSERT_EQ(r.exit_code, 0) << r.output << r.errors;
  // One cylinder of 2 heads × 18 sectors is 36 bad sectors.
  EXPECT_NE(r.output.find("Bad Sec    36"), std::string::npos) << r.output;
  const std::vector<fs::path> images = Images();
  const RebuiltSet set = Rebuild(images);
  ExpectSetHolds(set, {"C:\\LONG.BIN"});
  // Cylinder 5 is logical sectors 180..215, clusters 149..184 on 1.44 MB.
  const RawImage raw{ReadFile(images[0])};
  // 0xFF7 is the FAT12 bad-cluster value; cylinder 5 is sectors 5 × 36 = 180 to 215, and cluster =
  // sector − 31.
  for (uint32_t cluster = 149; cluster <= 184; ++cluster) EXPECT_EQ(raw.Fat(cluster), 0xFF7);
  EXPECT_EQ(raw.Fat(148), 185) << "the chain jumps over the bad cylinder";
}

TEST_F(BackupRunTest, AReusedDisketteKeepsItsBadMarksAndRefusesThemInTheIdArea) {
  // A first backup formats the diskette and finds cylinder 20 bad.
  autoload_ = false;
  std::ofstream(Box() / "DISK001.IMG.faults") << "bad 20\n";
  Write("FIRST.TXT", TextOf(1000));
  BackupConfig config;
  config.force_format = true;
  Configure(config);
  ASSERT_EQ(Run(BackupScript(1)).exit_code, 0);
  // Without the faults file, the bad marks the second run keeps can only come from the FAT written
  // by the first.
  fs::remove(Box() / "DISK001.IMG.faults");
  fs::remove(C() / "FIRST.TXT");

  // Reused: the marks of cylinder 20 (clusters 689..724) survive and the data go round them.
  Write("SECOND.BIN", NoiseOf(700000));
  config.force_format = false;
  Configure(config);
  const RunResult reused = Run(BackupScript(1));
  ASSERT_EQ(reused.exit_code, 0) << reused.output << reused.errors;
  const RebuiltSet set = Rebuild(Images());
  ExpectSetHolds(set, {"C:\\SECOND.BIN"});
  const RawImage raw{ReadFile(Box() / "DISK001.IMG")};
  // Cylinder 20 is sectors 720..755, so clusters 689..724 by the same sector − 31 rule.
  for (uint32_t cluster = 689; cluster <= 724; ++cluster) EXPECT_EQ(raw.Fat(cluster), 0xFF7);
  EXPECT_EQ(raw.Fat(688), 725);

  // A bad mark among the clusters of TAVIKID.DAT makes the diskette unusable.
  std::string image = raw.bytes;
  // Both FAT copies are patched, at sector 1 and sector 10; entry 30 is even, so its 12 bits are
  // all of byte 45 plus the low nibble of byte 46, giving 0xFF7, and the high nibble that is kept
  // belongs to entry 31.
  for (const size_t fat : {size_t{512}, size_t{512 * 10}}) {
    image[fat + 30 * 3 / 2] = static_cast<char>(0xF7);
    image[fat + 30 * 3 / 2 + 1] = static_cast<char>((image[fat + 30 * 3 / 2 + 1] & 0xF0) | 0x0F);
  }
  std::ofstream(Box() / "DISK001.IMG", std::ios::binary | std::ios::trunc) << image;
  ASSERT_EQ(RawImage{ReadFile(Box() / "DISK001.IMG")}.Fat(30), 0xFF7);
  // Enter at disk #1 with the marked DISK001.IMG is refused; the backup then completes on
  // DISK002.IMG, inserted from the script.
  const RunResult refused = Run(
      "key B\nexpect BACKUP:\nkey B\nkey Y\nexpect Insert backup disk #1 in drive A\nkey Enter\n"
      "expect Disk unusable for backup (press any key)\nkey Enter\n"
      "expect Insert backup disk #1 in drive A\ninsert A: DISK002.IMG\nkey Enter\n"
      "expect Backup completed\nkey Enter\nkey Q\nkey Esc\n");
  ASSERT_EQ(refused.exit_code, 0) << refused.output << refused.errors;
  // The whole set must be on DISK002.IMG alone.
  ExpectSetHolds(Rebuild({Box() / "DISK002.IMG"}), {"C:\\SECOND.BIN"});
}

// Esc at each drive error, and then N at the abandon question, lead back to the same insert prompt
// until a writable diskette is in.
TEST_F(BackupRunTest, WriteProtectedAndEmptyDrivesAreAskedAboutAgain) {
  Write("A.TXT", TextOf(4000));
  Configure({});
  const RunResult r = Run(
      "key B\nexpect BACKUP:\nkey B\nkey Y\nexpect Insert backup disk #1 in drive A\n"
      "protect A: on\nkey Enter\n"
      "expect Write protect error ([Cr]=cont [Esc]=abort)\nkey Esc\n"
      "expect Insert backup disk #1 in drive A\neject A:\nkey Enter\n"
      // Not ready while the FAT is read, then while the diskette is formatted.
      "expect Drive not ready ([Cr]=cont [Esc]=abort)\nkey Esc\n"
      "expect Drive not ready ([Cr]=cont [Esc]=abort)\nkey Esc\n"
      "expect Insert backup disk #1 in drive A\nkey Esc\n"
      "expect Are you sure you want to abandon backup? (Y/N)\nkey N\n"
      "expect Insert backup disk #1 in drive A\ninsert A: DISK001.IMG\nprotect A: off\nkey Enter\n"
      "expect Backup completed - store disks in a safe place\nkey Enter\nkey Q\nkey Esc\n");
  ASSERT_EQ(r.exit_code, 0) << r.output << r.errors;
  ExpectSetHolds(Rebuild(Images()), {"C:\\A.TXT"});
}

TEST_F(BackupRunTest, AbandoningAtTheDisketteEndsTheRunAndRemovesTheIndex) {
  Write("A.TXT", TextOf(4000));
  Configure({});
  const RunResult r =
      Run("key B\nexpect BACKUP:\nkey B\nkey Y\nexpect Insert backup disk #1 in drive A\nkey Esc\n"
          "expect Are you sure you want to abandon backup? (Y/N)\nkey Y\n"
          "expect Backup was not completed - A full backup should be performed (press any key)\n"
          "key Enter\nexpect BACKUP:\nkey Q\nkey Esc\n");
  ASSERT_EQ(r.exit_code, 0) << r.output << r.errors;
  EXPECT_FALSE(fs::exists(C() / "TAVIKID.IDX"));
  // Abandoning before any write leaves either no image or an empty one.
  EXPECT_TRUE(Images().empty() || fs::file_size(Images()[0]) == 0);
}

TEST_F(BackupRunTest, NoAtTheCautionQuestionWritesNothing) {
  Write("A.TXT", TextOf(400));
  Configure({});
  const RunResult r = Run(
      "key B\nexpect BACKUP:\nkey B\nexpect CAUTION - BACKUP DELETES ALL FILES ON BACKUP DISKS, "
      "Ok to continue? (Y/N)\nkey N\nexpect BACKUP:\nkey Q\nkey Esc\n");
  ASSERT_EQ(r.exit_code, 0) << r.output << r.errors;
  EXPECT_FALSE(fs::exists(C() / "TAVIKID.IDX"));
  // N at the caution prompt leaves no image at all and no index on C:.
  EXPECT_TRUE(Images().empty());
}

}  // namespace
}  // namespace tavik::e2e
