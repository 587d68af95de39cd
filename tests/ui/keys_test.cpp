/*
 * Tests the keyboard and message-line layer. Covered are the clock on row 1 with its hourly chime,
 * mapping of extended keys, command-key reading with refused and Alt keys, and the row 24 message,
 * yes/no and continue prompts that save and restore the row beneath them. Tones heard by the
 * speaker count the beeps, and the FakeMachine's clock and queued keys drive each case.
 */
#include "ui/keys.h"

#include <gtest/gtest.h>

#include "support/fake_machine.h"
#include "ui/screen.h"

namespace tavik::ui {
namespace {

using testing::FakeMachine;

TEST(FormatTimeAndDate, TwelveHourClockAndCentury) {
  struct {
    unsigned hour, minute;
    const char* expected;
  } times[] = {{0, 5, "12:05a"}, {9, 30, "09:30a"}, {12, 0, "12:00p"}, {13, 45, "01:45p"},
               {23, 59, "11:59p"}};
  // Midnight is 12 a on the twelve-hour clock, and noon is 12 p.
  for (const auto& t : times) EXPECT_EQ(FormatTime(t.hour, t.minute), t.expected);
  EXPECT_EQ(FormatDate(3, 7, 1990, "19"), "03/07/1990");
  // A two-digit year takes the century, so 90 gives 1990 and 5 gives 1905. With an empty century
  // the year stays two digits.
  EXPECT_EQ(FormatDate(3, 7, 90, "19"), "03/07/1990");
  EXPECT_EQ(FormatDate(12, 1, 5, "19"), "12/01/1905");
  EXPECT_EQ(FormatDate(12, 1, 5, ""), "12/01/05");
}

TEST(UpdateClock, DrawsOnceAMinuteWithoutLeadingZeros) {
  struct {
    uint8_t hour, minute;
    const char* time_part;
  } cases[] = {{12, 0, "  12:00pm"}, {0, 5, "  12:05am"}, {9, 30, "   9:30am"}, {13, 45, "   1:45pm"}};
  for (const auto& c : cases) {
    FakeMachine m;
    // 5 March 1990 was a Monday, matching the text checked below.
    m.clock->now = {1990, 3, 5, 1, c.hour, c.minute, 30, 0};
    UpdateClock(*m.ctx);
    // The 29 columns from 52 hold the weekday, the date and the time. Month and hour drop their
    // leading zero (3/05, 9:30am), with the gap filled by blanks.
    EXPECT_EQ(m.Text(52, 1, 29), std::string("   Monday  3/05/1990") + c.time_part);
    EXPECT_EQ(m.machine->video.Attr(1, 52), 0x1E);
  }
  FakeMachine m;
  m.clock->now = {1990, 3, 5, 1, 10, 0, 30, 0};
  UpdateClock(*m.ctx);
  // The century comes from the clock's year, 1990.
  EXPECT_EQ(CurrentCentury(*m.ctx), "19");
  WriteAt(*m.ctx, 52, 1, 0x07, "X");
  UpdateClock(*m.ctx);  // same minute: nothing is drawn
  EXPECT_EQ(m.Text(52, 1, 1), "X");
  // Forcing a redraw draws at once, even in the same minute.
  ForceClockRedraw(*m.ctx);
  EXPECT_EQ(m.Text(52, 1, 1), " ");
}

TEST(UpdateClock, ChimesOnlyInTheFirstSecondOfTheHourWhenSwitchedOn) {
  struct {
    uint8_t minute, second;
    bool chime_on, beeper_on;
    size_t tones;
  } cases[] = {{0, 0, true, false, 2}, {0, 1, true, true, 0}, {0, 0, false, true, 0},
               {1, 0, true, true, 0}};
  for (const auto& c : cases) {
    FakeMachine m;
    m.ctx->install.set_hourly_chime(c.chime_on);
    m.ctx->install.set_beeper_on(c.beeper_on);
    m.clock->now = {1990, 3, 7, 3, 14, c.minute, c.second, 0};
    UpdateClock(*m.ctx);
    ASSERT_EQ(m.speaker->tones.size(), c.tones);
    for (const auto& tone : m.speaker->tones) EXPECT_EQ(tone, std::make_pair(880u, 125u));
  }
}

TEST(GetKey, ExtendedKeysAre128PlusScanCode) {
  FakeMachine m;
  m.Press('a');
  // An extended key arrives with character 0 and a scan code, and is returned as 128 plus the scan
  // code; F1 (scan 59) gives 187.
  m.Press(0, 59);
  m.Press(0, 115);
  EXPECT_EQ(GetKey(*m.ctx), 'a');
  EXPECT_EQ(GetKey(*m.ctx), key::kF1);
  EXPECT_EQ(GetKey(*m.ctx), key::kCtrlLeft);
}

TEST(ReadCommandKey, RefusedKeysBeepAltLettersDoNotAltMShowsMemory) {
  FakeMachine m;
  m.Press(0, 59);  // F1: refused, beeps
  m.Press(0, 45);  // Alt-X: ignored silently
  m.Press(0, 50);  // Alt-M: shows the free memory, then any key
  m.Press('z');
  m.Press('q');
  const KeySet allowed = MakeKeySet({'q'});
  // kCursorNormal is used only while reading, and afterwards the shape in force before the call
  // returns.
  EXPECT_EQ(ReadCommandKey(*m.ctx, allowed, kCursorNormal), 'q');
  // F1, the message's own beep and 'z' answering it without one; 'z' is not refused again.
  EXPECT_EQ(m.speaker->tones.size(), 2u);
  EXPECT_EQ(m.ctx->screen.cursor_shape, kCursorHidden);  // put back
}

TEST(MessageLine, ShowsSavesAndRestoresRow24) {
  FakeMachine m;
  Context& ctx = *m.ctx;
  WriteAt(ctx, 1, 24, 0x1F, "underneath");
  m.Type("x");
  // ShowMessage waits for 'x', then puts back row 24's characters and attributes.
  ShowMessage(ctx, "Hello");
  EXPECT_EQ(m.Text(1, 24, 10), "underneath");
  EXPECT_EQ(m.machine->video.Attr(24, 1), 0x1F);

  m.Type("xn");
  // 'x' is neither yes nor no, so it beeps and is skipped; 'n' answers no.
  EXPECT_FALSE(AskYesNo(ctx, "Sure?"));
  m.Press(27, 1);
  // Esc counts as no, and an upper-case Y as yes.
  EXPECT_FALSE(AskYesNo(ctx, "Sure?"));
  m.Type("Y");
  EXPECT_TRUE(AskYesNo(ctx, "Sure?"));
  // "x" beeped on top of each question's own beep.
  EXPECT_EQ(m.speaker->tones.size(), 1u + 2u + 1u + 1u);
}

TEST(AskContinue, DiscardsTypeAheadAndWaitsForEnterOrEsc) {
  FakeMachine m;
  Context& ctx = *m.ctx;
  m.Type("\r");      // typed ahead: discarded
  m.Type("a\r");     // typed after the question
  // After the single flush the queue holds only "a\r". The first Enter is lost, 'a' is skipped,
  // and the second Enter answers true.
  m.keyboard->keys_after_flush = 2;
  EXPECT_TRUE(AskContinue(ctx, "Next"));
  EXPECT_EQ(m.keyboard->flushed, 1u);
  m.Press(27, 1);
  // Esc answers false.
  EXPECT_FALSE(AskContinue(ctx, "Next"));
}

TEST(MessageLine, LayoutOfTheQuestion) {
  FakeMachine m;
  Context& ctx = *m.ctx;
  ShowMessageLine(ctx, 0x4F, "Insert disk");
  // The message starts after one blank and is padded to the full 80 columns.
  EXPECT_EQ(m.Row(24), " Insert disk" + std::string(68, ' '));
  ShowHelpLine(ctx, "Help");
  EXPECT_EQ(m.Row(25), " Help" + std::string(75, ' '));
  // Column 80's attribute shows the help colour fills the row.
  EXPECT_EQ(m.machine->video.Attr(25, 80), 0x3E);
}

}  // namespace
}  // namespace tavik::ui
