// Selective restore through the real program: the files picked from the index of the last
// diskette, and only the diskettes that hold them asked for.
#include "e2e/backup_fixture.h"

namespace tavik::e2e {
namespace {

using RestoreSelectiveTest = BackupRunTest;

constexpr const char* kOpenSelection =
    "key R\nexpect RESTORATION OPTIONS\nkey R\n"
    "expect Insert LAST backup disk in drive A ([Cr]=cont [Esc]=abort)\n";

// Six files of a million bytes on 1.44 MB diskettes: A4.BIN lies on diskette 3 alone, A6.BIN
// begins on diskette 4 and ends on 5, which also holds the index.
class FiveDiskettes : public RestoreSelectiveTest {
 protected:
  void SetUp() override {
    RestoreSelectiveTest::SetUp();
    for (int i = 1; i <= 6; ++i)
      Write("DATA/A" + std::to_string(i) + ".BIN", NoiseOf(1'000'000, i));
    Configure({});
    ASSERT_EQ(Run(BackupScript(5)).exit_code, 0);
    ASSERT_EQ(Images().size(), 5u);
    for (int i = 1; i <= 6; ++i) fs::remove(C() / "DATA" / ("A" + std::to_string(i) + ".BIN"));
    RestoreOptions options;
    options.selectively = true;
    ConfigureRestore(options);
  }
  // Untags all, then tags the n-th file of the list and accepts.
  static std::string PickOnly(int n) {
    return "insert A: DISK005.IMG\nkey Enter\nexpect 6 files   6000000 bytes\nkey -\nkey Left\n" +
           std::string(n > 1 ? "key Down x" + std::to_string(n - 1) + "\n" : "") +
           "key Enter\nexpect 1 files   1000000 bytes\nkey F10\n";
  }
};

TEST_F(FiveDiskettes, AFileOnTheThirdDisketteAsksForThatOneOnly) {
  const RunResult r = Run(std::string(kOpenSelection) + PickOnly(4) + InsertForRestore(3) +
                          "expect RESTORATION OPTIONS\nscreen\nkey Q\nkey Esc\n");
  ASSERT_EQ(r.exit_code, 0) << r.output << r.errors;
  const auto rows = r.Screen();
  ASSERT_EQ(rows.size(), 25u);
  EXPECT_EQ(rows[23].find_first_not_of(' '), std::string::npos)
      << "no further prompt: " << rows[23];
  EXPECT_EQ(r.output.find("Restoration completed"), std::string::npos);
  EXPECT_TRUE(ReadFile(C() / "DATA" / "A4.BIN") == NoiseOf(1'000'000, 4));
  for (const int other : {1, 2, 3, 5, 6}) {
    EXPECT_FALSE(fs::exists(C() / "DATA" / ("A" + std::to_string(other) + ".BIN"))) << other;
  }
}

TEST_F(FiveDiskettes, AFileEndingOnTheLastDisketteEndsWithTheClosingMessage) {
  const RunResult r =
      Run(std::string(kOpenSelection) + PickOnly(6) + InsertForRestore(4) + InsertForRestore(5) +
          "expect Restoration completed\nkey Enter\nkey Q\nkey Esc\n");
  ASSERT_EQ(r.exit_code, 0) << r.output << r.errors;
  EXPECT_TRUE(ReadFile(C() / "DATA" / "A6.BIN") == NoiseOf(1'000'000, 6));
  EXPECT_FALSE(fs::exists(C() / "DATA" / "A5.BIN"));
}

TEST_F(FiveDiskettes, UntaggingEverythingEndsTheSelectionWithoutAWord) {
  const RunResult r =
      Run(std::string(kOpenSelection) +
          "insert A: DISK005.IMG\nkey Enter\nexpect 6 files   6000000 bytes\nkey -\n"
          "expect 0 files         0 bytes\nkey F10\nexpect RESTORATION OPTIONS\nscreen\n"
          "key Q\nkey Esc\n");
  ASSERT_EQ(r.exit_code, 0) << r.output << r.errors;
  const auto rows = r.Screen();
  ASSERT_EQ(rows.size(), 25u);
  EXPECT_EQ(rows[23].find("press any key"), std::string::npos) << rows[23];
  EXPECT_FALSE(fs::exists(C() / "DATA" / "A1.BIN"));
}

TEST_F(FiveDiskettes, ADisketteWithoutTheIndexIsRefused) {
  const RunResult r = Run(std::string(kOpenSelection) +
                          "insert A: DISK002.IMG\nkey Enter\n"
                          "expect Unable to find backup index on disk (press any key)\nkey Enter\n"
                          "expect RESTORATION OPTIONS\nkey Q\nkey Esc\n");
  ASSERT_EQ(r.exit_code, 0) << r.output << r.errors;
}

// The index alone on a diskette of its own: the diskette before it carries the last mark.
TEST_F(RestoreSelectiveTest, ASetWhoseIndexIsAloneEndsAtTheDisketteBeforeIt) {
  Write("FILL.BIN", NoiseOf(340000));
  BackupConfig config;
  config.disk_type = 1;
  Configure(config);
  ASSERT_EQ(Run(BackupScript(2)).exit_code, 0);
  ASSERT_EQ(Images().size(), 2u);
  fs::remove(C() / "FILL.BIN");
  RestoreOptions options;
  options.selectively = true;
  ConfigureRestore(options);
  const RunResult r = Run(
      std::string(kOpenSelection) + "insert A: DISK002.IMG\nkey Enter\nexpect FILL.BIN\nkey F10\n" +
      InsertForRestore(1) + "expect Restoration completed\nkey Enter\nkey Q\nkey Esc\n");
  ASSERT_EQ(r.exit_code, 0) << r.output << r.errors;
  EXPECT_TRUE(ReadFile(C() / "FILL.BIN") == NoiseOf(340000));
}

}  // namespace
}  // namespace tavik::e2e
