// The configuration screen: the frame, the labels and the 36 fields of one backup
// configuration, whose record the form buffer holds while it is shown or edited.
#pragma once

#include <cstdint>
#include <span>

#include "backup/configuration.h"
#include "context.h"

namespace tavik::backup {

inline constexpr int kConfigFieldCount = 36;
inline constexpr int kDescriptionField = 1;
inline constexpr int kDestDriveField = 2;
inline constexpr int kDiskTypeField = 3;
inline constexpr int kCompressField = 6;  // the last field before the source lines

// Whether ShowConfiguration also draws the frame and labels and defines the form's fields.
enum class FieldBuild : uint8_t { kKeep, kDefine };

// The three fields of a source line, in tab order.
enum class LinePart : uint8_t { kPath = 0, kInclude = 1, kTrails = 2 };

// The field of a line's part: 3k + 4 for the path of line k (1..10), then include and trails.
int LineField(int line, LinePart part);
// The source line 1..10 a field belongs to; 0 for fields 1..6.
int LineOfField(int field);
LinePart PartOfField(int field);

// `ShowConfiguration`: writes the configuration number, copies record `number` (1..10) into
// the form buffer and draws every value; with kDefine first the frame, the labels and the
// fields. Does nothing before the form buffer exists.
void ShowConfiguration(Context& ctx, FieldBuild build, int number);

// The record in the form buffer (its first 731 bytes); the buffer must exist.
std::span<uint8_t, kConfigurationBytes> FormRecord(Context& ctx);
bool HasFormRecord(Context& ctx);
// Copies the form buffer into the record of configuration `number`.
void StoreForm(Context& ctx, int number);

// Redraw values from the form buffer: one field, the three fields of a line, or all.
void DrawFormField(Context& ctx, int field);
void DrawFormLine(Context& ctx, int line);
void DrawFormValues(Context& ctx);

}  // namespace tavik::backup
