// Unattended backups (`tavik N`): the exit status and the line on standard error for each way
// a backup can end, and the cron way into a diskette box with nobody at the keyboard, the
// prompts answered by the rules of scripts/cron-backup.script. Each test runs its own copy of
// the program, whose configurations it patches, on a C: drive and a diskette box of its own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>

#include "e2e/run_tavik.h"

namespace tavik::e2e {
namespace {

namespace fs = std::filesystem;

// Exit statuses of an unattended start (shell.h).
constexpr int kBackupFailed = 1;
constexpr int kBackupDeclined = 5;
constexpr int kNothingToBackUp = 6;
constexpr int kBackupNotStarted = 7;
constexpr int kScriptExhausted = 4;

// Offsets in a configuration record.
constexpr size_t kDestDrive = 36;
constexpr size_t kLine1Path = 41;  // length byte, then 54 characters padded with blanks

constexpr size_t kFileBytes = 300'000;  // three of them need three 360 KB diskettes

class UnattendedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("tavik-unattended-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "prog");
    fs::create_directories(dir_ / "c" / "DATA");
    fs::create_directories(box());
    fs::copy_file(TAVIK_BINARY, program());
    fs::permissions(program(), fs::perms::owner_all);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path program() const { return dir_ / "prog" / "tavik"; }
  fs::path box() const { return dir_ / "a"; }

  // Files that do not compress, so that their size decides the number of diskettes.
  void MakeFiles(int count) const {
    std::mt19937 random(7);
    for (int i = 1; i <= count; ++i) {
      std::string bytes(kFileBytes, '\0');
      for (char& b : bytes) b = static_cast<char>(random());
      std::ofstream(dir_ / "c" / "DATA" / ("FILE" + std::to_string(i) + ".BIN"), std::ios::binary)
          << bytes;
    }
  }

  // Runs `tavik N` with A: a 360 KB drive on the box (configuration 1 backs up C:\ onto
  // 360 KB diskettes in A:).
  RunResult Run(const std::string& script, int configuration) const {
    return RunTavikProgram(program().string(), script,
                           {"--drive", "C=" + (dir_ / "c").string(), "--floppy",
                            "A=" + box().string() + ",type=1", std::to_string(configuration)},
                           dir_.string());
  }

  void PatchConfiguration(int n, size_t offset, const std::string& bytes) const {
    std::string file = ReadFile(program());
    const size_t marker = file.find("ULVO INSTALLATION AREA");
    ASSERT_NE(marker, std::string::npos);
    const size_t record = marker + 22 + 1 + 44 + static_cast<size_t>(n - 1) * 731;
    file.replace(record + offset, bytes.size(), bytes);
    std::ofstream(program(), std::ios::binary | std::ios::trunc) << file;
  }

  // The images of the box, in name order.
  std::vector<std::string> Images() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(box())) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // The root directory of an image as mtools lists it, or "" when mtools refuses it.
  std::string Mdir(const std::string& image) const {
    const fs::path listing = dir_ / "mdir.txt";
    const std::string command = "MTOOLS_SKIP_CHECK=1 mdir -i " +
                                ShellQuote((box() / image).string()) + " :: >" +
                                ShellQuote(listing.string()) + " 2>&1";
    const int status = std::system(command.c_str());
    const std::string text = ReadFile(listing);
    return status == 0 ? text : "";
  }

