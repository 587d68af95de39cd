// The formatter's ways out: each failure with what the disk box says, the answer it takes and
// the result, and the retry after a format error that goes on to a sound volume.
#include <gtest/gtest.h>

#include "diskette/formatter.h"
#include "formatter_rig.h"

namespace tavik::diskette {
namespace {

using testing::BoxColumn;
using testing::BoxRow;
using testing::FormatRig;
using testing::NotedCall;
using testing::OutOfKeys;

TEST(FormatterFailures, EachShowsItsTextAndFails) {
  struct Case {
    const char* name;
    int bios_drive_type;
    const char* faults;
    FormatRequest request;
    bool protect_at_first_write;
    const char* text;    // box row 3
    const char* prompt;  // box row 4
    std::string keys;    // the answers that end the format
    size_t format_calls;
    size_t write_calls;
  };
  const char* kAnyKey = "press any key....";
  const char* kAbortOrRetry = "A)bort or R)etry?";
  const Case cases[] = {
      // A 360 KB format needs a 360 KB or 1.2 MB drive; unit 1 is no drive at all.
      {"media", 4, "", {'B', 1, 1}, false, "Invalid media type", kAnyKey, "x", 0, 0},
      {"type 0", 4, "", {'A', 0, 0}, false, "Invalid drive request", kAnyKey, "x", 0, 0},
      {"type 5", 4, "", {'A', 5, 0}, false, "Invalid drive request", kAnyKey, "x", 0, 0},
      {"unit 4", 4, "", {'A', 4, 4}, false, "Invalid drive request", kAnyKey, "x", 0, 0},
      // Formatting asks after three failures; Retry grants three more before asking again.
      {"protected",
       4,
       "protect",
       {'A', 4, 0},
       false,
       "Write protect error",
       kAbortOrRetry,
       "qa",
       3,
       0},
      {"protected, retried",
       4,
       "protect",
       {'A', 4, 0},
       false,
       "Write protect error",
       kAbortOrRetry,
       "r\x1b",
       6,
       0},
      // Cylinder 0 holds the system area: a track there that fails verification ends it all.
      {"cylinder 0", 4, "bad 0/1", {'A', 4, 0}, false, "Unable to format disk", kAnyKey, "x", 2, 0},
      {"cylinder 0 of 360 KB",
       1,
       "bad 0/0/9",
       {'A', 1, 0},
       false,
       "Unable to format disk",
       kAnyKey,
       "x",
       2,
       0},
      // The system area cannot be written (silent writes: three tries, no question).
      {"system area", 4, "", {'A', 4, 0}, true, "Unable to format disk", kAnyKey, "x", 160, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto protect_at_first_write = [](FormatRig& rig) {
      rig.bios.before_transfer = [&rig](const NotedCall& call) {
        std::string error;
        if (call.call.rfind("write", 0) == 0) rig.image_bios.SetWriteProtected(0, true, error);
      };
    };
    {
      // What the box says while it waits for the answer.
      FormatRig rig(c.bios_drive_type, c.faults);
      if (c.protect_at_first_write) protect_at_first_write(rig);
      EXPECT_THROW(FormatDiskette(*rig.m->ctx, c.request), OutOfKeys);
      const std::string text = c.text;
      EXPECT_EQ(rig.m->Text(BoxColumn(3), BoxRow(3), static_cast<int>(text.size()) + 1),
                text + " ");
      EXPECT_EQ(rig.m->Text(BoxColumn(3), BoxRow(4), 17), c.prompt);
      EXPECT_EQ(rig.m->machine->video.Attr(BoxRow(3), BoxColumn(3)), FormatRig::kStartupAttr);
      RestoreParamTableVector(*rig.m->ctx);
    }
    // The answer ends the format with failure, the screen as it was and the vector restored.
    FormatRig rig(c.bios_drive_type, c.faults);
    if (c.protect_at_first_write) protect_at_first_write(rig);
    const std::vector<uint8_t> screen = rig.ScribbleScreen();
    rig.m->Type(c.keys);
    EXPECT_FALSE(FormatDiskette(*rig.m->ctx, c.request));
    EXPECT_TRUE(rig.m->keyboard->keys.empty());
    EXPECT_TRUE(rig.ScribbleIsBack(screen));
    EXPECT_TRUE(rig.bios.vector_is_default());
    EXPECT_EQ(rig.Calls("format").size(), c.format_calls);
    const std::vector<std::string> writes = rig.Calls("write");
    EXPECT_EQ(writes, std::vector<std::string>(c.write_calls, "write 0/0/1"));
  }
}

TEST(FormatterFailures, RetryAfterAFormatErrorGoesOn) {
  FormatRig rig(3, "protect");
  // The diskette's tab is moved while the box asks: the second attempt after Retry succeeds.
  int attempts = 0;
  rig.bios.before_transfer = [&](const NotedCall& call) {
    std::string error;
    if (call.call == "format 0/0" && ++attempts == 5) {
      ASSERT_TRUE(rig.image_bios.SetWriteProtected(0, false, error)) << error;
    }
  };
  const std::vector<uint8_t> screen = rig.ScribbleScreen();
  rig.m->Type("x1R");  // keys other than A, a, R, r and Esc are no answer
  EXPECT_TRUE(FormatDiskette(*rig.m->ctx, {'A', 3, 0, FormatSummary::kNone}));
  EXPECT_TRUE(rig.m->keyboard->keys.empty());
  EXPECT_EQ(attempts, 5);
  EXPECT_EQ(rig.m->speaker->tones, (std::vector<std::pair<uint32_t, uint32_t>>{{440, 125}}));
  EXPECT_TRUE(rig.ScribbleIsBack(screen));
  EXPECT_TRUE(rig.bios.vector_is_default());
  EXPECT_EQ(rig.Image().size(), 737'280u);
  EXPECT_EQ(rig.Calls("write").size(), 14u);
}

}  // namespace
}  // namespace tavik::diskette
