// Options of the emulated machine. They come before the program's own argument on the command
// line and are taken off before the program sees its arguments.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tavik::platform {

struct PlatformOptions {
  bool headless = false;
  std::string script_path;  // --script FILE
  bool mono = false;        // --mono: a monochrome adapter (video mode 7)
  uint32_t memory_bytes = 500'000;
  bool help = false;
  std::vector<std::string> drives;    // --drive C=DIR[,size=N]
  std::vector<std::string> floppies;  // --floppy A=BOX
  std::string machine_path;           // --machine FILE
  bool demo = false;                  // --demo: the ready-made demo machine
  std::vector<std::string> program_args;
};

// Parses argv. Platform options are recognised until the first argument that is not one (or
// after "--"); the rest are the program's. Returns false with a message on a bad option.
bool ParsePlatformOptions(int argc, const char* const* argv, PlatformOptions& options,
                          std::string& error);

const char* PlatformOptionsHelp();

}  // namespace tavik::platform
