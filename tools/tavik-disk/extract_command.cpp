// tavik-disk extract: files of a set back into a host folder, pieces joined and compressed
// files expanded, with their dates, times and DOS attributes as the program's own restore
// gives them. The set is untrusted: only valid DOS names become folder and file names, every
// write stays inside DEST (extract_target.h), an existing file is kept unless --force, and a
// damaged file is left out or kept as NAME.partial.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>

#include "box_commands.h"
#include "extract_target.h"
#include "platform/dos/dos_time.h"
#include "platform/dos/names.h"
#include "restore/set_file_reader.h"

namespace tavik::disk_tool {

namespace {

using restore::SetFile;

// A DOS wildcard pattern: a file name ("*.TXT", any directory), or a whole path
// ("C:\DATA\*.TXT", "C:\*\REPORT.*", "C:\DATA\" for all files there), '/' for '\'.
struct Pattern {
  std::string text;
  std::string drive;                     // "C", or "?" for any; empty for a name alone
  std::vector<std::string> directories;  // FCB forms
  std::string name;                      // FCB form
  size_t matches = 0;
};

std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c == '/') c = '\\';
  }
  return text;
}

bool FcbOf(const std::string& part, std::string& fcb) {
  std::string normalized;
  if (platform::NormalizeDosName(part, true, normalized) != platform::NameCheck::kOk) return false;
  fcb = platform::ToFcbName(normalized);
  return true;
}

bool CompilePattern(const std::string& text, Pattern& pattern, std::string& error) {
  pattern = Pattern{};
  pattern.text = text;
  std::string path = Upper(text);
  if (!path.empty() && path.back() == '\\') path += "*.*";
  std::vector<std::string> parts;
  for (size_t start = 0;;) {
    const size_t end = path.find('\\', start);
    parts.push_back(path.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  error = text + ": not a DOS file name or path pattern";
  if (!FcbOf(parts.back(), pattern.name)) return false;
  if (parts.size() == 1) return true;
  const std::string& drive = parts.front();
  if (drive.size() != 2 || drive[1] != ':' ||
      !((drive[0] >= 'A' && drive[0] <= 'Z') || drive[0] == '?' || drive[0] == '*')) {
    return false;
  }
  pattern.drive = drive[0] == '*' ? "?" : drive.substr(0, 1);
  for (size_t i = 1; i + 1 < parts.size(); ++i) {
    std::string fcb;
    if (!FcbOf(parts[i], fcb)) return false;
    pattern.directories.push_back(fcb);
  }
  return true;
}

// The drive letter and the directory names of "C:\DATA\SUB\".
std::vector<std::string> DirectoryNames(const std::string& directory) {
  std::vector<std::string> names = {directory.substr(0, 1)};
  for (size_t start = 3; start < directory.size();) {
    const size_t end = directory.find('\\', start);
    if (end == std::string::npos) break;
    names.push_back(directory.substr(start, end - start));
    start = end + 1;
  }
  return names;
}

bool Matches(const Pattern& pattern, const SetFile& file) {
  if (!platform::MatchFcb(pattern.name, platform::ToFcbName(file.name))) return false;
  if (pattern.drive.empty()) return true;
  const std::vector<std::string> names = DirectoryNames(file.directory);
  if (names.size() != pattern.directories.size() + 1) return false;
  if (pattern.drive != "?" && pattern.drive != names.front()) return false;
  for (size_t i = 0; i < pattern.directories.size(); ++i) {
    if (!platform::MatchFcb(pattern.directories[i], platform::ToFcbName(names[i + 1])))
      return false;
  }
  return true;
}

// The bytes into a host file, with the host's reason when they cannot go.
class FileSink final : public compress::ByteSink {
 public:
  explicit FileSink(int fd) : fd_(fd) {}
  int16_t Write(std::span<const uint8_t> data) override {
    size_t done = 0;
    while (done < data.size()) {
      const ssize_t n = write(fd_, data.data() + done, data.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        error_ = n < 0 ? errno : ENOSPC;
        return error_ == ENOSPC ? compress::codec_result::kInsufficientDiskSpace
                                : compress::codec_result::kFatalDiskError;
      }
      done += static_cast<size_t>(n);
    }
    return compress::codec_result::kOk;
  }
  int error() const { return error_; }

 private:
  int fd_;
  int error_ = 0;
};

struct ExtractRun {
  ExtractTarget target;
  Progress* progress = nullptr;
  bool force = false;
  bool partial = false;
  DosAttributes attributes = DosAttributes::kKept;
  bool told_no_xattrs = false;
  size_t whole = 0;
  size_t attributes_failed = 0;  // files extracted whole whose attributes could not be set
};

// A whole file's attributes on its work file. A filesystem without user extended attributes
// keeps read-only alone, which is said once; any other failure is the file's.
void ApplyAttributes(ExtractRun& run, int fd, const std::string& dos_path, uint8_t attributes) {
  if (run.attributes == DosAttributes::kLeftOut) return;
  const int error = ExtractTarget::ApplyDosAttributes(fd, attributes);
  if (error == 0) return;
  run.progress->Clear();
  if (error == ENOTSUP) {
    if (!run.told_no_xattrs) {
      std::cerr << "tavik-disk: " << run.target.dest()
                << " keeps no extended attributes: the files' hidden, system and archive bits "
                   "are left out (read-only is kept)\n";
    }
    run.told_no_xattrs = true;
    return;
  }
  std::cerr << "tavik-disk: " << dos_path
            << ": its DOS attributes could not be kept: " << std::strerror(error) << "\n";
  ++run.attributes_failed;
}

// One file: true when it was extracted whole.
bool ExtractFile(ExtractRun& run, restore::DisketteCache& diskettes, const SetFile& file) {
  const std::string dos_path = restore::Printable(file.DosPath());
  auto refuse = [&](const std::string& why) {
    run.progress->Clear();
    std::cerr << "tavik-disk: " << dos_path << ": not extracted: " << restore::Printable(why)
              << "\n";
    return false;
  };
  if (!file.fault.empty() && (!run.partial || file.pieces.empty())) return refuse(file.fault);
  // The set's names were checked with it; checked again here, as they become host names.
  if (!restore::IsValidDirectoryPath(file.directory) || file.directory.back() != '\\' ||
      !platform::IsValidShortName(file.name)) {
    return refuse("not a valid DOS path");
  }
  const std::vector<std::string> names = DirectoryNames(file.directory);
  std::string host_path = run.target.dest();
  for (const std::string& name : names) host_path += "/" + name;
  host_path += "/" + file.name;
  std::string error;
  const int folder = run.target.Folder(names, error);
  if (folder < 0) return refuse(error);
  if (!run.force && ExtractTarget::Exists(folder, file.name)) {
    return refuse(host_path + " exists (--force replaces it)");
  }
  std::string work;
  const int fd = run.target.CreateWork(folder, work, error);
  if (fd < 0) return refuse(error);
  FileSink sink(fd);
  const restore::FileOutcome outcome = restore::ReadSetFile(diskettes, file, sink);
  int64_t seconds = 0;
  if (!outcome.sink_failed && platform::UnpackDosTime(outcome.time_stamp, seconds)) {
    // The modification time only, as the program's own drives set it.
    const struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), 0}};
    futimens(fd, times);
  }
  if (outcome.whole && !outcome.sink_failed) ApplyAttributes(run, fd, dos_path, outcome.attributes);
  const bool closed = close(fd) == 0;
  if (outcome.sink_failed || !closed) {
    ExtractTarget::Discard(folder, work);
    return refuse("cannot write " + host_path + ": " +
                  std::strerror(outcome.sink_failed ? sink.error() : errno));
  }
  if (outcome.whole) {
    if (!ExtractTarget::Commit(folder, work, file.name, run.force, error)) {
      return refuse(host_path + ": " + error);
    }
    ++run.whole;
    return true;
  }
  // Nothing read is nothing to keep.
  if (!run.partial || outcome.bytes == 0) {
    ExtractTarget::Discard(folder, work);
    return refuse(outcome.problem);
  }
  const std::string partial = file.name + ".partial";
  if (!ExtractTarget::Commit(folder, work, partial, run.force, error)) {
    return refuse(outcome.problem + "; " + host_path + ".partial: " + error);
  }
  return refuse(outcome.problem + "; what could be read is in " + host_path + ".partial");
}

}  // namespace

