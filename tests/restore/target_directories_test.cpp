// Making target directories: the directories on the disk, their entries in the tree, and the
// failures that leave the tree as it was.
#include "restore/target_directories.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "restore_test_support.h"
#include "support/host_drives.h"
#include "tree/dir_tree.h"

namespace tavik::restore {
namespace {

using testing::Drive;
using testing::MachineWithDrives;
using testing::TempFolder;
using tree::DirNode;
using tree::kNoNode;

class TargetDirectoriesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    c_.Dir("A/Z");
    c_.Dir("D");
    d_.Dir("X");
    m_ = MachineWithDrives({Drive('C', c_.path()), Drive('D', d_.path())});
    ctx().install.set_drive_usage('D', true);
    tree::ScanDirectories(ctx());
  }
  Context& ctx() { return *m_->ctx; }
  const tree::DirTree& nodes() { return ctx().tree.nodes; }

  // The tree a fresh scan of the disks gives now.
  tree::DirTree Rescanned() {
    auto fresh = MachineWithDrives({Drive('C', c_.path()), Drive('D', d_.path())});
    fresh->ctx->install.set_drive_usage('D', true);
    tree::ScanDirectories(*fresh->ctx);
    return fresh->ctx->tree.nodes;
  }

  TempFolder c_, d_;
  std::unique_ptr<testing::FakeMachine> m_;
};

TEST_F(TargetDirectoriesTest, DirectoryExistsAndTheStartupDirectoryStaysCurrent) {
  c_.File("A/FILE.TXT", "x");
  struct Case {
    const char* path;
    bool exists;
  };
  const Case cases[] = {
      {"C:\\", true},  {"C:\\A", true},        {"C:\\A\\", true},          {"C:\\A\\Z", true},
      {"D:\\X", true}, {"C:\\MISSING", false}, {"C:\\A\\FILE.TXT", false}, {"D:\\A", false},
  };
  platform::DosServices& dos = ctx().machine.dos();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(DirectoryExists(ctx(), c.path), c.exists);
    EXPECT_EQ(dos.CurrentDrive(), 'C');
    EXPECT_EQ(dos.CurrentDirectory('C'), "C:\\");
    EXPECT_EQ(dos.TakeIoResult(), 0);
  }
}

TEST_F(TargetDirectoriesTest, EachMissingDirectoryIsMadeAndEnteredAfterItsParent) {
  // C: A Z D  D: X  ->  C: A B C Z D  D: X
  ASSERT_EQ(nodes()[1].name, "A");
  ASSERT_EQ(nodes()[2].name, "Z");
  ctx().tree.nodes[2].marked = 1;  // a mark belongs to the place, not to the directory
  EXPECT_TRUE(MakeTargetPath(ctx(), "C:\\A\\B\\C\\"));
  EXPECT_TRUE(std::filesystem::is_directory(c_.path() / "A" / "B" / "C"));
  EXPECT_TRUE(ctx().tree.tree_changed);

  const tree::DirTree& n = nodes();
  EXPECT_EQ(tree::NodePath(ctx(), 2), "C:\\A\\B");
  EXPECT_EQ(tree::NodePath(ctx(), 3), "C:\\A\\B\\C");
  EXPECT_EQ(n[2].level, 2);
  EXPECT_EQ(n[3].level, 3);
  EXPECT_EQ(n[2].next_sibling, 4);  // B's sibling Z moved from 2 to 4
  EXPECT_EQ(n[3].next_sibling, kNoNode);
  EXPECT_EQ(n[4].name, "Z");
  EXPECT_EQ(n[4].parent, 1);
  EXPECT_EQ(n[1].next_sibling, 5);  // A's sibling D moved from 3 to 5
  EXPECT_EQ(n[6].name, "D:");
  EXPECT_EQ(n[7].parent, 6);  // X's parent D: moved from 4 to 6
  EXPECT_EQ(n[2].marked, 1);
  EXPECT_EQ(n[4].marked, 0);

  // B and C sort first under A, so the tree is what a fresh scan of the disks gives, links
  // and all (the marks aside).
  tree::DirTree expected = Rescanned();
  expected[2].marked = 1;
  for (int i = 0; i < tree::kDirNodeCount; ++i) {
    EXPECT_EQ(n[static_cast<size_t>(i)], expected[static_cast<size_t>(i)]) << "entry " << i;
  }
}

