/*
 * Implements DOS file services over up to 26 drives indexed by letter, with a current directory
 * per drive, a handle table, pending directory searches and an environment. Most calls first turn
 * the DOS path text into a drive and a list of names with ParsePath. They then call the drive
 * through Run, which retries while the critical-error handler answers retry and otherwise reports
 * the failure through Fail. Handles map to DriveFile objects with a 32-bit position kept here.
 * FindFirst gathers every match at once, and FindNext hands the rest out one by one.
 */
#include "platform/dos/machine_services.h"

#include <algorithm>
#include <utility>

#include "platform/dos/dos_time.h"
#include "platform/dos/names.h"

namespace tavik::platform {

namespace {

// Both backslash and forward slash separate path parts.
bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

// Folds ASCII letters only; other bytes are left as they are.
char Upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string UpperText(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = Upper(c);
  return out;
}

// search_id is left for the caller to fill in.
DosFindData FindDataOf(const DriveEntry& entry) {
  DosFindData data;
  data.attributes = entry.attributes;
  data.packed_time = entry.packed_time;
  data.size_bytes = entry.size_bytes;
  data.name = entry.name;
  return data;
}

// The FCB form of a volume label (11 characters) and the name a search shows for it.
std::string LabelFcb(const std::string& label) {
  // For example, "DATA" becomes "DATA" padded with seven spaces, and longer labels are cut to 11
  // characters.
  std::string fcb = label.substr(0, 11);
  fcb.resize(11, ' ');
  return fcb;
}

// The 11 characters split into 8 and 3, with trailing spaces trimmed. For example, "MYVOLUMELAB"
// shows as "MYVOLUME.LAB" and "DATA" shows as "DATA", with no dot.
std::string LabelName(const std::string& label) {
  const std::string fcb = LabelFcb(label);
  std::string name = fcb.substr(0, 8);
  std::string ext = fcb.substr(8);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  while (!ext.empty() && ext.back() == ' ') ext.pop_back();
  return ext.empty() ? name : name + "." + ext;
}

}  // namespace

DosMachineServices::DosMachineServices() {
  environment_["PATH"] = "";
}

DosMachineServices::~DosMachineServices() {
  // Each open file is closed, and the status of each close is ignored.
  for (OpenFile& open : handles_) {
    if (open.file) open.file->Close();
    open.file.reset();
  }
}

// Mounting replaces whatever drive held the letter and resets that drive's current directory to
// the root. A letter outside A to Z is ignored.
void DosMachineServices::Mount(char letter, std::unique_ptr<DosDrive> drive) {
  letter = Upper(letter);
  if (letter < 'A' || letter > 'Z') return;
  const size_t index = static_cast<size_t>(letter - 'A');
  drives_[index] = std::move(drive);
  current_directories_[index].clear();
}

DosDrive* DosMachineServices::drive(char letter) {
  letter = Upper(letter);
  if (letter < 'A' || letter > 'Z') return nullptr;
  return drives_[static_cast<size_t>(letter - 'A')].get();
}

void DosMachineServices::SetEnvironment(std::string_view name, std::string value) {
  environment_[UpperText(name)] = std::move(value);
}

// Returns the last recorded result and leaves zero in its place.
uint16_t DosMachineServices::TakeIoResult() {
  return std::exchange(io_result_, 0);
}

// Zero selects the current drive. The result is 0 for a letter that is out of range or unmounted.
char DosMachineServices::DriveLetter(char drive) const {
  if (drive == 0) return current_drive_;
  drive = Upper(drive);
  if (drive < 'A' || drive > 'Z' || !drives_[static_cast<size_t>(drive - 'A')]) return 0;
  return drive;
}

// For example, drive 'C' with path {"DOS","BIN"} gives "C:\DOS\BIN", and an empty path gives
// "C:\".
std::string DosMachineServices::PathText(char drive, const DrivePath& path) const {
  std::string text{drive, ':', '\\'};
  for (size_t i = 0; i < path.size(); ++i) {
    if (i > 0) text += '\\';
    text += path[i];
  }
  return text;
}

// Walks the text in this order: drive prefix, control-character check, split on separators, then
// "." and "..", then name normalization, then a length check. For example, with C current at
// {"GAMES"}, "..\TOOLS\X.EXE" becomes drive C and {"TOOLS","X.EXE"} after each name is normalized.
uint16_t DosMachineServices::ParsePath(std::string_view text, ParsedPath& parsed,
                                       bool keep_last_raw) {
  parsed = ParsedPath{};
  std::string_view rest = text;
  char letter = current_drive_;
  if (rest.size() >= 2 && rest[1] == ':') {
    letter = Upper(rest[0]);
    if (letter < 'A' || letter > 'Z') return dos_error::kInvalidDrive;
    rest.remove_prefix(2);
    parsed.explicit_drive = true;
  }
  // This also catches a current drive that is not mounted when no prefix is given.
  if (!drives_[static_cast<size_t>(letter - 'A')]) return dos_error::kInvalidDrive;
  parsed.drive = letter;
  for (char c : rest) {
    if (static_cast<unsigned char>(c) < 0x20) return dos_error::kPathNotFound;
  }
  const bool absolute = !rest.empty() && IsSeparator(rest.front());
  if (absolute) rest.remove_prefix(1);
  std::vector<std::string_view> parts;
  if (!rest.empty()) {
    size_t start = 0;
    // Running i up to rest.size() closes the last part. Doubled separators leave an empty part,
    // which is rejected below.
    for (size_t i = 0; i <= rest.size(); ++i) {
      if (i == rest.size() || IsSeparator(rest[i])) {
        parts.push_back(rest.substr(start, i - start));
        start = i + 1;
      }
    }
  }
  // One trailing separator is allowed and recorded, so "A\" gives the parts {"A"}. A lone "\"
  // leaves no parts and means the root.
  if (!parts.empty() && parts.back().empty()) {
    parts.pop_back();
    parsed.trailing_separator = true;
  }
  for (std::string_view part : parts) {
    if (part.empty()) return dos_error::kPathNotFound;
  }
  DrivePath path;
  if (!absolute) path = current_directories_[static_cast<size_t>(letter - 'A')];
  size_t count = parts.size();
  // For searches, the last part is kept unnormalized because it may hold wildcards, and it is not
  // added to the path.
  if (keep_last_raw) {
    if (parts.empty() || parsed.trailing_separator) return dos_error::kPathNotFound;
    parsed.last_raw = std::string(parts.back());
    --count;
  }
  for (size_t i = 0; i < count; ++i) {
    const std::string_view part = parts[i];
    if (part == ".") continue;
    // ".." at the root stays at the root.
    if (part == "..") {
      if (!path.empty()) path.pop_back();
      continue;
    }
    std::string name;
    const NameCheck check = NormalizeDosName(part, false, name);
    if (check == NameCheck::kInvalid) return dos_error::kPathNotFound;
    // A device name is accepted only as the final part.
    if (check == NameCheck::kDevice) {
      if (i + 1 != parts.size()) return dos_error::kPathNotFound;
      parsed.device = true;
    }
    path.push_back(std::move(name));
  }
  // The limit applies to the full text, with the drive and separators included.
  if (PathText(letter, path).size() > kMaxPathLength) return dos_error::kPathNotFound;
  parsed.path = std::move(path);
  return 0;
}

// A negative critical code means a plain error. Otherwise, with no handler the error becomes
// kCriticalBase plus the code; for example, code 2 gives kCriticalBase + 2. With a handler, a
// retry answer runs the operation again, and any other answer fails with 0.
bool DosMachineServices::Run(char drive, const std::function<DriveStatus()>& operation) {
  for (;;) {
    const DriveStatus status = operation();
    if (status.ok()) return true;
    if (status.critical < 0) return Fail(status.error);
    const uint8_t code = static_cast<uint8_t>(status.critical);
    if (!critical_vector_) return Fail(static_cast<uint16_t>(dos_error::kCriticalBase + code));
    CriticalError error;
    error.disk_error = true;
    // The drive index counts from 0 for A.
    error.drive = static_cast<uint8_t>(drive - 'A');
    error.code = code;
    if (critical_vector_(error) == CriticalErrorAnswer::kRetry) continue;
    return Fail(0);
  }
}

DosMachineServices::OpenFile* DosMachineServices::HandleFile(DosHandle handle) {
  if (handle < kFirstHandle || handle >= kHandleLimit) return nullptr;
  OpenFile& open = handles_[static_cast<size_t>(handle)];
  return open.file ? &open : nullptr;
}

DosHandle DosMachineServices::Create(std::string_view path, uint8_t attributes) {
  ParsedPath parsed;
  // The comma expression records the error and then returns kNoHandle.
  if (uint16_t error = ParsePath(path, parsed, false)) return Fail(error), kNoHandle;
  if (parsed.device || (attributes & (dos_attr::kVolume | dos_attr::kDirectory))) {
    return Fail(dos_error::kAccessDenied), kNoHandle;
  }
  if (parsed.path.empty()) return Fail(dos_error::kAccessDenied), kNoHandle;
  if (parsed.trailing_separator) return Fail(dos_error::kPathNotFound), kNoHandle;
  // The lowest free slot is chosen, but it is filled only after the drive succeeds, so a failed
  // create leaves it free. Created files are always opened read/write.
  DosHandle handle = kFirstHandle;
  while (handle < kHandleLimit && handles_[static_cast<size_t>(handle)].file) ++handle;
  if (handle >= kHandleLimit) return Fail(dos_error::kTooManyOpenFiles), kNoHandle;
  std::unique_ptr<DriveFile> file;
  DosDrive& drive = DriveOf(parsed.drive);
  if (!Run(parsed.drive, [&] { return drive.Create(parsed.path, attributes, file); })) {
    return kNoHandle;
  }
  OpenFile& open = handles_[static_cast<size_t>(handle)];
  open.drive = parsed.drive;
  open.mode = DosOpenMode::kReadWrite;
  open.position = 0;
  open.file = std::move(file);
  return handle;
}

DosHandle DosMachineServices::Open(std::string_view path, DosOpenMode mode) {
  // Only the three plain access modes are accepted.
  if (mode != DosOpenMode::kRead && mode != DosOpenMode::kWrite &&
      mode != DosOpenMode::kReadWrite) {
    return Fail(dos_error::kInvalidFunction), kNoHandle;
  }
  ParsedPath parsed;
  if (uint16_t error = ParsePath(path, parsed, false)) return Fail(error), kNoHandle;
  if (parsed.device) return Fail(dos_error::kAccessDenied), kNoHandle;
  if (parsed.path.empty()) return Fail(dos_error::kAccessDenied), kNoHandle;
  if (parsed.trailing_separator) return Fail(dos_error::kPathNotFound), kNoHandle;
  DosHandle handle = kFirstHandle;
  while (handle < kHandleLimit && handles_[static_cast<size_t>(handle)].file) ++handle;
  if (handle >= kHandleLimit) return Fail(dos_error::kTooManyOpenFiles), kNoHandle;
  std::unique_ptr<DriveFile> file;
  DosDrive& drive = DriveOf(parsed.drive);
  if (!Run(parsed.drive, [&] { return drive.Open(parsed.path, mode, file); })) return kNoHandle;
  OpenFile& open = handles_[static_cast<size_t>(handle)];
  open.drive = parsed.drive;
  open.mode = mode;
  open.position = 0;
  open.file = std::move(file);
  return handle;
}

uint32_t DosMachineServices::Read(DosHandle handle, std::span<uint8_t> buffer) {
  OpenFile* open = HandleFile(handle);
  if (open == nullptr) return Fail(dos_error::kInvalidHandle), 0;
  if (open->mode == DosOpenMode::kWrite) return Fail(dos_error::kAccessDenied), 0;
  // A zero-length read returns 0 without calling the drive.
  if (buffer.empty()) return 0;
  uint32_t count = 0;
  if (!Run(open->drive, [&] { return open->file->Read(open->position, buffer, count); })) {
    return 0;
  }
  open->position += count;
  return count;
}

uint32_t DosMachineServices::Write(DosHandle handle, std::span<const uint8_t> data) {
  OpenFile* open = HandleFile(handle);
  if (open == nullptr) return Fail(dos_error::kInvalidHandle), 0;
  if (open->mode == DosOpenMode::kRead) return Fail(dos_error::kAccessDenied), 0;
  // A zero-byte write sets the file's size to the current position.
  if (data.empty()) {
    Run(open->drive, [&] { return open->file->SetSize(open->position); });
    return 0;
  }
  uint32_t count = 0;
  if (!Run(open->drive, [&] { return open->file->Write(open->position, data, count); })) {
    return 0;
  }
  open->position += count;
  return count;
}

uint32_t DosMachineServices::Seek(DosHandle handle, int32_t offset, DosSeekOrigin origin) {
  OpenFile* open = HandleFile(handle);
  if (open == nullptr) return Fail(dos_error::kInvalidHandle), 0;
  // The base comes from the origin: 0, the current position, or the size the drive reports.
  int64_t base = 0;
  switch (origin) {
    case DosSeekOrigin::kStart:
      break;
    case DosSeekOrigin::kCurrent:
      base = open->position;
      break;
    case DosSeekOrigin::kEnd: {
      uint32_t size = 0;
      if (!Run(open->drive, [&] { return open->file->GetSize(size); })) return 0;
      base = size;
      break;
    }
    default:
      return Fail(dos_error::kInvalidFunction), 0;
  }
  // DOS keeps a 32-bit position and lets it wrap.
  open->position = static_cast<uint32_t>(static_cast<uint64_t>(base + offset));
  return open->position;
}

void DosMachineServices::Close(DosHandle handle) {
  OpenFile* open = HandleFile(handle);
  if (open == nullptr) {
    Fail(dos_error::kInvalidHandle);
    return;
  }
  // The file is moved out first, so the slot is free again whatever Close reports.
  std::unique_ptr<DriveFile> file = std::move(open->file);
  Run(open->drive, [&] { return file->Close(); });
}

uint32_t DosMachineServices::GetFileTime(DosHandle handle) {
  OpenFile* open = HandleFile(handle);
  if (open == nullptr) return Fail(dos_error::kInvalidHandle), 0;
  uint32_t packed = 0;
  if (!Run(open->drive, [&] { return open->file->GetTime(packed); })) return 0;
  return packed;
}

void DosMachineServices::SetFileTime(DosHandle handle, uint32_t packed_time) {
  OpenFile* open = HandleFile(handle);
  if (open == nullptr) {
    Fail(dos_error::kInvalidHandle);
    return;
  }
  Run(open->drive, [&] { return open->file->SetTime(packed_time); });
}

// Holds the checks shared by Erase and MakeDirectory: the path must parse, must not name a device
// and must not be the root.
bool DosMachineServices::ParseEntryPath(std::string_view path, ParsedPath& parsed) {
  if (uint16_t error = ParsePath(path, parsed, false)) {
    Fail(error);
    return false;
  }
  if (parsed.device || parsed.path.empty()) {
    Fail(dos_error::kAccessDenied);
    return false;
  }
  return true;
}

void DosMachineServices::Erase(std::string_view path) {
  ParsedPath parsed;
  if (!ParseEntryPath(path, parsed)) return;
  if (parsed.trailing_separator) {
    Fail(dos_error::kPathNotFound);
    return;
  }
  DosDrive& drive = DriveOf(parsed.drive);
  Run(parsed.drive, [&] { return drive.Erase(parsed.path); });
}

void DosMachineServices::Rename(std::string_view old_path, std::string_view new_path) {
  ParsedPath from;
  ParsedPath to;
  if (uint16_t error = ParsePath(old_path, from, false)) {
    Fail(error);
    return;
  }
  if (uint16_t error = ParsePath(new_path, to, false)) {
    Fail(error);
    return;
  }
  // A rename cannot move an entry to another drive.
  if (from.drive != to.drive) {
    Fail(dos_error::kNotSameDevice);
    return;
  }
  if (from.device || to.device || from.path.empty() || to.path.empty()) {
    Fail(dos_error::kAccessDenied);
    return;
  }
  if (from.trailing_separator || to.trailing_separator) {
    Fail(dos_error::kPathNotFound);
    return;
  }
  DosDrive& drive = DriveOf(from.drive);
  Run(from.drive, [&] { return drive.Rename(from.path, to.path); });
}

uint8_t DosMachineServices::GetAttributes(std::string_view path) {
  ParsedPath parsed;
  if (uint16_t error = ParsePath(path, parsed, false)) return Fail(error), 0;
  // A device name has no attributes to read, so it is reported as not found.
  if (parsed.device) return Fail(dos_error::kFileNotFound), 0;
  if (parsed.path.empty() || parsed.trailing_separator) return Fail(dos_error::kPathNotFound), 0;
  DriveEntry entry;
  DosDrive& drive = DriveOf(parsed.drive);
  if (!Run(parsed.drive, [&] { return drive.Stat(parsed.path, entry); })) return 0;
  return entry.attributes;
}

void DosMachineServices::SetAttributes(std::string_view path, uint8_t attributes) {
  ParsedPath parsed;
  if (uint16_t error = ParsePath(path, parsed, false)) {
    Fail(error);
    return;
  }
  if (parsed.device) {
    Fail(dos_error::kAccessDenied);
    return;
  }
  if (parsed.path.empty() || parsed.trailing_separator) {
    Fail(dos_error::kPathNotFound);
    return;
  }
  if (attributes & dos_attr::kVolume) {
    Fail(dos_error::kAccessDenied);
    return;
  }
  DosDrive& drive = DriveOf(parsed.drive);
  // The directory bit is accepted only for an entry that already is a directory, and it is then
  // passed on with the rest.
  if (attributes & dos_attr::kDirectory) {
    // The directory bit cannot be given to a file; for a directory it is already there.
    DriveEntry entry;
    if (!Run(parsed.drive, [&] { return drive.Stat(parsed.path, entry); })) return;
    if ((entry.attributes & dos_attr::kDirectory) == 0) {
      Fail(dos_error::kAccessDenied);
      return;
    }
  }
  Run(parsed.drive, [&] { return drive.SetAttributes(parsed.path, attributes); });
}

bool DosMachineServices::FindFirst(std::string_view pattern, uint8_t attribute_mask,
                                   DosFindData& found) {
  // Cleared on every call; only a wildcard listing below sets it again.
  unlisted_.clear();
  ParsedPath parsed;
  if (uint16_t error = ParsePath(pattern, parsed, true)) return Fail(error);
  const std::string& raw = parsed.last_raw;
  // "." and ".." are matched literally instead of being normalized.
  const bool dot_name = raw == "." || raw == "..";
  std::string name;
  if (!dot_name) {
    const NameCheck check = NormalizeDosName(raw, true, name);
    if (check == NameCheck::kInvalid) return Fail(dos_error::kPathNotFound);
    if (check == NameCheck::kDevice) return Fail(dos_error::kFileNotFound);
  }
  const std::string fcb = ToFcbName(dot_name ? raw : name);
  // A '?' in the FCB form means the directory must be listed; without one, a single Stat is
  // enough.
  const bool wild = fcb.find('?') != std::string::npos;
  DosDrive& drive = DriveOf(parsed.drive);
  const char letter = parsed.drive;
  std::vector<DosFindData> matches;

  // A volume-label search looks at the root only, returns at most the label, and skips files.
  if (attribute_mask & dos_attr::kVolume) {
    std::string label;
    if (parsed.path.empty() && drive.VolumeLabel(label) && MatchFcb(fcb, LabelFcb(label))) {
      DosFindData data;
      data.attributes = dos_attr::kVolume;
      data.packed_time = kDosTimeMin;
      data.name = LabelName(label);
      matches.push_back(std::move(data));
    }
  } else {
    if (!parsed.path.empty()) {
      // The directory itself: it must exist, and gives "." and ".." their time.
      DriveEntry self;
      // Not-found is turned into success here so that Run does not report it; a missing directory
      // is then reported as path-not-found.
      bool missing = false;
      if (!Run(letter, [&] {
            DriveStatus status = drive.Stat(parsed.path, self);
            if (status.error == dos_error::kFileNotFound) {
              missing = true;
              return DriveStatus::Ok();
            }
            return status;
          })) {
        return false;
      }
      if (missing || (self.attributes & dos_attr::kDirectory) == 0) {
        return Fail(dos_error::kPathNotFound);
      }
      // The "." and ".." entries exist only below the root, and only when the mask asks for
      // directories.
      if (attribute_mask & dos_attr::kDirectory) {
        for (const char* dots : {".", ".."}) {
          if (!MatchFcb(fcb, ToFcbName(dots))) continue;
          DosFindData data;
          data.attributes = dos_attr::kDirectory;
          data.packed_time = self.packed_time;
          data.name = dots;
          matches.push_back(std::move(data));
        }
      }
    }
    std::vector<DriveEntry> entries;
    if (!wild && !dot_name) {
      DrivePath file_path = parsed.path;
      file_path.push_back(name);
      DriveEntry entry;
      bool missing = false;
      if (!Run(letter, [&] {
            DriveStatus status = drive.Stat(file_path, entry);
            if (status.error == dos_error::kFileNotFound) {
              missing = true;
              return DriveStatus::Ok();
            }
            return status;
          })) {
        return false;
      }
      if (!missing) entries.push_back(std::move(entry));
    } else if (!dot_name) {
      const DriveNameFilter filter = [&fcb](const std::string& entry_name) {
        return MatchFcb(fcb, ToFcbName(entry_name));
      };
      if (!Run(letter, [&] { return drive.List(parsed.path, filter, entries); })) return false;
      unlisted_ = drive.TakeUnlisted();
    }
    // An entry that is hidden, system or a directory is kept only when the mask holds each of
    // those bits the entry has. For example, mask 0 drops a hidden file, and mask kHidden keeps it
    // but still drops directories. Plain files always pass.
    constexpr uint8_t kSpecial = dos_attr::kHidden | dos_attr::kSystem | dos_attr::kDirectory;
    for (const DriveEntry& entry : entries) {
      if ((entry.attributes & kSpecial & ~attribute_mask) != 0) continue;
      matches.push_back(FindDataOf(entry));
    }
  }
  if (matches.empty()) return Fail(dos_error::kNoMoreFiles);

  // When the table is full, the least recently used search is dropped.
  if (searches_.size() >= kMaxSearches) {
    searches_.erase(
        std::min_element(searches_.begin(), searches_.end(),
                         [](const Search& a, const Search& b) { return a.last_use < b.last_use; }));
  }
  Search search;
  search.id = next_search_id_++;
  // Id 0 is skipped when the counter wraps.
  if (next_search_id_ == 0) next_search_id_ = 1;
  search.last_use = ++search_clock_;
  search.matches = std::move(matches);
  // The first match is returned now. A search with one match is not kept, so a FindNext on it
  // reports no more files.
  search.next = 1;
  found = search.matches.front();
  found.search_id = search.id;
  if (search.matches.size() > 1) searches_.push_back(std::move(search));
  return true;
}

bool DosMachineServices::FindNext(DosFindData& found) {
  // A search is found by its id and removed once its last match has been handed out.
  auto it = std::find_if(searches_.begin(), searches_.end(),
                         [&](const Search& s) { return s.id == found.search_id; });
  if (it == searches_.end()) return Fail(dos_error::kNoMoreFiles);
  const uint32_t id = it->id;
  found = it->matches[it->next++];
  found.search_id = id;
  it->last_use = ++search_clock_;
  if (it->next >= it->matches.size()) searches_.erase(it);
  return true;
}

void DosMachineServices::MakeDirectory(std::string_view path) {
  ParsedPath parsed;
  if (!ParseEntryPath(path, parsed)) return;
  DosDrive& drive = DriveOf(parsed.drive);
  Run(parsed.drive, [&] { return drive.MakeDirectory(parsed.path); });
}

void DosMachineServices::ChangeDirectory(std::string_view path) {
  ParsedPath parsed;
  const uint16_t error = ParsePath(path, parsed, false);
  // The drive changes before the error is checked, so a mounted drive named with a bad path still
  // becomes current.
  if (parsed.explicit_drive && parsed.drive != 0) current_drive_ = parsed.drive;
  if (error != 0) {
    Fail(error);
    return;
  }
  if (path.empty()) {
    Fail(dos_error::kPathNotFound);
    return;
  }
  if (parsed.device) {
    Fail(dos_error::kPathNotFound);
    return;
  }
  DosDrive& drive = DriveOf(parsed.drive);
  // Listing with a filter that accepts nothing makes the drive read the root, so a missing medium
  // is reported.
  if (parsed.path.empty()) {
    // A root always exists, but DOS reads it: a drive without its medium says so here.
    std::vector<DriveEntry> none;
    const DriveNameFilter nothing = [](const std::string&) { return false; };
    if (!Run(parsed.drive, [&] { return drive.List(parsed.path, nothing, none); })) return;
  } else {
    DriveEntry entry;
    bool missing = false;
    if (!Run(parsed.drive, [&] {
          DriveStatus status = drive.Stat(parsed.path, entry);
          if (status.error == dos_error::kFileNotFound) {
            missing = true;
            return DriveStatus::Ok();
          }
          return status;
        })) {
      return;
    }
    if (missing || (entry.attributes & dos_attr::kDirectory) == 0) {
      Fail(dos_error::kPathNotFound);
      return;
    }
  }
  // The current directory is updated only after every check has passed.
  current_directories_[static_cast<size_t>(parsed.drive - 'A')] = parsed.path;
}

void DosMachineServices::RemoveDirectory(std::string_view path) {
  ParsedPath parsed;
  if (uint16_t error = ParsePath(path, parsed, false)) {
    Fail(error);
    return;
  }
  if (parsed.device) {
    Fail(dos_error::kPathNotFound);
    return;
  }
  if (parsed.path.empty()) {
    Fail(dos_error::kAccessDenied);
    return;
  }
  // Only this drive's current directory itself is refused here.
  if (parsed.path == current_directories_[static_cast<size_t>(parsed.drive - 'A')]) {
    Fail(dos_error::kCurrentDirectory);
    return;
  }
  DosDrive& drive = DriveOf(parsed.drive);
  Run(parsed.drive, [&] { return drive.RemoveDirectory(parsed.path); });
}

std::string DosMachineServices::CurrentDirectory(char drive) {
  const char letter = DriveLetter(drive);
  if (letter == 0) return Fail(dos_error::kInvalidDrive), std::string();
  return PathText(letter, current_directories_[static_cast<size_t>(letter - 'A')]);
}

void DosMachineServices::SetCurrentDrive(char drive) {
  const char letter = DriveLetter(drive);
  if (letter == 0) {
    Fail(dos_error::kInvalidDrive);
    return;
  }
  current_drive_ = letter;
}

bool DosMachineServices::DiskSpace(char drive, DosDiskSpace& space) {
  const char letter = DriveLetter(drive);
  if (letter == 0) return Fail(dos_error::kInvalidDrive);
  DosDiskSpace result;
  if (!Run(letter, [&] { return DriveOf(letter).DiskSpace(result); })) return false;
  // The total is capped at kMaxReportedBytes, and free space is capped at the total.
  space.total_bytes = std::min(result.total_bytes, kMaxReportedBytes);
  space.free_bytes = std::min(result.free_bytes, space.total_bytes);
  return true;
}

uint32_t DosMachineServices::RewriteFileRange(std::string_view path, uint32_t offset,
                                              std::span<const uint8_t> data) {
  ParsedPath parsed;
  if (uint16_t error = ParsePath(path, parsed, false)) return Fail(error), 0;
  if (parsed.device || parsed.path.empty()) return Fail(dos_error::kAccessDenied), 0;
  if (parsed.trailing_separator) return Fail(dos_error::kPathNotFound), 0;
  uint32_t written = 0;
  DosDrive& drive = DriveOf(parsed.drive);
  // The count the drive leaves in written is returned even when Run reports failure.
  Run(parsed.drive, [&] { return drive.RewriteRange(parsed.path, offset, data, written); });
  return written;
}

std::string DosMachineServices::Environment(std::string_view name) {
  // Names are uppercased both when set and when looked up, so the lookup ignores case.
  const auto it = environment_.find(UpperText(name));
  return it == environment_.end() ? std::string() : it->second;
}

}  // namespace tavik::platform