int ExtractCommand(const std::vector<std::string>& args) {
  BoxArguments arguments;
  std::string error;
  if (!ParseBoxArguments(args, {"--force", "--partial", "--no-attributes"}, arguments, error)) {
    return UsageError(error);
  }
  if (arguments.operands.empty()) return UsageError("extract needs BOX and DEST");
  std::vector<Pattern> patterns(arguments.operands.size() - 1);
  for (size_t i = 0; i < patterns.size(); ++i) {
    if (!CompilePattern(arguments.operands[i + 1], patterns[i], error)) return UsageError(error);
  }
  HostBox box(arguments.box);
  Progress progress;
  ChosenSet chosen;
  if (!ReadChosenSet(box, arguments, progress, chosen, error)) return Fail(error);
  const restore::BackupSet& set = chosen.set();

  std::vector<const SetFile*> selected;
  for (const SetFile& file : set.files) {
    bool wanted = patterns.empty();
    for (Pattern& pattern : patterns) {
      if (Matches(pattern, file)) {
        ++pattern.matches;
        wanted = true;
      }
    }
    if (wanted) selected.push_back(&file);
  }
  ExtractRun run;
  run.force = arguments.force;
  run.partial = arguments.partial;
  run.attributes = arguments.attributes;
  run.progress = &progress;
  if (!run.target.Open(arguments.operands.front(), error)) return Fail(error);
  restore::DisketteCache diskettes(box, set);
  bool all_whole = true;
  for (size_t i = 0; i < selected.size(); ++i) {
    progress.Show("extracting " + selected[i]->DosPath(), i, selected.size());
    all_whole &= ExtractFile(run, diskettes, *selected[i]);
  }
  progress.Clear();
  for (const Pattern& pattern : patterns) {
    if (pattern.matches == 0) {
      Fail(pattern.text + ": no file of the set matches");
      all_whole = false;
    }
  }
  std::cout << "tavik-disk extract: " << run.whole << " of " << selected.size()
            << (selected.size() == 1 ? " file" : " files") << " extracted whole into "
            << arguments.operands.front() << " from " << chosen.Describe() << "\n";
  return all_whole && run.attributes_failed == 0 ? 0 : 1;
}

}  // namespace tavik::disk_tool
