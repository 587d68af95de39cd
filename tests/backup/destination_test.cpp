// The check of a configuration's destination before Backup and Format.
#include "backup/destination.h"

#include <gtest/gtest.h>

#include "support/fake_machine.h"

namespace tavik::backup {
namespace {

// This is the message a refusal leaves at the start of row 24.
constexpr const char* kRefused = " Invalid drive request, refer to SETUP (press any key)";

struct DestinationCase {
  const char* what;
  uint8_t disk_type;
  char letter;
  int unit;  // -1: refused
};

// Only types 1 to 4 are taken, on a letter that is an in-use diskette drive. The unit is that
// letter's slot, so D, put in slot 3, gives unit 3, while E, in slot 2 but switched off, is
// refused.
TEST(CheckDestination, TakesOnlyADiskTypeOnADisketteDriveInUse) {
  const DestinationCase cases[] = {
      {"A, 360K", 1, 'A', 0},
      {"B, 1.44M", 4, 'B', 1},
      {"a diskette letter of unit 3", 2, 'D', 3},
      {"type 0", 0, 'A', -1},
      {"type 5", 5, 'A', -1},
      {"type 9 from a damaged record", 9, 'A', -1},
      {"type 255", 255, 'B', -1},
      {"a hard disk", 1, 'C', -1},
      {"a diskette letter not in use", 1, 'E', -1},
      {"a blank letter", 1, ' ', -1},
      {"a lower-case letter", 1, 'a', -1},
      {"no letter at all", 1, '\0', -1},
  };
  for (const DestinationCase& c : cases) {
    SCOPED_TRACE(c.what);
    testing::FakeMachine m;
    Context& ctx = *m.ctx;
    ctx.install.set_floppy_letter(3, 'D');
    ctx.install.set_floppy_letter(2, 'E');  // E is a diskette drive, but switched off
    ctx.install.set_drive_usage('D', true);
    // A unit of 7 that no case produces shows that a refusal leaves it untouched.
    ctx.backup.destination_unit = 7;
    bool accepted = false;
    bool waited_for_a_key = false;
    // No keys are queued, so a refusal's wait for a key throws OutOfKeys, and that is how the test
    // sees the wait.
    try {
      accepted = CheckDestination(ctx, c.disk_type, c.letter);
    } catch (const testing::OutOfKeys&) {
      waited_for_a_key = true;
    }
    if (c.unit >= 0) {
      EXPECT_TRUE(accepted);
      EXPECT_FALSE(waited_for_a_key);
      EXPECT_EQ(ctx.backup.destination_unit, c.unit);
    } else {
      EXPECT_TRUE(waited_for_a_key);
      EXPECT_EQ(m.Row(24).substr(0, std::string(kRefused).size()), kRefused);
      EXPECT_EQ(ctx.backup.destination_unit, 7);
    }
  }
}

// With one key queued, the refusal takes it and returns false instead of throwing.
TEST(CheckDestination, RefusalWaitsForAKeyAndGivesFalse) {
  testing::FakeMachine m;
  m.Press(' ');
  EXPECT_FALSE(CheckDestination(*m.ctx, 1, 'C'));
  EXPECT_TRUE(m.keyboard->keys.empty());
}

}  // namespace
}  // namespace tavik::backup
