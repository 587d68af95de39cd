/*
 * Builds the DOS machine the program runs on from host configuration. MachineConfigFromOptions
 * collects a MachineConfig from the demo machine, a machine file and the --drive and --floppy
 * options, in that order; each source goes through ParseDriveSpec or ParseFloppySpec and then
 * AddDrive or AddFloppy, so a later mapping of a letter replaces an earlier one of either kind.
 * MakeHostDos then mounts the host-folder drives and, through the caller's factory, the floppy
 * drives in a DosMachineServices, sets the environment and picks the current drive.
 * CreateDemoMachine writes a sample disk tree and its machine file under the data folder, leaving
 * anything already there untouched.
 */
#include "platform/dos/host_dos.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

#include "platform/dos/dosattrib.h"
#include "platform/dos/host_drive.h"

namespace tavik::platform {

namespace {

// Strips spaces and tabs at both ends and carriage returns at the end, so lines of a file with
// CRLF endings parse like LF ones.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

// ASCII-only upper-casing; no locale is consulted.
char Upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// HOME when set and non-empty, else the home of the real user's password entry, else the root
// folder, so a path is always returned.
std::string HomeDir() {
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') return home;
  if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr) {
    return pw->pw_dir;
  }
  return "/";
}

// Expands "~" and "~/..." to the home folder and joins other relative folders to base_folder; with
// no base a relative folder stays as given. Example: "c" with base "/data/tavik" gives
// "/data/tavik/c".
std::string ResolveFolder(std::string_view folder, std::string_view base_folder) {
  if (folder == "~") return HomeDir();
  if (folder.starts_with("~/")) return HomeDir() + std::string(folder.substr(1));
  if (folder.starts_with("/") || base_folder.empty()) return std::string(folder);
  std::string path(base_folder);
  if (!path.ends_with('/')) path += '/';
  return path + std::string(folder);
}

// Accepts a positive decimal number with an optional K, M or G, each optionally followed by B, or
// a lone B, case-insensitive, as powers of 1024: "20M" and "20mb" both give 20971520. Anything
// else after the digits, such as a space before the suffix, fails.
bool ParseSize(std::string_view text, uint64_t& bytes) {
  uint64_t number = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (ec != std::errc() || end == text.data()) return false;
  std::string suffix(end, text.data() + text.size());
  for (char& c : suffix) c = Upper(c);
  // Only a two-character suffix loses its B, so "MB" becomes "M" while a lone "B" stays and means
  // bytes.
  if (suffix.ends_with('B') && suffix.size() == 2) suffix.pop_back();
  uint64_t multiple = 1;
  if (suffix == "K") {
    multiple = 1024;
  } else if (suffix == "M") {
    multiple = 1024 * 1024;
  } else if (suffix == "G") {
    multiple = 1024ull * 1024 * 1024;
  } else if (!suffix.empty() && suffix != "B") {
    return false;
  }
  // Zero is refused and the product is kept at or below 2^50 bytes, checked by division so number
  // * multiple cannot overflow.
  if (number == 0 || number > (uint64_t{1} << 50) / multiple) return false;
  bytes = number * multiple;
  return true;
}

// "X=REST": the letter (upper case) and REST.
bool SplitLetter(std::string_view text, char first, char& letter, std::string_view& rest,
                 std::string& error) {
  // Needs at least a letter, '=' and one more character; the letter is upper-cased and must lie
  // between first and 'Z' (callers pass 'C' for folder drives and 'A' for floppies).
  text = Trim(text);
  if (text.size() < 3 || text[1] != '=') {
    error = "expected LETTER=FOLDER: " + std::string(text);
    return false;
  }
  letter = Upper(text[0]);
  if (letter < first || letter > 'Z') {
    error = std::string("drive letter must be ") + first + ".." + "Z: " + std::string(text);
    return false;
  }
  rest = text.substr(2);
  return true;
}

// Anything already at the path, even a dangling symlink since lstat does not follow it, counts as
// present and is left alone, so edits to demo files survive a rerun. A failed write shows in the
// stream state after close.
bool WriteFileIfMissing(const std::string& path, std::string_view contents, std::string& error) {
  struct stat st {};
  if (lstat(path.c_str(), &st) == 0) return true;
  std::ofstream out(path, std::ios::binary);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  out.close();
  if (!out) {
    error = path + ": cannot write";
    return false;
  }
  return true;
}

// An existing path is accepted only when stat, following links, shows a directory; otherwise the
// message comes from errno, with ENOTDIR when errno is 0.
bool MakeFolder(const std::string& path, std::string& error) {
  if (mkdir(path.c_str(), 0777) == 0 || errno == EEXIST) {
    struct stat st {};
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
  }
  error = path + ": " + std::strerror(errno ? errno : ENOTDIR);
  return false;
}

// Creates each ancestor stat cannot find, one prefix per '/', starting the search at index 1 so
// the leading '/' of an absolute path yields no empty prefix.
bool MakeFolders(const std::string& path, std::string& error) {
  for (size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    const std::string prefix = path.substr(0, slash);
    struct stat st {};
    if (stat(prefix.c_str(), &st) != 0 && !MakeFolder(prefix, error)) return false;
  }
  return MakeFolder(path, error);
}

// Sets access and modification times to the given local minute with zero seconds; mktime with
// tm_isdst -1 decides daylight saving itself.
void SetLocalTime(const std::string& path, int year, int month, int day, int hour, int minute) {
  struct tm local {};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_isdst = -1;
  struct timespec times[2];
  times[0].tv_sec = mktime(&local);
  times[0].tv_nsec = 0;
  times[1] = times[0];
  utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// Demo file contents use CRLF line ends, as DOS text files do.
constexpr std::string_view kReport =
    "QUARTERLY REPORT - SECOND QUARTER 1992\r\n"
    "======================================\r\n"
    "\r\n"
    "Sales in the second quarter rose by eleven percent over the first, led by\r\n"
    "the northern region, where the new distributor began deliveries in April.\r\n"
    "The southern region held steady despite the late spring, and the export\r\n"
    "office closed its first three contracts overseas.\r\n"
    "\r\n"
    "Costs stayed within the budget. The move of the warehouse to the new site\r\n"
    "was finished two weeks early; the old lease ends in August. Staff training\r\n"
    "on the new accounting system continues through July.\r\n"
    "\r\n"
    "For the third quarter we expect a slower July and August, as every year,\r\n"
    "and a strong September with the autumn catalogue. The figures behind this\r\n"
    "report are in C:\\DATA\\SALES.DAT; please back them up every Friday.\r\n"
    "\r\n"
    "                                        M. Lindqvist, Controller\r\n";

constexpr std::string_view kLetter =
    "Dear Mr. Okafor,\r\n"
    "\r\n"
    "Thank you for your order of 3 March. The twelve terminals will be shipped\r\n"
    "from our warehouse next Tuesday; the printer follows a week later, as it\r\n"
    "comes directly from the factory.\r\n"
    "\r\n"
    "Yours sincerely,\r\n"
    "\r\n"
    "A. Virtanen\r\n";

constexpr std::string_view kReadme =
    "UTILITIES\r\n"
    "\r\n"
    "This directory holds the small tools of this machine. Keep backups of the\r\n"
    "documents in C:\\DOCS and the data files in C:\\DATA on diskettes, and store\r\n"
    "the diskettes away from the computer.\r\n";

constexpr std::string_view kMemo =
    "MEMO\r\n"
    "\r\n"
    "The old price list is withdrawn as of 1 January 1992.\r\n";

constexpr std::string_view kNotes =
    "Private notes. The safe combination is not written down anywhere.\r\n";

constexpr std::string_view kAutoexec =
    "@ECHO OFF\r\n"
    "PROMPT $P$G\r\n"
    "PATH C:\\;C:\\UTIL\r\n";

constexpr std::string_view kConfig =
    "FILES=20\r\n"
    "BUFFERS=15\r\n";

// 48 lines, one per month and region, from a generator with a fixed seed, so every run writes the
// same file; % 40000 + 5000 keeps each value in 5000..44999, and the padded region names keep the
// columns aligned.
std::string SalesData() {
  static constexpr const char* kRegions[] = {"NORTH", "SOUTH", "EAST ", "WEST "};
  std::string out;
  unsigned value = 10450;
  for (int month = 1; month <= 12; ++month) {
    for (const char* region : kRegions) {
      value = (value * 1103u + 12345u) % 40000u + 5000u;
      char line[64];
      std::snprintf(line, sizeof line, "1991-%02d %s %8u.00\r\n", month, region, value);
      out += line;
    }
  }
  return out;
}

// The year's ledger, large enough that a backup of the demo machine fills more than one
// diskette (even compressed) and shows the diskette changes.
std::string LedgerData() {
  static constexpr const char* kKinds[] = {"INVOICE", "PAYMENT", "CREDIT ", "REFUND "};
  std::string out;
  uint32_t state = 0x1992u;
  // Lines are added until the text reaches 900000 bytes, so the last line takes it just past that
  // size.
  for (int entry = 1; out.size() < 900'000; ++entry) {
    state = state * 1664525u + 1013904223u;
    const uint32_t amount = (state >> 8) % 9'999'999u;
    const uint32_t account = (state >> 3) % 99'991u;
    char line[96];
    // The top four bits give month 1..12, days stay 1..28 so every date exists, and state >> 30 is
    // 0..3, one index per entry of kKinds.
    std::snprintf(line, sizeof line, "1992-%02u-%02u %s %06d %05u %9u.%02u\r\n",
                  (state >> 28) % 12u + 1u, (state >> 20) % 28u + 1u, kKinds[state >> 30], entry,
                  account, amount / 100u, amount % 100u);
    out += line;
  }
  return out;
}

// A fixed four-byte prefix and 1500 bytes, each the top byte of a linear congruential step: 1504
// bytes, the same on every run.
std::string ArchiveBytes() {
  std::string out = "PK\x03\x04";
  uint32_t state = 0x2F6B1A3Du;
  for (int i = 0; i < 1500; ++i) {
    state = state * 1664525u + 1013904223u;
    out.push_back(static_cast<char>(state >> 24));
  }
  return out;
}

// LoadMachineFile resolves the relative folders c, a and b against the folder holding this file,
// which is where CreateDemoMachine makes them.
constexpr std::string_view kMachineFile =
    "# tavik demo machine: a hard disk C: and two diskette drives A: and B:.\n"
    "# Folders are relative to this file. Statements: drive, floppy, path, set.\n"
    "drive C=c,size=20M,label=TAVIK DEMO\n"
    "floppy A=a\n"
    "floppy B=b\n"
    "path C:\\;C:\\UTIL\n";

}  // namespace

// Parses "X=FOLDER[,size=N][,label=TEXT]": pieces are cut off from the right while the last one is
// a known option, so a folder may contain commas. Example: "C=c,size=20M,label=TAVIK DEMO" takes
// the label, then the size, then stops at "c"; a last piece that is no option ends the loop and
// stays part of the folder.
bool ParseDriveSpec(std::string_view text, HostDriveMapping& mapping, std::string& error,
                    std::string_view base_folder) {
  std::string_view rest;
  HostDriveMapping result;
  if (!SplitLetter(text, 'C', result.letter, rest, error)) return false;
  // Options are taken from the end, so that a folder may hold commas.
  for (;;) {
    const size_t comma = rest.rfind(',');
    if (comma == std::string_view::npos) break;
    const std::string_view option = Trim(rest.substr(comma + 1));
    if (option.starts_with("size=")) {
      if (!ParseSize(option.substr(5), result.capacity_bytes)) {
        error = "bad size (a number of bytes, K, M or G): " + std::string(option);
        return false;
      }
    } else if (option.starts_with("label=")) {
      const std::string_view label = option.substr(6);
      // Labels hold at most 11 printable ASCII characters, stored upper case; given twice, the
      // leftmost wins because options are read from the right.
      if (label.size() > 11) {
        error = "a volume label has at most 11 characters: " + std::string(label);
        return false;
      }
      result.label.clear();
      for (char c : label) {
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) {
          error = "bad character in volume label: " + std::string(label);
          return false;
        }
        result.label.push_back(Upper(c));
      }
    } else {
      break;
    }
    rest = rest.substr(0, comma);
  }
  rest = Trim(rest);
  if (rest.empty()) {
    error = "no folder given: " + std::string(text);
    return false;
  }
  result.folder = ResolveFolder(rest, base_folder);
  // mapping is written only on success, so a failed parse leaves the caller's mapping unchanged.
  mapping = std::move(result);
  return true;
}

