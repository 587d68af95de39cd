// The compression screen through the real program, on a drive of its own.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "e2e/run_tavik.h"

namespace tavik::e2e {
namespace {

namespace fs = std::filesystem;

class CompressionScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    drive_ = fs::temp_directory_path() /
             ("tavik-compress-" + std::to_string(::getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(drive_);
    fs::create_directories(drive_ / "EMPTY");
    std::string report;
    for (int i = 0; i < 200; ++i) report += "Quarterly report line " + std::to_string(i) + "\r\n";
    Write("REPORT.TXT", report);
    Write("DATA.ZIP", "PK\x03\x04 not really a zip");
    Write("PLAIN.DAT", "just some plain bytes that are not compressed");
  }
  void TearDown() override { fs::remove_all(drive_); }

  void Write(const std::string& name, const std::string& contents) {
    std::ofstream(drive_ / name, std::ios::binary) << contents;
  }
  std::string Read(const std::string& name) { return ReadFile(drive_ / name); }
  RunResult Run(const std::string& script) {
    return RunTavik(script, {"--drive", "C=" + drive_.string()});
  }

  fs::path drive_;
};

// Main menu C, then Left to the file side: files DATA.ZIP, PLAIN.DAT, REPORT.TXT in that order.
constexpr const char* kOpen = "key C\nexpect Compress file\nkey Left\n";

TEST_F(CompressionScreen, CompressesReportThenDecompressesItBack) {
  const RunResult r = Run(std::string(kOpen) +
                          "key Down x2\nkey c\nexpect-at 11 46 Compressed name: REPORT.APK\n"
                          "key Enter\nexpect-at 9 4 REPORT.APK\n"
                          "key Esc\nkey Esc\n");
  ASSERT_EQ(r.exit_code, 0) << r.output << r.errors;
  ASSERT_TRUE(fs::exists(drive_ / "REPORT.APK"));
  EXPECT_LT(fs::file_size(drive_ / "REPORT.APK"), fs::file_size(drive_ / "REPORT.TXT"));
  const std::string original = Read("REPORT.TXT");
  fs::remove(drive_ / "REPORT.TXT");
  // D on REPORT.APK (now the third file), typing the name in lower case.
  const RunResult d = Run(std::string(kOpen) +
                          "key Down x2\nexpect-at 8 4 REPORT.APK\nkey d\ntype report.txt\n"
                          "expect-at 11 65 REPORT.TXT\nkey Enter\nexpect-at 9 4 REPORT.TXT\n"
                          "key Esc\nkey Esc\n");
  ASSERT_EQ(d.exit_code, 0) << d.output << d.errors;
  EXPECT_EQ(Read("REPORT.TXT"), original);
  // With REPORT.TXT there again, D asks before replacing it; N leaves it alone.
  Write("REPORT.TXT", "changed");
  const RunResult again = Run(std::string(kOpen) +
                              "key Down x2\nkey d\ntype report.txt\nkey Enter\n"
                              "expect REPORT.TXT exists.  Ok to Replace? (Y/N)\nkey n\n"
                              "key Esc\nkey Esc\n");
  ASSERT_EQ(again.exit_code, 0) << again.output << again.errors;
  EXPECT_EQ(Read("REPORT.TXT"), "changed");
}

TEST_F(CompressionScreen, ReplacingAnExistingFileAsksFirst) {
  Write("REPORT.APK", "old");
  const RunResult no = Run(std::string(kOpen) +
                           "key Down x3\nkey c\nkey Enter\n"
                           "expect REPORT.APK exists.  Ok to Replace? (Y/N)\nkey n\n"
                           "key Esc\nkey Esc\n");
  ASSERT_EQ(no.exit_code, 0) << no.output << no.errors;
  EXPECT_EQ(Read("REPORT.APK"), "old");
  const RunResult yes = Run(std::string(kOpen) +
                            "key Down x3\nkey c\nkey Enter\nkey y\n"
                            "expect-at 8 4 REPORT.APK\nscreen\nattrs 8\nattrs 9\n"
                            "key Esc\nkey Esc\n");
  ASSERT_EQ(yes.exit_code, 0) << yes.output << yes.errors;
  // The refreshed REPORT.APK row is not highlighted: the cursor stays on REPORT.TXT below it.
  ASSERT_EQ(yes.Lines().size(), 2u) << yes.output;
  EXPECT_EQ(yes.Lines()[0].substr(3 * 3, 2), "13") << yes.Lines()[0];
  EXPECT_EQ(yes.Lines()[1].substr(3 * 3, 2), "31") << yes.Lines()[1];
  EXPECT_NE(Read("REPORT.APK"), "old");
  const std::string size = std::to_string(fs::file_size(drive_ / "REPORT.APK"));
  EXPECT_NE(yes.Screen()[7].find("REPORT.APK" + std::string(8 - size.size() + 2, ' ') + size),
            std::string::npos)
      << yes.Screen()[7];
}

TEST_F(CompressionScreen, RefusalsLeaveNoOutput) {
  const RunResult r = Run(std::string(kOpen) +
                          // DATA.ZIP: already an archive.
                          "key c\nkey Enter\nexpect File is already an archived type\nkey x\n"
                          // PLAIN.DAT: not a compressed file.
                          "key Down\nkey d\ntype out.txt\nkey Enter\n"
                          "expect Input file is not an ULVO compressed file\nkey x\n"
                          // Esc in the prompt does nothing.
                          "key c\nkey Esc\nkey Esc\nkey Esc\n");
  ASSERT_EQ(r.exit_code, 0) << r.output << r.errors;
  EXPECT_FALSE(fs::exists(drive_ / "DATA.APK"));
  EXPECT_FALSE(fs::exists(drive_ / "OUT.TXT"));
  EXPECT_FALSE(fs::exists(drive_ / "PLAIN.APK"));
}

TEST_F(CompressionScreen, ADirectoryWithoutFilesIgnoresCAndD) {
  // Down to EMPTY in the tree, Enter to list it, then C and D on the file side.
  const RunResult r = Run("key C\nkey Down\nkey Enter\nexpect No files found\nkey Left\n"
                          "key c\nkey d\nexpect No files found\nkey Esc\nkey Esc\n");
  ASSERT_EQ(r.exit_code, 0) << r.output << r.errors;
}

}  // namespace
}  // namespace tavik::e2e
