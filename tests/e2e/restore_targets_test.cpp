// Where a restore puts files: directories chosen in the PATH window, directories made on the
// way, and a directory tree with no room left.
#include "e2e/backup_fixture.h"

namespace tavik::e2e {
namespace {

using RestoreTargetsTest = BackupRunTest;

constexpr const char* kPathWindow = "Cr=select Esc=abort M=make";

// Two source directories: the window comes once before the first file of each.
TEST_F(RestoreTargetsTest, ChosenTargetsAskOncePerSourceDirectory) {
  Write("DATA/A.TXT", TextOf(1000, 1));
  Write("DATA/B.TXT", TextOf(1000, 2));
  Write("DOCS/C.TXT", TextOf(1000, 3));
  Configure({});
  ASSERT_EQ(Run(BackupScript(1)).exit_code, 0);
  fs::remove_all(C() / "DATA");
  fs::remove_all(C() / "DOCS");
  RestoreOptions options;
  options.to_orig_path = false;
  ConfigureRestore(options);
  // The first goes to C:\ (highlighted at first), the second to a new C:\NEW made with M.
  const RunResult r = Run(RestoreScript(
      {1}, std::string("expect ") + kPathWindow + "\nexpect C:\\DATA\\A.TXT\nkey Enter\n" +
               "expect " + kPathWindow + "\nexpect C:\\DOCS\\C.TXT\nkey M\n" +
               "expect New directory name:\ntype new\nkey Enter\nexpect-at 7 47 NEW\nscreen\n" +
               "key Down\nkey Enter\n"));
  ASSERT_EQ(r.exit_code, 0) << r.output << r.errors;
  EXPECT_TRUE(ReadFile(C() / "A.TXT") == TextOf(1000, 1));
  EXPECT_TRUE(ReadFile(C() / "B.TXT") == TextOf(1000, 2));
  EXPECT_TRUE(ReadFile(C() / "NEW" / "C.TXT") == TextOf(1000, 3));
  EXPECT_FALSE(fs::exists(C() / "DATA"));
  const auto rows = r.Screen(0);
  ASSERT_EQ(rows.size(), 25u);
  EXPECT_NE(rows[6].find("NEW"), std::string::npos) << "under C:, highlighted: " << rows[6];
}

TEST_F(RestoreTargetsTest, MissingDirectoriesOfAPathAreMade) {
  Write("A/B/C/F.TXT", TextOf(2000, 4));
  Configure({});
  ASSERT_EQ(Run(BackupScript(1)).exit_code, 0);
  // The tree files of another program go at exit once a directory was made, not before.
  Write("TAVTREE.DAT", "tree");
  const RunResult before = Run(RestoreScript(1));
  ASSERT_EQ(before.exit_code, 0) << before.output << before.errors;
  EXPECT_TRUE(fs::exists(C() / "TAVTREE.DAT")) << "nothing was made";
  fs::remove_all(C() / "A" / "B");
  const RunResult r = Run(RestoreScript(1));
  ASSERT_EQ(r.exit_code, 0) << r.output << r.errors;
  EXPECT_TRUE(ReadFile(C() / "A" / "B" / "C" / "F.TXT") == TextOf(2000, 4));
  EXPECT_FALSE(fs::exists(C() / "TAVTREE.DAT"));
}

// 255 directories fill the tree: the missing one cannot be entered, the file is skipped.
TEST_F(RestoreTargetsTest, AFullDirectoryTreeSkipsTheFile) {
  for (int i = 0; i < 253; ++i) fs::create_directories(C() / ("D" + std::to_string(i)));
  Write("X/F.TXT", TextOf(500, 5));
  Write("G.TXT", TextOf(500, 6));
  BackupConfig config;
  config.lines = {{"C:\\", "*.*", true}};
  Configure(config);
  ASSERT_EQ(Run(BackupScript(1)).exit_code, 0);
  fs::remove_all(C() / "X");
  fs::remove(C() / "G.TXT");
  fs::create_directories(C() / "D253");
  const RunResult r = Run(RestoreScript(
      {1}, "expect Error: No more space available for subdirectories (press any key)\nkey Enter\n",
      "Restoration had errors - some files may be incomplete"));
  ASSERT_EQ(r.exit_code, 0) << r.output << r.errors;
  EXPECT_FALSE(fs::exists(C() / "X"));
  EXPECT_TRUE(ReadFile(C() / "G.TXT") == TextOf(500, 6)) << "the rest is restored";
}

}  // namespace
}  // namespace tavik::e2e