// Like ParseDriveSpec with letters from A and no options: the whole trimmed rest is the folder,
// stored as box.
bool ParseFloppySpec(std::string_view text, FloppyMapping& mapping, std::string& error,
                     std::string_view base_folder) {
  std::string_view rest;
  FloppyMapping result;
  if (!SplitLetter(text, 'A', result.letter, rest, error)) return false;
  rest = Trim(rest);
  if (rest.empty()) {
    error = "no folder given: " + std::string(text);
    return false;
  }
  result.box = ResolveFolder(rest, base_folder);
  mapping = std::move(result);
  return true;
}

// Removes every earlier drive or floppy with the same letter before appending, so a letter has at
// most one mapping and the newest source wins.
void AddDrive(MachineConfig& config, HostDriveMapping mapping) {
  std::erase_if(config.drives,
                [&](const HostDriveMapping& m) { return m.letter == mapping.letter; });
  std::erase_if(config.floppies,
                [&](const FloppyMapping& m) { return m.letter == mapping.letter; });
  config.drives.push_back(std::move(mapping));
}

// The same replacement rule as AddDrive, appending to the floppies.
void AddFloppy(MachineConfig& config, FloppyMapping mapping) {
  std::erase_if(config.drives,
                [&](const HostDriveMapping& m) { return m.letter == mapping.letter; });
  std::erase_if(config.floppies,
                [&](const FloppyMapping& m) { return m.letter == mapping.letter; });
  config.floppies.push_back(std::move(mapping));
}

