// The restore run through the real program, on sets made by the program's own backup: what
// comes back on the hard disk, the diskette prompts and the closing messages.
#include "e2e/backup_fixture.h"

namespace tavik::e2e {
namespace {

using RestoreRunTest = BackupRunTest;

TEST_F(RestoreRunTest, AFullRestoreBringsEveryFileBackWithItsDateTimeAndAttributes) {
  for (const bool compress : {false, true}) {
    SCOPED_TRACE(compress ? "compressed" : "stored");
    fs::remove_all(Box());
    fs::create_directories(Box());
    const std::vector<Original> files = RoundTripTree(compress);
    WriteAll(files);
    BackupConfig config;
    config.compress = compress;
    const int disks = BackUp(config, 3);
    ASSERT_EQ(disks, 3);
    DeleteAll(files);

    const RunResult r = Run(RestoreScript(disks));
    ASSERT_EQ(r.exit_code, 0) << r.output << r.errors;
    ExpectRestored(files);
    EXPECT_FALSE(fs::exists(C() / "DATA" / "TAVIKTMP.$$$"));
    DeleteAll(files);
  }
}

// A file split over three diskettes, seen after the first one: stored, its first part with the
// backed-up time; compressed, nothing: the work file goes with the run that ended.
TEST_F(RestoreRunTest, ASplitFileAfterItsFirstDiskette) {
  for (const bool compress : {false, true}) {
    SCOPED_TRACE(compress ? "compressed" : "stored");
    fs::remove_all(Box());
    fs::create_directories(Box());
    const std::vector<Original> files = {
        {"DATA/BIG.BIN", compress ? LettersOf(5'000'000) : NoiseOf(3'100'000), 0, kLaterStamp}};
    WriteAll(files);
    BackupConfig config;
    config.compress = compress;
    ASSERT_EQ(BackUp(config, 3), 3);
    DeleteAll(files);
    bool ok = false;
    const std::string first_piece =
        MtoolsRead(Box() / "DISK001.IMG", compress ? "BIG.APK" : "BIG.BIN", ok);
    ASSERT_TRUE(ok);

    // The script ends at the prompt for #2: the program stops there.
    const RunResult r = Run("key R\nexpect RESTORATION OPTIONS\nkey R\n" + InsertForRestore(1) +
                            "expect Insert backup disk #2 in drive A\n");
    EXPECT_EQ(r.exit_code, 4) << r.output;
    if (compress) {
      EXPECT_FALSE(fs::exists(C() / "DATA" / "BIG.BIN"));
      EXPECT_FALSE(fs::exists(C() / "DATA" / "TAVIKTMP.$$$"));
    } else {
      EXPECT_TRUE(ReadFile(C() / "DATA" / "BIG.BIN") == first_piece);
      EXPECT_EQ(ModifiedTime("DATA/BIG.BIN"), kLaterStamp);
    }
    std::error_code ignored;
    fs::remove_all(C() / "DATA", ignored);
  }
}

TEST_F(RestoreRunTest, ThreeDiskettesAreAskedForInOrderAndAWrongOneAgain) {
  WriteAll({{"DATA/BIG.BIN", NoiseOf(3'100'000)}});
  ASSERT_EQ(BackUp({}, 3), 3);
  fs::remove(C() / "DATA" / "BIG.BIN");
  // Diskette 2 for #1: refused, and #1 is asked for again.
  const RunResult r =
      Run("key R\nexpect RESTORATION OPTIONS\nkey R\n"
          "expect Insert backup disk #1 in drive A ([Cr]=cont [Esc]=abort)\ninsert A: DISK002.IMG\n"
          "key Enter\nexpect Incorrect disk number (press any key)\nkey Enter\n" +
          InsertForRestore(1) + InsertForRestore(2) + InsertForRestore(3) +
          "expect Restoration completed\nscreen\nkey Enter\nkey Q\nkey Esc\n");
  ASSERT_EQ(r.exit_code, 0) << r.output << r.errors;
  const auto rows = r.Screen();
  ASSERT_EQ(rows.size(), 25u);
  EXPECT_NE(rows[15].find("RESTORATION STATUS"), std::string::npos);
  EXPECT_NE(rows[15].find("Current Disk   3"), std::string::npos) << rows[15];
  EXPECT_NE(rows[17].find("C:\\DATA\\BIG.BIN"), std::string::npos) << rows[17];
  EXPECT_NE(rows[21].find(" 3100000"), std::string::npos) << rows[21];
  EXPECT_TRUE(ReadFile(C() / "DATA" / "BIG.BIN") == NoiseOf(3'100'000));
}

TEST_F(RestoreRunTest, ADisketteWithoutBackupAndEscAtAPrompt) {
  WriteAll({{"DATA/BIG.BIN", NoiseOf(3'100'000)}});
  ASSERT_EQ(BackUp({}, 3), 3);
  fs::remove(C() / "DATA" / "BIG.BIN");
  // An empty formatted diskette: no TAVIKID.DAT. Then Esc at #2 ends without a closing word,
  // the first part restored.
  fs::copy_file(Box() / "DISK001.IMG", Box() / "BLANK.IMG");
  int status = 0;
  Command("MTOOLS_SKIP_CHECK=1 mdel -i " + ShellQuote((Box() / "BLANK.IMG").string()) + " '::*.*'",
          status);
  ASSERT_EQ(status, 0);
  const RunResult r =
      Run("key R\nexpect RESTORATION OPTIONS\nkey R\n"
          "expect Insert backup disk #1 in drive A\ninsert A: BLANK.IMG\nkey Enter\n"
          "expect Error: File not found (press any key)\nkey Enter\n" +
          InsertForRestore(1) + "expect Insert backup disk #2 in drive A\nkey Esc\n" +
          "expect RESTORATION OPTIONS\nscreen\nkey Q\nkey Esc\n");
  ASSERT_EQ(r.exit_code, 0) << r.output << r.errors;
  EXPECT_EQ(r.output.find("Restoration completed"), std::string::npos);
  EXPECT_EQ(r.output.find("Restoration had errors"), std::string::npos);
  const uintmax_t restored = fs::file_size(C() / "DATA" / "BIG.BIN");
  EXPECT_GT(restored, 1'000'000u) << "the first part stays";
  EXPECT_LT(restored, 3'100'000u);
}

// Only a diskette accepted for its number counts for the closing message: the last diskette
// of the set refused as #1, then Esc, ends the run without "Restoration completed".
TEST_F(RestoreRunTest, ARefusedLastDisketteDoesNotCompleteTheRun) {
  WriteAll({{"DATA/BIG.BIN", NoiseOf(3'100'000)}});
  ASSERT_EQ(BackUp({}, 3), 3);
  fs::remove(C() / "DATA" / "BIG.BIN");
  const RunResult r =
      Run("key R\nexpect RESTORATION OPTIONS\nkey R\n"
          "expect Insert backup disk #1 in drive A\ninsert A: DISK003.IMG\nkey Enter\n"
          "expect Incorrect disk number (press any key)\nkey Enter\n"
          "expect Insert backup disk #1 in drive A\nkey Esc\nexpect RESTORATION OPTIONS\nscreen\n"
          "key Q\nkey Esc\n");
  ASSERT_EQ(r.exit_code, 0) << r.output << r.errors;
  const auto rows = r.Screen();
  ASSERT_EQ(rows.size(), 25u);
  EXPECT_EQ(rows[23].find_first_not_of(' '), std::string::npos) << rows[23];
  EXPECT_FALSE(fs::exists(C() / "DATA" / "BIG.BIN"));
}

}  // namespace
}  // namespace tavik::e2e
