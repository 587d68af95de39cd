/*
 * Builds and fills the configuration screen. With kDefine, `ShowConfiguration` draws the frame and
 * labels and defines the 36 form fields, each tied to an offset in the configuration record; in
 * either mode it then copies the chosen stored record into the form buffer and draws every field
 * from it. Fields 1..6 are the header; each source line then has three fields, and `LineField`,
 * `LineOfField` and `PartOfField` convert between field numbers and lines. `StoreForm` copies the
 * form buffer back into a stored record. `FormRecord` assumes the buffer holds at least
 * `kConfigurationBytes`, which `HasFormRecord` checks.
 */
#include "backup/config_screen.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "forms/forms.h"
#include "ui/screen.h"

namespace tavik::backup {

namespace {

constexpr uint8_t kFirstLineRow = 11;  // line k stands on row 10 + k
constexpr uint8_t kPathColumn = 3;
constexpr uint8_t kIncludeColumn = 59;
constexpr uint8_t kFlagColumn = 75;

// The field accepts only the characters listed, in the given case.
forms::CharSet Chars(std::string_view characters) {
  forms::CharSet set;
  for (const char c : characters) set.set(static_cast<uint8_t>(c));
  return set;
}

// Every character from space to tilde.
forms::CharSet Printable() {
  return ui::MakeKeySet({}, {{' ', '~'}});
}

void DefineConfigurationFields(Context& ctx) {
  const forms::CharSet printable = Printable();
  const forms::CharSet yes_no = Chars("NYny");
  // Text fields pass one byte more than their characters, matching the length byte the editor
  // reads in front of the include text.
  forms::DefineField(ctx, kDescriptionField, 'A', kDescriptionChars, 0, 41, 3, true,
                     kDescriptionChars + 1, kDescriptionOffset, 'E', false, printable);
  forms::DefineField(ctx, kDestDriveField, 'C', 1, 0, 23, 5, true, 1, kDestDriveOffset, 'U', false,
                     ui::MakeKeySet({}, {{'A', 'Z'}, {'a', 'z'}}));
  forms::DefineField(ctx, kDiskTypeField, 'B', 1, 0, 23, 7, true, 1, kDiskTypeOffset, 'E', false,
                     Chars("1234"));
  forms::DefineField(ctx, 4, 'Y', 1, 0, kFlagColumn, 5, true, 1, kForceFormatOffset, 'U', false,
                     yes_no);
  forms::DefineField(ctx, 5, 'Y', 1, 0, kFlagColumn, 6, true, 1, kModifiedOnlyOffset, 'U', false,
                     yes_no);
  forms::DefineField(ctx, kCompressField, 'Y', 1, 0, kFlagColumn, 7, true, 1, kCompressOffset, 'U',
                     false, yes_no);
  for (int line = 1; line <= kSourceLineCount; ++line) {
    const auto row = static_cast<uint8_t>(kFirstLineRow + line - 1);
    const auto base = static_cast<uint16_t>(kSourceLinesOffset + (line - 1) * kSourceLineBytes);
    // A path is never typed: F7 picks it from the tree and F5 clears it.
    forms::DefineField(ctx, LineField(line, LinePart::kPath), 'A', kPathChars, 0, kPathColumn, row,
                       true, kPathChars + 1, static_cast<uint16_t>(base + kPathOffset), 'U', true,
                       printable);
    forms::DefineField(ctx, LineField(line, LinePart::kInclude), 'A', kIncludeChars, 0,
                       kIncludeColumn, row, true, kIncludeChars + 1,
                       static_cast<uint16_t>(base + kIncludeOffset), 'U', false, printable);
    forms::DefineField(ctx, LineField(line, LinePart::kTrails), 'Y', 1, 0, kFlagColumn, row, true,
                       1, static_cast<uint16_t>(base + kTrailsOffset), 'U', false, yes_no);
  }
  // 6 header fields plus 3 for each of the 10 source lines.
  forms::SetFieldCount(ctx, kConfigFieldCount);
}

void DrawFrameAndLabels(Context& ctx) {
  ui::DrawBox(ctx, 1, 2, 80, 21, ui::ColorOf(ctx, settings::kNormText), 2, 0, "");
  // Colour codes embedded in the label strings switch `WriteColored` between low and normal text.
  const std::string low = ui::Colour(settings::kLowText);
  const std::string norm = ui::Colour(settings::kNormText);
  ui::WriteColored(ctx, 4, 3, "BACKUP CONFIGURATION DESCRIPTION #");
  ui::WriteColored(ctx, 4, 5,
                   "DESTINATION DRIVE                                FORCE DISK FORMAT?  ");
  ui::WriteColored(ctx, 53, 6, "MODIFIED FILES ONLY?");
  ui::WriteColored(ctx, 4, 7,
                   "BACKUP DRIVE TYPE     " + low + "1 = 360K   3 = 720K" + norm +
                       "        USE FILE COMPRESSION?");
  ui::WriteColored(ctx, 4, 8, std::string(22, ' ') + low + "2 = 1.2M   4 = 1.4M");
  ui::WriteColored(ctx, 4, 9, std::string(68, ' ') + "INCLUDE");
  ui::WriteColored(ctx, 3, 10,
                   "BACKUP SOURCE PATHS                                     FILE SEARCH  TRAILS?");
}

}  // namespace

int LineField(int line, LinePart part) {
  return 3 * line + 4 + static_cast<int>(part);
}

int LineOfField(int field) {
  return field > kCompressField ? (field - 4) / 3 : 0;
}

LinePart PartOfField(int field) {
  // Meaningful only for source-line fields: field 35 gives 31 % 3 = 1, the include.
  return static_cast<LinePart>((field - 4) % 3);
}

bool HasFormRecord(Context& ctx) {
  return forms::FormBytes(ctx).size() >= kConfigurationBytes;
}

std::span<uint8_t, kConfigurationBytes> FormRecord(Context& ctx) {
  // Views only the first `kConfigurationBytes` of the form buffer; called without `HasFormRecord`
  // holding, the span would run past its end.
  return std::span<uint8_t, kConfigurationBytes>(forms::FormBytes(ctx).data(), kConfigurationBytes);
}

void StoreForm(Context& ctx, int number) {
  const auto record = FormRecord(ctx);
  std::copy(record.begin(), record.end(), ctx.install.configuration(number).begin());
}

void DrawFormField(Context& ctx, int field) {
  const forms::FieldDescriptor& descriptor = forms::FieldSlot(ctx, field);
  forms::EditVariable variable;
  forms::LoadFieldValue(ctx, variable, descriptor);
  forms::DrawFieldValue(ctx, variable, descriptor, ui::ColorOf(ctx, settings::kInvText));
}

void DrawFormLine(Context& ctx, int line) {
  for (const LinePart part : {LinePart::kPath, LinePart::kInclude, LinePart::kTrails}) {
    DrawFormField(ctx, LineField(line, part));
  }
}

void DrawFormValues(Context& ctx) {
  for (int field = 1; field <= kConfigFieldCount; ++field) DrawFormField(ctx, field);
}

void ShowConfiguration(Context& ctx, FieldBuild build, int number) {
  if (!HasFormRecord(ctx)) return;
  // An out-of-range number shows the nearest configuration instead.
  number = std::clamp(number, 1, kConfigurationCount);
  if (build == FieldBuild::kDefine) {
    DrawFrameAndLabels(ctx);
    DefineConfigurationFields(ctx);
  }
  // The trailing space clears the second digit when "10" is replaced by a one-digit number.
  ui::WriteColored(ctx, 38, 3, std::to_string(number) + " ");
  const auto record = ctx.install.configuration(number);
  // The record is copied in before drawing, since every field reads its value from the form
  // buffer.
  std::copy(record.begin(), record.end(), FormRecord(ctx).begin());
  DrawFormValues(ctx);
}

}  // namespace tavik::backup
