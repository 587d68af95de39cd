/*
 * Tests the error texts, the pending I/O result, ReportError, the critical-error handler and the
 * exit handler, all on a FakeMachine. CriticalDos runs the installed handler inside Open, so each
 * handler test builds a CriticalFixture and answers the prompt with queued keys. When the key
 * queue runs dry, OutOfKeys is thrown. Several tests use that to stop while a message is still on
 * screen and then read it.
 */
#include "ui/errors.h"

#include <gtest/gtest.h>

#include "support/fake_machine.h"
#include "ui/format.h"
#include "ui/screen.h"

namespace tavik::ui {
namespace {

using testing::FakeMachine;

// A DOS whose every open meets a critical error and handles the handler's answer as DOS does:
// Retry repeats the operation, Ignore carries on, no handler fails it with 150 + code.
class CriticalDos : public platform::NullDos {
 public:
  // Each pass counts one attempt and makes it meet the error, until attempts exceeds failures. Any
  // answer other than kIgnore loops for another attempt. With failures = 2 and keys "rR", attempts
  // 1 and 2 each prompt and retry, and attempt 3 returns handle 5.
  platform::DosHandle Open(std::string_view, platform::DosOpenMode) override {
    for (;;) {
      ++attempts;
      if (attempts > failures) return 5;
      if (!critical_error_vector()) {
        // With no handler installed, the failure becomes the pending result. Error code 0 gives
        // 150, which the write-protect test reads after removing the handler.
        set_io_result(platform::dos_error::kCriticalBase + error.code);
        return platform::kNoHandle;
      }
      // kIgnore returns without setting a result. Whatever pending error the abort test later
      // reads was left by the handler, not here.
      if (critical_error_vector()(error) == platform::CriticalErrorAnswer::kIgnore) {
        return platform::kNoHandle;
      }
    }
  }
  // error is what every attempt passes to the handler; failures defaults high enough that no test
  // reaches success unless it lowers it.
  platform::CriticalError error;
  int failures = 1000;
  int attempts = 0;
};

struct CriticalFixture {
  // The FakeMachine owns the CriticalDos, and dos keeps a typed pointer to it. The handler is
  // installed last so it is in place before any test calls Open.
  CriticalFixture() : m(std::make_unique<CriticalDos>()) {
    dos = static_cast<CriticalDos*>(m.dos);
    InstallCriticalErrorHandler(*m.ctx);
  }
  FakeMachine m;
  CriticalDos* dos;
};

// Numbers without a text of their own, such as 14, 83 and 150, all fall back to the same message.
TEST(CheckIoResult, TextsOfEveryKindOfNumber) {
  struct {
    unsigned number;
    const char* text;
  } cases[] = {{2, "File not found"},  {14, "Unknown I/O error"}, {83, "Unknown I/O error"},
               {150, "Unknown I/O error"}, {101, "Disk full"}, {32, "Too many subdirectories to read into tree"},
               {5, "Read-only or duplicate file, or non-empty directory"}};
  // Streaming the number names the failing case in the report.
  for (const auto& c : cases) EXPECT_EQ(ErrorText(c.number), c.text) << c.number;
  EXPECT_EQ(CriticalErrorText(9), "Printer out of paper");
  EXPECT_EQ(CriticalErrorText(14), "Unknown");
}

TEST(CheckIoResult, ShowsTheFailureOnlyWhenAsked) {
  FakeMachine m;
  auto* dos = static_cast<platform::NullDos*>(m.dos);
  dos->Open("C:\\NOFILE", platform::DosOpenMode::kRead);
  // Forcing result 2 after Open makes the error pending whatever Open itself left.
  dos->set_io_result(2);
  // With false nothing is shown and no key is read, yet the result is still taken.
  EXPECT_TRUE(CheckIoResult(*m.ctx, false));
  EXPECT_FALSE(CheckIoResult(*m.ctx, false));  // reading cleared it
  dos->set_io_result(2);
  m.keyboard->keys.push_back({'x', 0});
  // The message stays on row 24 only while it waits; catch it there by running out of keys.
  m.keyboard->keys.clear();
  // The cleared queue makes the message's wait for a key throw, so row 24 can be read while the
  // message is up.
  EXPECT_THROW(CheckIoResult(*m.ctx, true), testing::OutOfKeys);
  EXPECT_EQ(m.Text(1, 24, 40), " Error: File not found (press any key)  ");
}

TEST(ReportError, ForcedNumberWinsAndIsCleared) {
  FakeMachine m;
  m.Type("x");
  // A nonzero number is reported even with nothing pending, and 'x' answers its message.
  EXPECT_TRUE(ReportError(*m.ctx, 32));
  // False here shows the forced number did not stay pending.
  EXPECT_FALSE(CheckIoResult(*m.ctx, true));
  EXPECT_FALSE(ReportError(*m.ctx, 0));
}

TEST(CriticalErrorHandler, PromptsAndAbortLeavesAPendingError) {
  CriticalFixture f;
  Context& ctx = *f.m.ctx;
  WriteAt(ctx, 1, 24, 0x1F, "row 24 before");
  // Per the prompt table below, these values give the not-ready prompt for drive A.
  f.dos->error = {true, 0, 2, false, ""};
  f.m.keyboard->keys = {{'x', 0}, {0, 65}, {'a', 30}};  // x and F7 do nothing; a aborts
  f.m.keyboard->keys_after_flush = 99;
  EXPECT_EQ(f.dos->Open("A:\\X", platform::DosOpenMode::kRead), platform::kNoHandle);
  // Only one attempt: the abort did not retry.
  EXPECT_EQ(f.dos->attempts, 1);
  EXPECT_EQ(f.m.Text(1, 24, 13), "row 24 before");  // rows put back
  // True without a key: the abort's pending error is reported without another message.
  EXPECT_TRUE(CheckIoResult(ctx, true));              // no second message: no key needed
  EXPECT_FALSE(CheckIoResult(ctx, true));
  EXPECT_EQ(f.m.speaker->tones.size(), 1u);  // the prompt's beep; other keys are silent
}

TEST(CriticalErrorHandler, PromptTextsAndRetry) {
  struct {
    platform::CriticalError error;
    const char* prompt;
  } cases[] = {
      {{true, 0, 2, false, ""}, " Not ready error on drive A  --  A)bort or R)etry?"},
      {{true, 1, 0, false, ""}, " Write protect error on drive B  --  A)bort or R)etry?"},
      {{true, 0, 9, false, ""}, " Printer out of paper  --  A)bort or R)etry?"},
      {{false, 0, 0, true, std::string("PRN\0\0\0\0\0", 8)}, " PRN not responding  --  A)bort or R)etry?"},
      {{false, 2, 0, false, ""}, " Bad File Allocation Table  --  A)bort or R)etry?"},
  };
  for (const auto& c : cases) {
    CriticalFixture f;
    f.dos->error = c.error;
    f.m.keyboard->keys.clear();
    // With no keys, Open throws while the prompt is up. The row is then checked to its full 80
    // columns, and column 80's attribute shows the colour spans the row.
    EXPECT_THROW(f.dos->Open("A:\\X", platform::DosOpenMode::kRead), testing::OutOfKeys);
    EXPECT_EQ(f.m.Row(24), PadRight(c.prompt, ' ', 80));
    EXPECT_EQ(f.m.machine->video.Attr(24, 80), 0x4F);
  }
  // R retries: the operation goes on and succeeds once the fault is gone.
  CriticalFixture f;
  f.dos->error = {true, 0, 2, false, ""};
  f.dos->failures = 2;
  f.m.Type("rR");
  EXPECT_EQ(f.dos->Open("A:\\X", platform::DosOpenMode::kRead), 5);
  // False: the successful retry leaves no pending error.
  EXPECT_FALSE(CheckIoResult(*f.m.ctx, true));
}

TEST(CriticalErrorHandler, WriteProtectAbortCountsAsPendingAndRemovalRestoresTheRunTimeHandler) {
  CriticalFixture f;
  f.dos->error = {true, 0, 0, false, ""};
  // Esc answers the prompt and, like abort, leaves the error pending.
  f.m.Press(27, 1);
  f.dos->Open("A:\\X", platform::DosOpenMode::kWrite);
  EXPECT_TRUE(CheckIoResult(*f.m.ctx, false));

  // After removal Open sees no handler, so no prompt is shown and 150 + code is left pending.
  RemoveCriticalErrorHandler(*f.m.ctx);
  f.dos->Open("A:\\X", platform::DosOpenMode::kRead);  // no prompt: no key is read
  EXPECT_EQ(f.dos->TakeIoResult(), 150);
}

TEST(ExitHandler, ClearsInTheStartUpColoursAndShowsTheCursor) {
  FakeMachine m;
  Context& ctx = *m.ctx;
  InstallExitHandler(ctx);
  // The attribute is set after InstallExitHandler, so ExitHandler uses the value current at exit.
  ctx.errors.startup_text_attr = 0x07;
  InstallCriticalErrorHandler(ctx);
  WriteAt(ctx, 1, 1, 0x1F, "something");
  ExitHandler(ctx);
  EXPECT_EQ(m.Text(1, 1, 9), std::string(9, ' '));
  EXPECT_EQ(m.machine->video.Attr(1, 1), 0x07);
  EXPECT_TRUE(m.machine->video.CursorVisible());
  // The exit handler also takes down the critical-error handler.
  EXPECT_FALSE(static_cast<bool>(m.dos->critical_error_vector()));
}

}  // namespace
}  // namespace tavik::ui
