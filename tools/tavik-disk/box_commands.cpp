/*
 * Gives the box commands of tavik-disk their shared pieces. Fail and UsageError print and return
 * exit statuses 1 and 2. There is also text for DOS attributes and packed dates. HostBox lists and
 * reads a folder of diskette images. ParseBoxArguments splits the words from the options, and
 * Progress shows a throttled line on stderr. ReadChosenSet joins these: it checks the folder,
 * reads every set through restore::ReadBox while reporting progress, clears the line, then picks
 * one set by --set or takes the last.
 */
#include "box_commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

#include "platform/disk/image_bios_disk.h"

namespace tavik::disk_tool {

namespace {

// Larger files are no diskettes; their size is all that is said of them.
constexpr off_t kLargestImageBytes = 4 << 20;

// Printed in full after every usage error.
constexpr const char* kUsage =
    "usage: tavik-disk list IMAGE\n"
    "       tavik-disk get IMAGE NAME OUT\n"
    "       tavik-disk put IMAGE FILE [NAME]\n"
    "       tavik-disk set BOX [--json] [--set N]\n"
    "       tavik-disk verify BOX [--set N]\n"
    "       tavik-disk extract BOX DEST [PATTERN...] [--force] [--partial] [--no-attributes]\n"
    "                          [--set N]\n"
    "       tavik-disk bench [DIR]\n";

}  // namespace

// Returns the exit status, so a command can end with return Fail(...).
int Fail(const std::string& message) {
  std::cerr << "tavik-disk: " << message << "\n";
  return 1;
}

int UsageError(const std::string& message) {
  // An empty message prints only the usage text.
  if (!message.empty()) std::cerr << "tavik-disk: " << message << "\n";
  std::cerr << kUsage;
  return 2;
}

// Bits 0 to 5 map to the six letters in order, with '-' for a clear bit. For example, 0x21 gives
// "R----A".
std::string AttributeLetters(uint8_t attributes) {
  std::string text = "------";
  const char letters[] = "RHSVDA";
  for (int bit = 0; bit < 6; ++bit) {
    if (attributes & (1 << bit)) text[static_cast<size_t>(bit)] = letters[bit];
  }
  return text;
}

// The date is in the high word and the time in the low word, and seconds are stored halved. For
// example, 0x14670000 has date 0x1467, which is year 10, month 3, day 7, giving "03-07-1990
// 00:00:00".
std::string DosDateTime(uint32_t packed_time) {
  const unsigned date = packed_time >> 16, time = packed_time & 0xFFFF;
  char text[32];
  std::snprintf(text, sizeof text, "%02u-%02u-%04u %02u:%02u:%02u", (date >> 5) & 15, date & 31,
                1980 + (date >> 9), time >> 11, (time >> 5) & 63, (time & 31) * 2);
  return text;
}

bool HostBox::Check(std::string& error) const {
  struct stat st {};
  // A missing path fails here the same way a plain file does.
  if (stat(folder_.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    error = folder_ + ": not a folder of diskette images";
    return false;
  }
  return true;
}

std::vector<std::string> HostBox::Names() {
  // The drive's own listing, so that the order is the one F12 steps through.
  platform::ImageBiosDisk bios;
  std::string error;
  // A drive that cannot be added yields an empty list, and its error text is dropped.
  if (!bios.AddDrive(0, folder_, platform::kDefaultBiosDriveType, error)) return {};
  return bios.ListBox(0);
}

bool HostBox::Read(const std::string& name, restore::BoxImage& image, std::string& error) {
  // Reset first, so no earlier image's bytes or faults survive into this one.
  image = restore::BoxImage{};
  const std::string path = folder_ + "/" + name;
  // Read-only, always: nothing this tool does to a set may change an image.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  // A directory or other non-file fails here, skips the reads and returns false after close.
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (!ok) error = path + " is not a file";
  if (ok && st.st_size > kLargestImageBytes) {
    // Sized, not read: the mount refuses it by its size.
    image.bytes.resize(static_cast<size_t>(st.st_size));
    close(fd);
    return true;
  }
  if (ok) image.bytes.resize(static_cast<size_t>(st.st_size));
  size_t done = 0;
  while (ok && done < image.bytes.size()) {
    const ssize_t n =
        pread(fd, image.bytes.data() + done, image.bytes.size() - done, static_cast<off_t>(done));
    // An interrupted read is retried at the same offset.
    if (n < 0 && errno == EINTR) continue;
    // A zero-byte read before the end also counts as failure, with no errno text attached.
    if (n <= 0) {
      ok = false;
      error = "cannot read " + path + (n < 0 ? ": " + std::string(std::strerror(errno)) : "");
      break;
    }
    done += static_cast<size_t>(n);
  }
  close(fd);
  if (!ok) return false;
  // The .faults file beside the image is optional; without it faults stay empty.
  std::ifstream faults(path + ".faults");
  if (faults) {
    std::stringstream text;
    text << faults.rdbuf();
    image.faults = text.str();
  }
  return true;
}

// Any argument not starting with "--", and every argument after a bare "--", is a word. The first
// word is BOX and the rest are operands. Flags count only if listed in options. --set accepts a
// decimal from 1 to 100000, and a repeated --set keeps the last value. For example, {"--set", "2",
// "B", "X"} gives box B, operands {X} and set 2.
bool ParseBoxArguments(const std::vector<std::string>& args,
                       const std::vector<std::string>& options, BoxArguments& parsed,
                       std::string& error) {
  parsed = BoxArguments{};
  std::vector<std::string> words;
  bool options_end = false;
  auto allowed = [&](const std::string& option) {
    for (const std::string& o : options) {
      if (o == option) return true;
    }
    return false;
  };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (options_end || arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
      words.push_back(arg);
    } else if (arg == "--") {
      options_end = true;
    } else if (arg == "--set") {
      if (i + 1 >= args.size()) {
        error = "--set needs a set number";
        return false;
      }
      const std::string& number = args[++i];
      char* end = nullptr;
      const unsigned long value = std::strtoul(number.c_str(), &end, 10);
      if (number.empty() || *end != '\0' || value == 0 || value > 100000) {
        error = "--set " + number + ": not a set number (1, 2, ...)";
        return false;
      }
      parsed.set_number = value;
    } else if (allowed(arg)) {
      parsed.json |= arg == "--json";
      parsed.force |= arg == "--force";
      parsed.partial |= arg == "--partial";
      // Repeating a flag has no further effect; all are only ever switched on.
      if (arg == "--no-attributes") parsed.attributes = DosAttributes::kLeftOut;
    } else {
      error = "unknown option " + arg;
      return false;
    }
  }
  if (words.empty()) {
    error = "no BOX given";
    return false;
  }
  parsed.box = words.front();
  parsed.operands.assign(words.begin() + 1, words.end());
  return true;
}

// When stderr is not a terminal, Show does nothing, so redirected output stays free of progress
// lines.
Progress::Progress() : terminal_(isatty(STDERR_FILENO) == 1) {}

void Progress::Show(std::string_view what, size_t done, size_t total) {
  if (!terminal_) return;
  const auto now = std::chrono::steady_clock::now();
  // After the first line, updates closer than 100 ms apart are skipped.
  if (shown_ && now - last_ < std::chrono::milliseconds(100)) return;
  last_ = now;
  shown_ = true;
  std::string line = std::string(what).substr(0, 60);
  // done is shown one-based, so the first item reads "1 of N".
  if (total > 0) line += " (" + std::to_string(done + 1) + " of " + std::to_string(total) + ")";
  // "\r\033[K" returns to the line start and erases it before the new text.
  std::cerr << "\r\033[K" << restore::Printable(line) << std::flush;
}

void Progress::Clear() {
  // If nothing was shown, nothing is erased.
  if (!shown_) return;
  std::cerr << "\r\033[K" << std::flush;
  shown_ = false;
}

std::string ChosenSet::Describe() const {
  // index must be below sets.size(). For example, index 0 of 3 gives "set 1 of 3 (first to last
  // image)".
  const restore::BackupSet& s = sets[index];
  std::string text = "set " + std::to_string(index + 1) + " of " + std::to_string(sets.size());
  if (!s.diskettes.empty()) {
    text += " (" + s.diskettes.front().image;
    if (s.diskettes.size() > 1) text += " to " + s.diskettes.back().image;
    text += ")";
  }
  return text;
}

bool ReadChosenSet(HostBox& box, const BoxArguments& arguments, Progress& progress,
                   ChosenSet& chosen, std::string& error) {
  if (!box.Check(error)) return false;
  chosen.sets = restore::ReadBox(box, progress.Function());
  // Cleared before any error, so the message does not share the progress line.
  progress.Clear();
  if (chosen.sets.empty()) {
    error = box.folder() + ": no diskette image in the box";
    return false;
  }
  if (arguments.set_number > chosen.sets.size()) {
    error = "--set " + std::to_string(arguments.set_number) + ": the box holds " +
            std::to_string(chosen.sets.size()) + (chosen.sets.size() == 1 ? " set" : " sets");
    return false;
  }
  // A set_number of 0 means no --set and picks the last set. For example, with 3 sets, --set 2
  // gives index 1 and no --set gives index 2.
  chosen.index = arguments.set_number == 0 ? chosen.sets.size() - 1 : arguments.set_number - 1;
  return true;
}

}  // namespace tavik::disk_tool
