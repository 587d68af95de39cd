// Error reporting: DOS error texts, the I/O-result check every file operation is followed by,
// the critical-error prompt ("A)bort or R)etry?") and the exit handler.
#pragma once

#include <cstdint>
#include <string>

#include "context.h"

namespace tavik::ui {

// The text of an error number; numbers without one give "Unknown I/O error".
std::string ErrorText(unsigned error_number);
// The text of a DOS critical-error code.
std::string CriticalErrorText(unsigned code);

bool CheckIoResult(Context& ctx, bool show);
bool ReportError(Context& ctx, uint8_t error_number);

void InstallCriticalErrorHandler(Context& ctx);
void RemoveCriticalErrorHandler(Context& ctx);
platform::CriticalErrorAnswer CriticalErrorHandler(Context& ctx, const platform::CriticalError& error);

// Records the start-up state the exit handler puts back; the first start-up step.
void InstallExitHandler(Context& ctx);
// Runs when the program ends, by any path.
void ExitHandler(Context& ctx);

}  // namespace tavik::ui