TEST_F(TargetDirectoriesTest, ExistingPathMakesNothing) {
  const tree::DirTree before = nodes();
  EXPECT_TRUE(MakeTargetPath(ctx(), "C:\\A\\Z\\"));
  EXPECT_TRUE(MakeTargetPath(ctx(), "D:\\"));
  EXPECT_EQ(nodes(), before);
  EXPECT_FALSE(ctx().tree.tree_changed);
}

TEST_F(TargetDirectoriesTest, AChildOfTheLastEntryEndsTheList) {
  EXPECT_TRUE(MakeTargetPath(ctx(), "D:\\X\\NEW\\"));
  const tree::DirTree& n = nodes();
  EXPECT_EQ(n[5].next, 6);
  EXPECT_EQ(n[6].name, "NEW");
  EXPECT_EQ(n[6].parent, 5);
  EXPECT_EQ(n[6].prev, 5);
  EXPECT_EQ(n[6].next, kNoNode);
  EXPECT_EQ(n[6].next_sibling, kNoNode);
  EXPECT_EQ(n[7], DirNode{});
}

TEST_F(TargetDirectoriesTest, FullTreeGivesError21AndMakesNothing) {
  // 255 entries: the six scanned ones and a made-up tail the disk does not have.
  tree::DirTree& n = ctx().tree.nodes;
  for (int i = 6; i < tree::kDirNodeCount; ++i) {
    n[static_cast<size_t>(i)] =
        DirNode{"T" + std::to_string(i),    0, 1, 0, 4, kNoNode, static_cast<int16_t>(i + 1),
                static_cast<int16_t>(i - 1)};
  }
  n[5].next = 6;
  n[254].next = kNoNode;
  const tree::DirTree before = n;
  EXPECT_EQ(MessageWhenStuck(*m_, [&] { MakeTargetPath(ctx(), "C:\\NEW\\"); }),
            " Error: No more space available for subdirectories (press any key)");
  m_->Type(" ");
  EXPECT_FALSE(MakeTargetPath(ctx(), "C:\\NEW\\"));
  EXPECT_FALSE(std::filesystem::exists(c_.path() / "NEW"));
  EXPECT_EQ(n, before);
  EXPECT_FALSE(ctx().tree.tree_changed);

  // One entry less, and there is room for exactly one directory.
  n[254] = DirNode{};
  n[253].next = kNoNode;
  EXPECT_TRUE(MakeTargetPath(ctx(), "C:\\NEW\\"));
  EXPECT_EQ(n[1].name, "NEW");
  EXPECT_EQ(n[254].name, "T253");
}

TEST_F(TargetDirectoriesTest, FailuresAreShownAndKeepWhatWasMade) {
  c_.File("A/PLAIN", "a file where a directory should be made");
  c_.Dir("UNSEEN");  // on the disk, not in the tree
  struct Case {
    const char* path;
    const char* message;
  };
  const Case cases[] = {
      {"C:\\UNSEEN\\SUB\\", " Unable to locate directory (press any key)"},
      {"C:\\A\\PLAIN\\", " Error: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const tree::DirTree before = nodes();
    const std::string message = MessageWhenStuck(*m_, [&] { MakeTargetPath(ctx(), c.path); });
    EXPECT_EQ(message.substr(0, std::string(c.message).size()), c.message) << message;
    EXPECT_EQ(nodes(), before);
  }
  // A failure further down keeps the directories made on the way, on the disk and in the tree.
  const std::string message =
      MessageWhenStuck(*m_, [&] { MakeTargetPath(ctx(), "C:\\A\\NEW\\BAD*\\"); });
  EXPECT_EQ(message.substr(0, 8), " Error: ") << message;
  EXPECT_TRUE(std::filesystem::is_directory(c_.path() / "A" / "NEW"));
  EXPECT_EQ(tree::NodePath(ctx(), 2), "C:\\A\\NEW");
  EXPECT_TRUE(ctx().tree.tree_changed);
}

TEST_F(TargetDirectoriesTest, TreeFilesGoAtExitOnlyAfterADirectoryWasMade) {
  const auto tree_file = c_.File("TAVTREE.DAT", "another program's tree");
  tree::DeleteTreeFiles(ctx());
  EXPECT_TRUE(std::filesystem::exists(tree_file));
  ASSERT_TRUE(MakeTargetPath(ctx(), "C:\\D\\NEW\\"));
  tree::DeleteTreeFiles(ctx());
  EXPECT_FALSE(std::filesystem::exists(tree_file));
}

}  // namespace
}  // namespace tavik::restore
