/*
 * Tests the form layer around the field editor: taking the form's blocks from the heap, moving
 * between fields, a whole form loop of load, edit, store and move, and how values sit in the form
 * bytes, including the six-byte real. They also cover the framed prompt, which puts the screen
 * back. Each test uses its own FakeMachine with keys queued ahead. When a run uses up its keys,
 * the fake throws testing::OutOfKeys, and the tests use this to look at the screen in the middle
 * of an edit.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "forms/forms.h"
#include "forms_test_support.h"
#include "ui/format.h"
#include "ui/screen.h"

namespace tavik::forms::test {
namespace {

using testing::FakeMachine;
namespace key = ui::key;

TEST(AllocateForms, TakesItsBlocksOrHaltsWithAMessage) {
  const uint32_t needed = kFormDataBytes + kFieldSlots * kDescriptorBytes;
  struct {
    uint32_t heap_bytes;
    bool fits;
  } cases[] = {{600, false}, {needed, false}, {needed + 1, true}, {100'000, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.heap_bytes);
    FakeMachine m(std::make_unique<platform::NullDos>(), c.heap_bytes);
    if (c.fits) {
      EXPECT_TRUE(AllocateForms(*m.ctx));
      EXPECT_EQ(FormBytes(*m.ctx).size(), kFormDataBytes);
      EXPECT_EQ(m.machine->heap.TotalFree(), c.heap_bytes - needed);
      continue;
    }
    // No key is queued to answer the message, so the wait for it throws OutOfKeys and row 24 can
    // be read.
    EXPECT_THROW(AllocateForms(*m.ctx), testing::OutOfKeys);  // waiting on the message
    EXPECT_EQ(m.Row(24), ui::PadRight(" Insufficient memory to run program (press any key)", ' ', 80));
    FakeMachine again(std::make_unique<platform::NullDos>(), c.heap_bytes);
    // The space answers the message, after which AllocateForms ends the program by throwing
    // ProgramHalt with exit code 0.
    again.Type(" ");
    try {
      AllocateForms(*again.ctx);
      ADD_FAILURE() << "AllocateForms returned";
    } catch (const platform::ProgramHalt& halt) {
      EXPECT_EQ(halt.exit_code, 0);
    }
  }
}

// Fields 1..5 of a form; which of them navigation may stop on.
void DefineNavigationForm(Context& ctx, std::initializer_list<std::pair<bool, bool>> input_protected) {
  int slot = 1;
  for (const auto& [is_input, is_protected] : input_protected) {
    // Slot n is an 'A' field of width 3 at column 10 on row n + 2; only is_input and is_protected
    // vary between slots.
    DefineField(ctx, slot, 'A', 3, 0, 10, static_cast<uint8_t>(slot + 2), is_input, 4, 0, ' ',
                is_protected, Printable());
    ++slot;
  }
  // The count is the number of pairs given, so a shorter list hides any slots left from an earlier
  // call.
  SetFieldCount(ctx, slot - 1);
}

TEST(NextField, MovesToTheNextOpenInputFieldAndWraps) {
  FakeMachine m;
  // 3 is protected and 4 is not an input field.
  DefineNavigationForm(*m.ctx, {{true, false}, {true, false}, {true, true}, {false, false}, {true, false}});
  struct {
    int from;
    uint8_t k;
    int to;
  } cases[] = {
      {2, key::kEnter, 5}, {2, key::kDown, 5},  {5, key::kEnter, 1}, {5, key::kLeft, 2},
      {5, key::kUp, 2},    {1, key::kUp, 5},    {1, key::kPgDn, 1},  {1, key::kPgUp, 1},
      {1, kRejectedKey, 1}, {1, key::kF10, 1}, {1, key::kEsc, 1},
  };
  for (const auto& c : cases) {
    int current = c.from;
    NextField(*m.ctx, current, c.k);
    EXPECT_EQ(current, c.to) << "from " << c.from << " with key " << int{c.k};
  }
}

TEST(NextField, StaysWhenNoOtherFieldCanBeEntered) {
  FakeMachine m;
  DefineNavigationForm(*m.ctx, {{true, false}, {true, true}, {false, false}, {true, true}});
  for (const uint8_t k : {key::kEnter, key::kDown, key::kUp, key::kLeft}) {
    int current = 1;
    NextField(*m.ctx, current, k);
    EXPECT_EQ(current, 1);
  }
  // Not even the current field can be entered: nothing to move to, and no endless search.
  DefineNavigationForm(*m.ctx, {{true, true}, {false, false}});
  int current = 1;
  NextField(*m.ctx, current, key::kEnter);
  EXPECT_EQ(current, 1);
}

TEST(FormProtocol, ProtectedFieldsSendTheCursorBackToTheCurrentField) {
  FakeMachine m;
  ASSERT_TRUE(AllocateForms(*m.ctx));
  Context& ctx = *m.ctx;
  const CharSet any = Printable();
  // The ninth and tenth arguments give the value's size and its offset in the form bytes: field 1
  // uses byte 0, field 2 bytes 1..6, and field 3 byte 7, as the checks on data below show.
  DefineField(ctx, 1, 'B', 3, 0, 10, 5, true, 1, 0, ' ', false, any);
  DefineField(ctx, 2, 'A', 5, 0, 10, 6, true, 6, 1, 'U', false, any);
  DefineField(ctx, 3, 'Y', 1, 0, 10, 7, true, 1, 7, ' ', true, any);
  SetFieldCount(ctx, 3);
  FormBytes(ctx)[7] = 1;
  // Insert is on, yet the "3" later overwrites, because number fields are overwritten in either
  // mode.
  m.keyboard->set_flag_byte(platform::kInsertToggleBit);
  // "12" and Enter leave field 1. "hello" fills field 2's last position, which ends that edit.
  // Protected field 3 is passed over, back to field 1, where "3" replaces the 1 and F10 ends the
  // loop.
  Queue(m, {"12", key::kEnter, "hello", "3", key::kF10});

  std::vector<int> visited;
  int current = 1;
  uint8_t k = 0;
  EditVariable variable;
  // k starts at 0 and EditField sets it. Esc skips the move; Esc or F10 ends the loop.
  do {
    visited.push_back(current);
    const FieldDescriptor& field = FieldSlot(ctx, current);
    LoadFieldValue(ctx, variable, field);
    EditField(ctx, variable, k, field, EditMode::kForm, kFieldAttr, {});
    StoreFieldValue(ctx, variable, field);
    if (k != key::kEsc) NextField(ctx, current, k);
  } while (k != key::kEsc && k != key::kF10);

  EXPECT_EQ(visited, (std::vector<int>{1, 2, 1}));
  const std::span<uint8_t> data = FormBytes(ctx);
  EXPECT_EQ(data[0], 32);  // "3" overwrote the first digit of 12
  // A text is stored as a length byte followed by its characters, here upper-cased by case mode
  // 'U'.
  EXPECT_EQ(std::string(data.begin() + 1, data.begin() + 7), "\x05HELLO");
  EXPECT_EQ(data[7], 1);
  EXPECT_EQ(m.Text(10, 5, 3), " 32");
  EXPECT_EQ(m.Text(10, 6, 5), "HELLO");
}

TEST(FieldValues, StayInsideTheirBytes) {
  FakeMachine m;
  ASSERT_TRUE(AllocateForms(*m.ctx));
  std::span<uint8_t> data = FormBytes(*m.ctx);
  // 0xEE marks every byte that no store should touch.
  std::fill(data.begin(), data.end(), 0xEE);

  // A text longer than the field is cut to the field's size, leaving its neighbour alone.
  FieldDescriptor text_field = Field('A', 3);
  text_field.offset = 10;
  EditVariable v;
  FromFieldValue(v, text_field, {"ABCDEF"});
  StoreFieldValue(*m.ctx, v, text_field);
  // ValueSize gives 4 bytes for a width 3 text: the length byte 3 and "ABC". The D, E and F are
  // dropped.
  EXPECT_EQ(std::string(data.begin() + 10, data.begin() + 14), "\x03" "ABC");
  EXPECT_EQ(data[14], 0xEE);

  // A field placed across the end of the buffer moves only the bytes inside it.
  FieldDescriptor real_field = Field('R', 8, 2);
  // Six bytes from two before the end: only two of them lie inside the buffer.
  real_field.offset = kFormDataBytes - 2;
  EditVariable loaded;
  LoadFieldValue(*m.ctx, loaded, real_field);
  EXPECT_EQ(loaded.bytes[0], 0xEE);
  EXPECT_EQ(loaded.bytes[1], 0xEE);
  // The bytes past the end of the buffer are loaded as zero.
  EXPECT_EQ(loaded.bytes[2], 0);
  StoreFieldValue(*m.ctx, VariableOf(real_field, {"", 0, 2.5}), real_field);
  EXPECT_EQ(FormBytes(*m.ctx).size(), kFormDataBytes);

  // Whole numbers are little-endian.
  const FieldDescriptor word = Field('W', 5);
  // 0x1234 is stored as 0x34 then 0x12.
  const EditVariable w = VariableOf(word, {"", 0x1234});
  EXPECT_EQ(w.bytes[0], 0x34);
  EXPECT_EQ(w.bytes[1], 0x12);
  // An 'I' value keeps its sign through storing and reading back.
  EXPECT_EQ(ToFieldValue(VariableOf(Field('I', 6), {"", -2}), Field('I', 6)).number, -2);
}

TEST(Real48, LayoutAndRoundTrip) {
  using Bytes = std::array<uint8_t, kReal48Bytes>;
  struct {
    double value;
    Bytes bytes;
  } layouts[] = {
      {0, {0, 0, 0, 0, 0, 0}},
      {1, {0x81, 0, 0, 0, 0, 0}},
      {-1, {0x81, 0, 0, 0, 0, 0x80}},
      {0.5, {0x80, 0, 0, 0, 0, 0}},
      {3, {0x82, 0, 0, 0, 0, 0x40}},
      {-10, {0x84, 0, 0, 0, 0, 0xA0}},
  };
  for (const auto& l : layouts) {
    EXPECT_EQ(EncodeReal48(l.value), l.bytes) << l.value;
    EXPECT_EQ(DecodeReal48(l.bytes.data()), l.value);
  }
  for (const double value : {12.3, 0.1, -1234.5678, 3.14159, 1e-30, 1.7e38}) {
    const auto bytes = EncodeReal48(value);
    ASSERT_TRUE(bytes.has_value()) << value;
    // The round trip is held to a relative error of 1e-11, which the mantissa's bits allow.
    EXPECT_NEAR(DecodeReal48(bytes->data()), value, std::fabs(value) * 1e-11) << value;
  }
  // 1.7e38 still fits in the exponent byte but 1e39 does not, so EncodeReal48 gives no bytes; nor
  // does it for infinity or NaN.
  EXPECT_FALSE(EncodeReal48(1e39).has_value());
  EXPECT_FALSE(EncodeReal48(INFINITY).has_value());
  EXPECT_FALSE(EncodeReal48(NAN).has_value());
  // Shown to two decimals, a stored value reads as it was typed.
  const FieldDescriptor d = Field('R', 10, 2);
  EXPECT_EQ(ui::FormatField(ToFieldValue(VariableOf(d, {"", 0, 1234.56}), d), 10, 2, 'R', "19"),
            "   1234.56");
}

TEST(EditField, RefusesARealTheSixBytesCannotHold) {
  FakeMachine m;
  const FieldDescriptor d = Field('R', 60, 0);
  // Forty nines is about 1e40, beyond what six bytes hold. Enter offers the value, and the space
  // answers the refusal message.
  Queue(m, {std::string(40, '9').c_str(), key::kEnter, " "});
  m.keyboard->set_flag_byte(0);
  EditVariable v = VariableOf(d, {"", 0, 5});
  uint8_t k = kStillEditing;
  EditField(*m.ctx, v, k, d, EditMode::kForm, kFieldAttr, {});
  // The value is refused and the variable keeps 5.
  EXPECT_EQ(k, kRejectedKey);
  EXPECT_EQ(ToFieldValue(v, d).real, 5);
}

struct PromptRun {
  bool result = false;
  // Left false when the queued keys ran out before PromptField returned.
  bool finished = false;
  std::string value;
};

PromptRun RunPrompt(FakeMachine& m, const ui::FieldValue& initial, uint8_t label_column,
                    uint8_t row, const KeyList& keys, char type = 'A', uint8_t width = 12) {
  Queue(m, keys);
  const FieldDescriptor d = Field(type, width);
  EditVariable v = VariableOf(d, initial);
  PromptRun run;
  try {
    // After the label come the type, the label's column and row, the width, 0 decimals, the field
    // attribute, case mode 'U' and the allowed characters.
    run.result = PromptField(*m.ctx, v, "File: ", type, label_column, row, width, 0, kFieldAttr, 'U',
                             Printable());
    run.finished = true;
  } catch (const testing::OutOfKeys&) {
  }
  // Read even when the run did not finish, so an unfinished run shows the value the variable held
  // then.
  run.value = Show(v, d);
  return run;
}

void FillRows(FakeMachine& m) {
  for (int row = 1; row <= 25; ++row) {
    // Each row gets its own text, so any row the prompt fails to put back shows up.
    ui::WriteAt(*m.ctx, 1, row, 0x07, ui::PadRight("row " + std::to_string(row), '.', 80));
  }
}

// Rows 2..25: row 1 holds the clock, which the key reader keeps current.
std::vector<std::string> Screen(const FakeMachine& m) {
  std::vector<std::string> rows;
  for (int row = 2; row <= 25; ++row) rows.push_back(m.Row(row));
  return rows;
}

TEST(PromptField, EditsInAFrameAndPutsTheScreenBack) {
  FakeMachine m;
  FillRows(m);
  m.keyboard->set_flag_byte(platform::kInsertToggleBit);
  std::vector<std::string> before = Screen(m);
  PromptRun run = RunPrompt(m, {"old.txt"}, 5, 10, {"n"});
  ASSERT_FALSE(run.finished);
  EXPECT_EQ(m.Text(3, 9, 1), "\xDA");  // the frame from column 3 to 5 + 6 + 12 + 1 = 24
  EXPECT_EQ(m.Text(24, 11, 1), "\xD9");
  EXPECT_EQ(m.Text(5, 10, 6), "File: ");
  EXPECT_EQ(m.Text(11, 10, 12), "Nld.txt     ");  // overwrite, upper-cased
  // Rows 8 and 12 lie just outside the frame's rows 9..11 and are untouched. before starts at row
  // 2, so row 8 is before[6].
  EXPECT_EQ(m.Text(1, 8, 80), before[6]);
  EXPECT_EQ(m.Text(1, 12, 80), before[10]);

  FakeMachine done;
  FillRows(done);
  done.keyboard->set_flag_byte(platform::kInsertToggleBit);
  run = RunPrompt(done, {"old.txt"}, 5, 10, {"n", key::kEnter});
  EXPECT_TRUE(run.result);
  EXPECT_EQ(run.value, "'Nld.txt     '");
  // Enter makes PromptField return true and puts back every row from 2 to 25.
  EXPECT_EQ(Screen(done), before);
  EXPECT_TRUE(ui::InsertModeOn(*done.ctx));

  FakeMachine escaped;
  FillRows(escaped);
  escaped.keyboard->set_flag_byte(platform::kInsertToggleBit);
  // Esc makes it return false and keep the old text. The Ins pressed inside the prompt does not
  // outlast it.
  run = RunPrompt(escaped, {"old.txt"}, 5, 10, {"n", key::kIns, key::kEsc});
  EXPECT_FALSE(run.result);
  EXPECT_EQ(run.value, "'old.txt'");
  EXPECT_EQ(Screen(escaped), before);
  EXPECT_TRUE(ui::InsertModeOn(*escaped.ctx));  // Ins inside the prompt is undone
}

TEST(PromptField, OnTheEdgeRowsTakesOneRowWithoutFrame) {
  struct {
    uint8_t label_column, row;
  } cases[] = {{1, 10}, {20, 1}, {20, 25}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.label_column) + "," + std::to_string(c.row));
    FakeMachine m;
    FillRows(m);
    const std::vector<std::string> before = Screen(m);
    RunPrompt(m, {"a"}, c.label_column, c.row, {});
    // The label and the 12-cell field are drawn on the given row itself, 19 cells from the label's
    // column.
    EXPECT_EQ(m.Text(c.label_column, c.row, 6 + 12 + 1), "File: a" + std::string(12, ' '));
    const int neighbour = c.row == 1 ? 2 : c.row - 1;  // left as it was: no frame
    // Screen starts at row 2, so row n is at index n - 2.
    EXPECT_EQ(m.Row(neighbour), before[static_cast<size_t>(neighbour - 2)]);
    FakeMachine done;
    FillRows(done);
    EXPECT_TRUE(RunPrompt(done, {"a"}, c.label_column, c.row, {key::kEnter}).result);
    EXPECT_EQ(Screen(done), before);
  }
}

TEST(PromptField, ARefusedEntryIsEditedAgain) {
  FakeMachine m;
  // 300 is refused; the message is answered and the prompt goes on with the old value.
  const PromptRun run = RunPrompt(m, {"", 7}, 5, 10, {"300", key::kEnter, " ", "25", key::kEnter}, 'B', 3);
  EXPECT_TRUE(run.finished);
  EXPECT_TRUE(run.result);
  EXPECT_EQ(run.value, "25");
}

}  // namespace
}  // namespace tavik::forms::test
