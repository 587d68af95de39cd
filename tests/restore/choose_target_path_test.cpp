// The PATH select window on a fake machine with a C: drive of host folders, driven by keys.
#include "restore/choose_target_path.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "forms/forms.h"
#include "restore_test_support.h"
#include "support/host_drives.h"
#include "tree/dir_tree.h"

namespace tavik::restore {
namespace {

using testing::Drive;
using testing::MachineWithDrives;
using testing::TempFolder;

// Press takes a zero character with these scan codes for extended keys.
constexpr uint8_t kDownScan = 80;
constexpr uint8_t kEndScan = 79;
constexpr uint8_t kLow = 0x13, kInv = 0x31;  // the delivered LowText and InvText

class ChooseTargetPathTest : public ::testing::Test {
 protected:
  // C: holds the given directories (relative host paths), scanned into the tree.
  void Start(std::initializer_list<const char*> directories) {
    // The folders are made before the machine, so the tree scan finds them.
    for (const char* d : directories) c_.Dir(d);
    m_ = MachineWithDrives({Drive('C', c_.path())});
    forms::AllocateForms(ctx());
    tree::ScanDirectories(ctx());
    // The original path, which a confirmed Esc keeps.
    state_.target_directory = "C:\\ORIG";
  }
  Context& ctx() { return *m_->ctx; }
  void Down(int times = 1) {
    for (int i = 0; i < times; ++i) m_->Press(0, kDownScan);
  }
  void Choose() { ChooseTargetPath(ctx(), state_); }
  // Runs the window on the keys given so far and leaves it waiting for the next.
  std::string ChooseUntilStuck() {
    // MessageWhenStuck returns the message on screen when the window waits for a key; empty when
    // none is shown.
    return MessageWhenStuck(*m_, [this] { Choose(); });
  }
  // The panel line's name at the column of its tree level.
  std::string TreeText(int panel_line, int level, int length) {
    return m_->Text(2 * level + 45, panel_line + 5, length);
  }
  uint8_t TreeAttr(int panel_line, int level) {
    return m_->machine->video.Attr(panel_line + 5, 2 * level + 45);
  }

