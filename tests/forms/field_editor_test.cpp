/*
 * Drives the field editor through tables of typed keys and checks what it leaves in the field's
 * cells, the key that ended it and the variable's value afterwards. Each case builds a descriptor
 * with Field, loads its starting value with VariableOf and hands the keys to RunEdit on a fresh
 * FakeMachine. RunEdit reports the exit key, or kStillEditing when the queued keys ran out with
 * the editor still waiting. Cases with a message run twice: once to catch row 24 while the message
 * waits for its key, and again with a space added to answer it. Later tests check where the cursor
 * rests in templates, the form-mode marker and insert indicator, and extra exit keys.
 */
#include <gtest/gtest.h>

#include "forms/forms.h"
#include "forms_test_support.h"
#include "ui/format.h"
#include "ui/screen.h"

// g++ 12 at -O2 and above wrongly reports the strings of these tables of cases as maybe
// uninitialised while it builds them (aggregates of many std::string members); nothing here reads
// an uninitialised byte, and the code under test is built with the warning on.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace tavik::forms::test {
namespace {

using testing::FakeMachine;
using ui::FieldValue;
namespace key = ui::key;

// One row of kCases. The members after value have defaults, so most rows leave them out and run in
// form mode with insert on and no case mode.
struct EditCase {
  const char* name;
  char type;
  uint8_t width;
  uint8_t decimals;
  FieldValue initial;
  KeyList keys;
  std::string shown;  // the field on screen at the end, or while the editor waits
  // 13 is reported both after Enter and when typing fills the last position of a form field;
  // kRejectedKey is reported when the editor refuses the value.
  uint8_t exit_key;   // kStillEditing: the keys ran out with the edit still going on
  FieldValue value;   // the variable afterwards
  std::string message = "";  // shown on row 24 and answered by one more key
  EditMode mode = EditMode::kForm;
  // Passed to RunEdit, which sets or clears the insert bit of the keyboard flag byte before the
  // keys are queued.
  bool insert_on = true;
  // The rows that set 'U' are the ones that expect typed letters upper-cased; ' ' matches the
  // default of Field.
  char case_mode = ' ';
};

const FieldValue kABC{"ABC"};
const FieldValue kABCDE{"ABCDE"};
const FieldValue kDate{"01/15/1990"};
const FieldValue kTime{"09:30a"};
const FieldValue kPhone{"(212) 555-1234"};
// FieldValue is filled in the order text, number, real, so Number sets the whole number and Real
// sets the real, each with an empty text.
FieldValue Number(int64_t n) { return {"", n}; }
FieldValue Real(double r) { return {"", 0, r}; }

// Example, "insert pushes the last character out": the width 5 field holds "ABC  ". With insert
// on, x at the first position gives "xABC " and drops the last blank. The keys run out before
// Enter, so the variable still holds "ABC". The variable is written only when the edit ends.
const EditCase kCases[] = {
    // The ends of the field.
    {"form: typing the last position ends the edit", 'A', 3, 0, {"AB"}, {"xyz"}, "xyz", 13, {"xyz"},
     "", EditMode::kForm, false},
    {"prompt: the cursor stays on the last position", 'A', 3, 0, {"AB"}, {"xyzw"}, "xyw",
     kStillEditing, {"AB"}, "", EditMode::kPrompt, false},
    {"prompt: Enter ends it", 'A', 3, 0, {"AB"}, {"xyzw", key::kEnter}, "xyw", 13, {"xyw"}, "",
     EditMode::kPrompt, false},
    {"form: Left past the start ends with 203", 'A', 5, 0, kABC,
     {key::kRight, "x", key::kLeft, key::kLeft, key::kLeft}, "AxC  ", key::kLeft, {"AxC  "}, "",
     EditMode::kForm, false},
    {"prompt: Left stops at the first position", 'A', 5, 0, kABC, {key::kLeft, key::kLeft, "x"},
     "xBC  ", kStillEditing, kABC, "", EditMode::kPrompt, false},
    {"form: Left from the first position of a template", 'P', 14, 0, kPhone, {key::kLeft},
     "(212) 555-1234", key::kLeft, kPhone},

    // Templates.
    {"a date is typed around its slashes", 'D', 10, 0, {"00/00/0000"}, {"02281990"}, "02/28/1990",
     13, {"02/28/1990"}},
    {"a telephone number", 'P', 14, 0, {"(000) 000-0000"}, {"2125551234"}, "(212) 555-1234", 13,
     kPhone},
    {"a social security number", 'S', 11, 0, {"000-00-0000"}, {"123456789"}, "123-45-6789", 13,
     {"123-45-6789"}},
    {"Backspace and Del leave a template alone", 'D', 10, 0, kDate,
     {key::kRight, key::kBackspace, key::kDel, key::kEnter}, "01/15/1990", 13, kDate},

    // Dates and times.
    {"an impossible date is refused", 'D', 10, 0, kDate, {"02311990"}, "01/15/1990", kRejectedKey,
     kDate, "Illegal date entered"},
    {"no date is a date", 'D', 10, 0, kDate, {"00000000"}, "00/00/0000", 13, {"00/00/0000"}},
    {"F1 puts in today's date", 'D', 10, 0, kDate, {key::kF1}, "03/07/1990", 13, {"03/07/1990"}},
    {"12:00a is midnight", 'T', 6, 0, kTime, {"1200a"}, "12:00a", 13, {"12:00a"}},
    {"no time is a time", 'T', 6, 0, kTime, {"0000a"}, "00:00a", 13, {"00:00a"}},
    {"13:00a is refused", 'T', 6, 0, kTime, {"1300a"}, "09:30a", kRejectedKey, kTime,
     "Illegal time entered -- enter another"},
    {"F2 puts in the time now", 'T', 6, 0, kTime, {key::kF2}, "01:45p", 13, {"01:45p"}},

    // Numbers.
    {"a second point and what follows are dropped", 'R', 8, 1, Real(0), {"12.3.4", key::kEnter},
     "    12.3", 13, Real(12.3)},
    {"a real too wide for its field is refused", 'R', 4, 2, Real(1.5), {"123", key::kEnter},
     "1.50", kRejectedKey, Real(1.5), "Value entered is out of acceptable range"},
    {"256 does not fit a byte", 'B', 3, 0, Number(7), {"256"}, "  7", kRejectedKey, Number(7),
     "Value entered is out of acceptable range (0..255)"},
    {"255 does", 'B', 3, 0, Number(7), {"255"}, "255", 13, Number(255)},
    {"a negative whole number", 'I', 6, 0, Number(0), {"-42", key::kEnter}, "   -42", 13,
     Number(-42)},
    {"below the 16-bit range", 'I', 6, 0, Number(5), {"-40000"}, "     5", kRejectedKey, Number(5),
     "Value entered is out of acceptable range (-32768..32767)"},
    {"above the word range", 'W', 5, 0, Number(5), {"70000"}, "    5", kRejectedKey, Number(5),
     "Value entered is out of acceptable range (0..65535)"},
    {"hex digits are upper-cased", 'H', 2, 0, Number(0x1F), {"a0"}, "A0", 13, Number(0xA0), "",
     EditMode::kForm, true, 'U'},

    // Insert and overwrite.
    {"insert pushes the last character out", 'A', 5, 0, kABC, {"x"}, "xABC ", kStillEditing, kABC},
    {"the inserted text is kept", 'A', 5, 0, kABC, {"x", key::kEnter}, "xABC ", 13, {"xABC "}},
    {"overwrite replaces the character", 'A', 5, 0, kABC, {"x", key::kEnter}, "xBC  ", 13,
     {"xBC  "}, "", EditMode::kForm, false},
    {"numbers are overwritten even in insert mode", 'B', 3, 0, Number(12), {"9", key::kEnter},
     " 92", 13, Number(92)},

    // F8.
    {"F8 blanks a whole number", 'I', 6, 0, Number(123), {key::kF8}, "0     ", kStillEditing,
     Number(123)},
    {"F8 blanks a time", 'T', 6, 0, kTime, {key::kF8}, "00:00a", kStillEditing, kTime},
    {"F8 leaves a yes/no field as it is", 'Y', 1, 0, Number(1), {key::kF8, key::kEnter}, "Y", 13,
     Number(1)},
    {"after F8 typing starts at the first position", 'P', 14, 0, kPhone,
     {key::kRight, key::kF8, "9"}, "(900) 000-0000", kStillEditing, kPhone},

    // Deleting and moving.
    {"Backspace closes up", 'A', 5, 0, kABCDE, {key::kRight, key::kRight, key::kBackspace, key::kEnter},
     "ACDE ", 13, {"ACDE "}},
    {"Backspace on the first position does nothing", 'A', 5, 0, kABCDE,
     {key::kBackspace, key::kEnter}, "ABCDE", 13, kABCDE},
    {"Del closes up at the cursor", 'A', 5, 0, kABCDE, {key::kDel, key::kEnter}, "BCDE ", 13,
     {"BCDE "}},
    {"Ctrl-Right goes just past the last character", 'A', 6, 0, {"AB"}, {key::kCtrlRight, "x"},
     "ABx   ", kStillEditing, {"AB"}},
    {"Ctrl-Left goes back to the start", 'A', 6, 0, {"AB"},
     {key::kRight, key::kRight, key::kCtrlLeft, "x"}, "xAB   ", kStillEditing, {"AB"}},

    // The other conversions.
    {"an E text is zero-filled on the left", 'E', 6, 0, {" 4567"}, {key::kEnter}, "04567 ", 13,
     {"04567 "}},
    {"a C field takes one character", 'C', 1, 0, {"A"}, {"q"}, "q", 13, {"q"}},
    {"a Y field is yes only for Y", 'Y', 1, 0, Number(1), {"n"}, "N", 13, Number(0), "",
     EditMode::kForm, true, 'U'},
    {"a lower-case y counts once upper-cased", 'Y', 1, 0, Number(0), {"y"}, "Y", 13, Number(1), "",
     EditMode::kForm, true, 'U'},

    // Keys that leave the field.
    {"Esc keeps the old value", 'A', 5, 0, kABC, {"xyz", key::kEsc}, "ABC  ", key::kEsc, kABC},
    {"F10 takes the typed value", 'A', 5, 0, kABC, {"x", key::kF10}, "xBC  ", key::kF10, {"xBC  "},
     "", EditMode::kForm, false},
    {"PgDn leaves with the typed value", 'A', 5, 0, kABC, {"x", key::kPgDn}, "xBC  ", key::kPgDn,
     {"xBC  "}, "", EditMode::kForm, false},
    {"a prompt does not take F10", 'A', 5, 0, kABC, {key::kF10, "x", key::kEnter}, "xBC  ", 13,
     {"xBC  "}, "", EditMode::kPrompt, false},
};

TEST(EditField, KeySequences) {
  for (const EditCase& c : kCases) {
    SCOPED_TRACE(c.name);
    const FieldDescriptor d = Field(c.type, c.width, c.decimals, c.case_mode);
    // Built once and passed by value to RunEdit, so both runs of a message case start from the
    // same variable.
    const EditVariable initial = VariableOf(d, c.initial);
    if (!c.message.empty()) {
      // The message waits for its key: the edit is caught with the message on the line.
      FakeMachine m;
      const Outcome waiting = RunEdit(m, d, initial, c.mode, c.keys, c.insert_on);
      // The message waits for a key that is not queued, so the run ends in OutOfKeys. Row 24 holds
      // the text between single blanks, followed by "(press any key)" and padded to 80 columns.
      EXPECT_EQ(waiting.exit_key, kStillEditing);
      EXPECT_EQ(waiting.message_line, ui::PadRight(" " + c.message + " (press any key)", ' ', 80));
    }
    // A fresh machine, so the row 24 captured next is the one from before any edit.
    FakeMachine m;
    const std::string row24 = m.Row(24);
    KeyList keys = c.keys;
    // The space answers the message so that the editor can go on and report kRejectedKey.
    if (!c.message.empty()) keys.push_back(" ");
    const Outcome o = RunEdit(m, d, initial, c.mode, keys, c.insert_on);
    EXPECT_EQ(o.shown, c.shown);
    EXPECT_EQ(o.exit_key, c.exit_key);
    // Both sides go through Show and VariableOf, so the expected value is converted the same way
    // as the result (a short text padded to the field's size) and a mismatch prints readably.
    EXPECT_EQ(Show(o.variable, d), Show(VariableOf(d, c.value), d));
    // Once the message is answered, row 24 must be back as it was.
    EXPECT_EQ(m.Row(24), row24);
  }
}

TEST(EditField, CursorNeverRestsOnTemplateLiterals) {
  struct {
    char type;
    uint8_t width;
    FieldValue initial;
    KeyList keys;
    std::vector<int> positions;  // 1-based place in the field before each key and at the end
  } cases[] = {
      {'D', 10, {"00/00/0000"}, {"0", "2", "2", "8", key::kLeft, key::kLeft, key::kRight, key::kCtrlRight},
       {1, 2, 4, 5, 7, 5, 4, 5, 10}},
      {'T', 6, {"00:00a"}, {"1", "2", key::kLeft, key::kCtrlRight}, {1, 2, 4, 2, 6}},
      {'P', 14, {"(000) 000-0000"}, {"2", "1", "2", "5", key::kCtrlLeft}, {2, 3, 4, 7, 8, 2}},
      {'S', 11, {"000-00-0000"}, {"1", "2", "3", "4"}, {1, 2, 3, 5, 6}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(1, c.type));
    const FieldDescriptor d = Field(c.type, c.width);
    const uint16_t mask = TemplateMask(c.type);
    // RunEdit can only report where the cursor stood when the keys ran out. So each prefix of the
    // keys is run on its own machine: 0 keys, then 1, up to all of them, one position per run.
    for (size_t typed = 0; typed < c.positions.size(); ++typed) {
      FakeMachine m;
      const KeyList keys(c.keys.begin(), c.keys.begin() + static_cast<std::ptrdiff_t>(typed));
      const Outcome o = RunEdit(m, d, VariableOf(d, c.initial), EditMode::kForm, keys, true);
      ASSERT_EQ(o.exit_key, kStillEditing) << "after " << typed << " keys";
      // Column kColumn is position 1 of the field.
      const int position = o.cursor_column - kColumn + 1;
      EXPECT_EQ(position, c.positions[typed]) << "after " << typed << " keys";
      // Bit i of the mask marks position i+1 as a literal. In the date "00/00/0000", typing "0"
      // and "2" moves the cursor from 2 to 4, past the slash at 3, whose bit 2 is set.
      EXPECT_EQ((mask >> (position - 1)) & 1, 0) << "cursor on a literal after " << typed << " keys";
    }
  }
}

TEST(EditField, FormModeShowsMarkerAndInsertStateWhileEditing) {
  FakeMachine m;
  const uint8_t norm = ui::ColorOf(*m.ctx, settings::kNormText);
  const uint8_t low = ui::ColorOf(*m.ctx, settings::kLowText);
  const FieldDescriptor d = Field('A', 5);
  Outcome o = RunEdit(m, d, VariableOf(d, kABC), EditMode::kForm, {}, true);
  // While a form field is edited, a '*' sits one column left of the field with bit 7 of the
  // normal-text attribute set.
  EXPECT_EQ(m.Text(kColumn - 1, kRow, 1), "*");
  EXPECT_EQ(m.machine->video.Attr(kRow, kColumn - 1), static_cast<uint8_t>(norm + 128));
  // The insert state is drawn in 10 cells at column 70 of row 22, in the inverse-text colour.
  EXPECT_EQ(m.Text(70, 22, 10), "Insert On ");
  EXPECT_EQ(m.machine->video.Attr(22, 70), ui::ColorOf(*m.ctx, settings::kInvText));
  // The field's cells take the attribute handed to EditField, which RunEdit passes as kFieldAttr.
  EXPECT_EQ(m.machine->video.Attr(kRow, kColumn), kFieldAttr);

  FakeMachine flipped;
  // The run starts with insert on; Ins turns it off, so x replaces the A instead of pushing the
  // text right.
  o = RunEdit(flipped, d, VariableOf(d, kABC), EditMode::kForm, {key::kIns, "x"}, true);
  EXPECT_EQ(flipped.Text(70, 22, 10), "Insert Off");
  EXPECT_EQ(o.shown, "xBC  ");  // Ins switched to overwrite

  FakeMachine done;
  o = RunEdit(done, d, VariableOf(d, kABC), EditMode::kForm, {key::kEnter}, true);
  EXPECT_EQ(o.exit_key, 13);
  EXPECT_EQ(done.Text(kColumn - 1, kRow, 1), " ");
  // After the edit ends, the marker cell is blanked and set to the low-text colour.
  EXPECT_EQ(done.machine->video.Attr(kRow, kColumn - 1), low);

  FakeMachine prompt;
  RunEdit(prompt, d, VariableOf(d, kABC), EditMode::kPrompt, {}, true);
  // A prompt draws neither the marker nor the insert indicator.
  EXPECT_NE(prompt.Text(kColumn - 1, kRow, 1), "*");
  EXPECT_NE(prompt.Text(70, 22, 10), "Insert On ");
}

TEST(EditField, ExtraKeysEndTheEditAndOthersBeep) {
  const FieldDescriptor d = Field('A', 5);
  // Passed through RunEdit to EditField as keys that end the edit and are reported as the exit
  // key.
  const ui::KeySet extra = ui::MakeKeySet({key::kF5, key::kHome});
  for (const uint8_t k : {key::kF5, key::kHome}) {
    FakeMachine m;
    // Insert is off, so "x" overwrites the A and the value taken is "xBC  ".
    const Outcome o = RunEdit(m, d, VariableOf(d, kABC), EditMode::kForm, {"x", k}, false, extra);
    EXPECT_EQ(o.exit_key, k);
    EXPECT_EQ(Show(o.variable, d), "'xBC  '");
    EXPECT_TRUE(m.speaker->tones.empty());
  }
  // Without being asked for, F5 is refused with a beep and the edit goes on.
  FakeMachine m;
  // With no extra keys, F5 makes one tone and the edit goes on until Enter.
  const Outcome o = RunEdit(m, d, VariableOf(d, kABC), EditMode::kForm, {key::kF5, key::kEnter}, false);
  EXPECT_EQ(o.exit_key, 13);
  EXPECT_EQ(m.speaker->tones.size(), 1u);
}

}  // namespace
}  // namespace tavik::forms::test