  fs::path dir_;
};

// The line an unattended start that did not complete ends its standard error with, after the
// lines of the messages it showed.
std::string Complaint(int configuration) {
  return "tavik: backup of configuration " + std::to_string(configuration) + " was not completed: ";
}
std::string LastLine(const std::string& text) {
  const size_t end = text.empty() ? 0 : text.size() - 1;
  const size_t start = text.rfind('\n', end == 0 ? 0 : end - 1);
  return start == std::string::npos || end == 0 ? text : text.substr(start + 1);
}

TEST_F(UnattendedTest, ARefusedDestinationNeverStartsTheBackup) {
  PatchConfiguration(4, kDestDrive, "C");
  const RunResult r = Run("expect Invalid drive request, refer to SETUP\nkey Space\n", 4);
  EXPECT_EQ(r.exit_code, kBackupNotStarted) << r.output;
  EXPECT_EQ(LastLine(r.errors), Complaint(4) +
                          "the destination drive was refused (Invalid drive request, refer to "
                          "SETUP)\n");
}

TEST_F(UnattendedTest, AnInteractiveRunKeepsStatusZero) {
  // A refused backup chosen from the menu is no reason for a failing status.
  PatchConfiguration(1, kDestDrive, "C");
  const RunResult r =
      Run("key B\nkey B\nexpect Invalid drive request\nkey Space\nkey Q\nkey Esc\n", 0);
  EXPECT_EQ(r.exit_code, 0) << r.output << r.errors;
  EXPECT_EQ(r.errors, "");
}

TEST_F(UnattendedTest, TheScriptsOwnStatusStandsWhenItEndsTheRun) {
  // The refusal waits for a key the script does not give.
  PatchConfiguration(4, kDestDrive, "C");
  const RunResult r = Run("", 4);
  EXPECT_EQ(r.exit_code, kScriptExhausted) << r.output;
  EXPECT_EQ(LastLine(r.errors), "script ended while the program waits for a key\n");
}

// A script that ends the run leaves none of the backup's work files on C:.
TEST_F(UnattendedTest, AScriptThatEndsTheRunLeavesNoWorkFiles) {
  MakeFiles(1);
  const RunResult r = Run("key Y\nexpect Insert backup disk #1 in drive A\n", 1);
  EXPECT_EQ(r.exit_code, kScriptExhausted) << r.output << r.errors;
  EXPECT_FALSE(fs::exists(dir_ / "c" / "TAVIKID.IDX"));
  EXPECT_FALSE(fs::exists(dir_ / "c" / "TAVIKTMP.$$$"));
  EXPECT_TRUE(fs::exists(dir_ / "c" / "DATA" / "FILE1.BIN"));
}

TEST_F(UnattendedTest, NoAtTheCautionQuestionDeclines) {
  MakeFiles(1);
  const RunResult r =
      Run("expect CAUTION - BACKUP DELETES ALL FILES ON BACKUP DISKS, Ok to continue? (Y/N)\n"
          "key N\n",
          1);
  EXPECT_EQ(r.exit_code, kBackupDeclined) << r.output;
  EXPECT_EQ(LastLine(r.errors),
            Complaint(1) +
                "answered no to \"CAUTION - BACKUP DELETES ALL FILES ON BACKUP DISKS, Ok to "
                "continue?\"\n");
  // The blank the drive started with was never written.
  EXPECT_EQ(Images(), std::vector<std::string>{});
}

TEST_F(UnattendedTest, NothingToBackUp) {
  // Configuration 3 has no source path.
  const RunResult r =
      Run("key Y\nexpect No files found matching backup configuration\nkey Space\n", 3);
  EXPECT_EQ(r.exit_code, kNothingToBackUp) << r.output;
  EXPECT_EQ(LastLine(r.errors), Complaint(3) + "No files found matching backup configuration\n");
}

TEST_F(UnattendedTest, AMissingSourcePathFailsTheRun) {
  PatchConfiguration(2, kLine1Path, std::string(1, '\x36') + "C:\\NOPE" + std::string(47, ' '));
  const RunResult r =
      Run("key Y\nexpect Backup path on line #1 not found\nkey Space\n"
          "expect Backup was not completed - A full backup should be performed\nkey Space\n",
          2);
  EXPECT_EQ(r.exit_code, kBackupFailed) << r.output;
  EXPECT_EQ(LastLine(r.errors), Complaint(2) + "Backup path on line #1 not found\n");
}

TEST_F(UnattendedTest, AbandonedAtTheDisketteFails) {
  MakeFiles(1);
  const RunResult r =
      Run("key Y\nexpect Insert backup disk #1 in drive A\nkey Esc\n"
          "expect Are you sure you want to abandon backup?\nkey Y\n"
          "expect Backup was not completed - A full backup should be performed\nkey Space\n",
          1);
  EXPECT_EQ(r.exit_code, kBackupFailed) << r.output;
  EXPECT_EQ(LastLine(r.errors).rfind(Complaint(1), 0), 0u) << r.errors;
  EXPECT_NE(r.errors.find("tavik: Are you sure you want to abandon backup?\n"), std::string::npos)
      << r.errors;
}

TEST_F(UnattendedTest, ACompletedBackupEndsWithStatusZeroAndLogsWhatItShowed) {
  MakeFiles(1);
  const RunResult r =
      Run("key Y\nexpect Insert backup disk #1 in drive A\nkey Enter\n"
          "expect Backup completed - store disks in a safe place\nkey Space\n",
          1);
  EXPECT_EQ(r.exit_code, 0) << r.output << r.errors;
  EXPECT_EQ(LastLine(r.errors), "tavik: Backup completed - store disks in a safe place\n");
  EXPECT_EQ(r.errors.find("was not completed"), std::string::npos) << r.errors;
  ASSERT_EQ(Images(), std::vector<std::string>{"DISK001.IMG"});
  EXPECT_NE(Mdir("DISK001.IMG").find("FILE1    BIN"), std::string::npos) << Mdir("DISK001.IMG");
}

TEST_F(UnattendedTest, CronFillsNewBlankDiskettesWithNobodyAtTheKeyboard) {
  MakeFiles(3);
  // The box holds a diskette of an earlier set, which the run must leave alone.
  const std::string earlier(368'640, '\xF6');
  std::ofstream(box() / "DISK01.IMG", std::ios::binary) << earlier;
  const RunResult r =
      Run(ReadFile(fs::path(TAVIK_SOURCE_DIR) / "scripts" / "cron-backup.script"), 1);
  EXPECT_EQ(r.exit_code, 0) << r.output << r.errors;
  EXPECT_EQ(LastLine(r.errors), "tavik: Backup completed - store disks in a safe place\n");
  EXPECT_EQ(ReadFile(box() / "DISK01.IMG"), earlier);
  // New images are numbered on from the earlier one, with three digits.
  std::vector<std::string> images = Images();
  images.erase(std::remove(images.begin(), images.end(), "DISK01.IMG"), images.end());
  ASSERT_GE(images.size(), 3u) << ::testing::PrintToString(images);
  std::string listings;
  for (size_t i = 0; i < images.size(); ++i) {
    EXPECT_EQ(images[i], "DISK00" + std::to_string(i + 2) + ".IMG");
    const std::string listing = Mdir(images[i]);
    EXPECT_NE(listing, "") << images[i] << " is no volume mtools reads";
    listings += listing;
  }
  // Every file is on the set (the larger ones continue on the next diskette), and the index
  // is on the last one.
  for (const char* name : {"FILE1    BIN", "FILE2    BIN", "FILE3    BIN", "TAVIKID  DAT"}) {
    EXPECT_NE(listings.find(name), std::string::npos) << name << "\n" << listings;
  }
  EXPECT_NE(Mdir(images.back()).find("TAVIKID  IDX"), std::string::npos) << Mdir(images.back());
}

TEST_F(UnattendedTest, CronGivesUpOnAQuestionNoRuleAnswers) {
  MakeFiles(1);
  // A configuration with "force format" off reuses diskettes: a write-protected one makes the
  // backup ask "continue or abort", which no rule of the cron script answers.
  std::string script = ReadFile(fs::path(TAVIK_SOURCE_DIR) / "scripts" / "cron-backup.script");
  const std::string rule = "  new A:\n";
  script.replace(script.find(rule), rule.size(), "  new A:\n  protect A: on\n");
  const RunResult r = Run(script, 1);
  EXPECT_EQ(r.exit_code, kScriptExhausted) << r.output << r.errors;
  EXPECT_NE(r.errors.find("no rule gives"), std::string::npos) << r.errors;
  // The screen it stopped on goes to standard output, for the mail cron sends.
  EXPECT_NE(r.output.find("Write protect"), std::string::npos) << r.output;
}

TEST_F(UnattendedTest, ARuleThatAnswersTheSameQuestionForEverIsStopped) {
  MakeFiles(1);
  std::string script = ReadFile(fs::path(TAVIK_SOURCE_DIR) / "scripts" / "cron-backup.script");
  const std::string rule = "  new A:\n";
  script.replace(script.find(rule), rule.size(), "  new A:\n  protect A: on\n");
  script += "on Write protect: key Enter\n";
  const RunResult r = Run(script, 1);
  EXPECT_EQ(r.exit_code, kScriptExhausted) << r.output << r.errors;
  EXPECT_NE(r.errors.find("rules answered the same screen 10 times"), std::string::npos)
      << r.errors;
}

}  // namespace
}  // namespace tavik::e2e
