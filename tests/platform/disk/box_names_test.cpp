// The names of a diskette box: the order a drive steps through them and the names of new
// blank diskettes.
#include "platform/disk/box_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace tavik::platform {
namespace {

TEST(BoxNames, NaturalOrderWithDigitRunsAsNumbers) {
  // In box order; names of equal rank but for case or leading zeros keep a fixed order.
  const std::vector<std::string> ordered = {
      "A.IMG",       "b.img",          "DISK001.IMG",    "DISK01.IMG",   "DISK1.IMG",
      "disk2.img",   "DISK9.IMG",      "DISK12.IMG",     "DISK013.IMG",  "DISK99.IMG",
      "DISK100.IMG", "DISK255.IMG",    "DISK1000.IMG",   "Disk_old.img", "DISKA.IMG",
      "OLD.IMG",     "SET2-DISK1.IMG", "SET10-DISK1.IMG"};
  std::vector<std::string> shuffled = ordered;
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
  std::sort(shuffled.begin(), shuffled.end(),
            [](const std::string& a, const std::string& b) { return BoxNameLess(a, b); });
  EXPECT_EQ(shuffled, ordered);
  // A strict order: every two names compare one way only, and no name before itself.
  for (const std::string& a : ordered) {
    for (const std::string& b : ordered) {
      EXPECT_EQ(BoxNameLess(a, b) + BoxNameLess(b, a), a == b ? 0 : 1) << a << " " << b;
    }
  }
  EXPECT_TRUE(BoxNameLess("DISK07.IMG", "disk07.img"));
  EXPECT_FALSE(BoxNameLess("disk07.img", "DISK07.IMG"));
}

TEST(BoxNames, NextBlankIsOnePastTheHighestOfAnyDigitCount) {
  struct Case {
    std::vector<std::string> box;
    const char* next;
  };
  const Case cases[] = {
      {{}, "DISK001.IMG"},
      {{"OLD.IMG", "DISK.IMG", "DISKA.IMG", "XDISK9.IMG", "DISK9.IMA"}, "DISK001.IMG"},
      {{"DISK01.IMG", "DISK03.IMG"}, "DISK004.IMG"},
      {{"DISK12.IMG", "DISK011.IMG"}, "DISK013.IMG"},
      {{"disk7.img", "DISK0005.IMG"}, "DISK008.IMG"},
      {{"DISK254.IMG", "DISK99.IMG"}, "DISK255.IMG"},
      {{"DISK255.IMG"}, "DISK256.IMG"},
      {{"DISK999.IMG"}, "DISK1000.IMG"},
      {{"DISK1234567.IMG", "DISK2.IMG"}, "DISK003.IMG"},  // too many digits to be one of ours
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NextBlankDisketteName(c.box), c.next) << ::testing::PrintToString(c.box);
  }
}

TEST(BoxNames, ImageExtensionsInAnyCase) {
  for (const char* name : {"A.IMG", "a.img", "B.Ima", "C.VFD", "D.flp", "E.DSK", "F.G.IMG"}) {
    EXPECT_TRUE(IsBoxImageName(name)) << name;
  }
  for (const char* name : {"", "IMG", ".IMG", "A.IMG.faults", "A.TXT", "A.IMGX"}) {
    EXPECT_FALSE(IsBoxImageName(name)) << name;
  }
}

}  // namespace
}  // namespace tavik::platform
