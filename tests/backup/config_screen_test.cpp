// The configuration screen on a fake machine: labels, colours, the 36 fields and what a
// damaged record shows.
#include "backup/config_screen.h"

#include <gtest/gtest.h>

#include <string>

#include "backup/configuration.h"
#include "forms/forms.h"
#include "support/fake_machine.h"

namespace tavik::backup {
namespace {

// Each test gets a fresh fake machine, whose video cells start as zero bytes until something is
// drawn.
class ConfigScreenTest : public ::testing::Test {
 protected:
  // The form buffers are allocated before any screen is shown, because ShowConfiguration draws
  // nothing without them, as the last test shows.
  void SetUp() override { forms::AllocateForms(ctx()); }
  Context& ctx() { return *m_.ctx; }
  testing::FakeMachine m_;
};

TEST_F(ConfigScreenTest, LabelsAndValuesStandInTheirPlaces) {
  ShowConfiguration(ctx(), FieldBuild::kDefine, 1);
  struct {
    int column, row;
    std::string text;
  } const texts[] = {
      {4, 3, "BACKUP CONFIGURATION DESCRIPTION #1  Configuration #1" + std::string(19, ' ')},
      {4, 5, "DESTINATION DRIVE  A" + std::string(29, ' ') + "FORCE DISK FORMAT?    N"},
      {53, 6, "MODIFIED FILES ONLY?  N"},
      {4, 7, "BACKUP DRIVE TYPE  1  1 = 360K   3 = 720K        USE FILE COMPRESSION? N"},
      {4, 8, std::string(22, ' ') + "2 = 1.2M   4 = 1.4M"},
      {72, 9, "INCLUDE"},
      {3, 10, "BACKUP SOURCE PATHS" + std::string(37, ' ') + "FILE SEARCH  TRAILS?"},
      {3, 11, "C:\\" + std::string(53, ' ') + "*.*" + std::string(13, ' ') + "Y"},
      {3, 20, std::string(56, ' ') + "*.*" + std::string(13, ' ') + "Y"},
  };
  // Text reads the given number of characters from a column and row; the row is reported so a
  // failure names its line.
  for (const auto& t : texts) {
    EXPECT_EQ(m_.Text(t.column, t.row, static_cast<int>(t.text.size())), t.text) << t.row;
  }
  // Char and Attr take the row first and then the column, unlike Text; the corners sit at row 2,
  // column 1 and row 21, column 80.
  EXPECT_EQ(m_.machine->video.Char(2, 1), 0xC9);  // the double frame
  EXPECT_EQ(m_.machine->video.Char(21, 80), 0xBC);
  // The colour switches: the type legend in LowText, the labels around it in NormText.
  const platform::VideoMemory& video = m_.machine->video;
  // On row 7 the label ends and the value '1' stands at column 23, so columns 24 and 25 are blanks
  // in the label colour; the legend runs from column 26 to 44, and the next label starts at column
  // 53.
  EXPECT_EQ(video.Attr(7, 25), 0x1F);
  EXPECT_EQ(video.Attr(7, 26), 0x13);
  EXPECT_EQ(video.Attr(7, 44), 0x13);
  EXPECT_EQ(video.Attr(7, 53), 0x1F);
  EXPECT_EQ(video.Attr(8, 26), 0x13);
  EXPECT_EQ(video.Attr(7, 23), 0x31);  // a value
}

TEST_F(ConfigScreenTest, FieldsInTabOrder) {
  ShowConfiguration(ctx(), FieldBuild::kDefine, 1);
  ASSERT_EQ(forms::FieldCount(ctx()), 36);
  struct Expected {
    int field;
    char type;
    int width, column, row, offset;
    char case_mode;
    bool is_protected;
    const char* allowed;  // a sample of the allowed characters
    const char* refused;  // and of the refused ones
  };
  const Expected fields[] = {
      {1, 'A', 35, 41, 3, 0, 'E', false, " a~Z", "\x7F\x1F"},
      {2, 'C', 1, 23, 5, 36, 'U', false, "AZaz", " 1:@["},
      {3, 'B', 1, 23, 7, 37, 'E', false, "1234", "05 "},
      {4, 'Y', 1, 75, 5, 38, 'U', false, "NYny", "X "},
      {5, 'Y', 1, 75, 6, 39, 'U', false, "NYny", "1"},
      {6, 'Y', 1, 75, 7, 40, 'U', false, "NYny", "0"},
      {7, 'A', 54, 3, 11, 41, 'U', true, " ~", ""},
      {8, 'A', 12, 59, 11, 41 + 55, 'U', false, "*.?", ""},
      {9, 'Y', 1, 75, 11, 41 + 68, 'U', false, "NYny", ""},
      {34, 'A', 54, 3, 20, 41 + 9 * 69, 'U', true, "", ""},
      {35, 'A', 12, 59, 20, 41 + 9 * 69 + 55, 'U', false, "", ""},
      {36, 'Y', 1, 75, 20, 41 + 9 * 69 + 68, 'U', false, "", ""},
  };
  for (const Expected& e : fields) {
    SCOPED_TRACE(e.field);
    const forms::FieldDescriptor& d = forms::FieldSlot(ctx(), e.field);
    EXPECT_EQ(d.type, e.type);
    EXPECT_EQ(d.width, e.width);
    EXPECT_EQ(d.column, e.column);
    EXPECT_EQ(d.row, e.row);
    EXPECT_EQ(d.offset, e.offset);
    // The size is checked against ValueSize rather than a fixed number, so layout and value size
    // must agree.
    EXPECT_EQ(d.size, forms::ValueSize(e.type, static_cast<uint8_t>(e.width)));
    EXPECT_EQ(d.case_mode, e.case_mode);
    EXPECT_EQ(d.is_protected, e.is_protected);
    EXPECT_TRUE(d.is_input);
    for (const char* c = e.allowed; *c != 0; ++c)
      EXPECT_TRUE(d.allowed_chars.test(static_cast<uint8_t>(*c))) << *c;
    for (const char* c = e.refused; *c != 0; ++c)
      EXPECT_FALSE(d.allowed_chars.test(static_cast<uint8_t>(*c))) << *c;
  }
  for (int line = 1; line <= kSourceLineCount; ++line) {
    EXPECT_EQ(LineOfField(LineField(line, LinePart::kTrails)), line);
    EXPECT_EQ(forms::FieldSlot(ctx(), LineField(line, LinePart::kInclude)).row, 10 + line);
  }
  // The tab order skips the paths: Enter on the last flag reaches line 1's include, and going
  // back from it reaches the flag again.
  int field = 6;
  forms::NextField(ctx(), field, ui::key::kEnter);
  EXPECT_EQ(field, 8);
  forms::NextField(ctx(), field, ui::key::kLeft);
  EXPECT_EQ(field, 6);
}

TEST_F(ConfigScreenTest, RedrawShowsAnotherRecordWithoutTouchingTheLabels) {
  ShowConfiguration(ctx(), FieldBuild::kDefine, 1);
  ShowConfiguration(ctx(), FieldBuild::kKeep, 10);
  const std::string heading = "BACKUP CONFIGURATION DESCRIPTION #10 Configuration #10 ";
  EXPECT_EQ(m_.Text(4, 3, static_cast<int>(heading.size())), heading);
  EXPECT_EQ(m_.Text(3, 11, 3), "   ");
  ShowConfiguration(ctx(), FieldBuild::kKeep, 9);
  EXPECT_EQ(m_.Text(38, 3, 3), "9  ");  // the blank after the number clears the second digit
  // The form buffer holds the record shown, and StoreForm puts it back where it belongs.
  FormRecord(ctx())[kDestDriveOffset] = 'B';
  // StoreForm copies the form buffer into record 9 alone, so record 10 keeps its 'A'.
  StoreForm(ctx(), 9);
  EXPECT_EQ(ctx().install.configuration(9)[kDestDriveOffset], 'B');
  EXPECT_EQ(ctx().install.configuration(10)[kDestDriveOffset], 'A');
}

// A description length of 255 still shows only the 35 characters of its field, then the blanks up
// to the frame at column 80; type 9 shows as it is, every nonzero flag byte shows as Y, and paths
// or includes whose length byte is out of range show as blanks.
TEST_F(ConfigScreenTest, DamagedRecordShowsWhatTheFieldsCanHold) {
  const auto record = ctx().install.configuration(2);
  record[kDescriptionOffset] = 255;  // longer than its field
  record[kDiskTypeOffset] = 9;
  record[kModifiedOnlyOffset] = 7;
  record[kCompressOffset] = 0xFF;
  record[kDestDriveOffset] = 0;
  const auto line = SourceLineOf(record, 1);
  line[kPathOffset] = 200;
  line[kIncludeOffset] = 0;
  line[kTrailsOffset] = 2;
  ShowConfiguration(ctx(), FieldBuild::kDefine, 2);
  EXPECT_EQ(m_.Text(41, 3, 40), "Configuration #2" + std::string(19, ' ') + "    \xBA");
  EXPECT_EQ(m_.Text(23, 7, 2), "9 ");
  EXPECT_EQ(m_.Text(75, 6, 1), "Y");
  EXPECT_EQ(m_.Text(75, 7, 1), "Y");
  EXPECT_EQ(m_.Text(3, 11, 56), std::string(56, ' '));
  EXPECT_EQ(m_.Text(59, 11, 12), std::string(12, ' '));
  EXPECT_EQ(m_.Text(75, 11, 6), "Y    \xBA");
}

// This machine skips AllocateForms, so the cells keep their zero bytes.
TEST_F(ConfigScreenTest, NothingIsShownWithoutAFormBuffer) {
  testing::FakeMachine bare;
  ShowConfiguration(*bare.ctx, FieldBuild::kDefine, 1);
  EXPECT_EQ(bare.Text(4, 3, 6), std::string(6, '\0'));
}

}  // namespace
}  // namespace tavik::backup