// Names are upper-cased; setting an existing name replaces its value in place, so variables keep
// the order of their first definition.
void SetEnvironmentVariable(MachineConfig& config, std::string name, std::string value) {
  for (char& c : name) c = Upper(c);
  for (auto& entry : config.environment) {
    if (entry.first == name) {
      entry.second = std::move(value);
      return;
    }
  }
  config.environment.emplace_back(std::move(name), std::move(value));
}

// Reads one statement per line: blank lines and lines starting with '#' are skipped, the first
// word is the keyword and the trimmed remainder its argument. The first bad line stops the load
// with an error naming file and line; statements applied before it stay in config.
bool LoadMachineFile(const std::string& path, MachineConfig& config, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  // Relative folders resolve against the file's own folder: "." when the path has no slash, "/"
  // for a file directly in the root.
  std::string base = ".";
  if (const size_t slash = path.rfind('/'); slash != std::string::npos) {
    base = slash == 0 ? "/" : path.substr(0, slash);
  }
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    const std::string_view text = Trim(line);
    if (text.empty() || text.front() == '#') continue;
    const size_t space = text.find_first_of(" \t");
    const std::string_view keyword = text.substr(0, space);
    const std::string_view rest =
        space == std::string_view::npos ? std::string_view() : Trim(text.substr(space));
    std::string message;
    const std::string where = path + ":" + std::to_string(number) + ": ";
    if (keyword == "drive") {
      HostDriveMapping mapping;
      if (!ParseDriveSpec(rest, mapping, message, base)) {
        error = where + message;
        return false;
      }
      AddDrive(config, std::move(mapping));
    } else if (keyword == "floppy") {
      FloppyMapping mapping;
      if (!ParseFloppySpec(rest, mapping, message, base)) {
        error = where + message;
        return false;
      }
      AddFloppy(config, std::move(mapping));
    } else if (keyword == "path") {
      // PATH takes the rest of the line verbatim, e.g. "path C:\;C:\UTIL".
      SetEnvironmentVariable(config, "PATH", std::string(rest));
    } else if (keyword == "set") {
      // set needs text before the first '='; the name is trimmed, but the value keeps everything
      // after '=', so "set TEMP = C:\TMP" gives TEMP the value " C:\TMP".
      const size_t equals = rest.find('=');
      if (equals == 0 || equals == std::string_view::npos) {
        error = where + "expected set NAME=VALUE";
        return false;
      }
      SetEnvironmentVariable(config, std::string(Trim(rest.substr(0, equals))),
                             std::string(rest.substr(equals + 1)));
    } else {
      error =
          where + "unknown statement \"" + std::string(keyword) + "\" (drive, floppy, path or set)";
      return false;
    }
  }
  return true;
}

