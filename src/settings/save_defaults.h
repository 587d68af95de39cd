// Writing the settings back into the program file, found by the marker before the block.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "context.h"

namespace tavik::settings {

// 0-based position of the first occurrence of text in buffer; 0 also when there is none.
uint16_t FindTextInBuffer(std::span<const uint8_t> buffer, std::string_view text);
// File position of the byte after the marker text in the program file; 0 when not found.
uint32_t FindInstallationBlock(Context& ctx, std::string_view program_path,
                               std::string_view marker);
bool SaveDefaults(Context& ctx);

}  // namespace tavik::settings
