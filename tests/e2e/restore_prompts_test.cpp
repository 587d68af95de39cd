// The replace questions of the restore run and a full target drive, on sets made by the
// program's own backup.
#include "e2e/backup_fixture.h"

namespace tavik::e2e {
namespace {

using RestorePromptsTest = BackupRunTest;

constexpr const char* kDuplicate = "Target file exists, Ok to replace? (Y/N)";
constexpr const char* kModified = "Target file has been modified, Ok to replace? (Y/N)";

// A file split over two diskettes that is still on the disk: the question comes for its first
// part only. Yes restores it; no keeps the file as it is, and its second part is not appended
// to it either.
TEST_F(RestorePromptsTest, PromptOnDuplicatesAsksForTheFirstPartOnly) {
  const std::string backed_up = NoiseOf(2'000'000);
  Write("DATA/BIG.BIN", backed_up);
  Configure({});
  ASSERT_EQ(Run(BackupScript(2)).exit_code, 0);
  RestoreOptions options;
  options.prompt_on_duplicates = true;
  ConfigureRestore(options);
  for (const char answer : {'Y', 'N'}) {
    SCOPED_TRACE(answer);
    Write("DATA/BIG.BIN", "changed since");
    const std::string script = RestoreScript(
        {1}, std::string("expect ") + kDuplicate + "\nkey " + answer + "\n" + InsertForRestore(2));
    const RunResult r = Run(script);
    ASSERT_EQ(r.exit_code, 0) << r.output << r.errors;
    EXPECT_TRUE(ReadFile(C() / "DATA" / "BIG.BIN") ==
                (answer == 'Y' ? backed_up : "changed since"));
  }
}

// The backup clears the archive bits; a file written since has its bit again.
TEST_F(RestorePromptsTest, PromptOnModFilesAsksOnlyForFilesWithTheArchiveBit) {
  Write("SAME.TXT", TextOf(4000, 1));
  Write("CHANGED.TXT", TextOf(4000, 2));
  Configure({});
  ASSERT_EQ(Run(BackupScript(1)).exit_code, 0);
  std::ofstream(C() / "CHANGED.TXT", std::ios::app) << "one more line\n";
  RestoreOptions options;
  options.prompt_on_mod_files = true;
  ConfigureRestore(options);
  // One question, for CHANGED.TXT (the status window shows the file asked about).
  const RunResult r = Run(
      RestoreScript({1}, std::string("expect ") + kModified + "\nexpect C:\\CHANGED.TXT\nkey Y\n"));
  ASSERT_EQ(r.exit_code, 0) << r.output << r.errors;
  EXPECT_TRUE(ReadFile(C() / "CHANGED.TXT") == TextOf(4000, 2));
  EXPECT_TRUE(ReadFile(C() / "SAME.TXT") == TextOf(4000, 1));
}

TEST_F(RestorePromptsTest, AReadOnlyTargetIsReplaced) {
  Write("RO.TXT", TextOf(3000, 3));
  SetDosAttributes("RO.TXT", 0x01);
  Configure({});
  ASSERT_EQ(Run(BackupScript(1)).exit_code, 0);
  fs::permissions(C() / "RO.TXT", fs::perms::owner_write, fs::perm_options::add);
  Write("RO.TXT", "edited");
  fs::permissions(C() / "RO.TXT", fs::perms::owner_write, fs::perm_options::remove);
  const RunResult r = Run(RestoreScript(1));
  ASSERT_EQ(r.exit_code, 0) << r.output << r.errors;
  EXPECT_TRUE(ReadFile(C() / "RO.TXT") == TextOf(3000, 3));
  EXPECT_EQ(DosAttributes("RO.TXT"), 0x01);
}

// A drive too small for a file: the question comes with no DOS error before it, the file
// before it is whole, and what else the drive holds is untouched.
TEST_F(RestorePromptsTest, AFullTargetDriveAsksWhetherToContinue) {
  Write("A/SMALL.TXT", TextOf(5000, 4));
  Write("B/BIG.BIN", NoiseOf(600'000));
  Configure({});
  ASSERT_EQ(Run(BackupScript(1)).exit_code, 0);
  fs::remove(C() / "A" / "SMALL.TXT");
  fs::remove(C() / "B" / "BIG.BIN");
  Write("KEEP.TXT", TextOf(20000, 5));
  c_options_ = ",size=300K";
  const RunResult r = Run(
      RestoreScript({1}, "expect Error occurred, Continue with restoration? (Y/N)\nscreen\nkey Y\n",
                    "Restoration had errors - some files may be incomplete"));
  ASSERT_EQ(r.exit_code, 0) << r.output << r.errors;
  const auto rows = r.Screen();
  ASSERT_EQ(rows.size(), 25u);
  EXPECT_NE(rows[23].find("Error occurred, Continue with restoration?"), std::string::npos);
  EXPECT_EQ(r.output.find("Error: "), std::string::npos) << "no DOS error is shown";
  EXPECT_TRUE(ReadFile(C() / "A" / "SMALL.TXT") == TextOf(5000, 4));
  EXPECT_TRUE(ReadFile(C() / "KEEP.TXT") == TextOf(20000, 5));
  EXPECT_LT(fs::file_size(C() / "B" / "BIG.BIN"), 600'000u) << "what fitted stays";
}

}  // namespace
}  // namespace tavik::e2e
