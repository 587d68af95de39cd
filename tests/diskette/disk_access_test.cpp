// Diskette operations: refusal of bad requests, the retry rule, the parameter table bracket,
// the disk error box and the format media announcement.
#include "diskette/disk_access.h"

#include <gtest/gtest.h>

#include "ui/drive_checks.h"

#include <cstring>
#include <filesystem>

#include "diskette/disk_errors.h"
#include "diskette/diskette_ready.h"
#include "platform/disk/image_bios_disk.h"
#include "recording_bios.h"
#include "support/fake_machine.h"

namespace tavik::diskette {
namespace {

using Calls = std::vector<std::string>;
using testing::FakeMachine;
using testing::OutOfKeys;
using testing::RecordingBios;

struct DisketteFixture : ::testing::Test {
  void SetUp() override {
    m.ctx->machine.AttachBiosDisk(bios);
    m.machine->console.set_text_attr(0x1E);
    InitDisketteUnit(*m.ctx);
  }
  // Fills the screen with a pattern and puts cursor, window and attribute somewhere odd, so
  // that anything not put back shows.
  void ScribbleScreen() {
    for (int i = 0; i < platform::kVideoBytes; ++i) {
      m.machine->video.Bytes()[i] = static_cast<uint8_t>(i * 13 + 5);
    }
    m.machine->console.SetWindow(5, 3, 70, 20);
    m.machine->console.GotoXY(7, 4);
    m.machine->console.set_text_attr(0x4F);
  }
  FakeMachine m;
  RecordingBios bios;
};

TEST_F(DisketteFixture, BadTypeOrUnitIsRefusedBeforeAnyBiosCall) {
  const std::pair<int, int> requests[] = {{0, 0}, {5, 0}, {1, 4}, {4, -1}};
  for (const auto& [type, unit] : requests) {
    SCOPED_TRACE(std::to_string(type) + "/" + std::to_string(unit));
    bios.calls.clear();
    m.speaker->tones.clear();
    std::vector<uint8_t> data(512);
    m.Type("x");
    EXPECT_FALSE(WriteSectors(*m.ctx, true, type, unit, 0, 0, 1, 1, data));
    m.Type("x");
    EXPECT_FALSE(VerifySectors(*m.ctx, true, type, unit, 0, 0, 1, 1));
    EXPECT_EQ(bios.calls, Calls{});
    EXPECT_TRUE(bios.vector_is_default());
    EXPECT_EQ(m.speaker->tones.size(), 2u);  // the box came up both times, even when silent
  }
  // What the box says while it waits.
  EXPECT_THROW(SelectDriveType(*m.ctx, 0, 0), OutOfKeys);
  EXPECT_EQ(m.Text(29, 11, 21), "Invalid drive request");
  EXPECT_EQ(m.Text(29, 12, 17), "press any key....");
}

TEST_F(DisketteFixture, SilentVerifyOfAnEmptyDriveTriesThreeTimes) {
  bios.default_status = platform::bios_status::kNotReady;
  ScribbleScreen();
  const std::vector<uint8_t> screen(m.machine->video.Bytes(),
                                    m.machine->video.Bytes() + platform::kVideoBytes);
  EXPECT_FALSE(VerifySectors(*m.ctx, true, 1, 0, 0, 0, 1, 1));
  EXPECT_EQ(bios.calls, (Calls{"reset 0", "verify 0 0/0/1 x1", "reset 0", "verify 0 0/0/1 x1",
                               "reset 0", "verify 0 0/0/1 x1", "reset 0"}));
  // The 360 KB table was in force during every attempt, and is gone afterwards.
  for (const uint8_t* vector : bios.vectors) EXPECT_EQ(vector, GeometryOf(1).ParamTable());
  EXPECT_TRUE(bios.vector_is_default());
  EXPECT_TRUE(m.speaker->tones.empty());
  EXPECT_TRUE(std::equal(screen.begin(), screen.end(), m.machine->video.Bytes()));
  EXPECT_FALSE(DisketteReady(*m.ctx, 0));
  EXPECT_TRUE(bios.vector_is_default());
}

TEST_F(DisketteFixture, RetryGrantsThreeMoreAttemptsAtOnce) {
  const Calls attempts = {"verify 1 3/1/2 x5", "reset 1", "verify 1 3/1/2 x5", "reset 1",
                          "verify 1 3/1/2 x5"};
  Calls expected = {"reset 1"};
  expected.insert(expected.end(), attempts.begin(), attempts.end());
  expected.insert(expected.end(), attempts.begin(), attempts.end());  // no reset before a retry
  expected.push_back("reset 1");
  // Other keys at the prompt do nothing; F7's scan code is 'A' and must not count as one.
  for (const std::string& ignored : {std::string(), std::string("xq1\r ")}) {
    SCOPED_TRACE(ignored);
    bios.calls.clear();
    m.speaker->tones.clear();
    bios.default_status = platform::bios_status::kBadCrc;
    m.Type(ignored);
    m.Press(0, 0x41);  // F7
    m.Type("r");
    m.Type(ignored);
    m.Type("A");
    EXPECT_FALSE(VerifySectors(*m.ctx, false, 3, 1, 3, 1, 2, 5));
    EXPECT_EQ(bios.calls, expected);
    EXPECT_EQ(m.speaker->tones, (std::vector<std::pair<uint32_t, uint32_t>>{{440, 125}, {440, 125}}));
    EXPECT_TRUE(m.keyboard->keys.empty());
    EXPECT_TRUE(bios.vector_is_default());
  }
  // A retry that succeeds ends the operation with success.
  bios.calls.clear();
  bios.default_status = 0;
  bios.statuses = {0x80, 0x80, 0x80, 0x80};
  m.Type("R");
  std::vector<uint8_t> data(512, 0x5A);
  EXPECT_TRUE(WriteSectors(*m.ctx, false, 4, 0, 0, 0, 1, 1, data));
  // select, three attempts with two resets, after R a failure, a reset and the success, release
  EXPECT_EQ(bios.calls.size(), 1u + 5 + 3 + 1);
  EXPECT_EQ(bios.written, data);
  EXPECT_TRUE(bios.vector_is_default());
}

TEST_F(DisketteFixture, SelectingTwiceStillReleasesToTheOriginalVector) {
  ASSERT_TRUE(SelectDriveType(*m.ctx, 4, 0));
  EXPECT_EQ(bios.param_table_vector(), GeometryOf(4).ParamTable());
  ASSERT_TRUE(SelectDriveType(*m.ctx, 2, 0));
  EXPECT_EQ(bios.param_table_vector(), GeometryOf(2).ParamTable());
  ReleaseDrive(*m.ctx, 0);
  EXPECT_TRUE(bios.vector_is_default());
  EXPECT_EQ(bios.calls, (Calls{"reset 0", "reset 0", "reset 0"}));
  // A program ended in the middle of an operation gets the vector back from its exit handler.
  ASSERT_TRUE(SelectDriveType(*m.ctx, 3, 1));
  RestoreParamTableVector(*m.ctx);
  EXPECT_TRUE(bios.vector_is_default());
  RestoreParamTableVector(*m.ctx);
  EXPECT_TRUE(bios.vector_is_default());
}

TEST_F(DisketteFixture, DiskErrorBoxShowsAndPutsTheScreenBack) {
  struct Case {
    uint16_t code;
    bool retry;
    std::string keys;
    bool abandon;
    const char* text;
  };
  const Case cases[] = {
      {0x80, true, "\x1b", true, "Drive not ready"},
      {0x03, true, "a", true, "Write protect error"},
      {0x10, true, "zR", false, "Bad CRC check"},
      {0x0110, true, "r", false, "Bad CRC check"},  // only the low byte counts
      {253, false, "q", true, "Unable to format disk"},
      {7, false, " ", true, "Unknown disk error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ScribbleScreen();
    std::vector<uint8_t> screen(m.machine->video.Bytes(), m.machine->video.Bytes() + platform::kVideoBytes);
    m.Type(c.keys);
    EXPECT_EQ(ShowDiskError(*m.ctx, c.code, c.retry), c.abandon);
    EXPECT_TRUE(std::equal(screen.begin(), screen.end(), m.machine->video.Bytes()));
    EXPECT_EQ(m.machine->console.window_left(), 5);
    EXPECT_EQ(m.machine->console.window_bottom(), 20);
    EXPECT_EQ(m.machine->console.WhereX(), 7);
    EXPECT_EQ(m.machine->console.WhereY(), 4);
    EXPECT_EQ(m.machine->console.text_attr(), 0x4F);

    // While it waits: the frame, the text at box column 3, row 3, in the start-up attribute.
    EXPECT_THROW(ShowDiskError(*m.ctx, c.code, c.retry), OutOfKeys);
    EXPECT_EQ(m.Row(9).substr(26, 27), "\xC9" + std::string(25, '\xCD') + "\xBB");
    EXPECT_EQ(m.Row(14).substr(26, 27), "\xC8" + std::string(25, '\xCD') + "\xBC");
    EXPECT_EQ(m.Row(12).substr(26, 27),
              "\xBA " + std::string(c.retry ? "A)bort or R)etry?" : "press any key....") +
                  std::string(7, ' ') + "\xBA");
    EXPECT_EQ(m.Text(29, 11, static_cast<int>(std::strlen(c.text))), c.text);
    EXPECT_EQ(m.machine->video.Attr(11, 29), 0x1E);
  }
  // "press any key...." takes an extended key whole.
  m.Press(0, 0x3B);
  m.Type("y");
  EXPECT_TRUE(ShowDiskError(*m.ctx, 2, false));
  EXPECT_EQ(m.keyboard->keys.size(), 1u);
}

TEST(DiskTexts, BothTables) {
  const std::tuple<uint16_t, const char*, const char*> rows[] = {
      {1, "Invalid drive request", "Invalid drive request, refer to SETUP"},
      {2, "Bad address mark", "Bad address mark"},
      {3, "Write protect error", "Write protect error"},
      {4, "Bad sector", "Bad sector"},
      {8, "DMA failure", "DMA failure"},
      {16, "Bad CRC check", "Bad CRC check"},
      {32, "Controller malfunction", "Controller malfunction"},
      {64, "Bad seek", "Bad seek"},
      {128, "Drive not ready", "Drive not ready"},
      {250, "Disk drive error", "Disk drive error"},
      {251, "Invalid media type", "Invalid media type"},
      {252, "Too many bad sectors", "Too many bad sectors"},
      {253, "Unable to format disk", "Disk unusable for backup"},
      {0, "Unknown disk error", "Unknown error during backup"},
      {5, "Unknown disk error", "Unknown error during backup"},
      {0xF000, "Unknown disk error", "Unknown error during backup"},
  };
  for (const auto& [code, disk, backup] : rows) {
    EXPECT_EQ(DiskErrorText(code), disk) << code;
    EXPECT_EQ(BackupErrorText(code), backup) << code;
  }
  // Codec result codes come with the codec's own texts.
  EXPECT_FALSE(BackupErrorText(0xF107).empty());
  EXPECT_NE(BackupErrorText(0xF107), "Unknown error during backup");
  EXPECT_NE(BackupErrorText(0xF001), BackupErrorText(0xF107));
}

class Dos2 : public platform::NullDos {
 public:
  uint16_t Version() override { return 211; }
};

TEST(PrepareFormatMedia, AnnouncesTheMediumByType) {
  struct Case {
    int type;
    uint8_t dasd;
    bool ok;
    Calls calls;
  };
  const Case cases[] = {
      {1, platform::dasd_type::kNoChangeLine, true, {"dasd 0", "set-dasd 0 1", "media 0 39/9"}},
      {1, platform::dasd_type::kChangeLine, true, {"dasd 0", "set-dasd 0 2", "media 0 39/9"}},
      {1, platform::dasd_type::kNoDrive, false, {"dasd 0"}},
      {1, 3, false, {"dasd 0"}},
      {2, 0, true, {"set-dasd 0 3", "media 0 79/15"}},
      {3, 0, true, {"set-dasd 0 4", "media 0 79/9"}},
      {4, 0, true, {"set-dasd 0 4", "media 0 79/18"}},
  };
  for (const Case& c : cases) {
    FakeMachine m;
    RecordingBios bios;
    bios.dasd = c.dasd;
    m.ctx->machine.AttachBiosDisk(bios);
    EXPECT_EQ(PrepareFormatMedia(*m.ctx, c.type, 0), c.ok) << c.type;
    EXPECT_EQ(bios.calls, c.calls) << c.type;
  }
  // Under DOS 2.x the BIOS is not asked at all.
  FakeMachine old_dos(std::make_unique<Dos2>());
  RecordingBios bios;
  bios.dasd = platform::dasd_type::kNoDrive;
  old_dos.ctx->machine.AttachBiosDisk(bios);
  EXPECT_TRUE(PrepareFormatMedia(*old_dos.ctx, 1, 0));
  EXPECT_EQ(bios.calls, Calls{});
}

TEST(DriveChecks, FloppyIndexAndDisketteReadyOnImages) {
  FakeMachine m;
  m.ctx->install.set_floppy_letter(0, 'A');
  m.ctx->install.set_floppy_letter(1, 'B');
  m.ctx->install.set_floppy_letter(2, ' ');
  m.ctx->install.set_floppy_letter(3, 'B');
  EXPECT_EQ(ui::FloppyIndex(*m.ctx, 'B'), 1);
  EXPECT_EQ(ui::FloppyIndex(*m.ctx, 'A'), 0);
  EXPECT_EQ(ui::FloppyIndex(*m.ctx, 'C'), 4);
  EXPECT_EQ(ui::FloppyIndex(*m.ctx, 'a'), 4);

  // No diskette drives at all: nothing is ready; a unit that is none is not ready either, and
  // no box comes up for it (the keyboard has no key to give).
  EXPECT_FALSE(DisketteReady(*m.ctx, 0));
  EXPECT_FALSE(DisketteReady(*m.ctx, 4));

  char templ[] = "/tmp/tavik-ready.XXXXXX";
  const std::string box = mkdtemp(templ);
  platform::ImageBiosDisk bios;
  std::string error;
  ASSERT_TRUE(bios.AddDrive(0, box, 4, error)) << error;
  m.ctx->machine.AttachBiosDisk(bios);
  EXPECT_FALSE(DisketteReady(*m.ctx, 0));  // empty
  ASSERT_TRUE(bios.Insert(0, "NEW.IMG", error));
  EXPECT_FALSE(DisketteReady(*m.ctx, 0));  // blank
  std::vector<platform::FormatAddress> fields;
  for (uint8_t s = 1; s <= 18; ++s) fields.push_back({0, 0, s, 2});
  ASSERT_TRUE(bios.FormatTrack(0, 0, 0, 18, fields).ok());
  EXPECT_TRUE(DisketteReady(*m.ctx, 0));
  ASSERT_TRUE(bios.SetFaults(0, "bad 0/0/1", error));
  EXPECT_FALSE(DisketteReady(*m.ctx, 0));
  EXPECT_TRUE(bios.vector_is_default());
  EXPECT_TRUE(m.speaker->tones.empty());
  std::filesystem::remove_all(box);
}

}  // namespace
}  // namespace tavik::diskette