  TempFolder c_;
  std::unique_ptr<testing::FakeMachine> m_;
  RestoreState state_;
};

TEST_F(ChooseTargetPathTest, WindowShowsTheTreeAndEnterTakesTheHighlightedPath) {
  Start({"DATA/SUB", "DOCS"});
  struct Case {
    int downs;
    const char* target;
  };
  // Keys are queued before each run, and each run opens with C: highlighted, so the downs count
  // from the root of the tree C:, DATA, SUB, DOCS.
  for (const Case c : {Case{0, "C:\\"}, Case{1, "C:\\DATA"}, Case{2, "C:\\DATA\\SUB"}}) {
    Down(c.downs);
    m_->Type("\r");
    Choose();
    EXPECT_EQ(state_.target_directory, c.target);
  }
  // The screen under the window is back.
  EXPECT_EQ(m_->Text(43, 3, 37), std::string(37, '\0'));
  EXPECT_EQ(m_->Text(43, 19, 37), std::string(37, '\0'));

  Down();
  EXPECT_EQ(ChooseUntilStuck(), "");
  EXPECT_EQ(m_->Text(43, 3, 3), "\xDA\xC4\xC4");
  EXPECT_EQ(m_->Text(45, 4, 5), "PATH:");
  EXPECT_EQ(m_->Text(52, 4, 26), "Cr=select Esc=abort M=make");
  EXPECT_EQ(m_->machine->video.Attr(4, 52), 0x1F);  // Cr in NormText
  EXPECT_EQ(m_->machine->video.Attr(4, 54), kLow);  // =select in LowText
  EXPECT_EQ(m_->machine->video.Attr(4, 72), 0x1F);  // M
  EXPECT_EQ(m_->Text(43, 5, 2), "\xC3\xC4");
  EXPECT_EQ(TreeText(1, 0, 9), "C: (root)");
  EXPECT_EQ(TreeText(2, 1, 4), "DATA");
  EXPECT_EQ(TreeAttr(2, 1), kInv);
  EXPECT_EQ(TreeText(3, 2, 3), "SUB");
  // The activity word of the status window is cleared.
  EXPECT_EQ(m_->Text(23, 16, 19), std::string(19, ' '));
  EXPECT_EQ(m_->machine->video.Attr(16, 23), kLow);
}

TEST_F(ChooseTargetPathTest, EscKeepsTheOriginalPathOnlyWhenConfirmed) {
  Start({"DATA"});
  Down();
  // Esc, then y confirms the abort, so the original path stays.
  m_->Press(27);
  m_->Type("y");
  Choose();
  EXPECT_EQ(state_.target_directory, "C:\\ORIG");

  Down();
  m_->Press(27);
  // With no answer queued, the run waits on the prompt.
  EXPECT_EQ(ChooseUntilStuck(), " Aborting from path select defaults to original path, Ok? (Y/N)");
  Down();
  m_->Press(27);
  m_->Type("n\r");  // the window stays and takes Enter
  Choose();
  EXPECT_EQ(state_.target_directory, "C:\\DATA");
}

TEST_F(ChooseTargetPathTest, MakeAddsTheDirectoryUnderTheHighlightedOne) {
  Start({"DATA/SUB", "DOCS"});
  Down();
  // M asks for a name; the typed "new" is made as NEW, in the host folder and in the tree.
  m_->Type("Mnew\r");
  EXPECT_EQ(ChooseUntilStuck(), "");
  EXPECT_TRUE(std::filesystem::is_directory(c_.path() / "DATA" / "NEW"));
  EXPECT_TRUE(ctx().tree.tree_changed);
  EXPECT_EQ(TreeText(2, 1, 4), "DATA");
  EXPECT_EQ(TreeAttr(2, 1), kInv);  // still highlighted
  // NEW is drawn at level 2 before SUB.
  EXPECT_EQ(m_->Text(47, 8, 5), "\xC3\xC4NEW");
  EXPECT_EQ(m_->Text(47, 9, 5), "\xC0\xC4SUB");
  EXPECT_EQ(TreeText(5, 1, 4), "DOCS");
  // Making a directory does not choose it.
  EXPECT_EQ(state_.target_directory, "C:\\ORIG");

  // A new run starts at C:, so two downs reach NEW under DATA.
  Down(2);
  m_->Type("\r");
  Choose();
  EXPECT_EQ(state_.target_directory, "C:\\DATA\\NEW");
}

TEST_F(ChooseTargetPathTest, NamesThatAreTakenIllegalOrEmptyMakeNothing) {
  struct Case {
    const char* typed;
    const char* message;
  };
  const Case cases[] = {
      {"Msub\r", " Duplicate directory name (press any key)"},
      {"Ma.b.c\r", " Illegal file name (must be XXXXXXXX.XXX form) (press any key)"},
      {"M\r", ""},  // an empty name
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    Start({"DATA/SUB"});
    // The tree before the attempt, to show no node was added.
    const tree::DirTree before = ctx().tree.nodes;
    Down();
    m_->Type(c.typed);
    EXPECT_EQ(ChooseUntilStuck(), c.message);
    EXPECT_EQ(ctx().tree.nodes, before);
    EXPECT_FALSE(ctx().tree.tree_changed);
    // DATA still holds only SUB on the host.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(c_.path() / "DATA"), {}), 1);
  }
  // Esc at the prompt.
  Start({"DATA"});
  m_->Type("Mnew");
  m_->Press(27);
  m_->Type("\r");
  Choose();
  EXPECT_FALSE(std::filesystem::exists(c_.path() / "NEW"));
  EXPECT_EQ(state_.target_directory, "C:\\");
}

TEST_F(ChooseTargetPathTest, ParentsUpTo41CharactersTakeANewDirectory) {
  // C:\AAAAAAAA\BBBBBBBB\CCCCCCCC\DDDDDDDD\EE has 41 characters, ...\EEE 42.
  Start({"AAAAAAAA/BBBBBBBB/CCCCCCCC/DDDDDDDD/EE", "AAAAAAAA/BBBBBBBB/CCCCCCCC/DDDDDDDD/EEE"});
  // Node 5 is ...\EE; End reaches ...\EEE, 42 characters, the last node.
  ASSERT_EQ(tree::NodePath(ctx(), 5).size(), 41u);
  m_->Press(0, kEndScan);
  m_->Type("M");
  EXPECT_EQ(ChooseUntilStuck(), " Path is too long to add another directory (press any key)");

  // Five downs reach EE. Its 41 characters plus "\ABCDEFGH.IJK", 13, make 54, which must equal
  // kTargetDirectoryChars.
  Down(5);
  m_->Type("MABCDEFGH.IJK\r");
  // The new directory is drawn right under EE, so one down highlights it.
  Down();
  m_->Type("\r");
  Choose();
  const std::string expected = tree::NodePath(ctx(), 5) + "\\ABCDEFGH.IJK";
  EXPECT_EQ(expected.size(), kTargetDirectoryChars);
  EXPECT_EQ(state_.target_directory, expected);
  EXPECT_TRUE(std::filesystem::is_directory(c_.path() / "AAAAAAAA" / "BBBBBBBB" / "CCCCCCCC" /
                                            "DDDDDDDD" / "EE" / "ABCDEFGH.IJK"));
}

TEST_F(ChooseTargetPathTest, MakeOnTheLastPanelLineScrollsTheNewDirectoryIntoView) {
  Start({"D01", "D02", "D03", "D04", "D05", "D06", "D07", "D08", "D09", "D10", "D11", "D12", "D13",
         "D14"});
  Down(12);
  m_->Type("Mnew\r");
  EXPECT_EQ(ChooseUntilStuck(), "");
  EXPECT_EQ(ctx().tree.tree_row, 12);
  EXPECT_EQ(TreeText(1, 1, 3), "D01");
  EXPECT_EQ(TreeText(12, 1, 3), "D12");
  EXPECT_EQ(TreeAttr(12, 1), kInv);
  EXPECT_EQ(TreeText(13, 2, 3), "NEW");
  EXPECT_EQ(tree::NodePath(ctx(), ctx().tree.current_node), "C:\\D12");
}

}  // namespace
}  // namespace tavik::restore
