// The RESTORATION OPTIONS form: the five restore options of the installation area (bytes 39
// to 43), shown above the restore menu bar and edited by its Update choice.
#pragma once

#include <cstdint>

#include "context.h"

namespace tavik::restore {

inline constexpr int kOptionCount = 5;
inline constexpr int kSourceDriveField = 1;

// Whether ShowRestoreOptions also defines the fields, draws the frame and texts and takes the
// stored options into the form buffer, or only shows the values the buffer holds.
enum class OptionsDraw : uint8_t { kInitialise, kValuesOnly };

// `ShowRestoreOptions`. Does nothing before the form buffer exists.
void ShowRestoreOptions(Context& ctx, OptionsDraw draw);

// `EditRestoreOptions`: the Update choice. F10 stores the form into the installation area and
// saves it into the program file; Esc shows the options as they were, without asking.
void EditRestoreOptions(Context& ctx);

}  // namespace tavik::restore
