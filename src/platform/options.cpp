/*
 * Turns the command line into PlatformOptions. ParsePlatformOptions walks argv from index 1 and
 * takes recognised platform options together with their values. It stops at "--" or at the first
 * argument that is not a long option, and everything from there on goes to program_args.
 * ParseBytes converts the --memory value, with an optional K or M multiplier. PlatformOptionsHelp
 * supplies the usage text.
 */
#include "platform/options.h"

#include <charconv>
#include <string_view>

namespace tavik::platform {

namespace {

// Accepts decimal digits followed by nothing, K/k (×1024) or M/m (×1048576); e.g. "512K" gives
// 524288. Digits must come first, so "K" alone, a sign or an empty text fails, and any other
// suffix such as "KB" fails too.
bool ParseBytes(std::string_view text, uint32_t& value) {
  uint64_t number = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (ec != std::errc() || end == text.data()) return false;
  std::string_view suffix(end, text.data() + text.size() - end);
  if (suffix == "K" || suffix == "k") {
    number *= 1024;
  } else if (suffix == "M" || suffix == "m") {
    number *= 1024 * 1024;
  } else if (!suffix.empty()) {
    return false;
  }
  // Values above 0xFFFFFFFF are rejected, not truncated; e.g. "5000M" is 5242880000 and fails
  // here, leaving value untouched.
  if (number > 0xFFFFFFFFull) return false;
  value = static_cast<uint32_t>(number);
  return true;
}

}  // namespace

bool ParsePlatformOptions(int argc, const char* const* argv, PlatformOptions& options,
                          std::string& error) {
  int i = 1;
  // take_value moves the shared index onto the value it consumes, so the loop's own ++i then steps
  // to the next option. When no argument is left, it sets error and reports failure.
  auto take_value = [&](std::string_view name, std::string& out) {
    if (i + 1 >= argc) {
      error = std::string(name) + " needs a value";
      return false;
    }
    out = argv[++i];
    return true;
  };
  for (; i < argc; ++i) {
    const std::string_view arg = argv[i];
    std::string value;
    // Steps past "--" itself, so every later argument goes to the program, even ones that start
    // with "--".
    if (arg == "--") {
      ++i;
      break;
    } else if (arg == "--headless") {
      options.headless = true;
    } else if (arg == "--mono") {
      options.mono = true;
    } else if (arg == "--demo") {
      options.demo = true;
    } else if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg == "--script") {
      if (!take_value(arg, options.script_path)) return false;
    } else if (arg == "--memory") {
      if (!take_value(arg, value)) return false;
      if (!ParseBytes(value, options.memory_bytes)) {
        error = "--memory takes a number of bytes (suffix K or M allowed): " + value;
        return false;
      }
    } else if (arg == "--drive") {
      if (!take_value(arg, value)) return false;
      options.drives.push_back(value);
    } else if (arg == "--floppy") {
      if (!take_value(arg, value)) return false;
      options.floppies.push_back(value);
    } else if (arg == "--machine") {
      if (!take_value(arg, options.machine_path)) return false;
    } else if (arg.size() > 2 && arg.substr(0, 2) == "--") {
      error = "unknown option " + std::string(arg);
      return false;
    } else {
      break;
    }
  }
  for (; i < argc; ++i) options.program_args.emplace_back(argv[i]);
  // A script drives the program without a terminal, so --script forces headless wherever it
  // appears.
  if (!options.script_path.empty()) options.headless = true;
  return true;
}

const char* PlatformOptionsHelp() {
  return "Usage: tavik [OPTIONS] [CONFIGURATION]\n"
         "\n"
         "CONFIGURATION  a number 1..10: run that backup configuration unattended, then quit\n"
         "\n"
         "Options of the emulated PC:\n"
         "  --demo               start on the ready demo machine (made on first use)\n"
         "  --drive C=DIR[,size=N][,label=TEXT]\n"
         "                       map a DOS drive letter to a host folder; size caps it\n"
         "  --floppy A=BOX[,unit=N][,type=N][,autoload=on|off]\n"
         "                       a diskette drive of the image files in folder BOX\n"
         "  --floppy A=DEVICE    a real diskette drive: the block device of a floppy drive\n"
         "  --machine FILE       read drive mappings from FILE\n"
         "  --mono               a monochrome display adapter (video mode 7)\n"
         "  --memory BYTES       free memory the program may use (default 500000; K, M)\n"
         "  --headless           run without a terminal (needs --script)\n"
         "  --script FILE        drive the program from a key script (implies --headless)\n"
         "  --help               this text\n"
         "\n"
         "See tavik(1) for the keys, key scripts, machine files and exit statuses.\n";
}

}  // namespace tavik::platform