// Sources are applied in a fixed order, demo machine, machine file, then each --drive and
// --floppy, so command-line mappings replace file mappings of the same letter. Command-line
// folders get no base folder and stay as given.
bool MachineConfigFromOptions(const PlatformOptions& options, MachineConfig& config,
                              std::string& error) {
  if (options.demo) {
    std::string machine_path;
    // The demo tree is created or completed before its machine file is loaded.
    if (!CreateDemoMachine(DefaultDataDir(), machine_path, error)) return false;
    if (!LoadMachineFile(machine_path, config, error)) return false;
  }
  if (!options.machine_path.empty() && !LoadMachineFile(options.machine_path, config, error)) {
    return false;
  }
  for (const std::string& text : options.drives) {
    HostDriveMapping mapping;
    if (!ParseDriveSpec(text, mapping, error)) {
      error = "--drive: " + error;
      return false;
    }
    AddDrive(config, std::move(mapping));
  }
  for (const std::string& text : options.floppies) {
    FloppyMapping mapping;
    if (!ParseFloppySpec(text, mapping, error)) {
      error = "--floppy: " + error;
      return false;
    }
    AddFloppy(config, std::move(mapping));
  }
  return true;
}

// Mounts every configured drive in a fresh DosMachineServices; the first drive that fails to mount
// fails the whole machine with nullptr and an error naming its letter.
std::unique_ptr<DosMachineServices> MakeHostDos(const MachineConfig& config, std::string& error,
                                                const FloppyDriveFactory& floppies) {
  auto dos = std::make_unique<DosMachineServices>();
  std::vector<HostDriveMapping> drives = config.drives;
  bool c_is_floppy = false;
  for (const FloppyMapping& floppy : config.floppies) c_is_floppy |= floppy.letter == 'C';
  // With no host-folder drive and no floppy on C, the process's current folder becomes drive C.
  if (drives.empty() && !c_is_floppy) {
    // getcwd with a null buffer and size 0 allocates the string, freed once it is copied into the
    // mapping.
    char* cwd = getcwd(nullptr, 0);
    if (cwd == nullptr) {
      error = std::string("current folder: ") + std::strerror(errno);
      return nullptr;
    }
    HostDriveMapping mapping;
    mapping.letter = 'C';
    mapping.folder = cwd;
    free(cwd);
    drives.push_back(std::move(mapping));
  }
  for (const HostDriveMapping& mapping : drives) {
    HostFolderDrive::Options options;
    options.capacity_bytes = mapping.capacity_bytes;
    options.label = mapping.label;
    std::string message;
    std::unique_ptr<HostFolderDrive> drive =
        HostFolderDrive::Mount(mapping.folder, options, message);
    if (!drive) {
      error = std::string("drive ") + mapping.letter + ": " + message;
      return nullptr;
    }
    dos->Mount(mapping.letter, std::move(drive));
  }
  // Without a floppy factory no floppy mapping is mounted.
  if (floppies) {
    for (const FloppyMapping& mapping : config.floppies) {
      std::string message;
      std::unique_ptr<DosDrive> drive = floppies(mapping, message);
      if (!drive) {
        error = std::string("drive ") + mapping.letter + ": " + message;
        return nullptr;
      }
      dos->Mount(mapping.letter, std::move(drive));
    }
  }
  for (const auto& [name, value] : config.environment) dos->SetEnvironment(name, value);
  // The current drive is C when it is a host folder, else the first host-folder letter, else the
  // first mounted letter; with nothing mounted it is left unset.
  char current = 0;
  if (dos->drive('C') != nullptr && dos->drive('C')->kind() == DriveKind::kHostFolder) {
    current = 'C';
  } else {
    for (char letter = 'A'; letter <= 'Z' && current == 0; ++letter) {
      if (dos->drive(letter) != nullptr && dos->drive(letter)->kind() == DriveKind::kHostFolder) {
        current = letter;
      }
    }
    for (char letter = 'A'; letter <= 'Z' && current == 0; ++letter) {
      if (dos->drive(letter) != nullptr) current = letter;
    }
  }
  if (current != 0) dos->SetCurrentDrive(current);
  // Setup calls may have recorded an I/O result; taking it here means the program's first check
  // starts clear.
  dos->TakeIoResult();
  return dos;
}

