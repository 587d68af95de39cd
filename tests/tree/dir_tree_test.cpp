/*
 * Checks the directory tree and file list code against real host folders mapped as DOS drives.
 * ScanDirectories fills ctx.tree.nodes as one list in display order: each drive's root followed
 * depth-first by its subdirectories, with parent, sibling and next/previous links. NodePath and
 * FindNodeByPath convert between nodes and paths. Other tests cover the 255-node limit, a scan
 * without memory to sort, the node encoding, picking the drive with most free space, deleting the
 * saved tree files, and reading a directory's files into heap-charged entries. Messages that wait
 * for a key are answered by a character typed beforehand.
 */
#include "tree/dir_tree.h"

#include <gtest/gtest.h>

#include "support/host_drives.h"
#include "tree/file_list.h"

namespace tavik::tree {
namespace {

using testing::Drive;
using testing::MachineWithDrives;
using testing::TempFolder;

std::vector<std::string> Names(const Context& ctx) {
  std::vector<std::string> names;
  // Follows next links from node 0, so it lists nodes in display order and stops at kNoNode.
  for (int i = 0; i != kNoNode; i = ctx.tree.nodes[i].next) names.push_back(ctx.tree.nodes[i].name);
  return names;
}

TEST(ScanDirectories, DrivesInOrderChildrenByNameHiddenMarked) {
  TempFolder c, d, e;
  c.Dir("ZED/INNER");
  c.Dir("ALPHA/SUB2");
  c.Dir("ALPHA/SUB1");
  // .git never appears among the names, and FILE.TXT gives no node, since only directories become
  // nodes.
  c.Dir(".git/objects");
  c.File("ALPHA/FILE.TXT", "x");
  d.Dir("X");
  e.Dir("NOTUSED");
  auto m = MachineWithDrives({Drive('C', c.path()), Drive('D', d.path()), Drive('E', e.path())});
  Context& ctx = *m->ctx;
  ctx.install.set_drive_usage('D', true);  // E's flag stays off: never scanned
  // This folder is made after the machine and then given the hidden attribute through DOS, so node
  // 4 has has_attributes set and is still listed.
  c.Dir("HIDDEN");
  ctx.machine.dos().SetAttributes("C:\\HIDDEN", platform::dos_attr::kHidden);
  ASSERT_EQ(ctx.machine.dos().TakeIoResult(), 0);

  ScanDirectories(ctx);
  EXPECT_TRUE(ctx.tree.tree_valid);
  // Children come sorted by name, SUB1 before SUB2 although SUB2 was made first, and E is absent.
  EXPECT_EQ(Names(ctx), (std::vector<std::string>{"C:", "ALPHA", "SUB1", "SUB2", "HIDDEN", "ZED",
                                                  "INNER", "D:", "X"}));
  const DirTree& n = ctx.tree.nodes;
  EXPECT_EQ(n[4].has_attributes, 1);
  EXPECT_EQ(n[1].has_attributes, 0);
  EXPECT_EQ(n[0].has_attributes, 0);
  EXPECT_EQ(n[2].level, 2);
  EXPECT_EQ(n[2].parent, 1);
  // Sibling links join children of one parent only, and the last child at each level ends with
  // kNoNode.
  EXPECT_EQ(n[2].next_sibling, 3);
  EXPECT_EQ(n[3].next_sibling, kNoNode);
  EXPECT_EQ(n[1].next_sibling, 4);
  EXPECT_EQ(n[4].next_sibling, 5);
  EXPECT_EQ(n[5].next_sibling, kNoNode);
  EXPECT_EQ(n[7].parent, kNoNode);
  EXPECT_EQ(n[8].parent, 7);
  for (int i = 0; i <= 8; ++i) {
    EXPECT_EQ(n[i].prev, i - 1);
    EXPECT_EQ(n[i].next, i == 8 ? kNoNode : i + 1);
  }
  // Slots past the last node stay equal to a default DirNode.
  EXPECT_EQ(n[9], DirNode{});
  EXPECT_EQ(NodePath(ctx, 6), "C:\\ZED\\INNER");
  // A root's path has no trailing backslash, while FindNodeByPath is given paths ending in one.
  EXPECT_EQ(NodePath(ctx, 0), "C:");
  uint8_t index = 99;
  EXPECT_TRUE(FindNodeByPath(ctx, "C:\\", index));
  EXPECT_EQ(index, 0);
  EXPECT_TRUE(FindNodeByPath(ctx, "D:\\X\\", index));
  EXPECT_EQ(index, 8);
  EXPECT_FALSE(FindNodeByPath(ctx, "C:\\NOPE\\", index));
  EXPECT_EQ(m->Row(24), std::string(80, '\0'));  // the message line came back as it was
}

TEST(ScanDirectories, StopsAt255NodesWithError32) {
  TempFolder c;
  // 260 directories plus the root would need 261 nodes. The scan stops at 255, so D1000 to D1253
  // fill nodes 1 to 254.
  for (int i = 0; i < 260; ++i) c.Dir("D" + std::to_string(1000 + i));
  auto m = MachineWithDrives({Drive('C', c.path())});
  m->Type("x");  // answers the error message
  ScanDirectories(*m->ctx);
  // The empty queue shows that the error message read the typed key.
  EXPECT_TRUE(m->keyboard->keys.empty());
  const DirTree& n = m->ctx->tree.nodes;
  EXPECT_EQ(n[254].name, "D1253");
  EXPECT_EQ(n[254].next, kNoNode);
  EXPECT_EQ(Names(*m->ctx).size(), 255u);
}

TEST(ScanDirectories, RootsOnlyAndSortWithoutMemory) {
  TempFolder c, d;
  d.Dir("B");
  d.Dir("A");
  auto m = MachineWithDrives({Drive('C', c.path()), Drive('D', d.path())}, 20'000);
  m->ctx->install.set_drive_usage('D', true);
  // With 20'000 bytes of heap and 10'000 reserved, the sort cannot get its table, but both drives
  // and D's two directories are still listed.
  m->machine->heap.Reserve(10'000);  // too little left for the sort's table
  m->Type("x");
  ScanDirectories(*m->ctx);
  EXPECT_EQ(Names(*m->ctx), (std::vector<std::string>{"C:", "D:", "A", "B"}));
  EXPECT_TRUE(m->keyboard->keys.empty());  // "Insufficient memory to sort directory tree"
}

TEST(DirTreeImage, TwentyFiveBytesANodeLittleEndian) {
  DirTree nodes;
  ResetDirTree(nodes);
  nodes[0] = {"C:", 0, 0, 0, kNoNode, kNoNode, 1, kNoNode};
  nodes[1] = {"LONGNAME.EXT", 1, 1, 1, 0, kNoNode, kNoNode, 0};
  const auto image = EncodeDirTree(nodes);
  // 255 nodes at 25 bytes each make 6375 bytes.
  ASSERT_EQ(image.size(), 6375u);
  const uint8_t node1[25] = {12,  'L', 'O', 'N', 'G', 'N', 'A', 'M', 'E', '.', 'E', 'X', 'T',
                             1,   1,   0,   1,   0,   0,   0xFF, 0xFF, 0xFF, 0xFF, 0, 0};
  EXPECT_EQ(std::vector<uint8_t>(image.begin() + 25, image.begin() + 50),
            std::vector<uint8_t>(node1, node1 + 25));
  // Decoding the encoding gives back the same nodes.
  EXPECT_EQ(DecodeDirTree(image), nodes);
  auto broken = image;
  broken[25 + 18] = 0x40;  // a parent link far outside the array
  EXPECT_EQ(DecodeDirTree(broken)[1].parent, kNoNode);
}

TEST(LargestFreeDrive, MostFreeSpaceFirstOneWinsTies) {
  TempFolder c, d, e;
  auto m = MachineWithDrives({Drive('C', c.path(), 1 << 20),
                              Drive('D', d.path(), 4 << 20),
                              Drive('E', e.path(), 4 << 20)});
  m->ctx->install.set_drive_usage('D', true);
  m->ctx->install.set_drive_usage('E', true);
  // D and E both have 4 MiB, more than C's 1 MiB, and D comes first, so it wins the tie.
  EXPECT_EQ(LargestFreeDrive(*m->ctx), 'D');
  m->ctx->install.set_drive_usage('D', false);
  m->ctx->install.set_drive_usage('E', false);
  m->ctx->install.set_drive_usage('C', false);
  m->ctx->shell.startup_drive = 'C';
  EXPECT_EQ(LargestFreeDrive(*m->ctx), 'C');  // no drive qualifies: the start-up drive
}

TEST(DeleteTreeFiles, OnlyWhenTheRunChangedTheTree) {
  TempFolder c;
  c.File("TAVTREE.DAT", "x");
  c.File("UTIL/TAVTREE2.DAT", "y");
  auto m = MachineWithDrives({Drive('C', c.path())});
  static_cast<platform::DosMachineServices&>(m->machine->dos()).SetEnvironment("PATH", "C:\\UTIL");
  // With tree_changed still false, nothing is deleted.
  DeleteTreeFiles(*m->ctx);
  EXPECT_TRUE(std::filesystem::exists(c.path() / "TAVTREE.DAT"));
  m->ctx->tree.tree_changed = true;
  DeleteTreeFiles(*m->ctx);
  EXPECT_FALSE(std::filesystem::exists(c.path() / "TAVTREE.DAT"));
  // The second file lives in C:\UTIL, reached through PATH.
  EXPECT_FALSE(std::filesystem::exists(c.path() / "UTIL/TAVTREE2.DAT"));
}

TEST(ReadFiles, MaskOrderAndRelease) {
  TempFolder c;
  c.File("B.TXT", "bb");
  c.File("A.TXT", "a");
  c.File("AB.TXT", "abc");
  c.File("SYS.BIN", "s");
  c.File("HID.DAT", "h");
  c.Dir("SUBDIR");
  auto m = MachineWithDrives({Drive('C', c.path())});
  Context& ctx = *m->ctx;
  platform::DosServices& dos = ctx.machine.dos();
  dos.SetAttributes("C:\\SYS.BIN", platform::dos_attr::kSystem);
  dos.SetAttributes("C:\\HID.DAT", platform::dos_attr::kHidden);
  const uint32_t free_before = ctx.machine.heap.TotalFree();
  // The system file and SUBDIR are left out, the hidden file is kept, and the entries come sorted
  // by name.
  ReadFiles(ctx, "C:\\*.*");
  std::vector<std::string> names;
  for (const auto& f : ctx.tree.files) names.push_back(f.name);
  EXPECT_EQ(names, (std::vector<std::string>{"A.TXT", "AB.TXT", "B.TXT", "HID.DAT"}));
  EXPECT_EQ(ctx.tree.files[1].size_bytes, 3);
  EXPECT_EQ(ctx.tree.current_file, 0);
  // Each of the four entries is charged kFileEntryBytes of heap.
  EXPECT_EQ(ctx.machine.heap.TotalFree(), free_before - 4 * kFileEntryBytes);
  // An empty directory gives an empty list, and the first list is freed.
  ReadFiles(ctx, "C:\\SUBDIR\\*.*");
  EXPECT_TRUE(ctx.tree.files.empty());
  EXPECT_EQ(ctx.machine.heap.TotalFree(), free_before);  // the first list is gone
}

TEST(ReadFiles, OutOfMemoryLeavesAnEmptyListAndSaysSo) {
  TempFolder c;
  for (int i = 0; i < 20; ++i) c.File("F" + std::to_string(i), "x");
  auto m = MachineWithDrives({Drive('C', c.path())}, 10'000);
  // Leaves room for five entries against twenty files. The failed read gives its room back, so the
  // same five entries' worth is free afterwards.
  m->machine->heap.Reserve(10'000 - 5 * kFileEntryBytes);
  m->Type("x");
  ReadFiles(*m->ctx, "C:\\*.*");
  EXPECT_TRUE(m->ctx->tree.files.empty());
  EXPECT_TRUE(m->keyboard->keys.empty());
  EXPECT_EQ(m->machine->heap.TotalFree(), 5 * kFileEntryBytes);
}

}  // namespace
}  // namespace tavik::tree