// XDG_DATA_HOME is used only when it is an absolute path, else ~/.local/share; both get a tavik
// subfolder.
std::string DefaultDataDir() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/') {
    return std::string(xdg) + "/tavik";
  }
  return HomeDir() + "/.local/share/tavik";
}

bool CreateDemoMachine(const std::string& data_dir, std::string& machine_path, std::string& error) {
  std::string root = data_dir;
  while (root.size() > 1 && root.ends_with('/')) root.pop_back();
  if (!MakeFolders(root, error)) return false;
  const std::string c = root + "/c";
  // MakeFolder accepts folders that already exist, so a rerun on an existing tree still succeeds.
  for (const std::string& folder : {c, c + "/DOCS", c + "/DOCS/OLD", c + "/DATA", c + "/UTIL",
                                    c + "/PRIVATE", root + "/a", root + "/b"}) {
    if (!MakeFolder(folder, error)) return false;
  }
  struct DemoFile {
    std::string path;
    std::string contents;
    int year, month, day, hour, minute;
  };
  const DemoFile files[] = {
      {c + "/AUTOEXEC.BAT", std::string(kAutoexec), 1991, 11, 4, 8, 12},
      {c + "/CONFIG.SYS", std::string(kConfig), 1991, 11, 4, 8, 10},
      {c + "/DOCS/REPORT.TXT", std::string(kReport), 1992, 7, 3, 16, 42},
      {c + "/DOCS/LETTER.TXT", std::string(kLetter), 1992, 3, 5, 10, 18},
      {c + "/DOCS/OLD/MEMO.TXT", std::string(kMemo), 1991, 12, 20, 14, 2},
      {c + "/DATA/DATA.ZIP", ArchiveBytes(), 1992, 6, 30, 17, 55},
      {c + "/DATA/SALES.DAT", SalesData(), 1992, 7, 1, 9, 30},
      {c + "/DATA/LEDGER.DAT", LedgerData(), 1992, 12, 31, 18, 5},
      {c + "/UTIL/README.TXT", std::string(kReadme), 1991, 11, 4, 8, 30},
      {c + "/PRIVATE/NOTES.TXT", std::string(kNotes), 1992, 2, 14, 12, 0},
  };
  for (const DemoFile& file : files) {
    struct stat st {};
    // existed is read before the write, so only files written now get the demo time stamps; a file
    // already there keeps its own times.
    const bool existed = lstat(file.path.c_str(), &st) == 0;
    if (!WriteFileIfMissing(file.path, file.contents, error)) return false;
    if (!existed) SetLocalTime(file.path, file.year, file.month, file.day, file.hour, file.minute);
  }
  // PRIVATE is a hidden directory (where the filesystem keeps user xattrs).
  const std::string hidden = c + "/PRIVATE";
  char probe;
  // lgetxattr with size 0 only asks for the attribute's size. It is written only when the
  // filesystem reports it absent (ENODATA), so an existing one is kept, and a filesystem without
  // user xattrs fails with another errno and is skipped.
  if (lgetxattr(hidden.c_str(), kDosAttribXattr, &probe, 0) < 0 && errno == ENODATA) {
    DosAttribInfo info;
    // No create time is set, so the record's flags mark only the attributes valid.
    info.attributes = dos_attr::kHidden | dos_attr::kDirectory;
    const std::vector<uint8_t> blob = EncodeDosAttrib(info);
    lsetxattr(hidden.c_str(), kDosAttribXattr, blob.data(), blob.size(), 0);
  }
  // The machine file is also written only when missing, so edits to it persist.
  machine_path = root + "/machine.cfg";
  return WriteFileIfMissing(machine_path, kMachineFile, error);
}

}  // namespace tavik::platform
