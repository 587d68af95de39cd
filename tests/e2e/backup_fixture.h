// Backups through the real program onto diskette image files, judged by tools that share no
// code with it: fsck.fat for the volumes, mtools for the files, tavik-apk for the compressed
// parts. Each test gets its own program copy (the configuration is patched into it), a C:
// drive and a diskette box for A:.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "e2e/run_tavik.h"

namespace tavik::e2e {

namespace fs = std::filesystem;

inline std::string Command(const std::string& command, int& status) {
  std::string output;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) {
    status = -1;
    return output;
  }
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
  const int raw = ::pclose(pipe);
  status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return output;
}

// What fsck.fat -n says of an image beyond what dosfstools 4.2 says of every boot sector
// without the DOS 4 extended fields; empty for a sound volume.
inline std::string FsckComplaints(const fs::path& image) {
  int status = 0;
  const std::string fsck = Command("fsck.fat -n " + ShellQuote(image.string()), status);
  std::string rest;
  for (const std::string& line : SplitLines(fsck)) {
    if (line.rfind("fsck.fat ", 0) == 0 || line == "Label '' stored in boot sector is not valid." ||
        line == "  Auto-removing label from boot sector." ||
        line == "Auto-removing label from boot sector." ||
        line == "Leaving filesystem unchanged." || line.find(" files, ") != std::string::npos ||
        line.empty()) {
      continue;
    }
    rest += line + "\n";
  }
  return rest;
}

// The names in an image's root directory as mdir lists them, "NAME.EXT".
inline std::vector<std::string> MdirNames(const fs::path& image) {
  int status = 0;
  const std::string listing =
      Command("MTOOLS_SKIP_CHECK=1 mdir -i " + ShellQuote(image.string()) + " ::", status);
  std::vector<std::string> names;
  for (const std::string& line : SplitLines(listing)) {
    if (line.size() < 13 || line[0] == ' ' || line.rfind("Directory for", 0) == 0) continue;
    std::string base = line.substr(0, 8);
    std::string ext = line.substr(9, 3);
    base.erase(base.find_last_not_of(' ') + 1);
    ext.erase(ext.find_last_not_of(' ') + 1);
    names.push_back(ext.empty() ? base : base + "." + ext);
  }
  return names;
}

// A file of the image's root directory read by mtools alone; "" with ok false when missing.
inline std::string MtoolsRead(const fs::path& image, const std::string& name, bool& ok) {
  const fs::path out = image.parent_path() / ("mcopy-" + name + ".out");
  int status = 0;
  Command("MTOOLS_SKIP_CHECK=1 mcopy -n -o -i " + ShellQuote(image.string()) +
              " ::" + ShellQuote(name) + " " + ShellQuote(out.string()),
          status);
  ok = status == 0 && fs::exists(out);
  std::string data = ok ? ReadFile(out) : "";
  fs::remove(out);
  return data;
}

inline uint32_t Le32(const std::string& s, size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(s[at])) |
         (static_cast<uint32_t>(static_cast<uint8_t>(s[at + 1])) << 8) |
         (static_cast<uint32_t>(static_cast<uint8_t>(s[at + 2])) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(s[at + 3])) << 24);
}
inline uint16_t Le16(const std::string& s, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(s[at]) |
                               (static_cast<uint8_t>(s[at + 1]) << 8));
}
inline std::string Trimmed(std::string text) {
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// One record of a TAVIKID.DAT, as the restore reads it.
struct IdRecord {
  std::string path, name, stored_name;
  uint8_t name_length = 0;
  uint32_t time_stamp = 0;
  uint8_t attributes = 0;
  uint32_t size = 0;
  uint8_t flags = 0;
};

struct IdFile {
  std::vector<IdRecord> records;  // records 1..n in use
  uint8_t last_mark = 0;
  uint32_t disk_number = 0;
};

inline IdFile ParseIdFile(const std::string& data) {
  IdFile id;
  if (data.size() != 20384) return id;
  for (size_t k = 0; k < 223; ++k) {
    const size_t at = k * 91;
    if (data[at] == 0) break;  // a record in use has its path's length byte
    IdRecord r;
    r.path = Trimmed(data.substr(at + 1, 54));
    r.name_length = static_cast<uint8_t>(data[at + 55]);
    r.name = Trimmed(data.substr(at + 56, 12));
    r.stored_name = Trimmed(data.substr(at + 69, 12));
    r.time_stamp = Le32(data, at + 81);
    r.attributes = static_cast<uint8_t>(data[at + 85]);
    r.size = Le32(data, at + 86);
    r.flags = static_cast<uint8_t>(data[at + 90]);
    id.records.push_back(r);
  }
  id.last_mark = static_cast<uint8_t>(data[20378]);
  id.disk_number = Le32(data, 20379);
  return id;
}

// One record of the set's index.
struct IndexEntry {
  std::string name;
  uint32_t size = 0;
  uint8_t first_disk = 0, last_disk = 0, directory = 0;
};

inline std::vector<IndexEntry> ParseIndex(const std::string& data) {
  std::vector<IndexEntry> entries;
  for (size_t at = 6375; at + 24 <= data.size(); at += 24) {
    entries.push_back({Trimmed(data.substr(at + 1, 12)), Le32(data, at + 17),
                       static_cast<uint8_t>(data[at + 21]), static_cast<uint8_t>(data[at + 22]),
                       static_cast<uint8_t>(data[at + 23])});
  }
  return entries;
}

// A raw image's FAT entry and root directory entry fields.
struct RawImage {
  std::string bytes;
  uint16_t Fat(uint32_t cluster) const {
    const size_t at = 512 + cluster * 3 / 2;
    const uint16_t word = Le16(bytes, at);
    return (cluster & 1) ? static_cast<uint16_t>(word >> 4) : static_cast<uint16_t>(word & 0xFFF);
  }
  size_t RootOffset() const {
    const uint16_t fat_sectors = Le16(bytes, 22);
    return 512 * (1 + 2 * size_t{fat_sectors});
  }
  std::string EntryName(size_t k) const { return bytes.substr(RootOffset() + 32 * k, 11); }
  uint16_t EntryCluster(size_t k) const { return Le16(bytes, RootOffset() + 32 * k + 26); }
  uint32_t EntrySize(size_t k) const { return Le32(bytes, RootOffset() + 32 * k + 28); }
};

// The five restore options as the installation area keeps them.
struct RestoreOptions {
  char source_drive = 'A';
  bool to_orig_path = true;
  bool prompt_on_duplicates = false;
  bool prompt_on_mod_files = false;
  bool selectively = false;
};

// 2001-02-03 04:05:06 and a day later, in whole even seconds as DOS keeps them.
inline constexpr time_t kStamp = 981173106;
inline constexpr time_t kLaterStamp = kStamp + 86400 + 2;

struct Original {
  std::string relative;
  std::string contents;
  uint8_t attributes = 0;
  time_t modified = kStamp;
};

struct SourceLine {
  std::string path;
  std::string include = "*.*";
  bool trails = true;
};

struct BackupConfig {
  int disk_type = 4;
  bool force_format = false;
  bool modified_only = false;
  bool compress = false;
  std::vector<SourceLine> lines{{"C:\\"}};
};

// What a set holds, put back together from the diskettes by mtools alone.
struct RebuiltSet {
  std::vector<IdFile> id_files;                 // per diskette (empty for the index alone)
  std::vector<std::vector<std::string>> names;  // mdir of each diskette
  std::map<std::string, std::string> files;     // "C:\DIR\NAME.EXT" -> contents
  std::vector<IndexEntry> index;
  size_t index_bytes = 0;
};

class BackupRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("tavik-run-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "c");
    fs::create_directories(dir_ / "box");
    fs::copy_file(TAVIK_BINARY, program());
    fs::permissions(program(), fs::perms::owner_all);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(dir_, ignored);
  }

  fs::path program() const { return dir_ / "tavik"; }
  fs::path C() const { return dir_ / "c"; }
  fs::path Box() const { return dir_ / "box"; }

  void Write(const std::string& relative, const std::string& contents) const {
    fs::create_directories((C() / relative).parent_path());
    std::ofstream(C() / relative, std::ios::binary) << contents;
  }

  // Configuration 1 of the program file, written as the editor stores it.
  void Configure(const BackupConfig& config) {
    config_ = config;
    std::string file = ReadFile(program());
    const size_t marker = file.find("ULVO INSTALLATION AREA");
    ASSERT_NE(marker, std::string::npos);
    std::string record(731, ' ');
    record[0] = 35;
    record.replace(1, 4, "Test");
    record[36] = 'A';
    record[37] = static_cast<char>(config.disk_type);
    record[38] = config.force_format ? 1 : 0;
    record[39] = config.modified_only ? 1 : 0;
    record[40] = config.compress ? 1 : 0;
    for (size_t line = 0; line < 10; ++line) {
      const size_t at = 41 + line * 69;
      const SourceLine source = line < config.lines.size() ? config.lines[line] : SourceLine{""};
      record[at] = 54;
      record.replace(at + 1, source.path.size(), source.path);
      record[at + 55] = 12;
      record.replace(at + 56, source.include.size(), source.include);
      record[at + 68] = source.trails ? 1 : 0;
    }
    file.replace(marker + 22 + 1 + 44, record.size(), record);
    std::ofstream(program(), std::ios::binary | std::ios::trunc) << file;
  }

  // The restore options and the drive usage flags of the program file.
  void ConfigureRestore(const RestoreOptions& options, const std::string& drives_in_use = "ABC") {
    std::string file = ReadFile(program());
    const size_t marker = file.find("ULVO INSTALLATION AREA");
    ASSERT_NE(marker, std::string::npos);
    const size_t area = marker + 22 + 1;
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
      file[area + 9 + static_cast<size_t>(letter - 'A')] =
          drives_in_use.find(letter) == std::string::npos ? 0 : 1;
    }
    file[area + 39] = options.source_drive;
    file[area + 40] = options.to_orig_path ? 1 : 0;
    file[area + 41] = options.prompt_on_duplicates ? 1 : 0;
    file[area + 42] = options.prompt_on_mod_files ? 1 : 0;
    file[area + 43] = options.selectively ? 1 : 0;
    std::ofstream(program(), std::ios::binary | std::ios::trunc) << file;
  }

  // Restore from the restore menu, diskette n of the box for "Insert backup disk #n", then a
  // look at the last screen and back to DOS. `before_end` comes after the last diskette.
  static std::string RestoreScript(const std::vector<int>& disks, const std::string& before_end,
                                   const std::string& closing = "Restoration completed") {
    std::string script = "key R\nexpect RESTORATION OPTIONS\nkey R\n";
    for (const int n : disks) script += InsertForRestore(n);
    script += before_end;
    if (!closing.empty()) script += "expect " + closing + "\n";
    return script + "screen\nkey Enter\nkey Q\nkey Esc\n";
  }
  static std::string RestoreScript(int disks) {
    std::vector<int> all;
    for (int n = 1; n <= disks; ++n) all.push_back(n);
    return RestoreScript(all, "");
  }
  static std::string DiskImageName(int n) {
    char name[16];
    std::snprintf(name, sizeof name, "DISK%03d.IMG", n);
    return name;
  }
  static std::string InsertForRestore(int n) {
    return "expect Insert backup disk #" + std::to_string(n) +
           " in drive A\ninsert A: " + DiskImageName(n) + "\nkey Enter\n";
  }

  // A file's DOS attributes as the drive keeps them: Samba's user.DOSATTRIB (version 5 or the
  // old hex text) with read-only from the owner's write permission. Only read-only, hidden and
  // system: archive follows every write.
  uint8_t DosAttributes(const std::string& relative) const {
    const fs::path path = C() / relative;
    uint8_t attributes = 0;
    char value[64] = {};
    const ssize_t n = ::getxattr(path.c_str(), "user.DOSATTRIB", value, sizeof value);
    if (n >= 16 && value[0] == 0 && value[2] == 5) {
      attributes = static_cast<uint8_t>(value[12]);
    } else if (n > 2 && value[0] == '0' && value[1] == 'x') {
      attributes = static_cast<uint8_t>(std::stoul(std::string(value + 2), nullptr, 16));
    }
    attributes &= 0x06;
    if ((fs::status(path).permissions() & fs::perms::owner_write) == fs::perms::none)
      attributes |= 1;
    return attributes;
  }
  void SetDosAttributes(const std::string& relative, uint8_t attributes) const {
    const fs::path path = C() / relative;
    const uint8_t record[24] = {
        0, 0, 5, 0, 5, 0, 0, 0, 1, 0, 0, 0, static_cast<uint8_t>(attributes & 0x26)};
    ::setxattr(path.c_str(), "user.DOSATTRIB", record, sizeof record, 0);
    if (attributes & 1) fs::permissions(path, fs::perms::owner_write, fs::perm_options::remove);
  }
  // Modification times in whole seconds (DOS keeps even seconds).
  time_t ModifiedTime(const std::string& relative) const {
    struct stat st {};
    ::stat((C() / relative).c_str(), &st);
    return st.st_mtime;
  }
  void SetModifiedTime(const std::string& relative, time_t when) const {
    const struct timespec times[2] = {{when, 0}, {when, 0}};
    ::utimensat(AT_FDCWD, (C() / relative).c_str(), times, 0);
  }

  RunResult Run(const std::string& script) const {
    const int drive_type = config_.disk_type <= 2 ? 2 : config_.disk_type;
    std::vector<std::string> args = {"--drive", "C=" + C().string() + c_options_, "--floppy",
                                     "A=" + Box().string() + ",type=" + std::to_string(drive_type) +
                                         (autoload_ ? "" : ",autoload=off")};
    args.insert(args.end(), extra_args_.begin(), extra_args_.end());
    const fs::path started = invoked_as_.empty() ? program() : invoked_as_;
    return RunTavikProgram(started.string(), script, args, dir_.string());
  }

  // Backup from the backup menu, a fresh blank diskette for each "Insert backup disk #", the
  // lines of `before_end`, then a look at the last screen and back to DOS.
  std::string BackupScript(int disks, const std::string& before_end = "") const {
    std::string script =
        "key B\nexpect BACKUP:\nkey B\nexpect CAUTION - BACKUP DELETES ALL FILES ON "
        "BACKUP DISKS, Ok to continue? (Y/N)\nkey Y\n";
    // The drive's autoloader puts a new blank diskette in for each; without it, the next image
    // of the box.
    for (int n = 1; n <= disks; ++n) {
      script += "expect Insert backup disk #" + std::to_string(n) + " in drive A\n";
      if (n > 1 && !autoload_) script += "next A:\n";
      script += "key Enter\n";
    }
    return script + before_end + "expect Backup completed - store disks in a safe place\n" +
           "screen\nkey Enter\nkey Q\nkey Esc\n";
  }

  std::vector<fs::path> Images() const {
    std::vector<fs::path> images;
    for (const auto& entry : fs::directory_iterator(Box())) {
      if (entry.path().extension() == ".IMG") images.push_back(entry.path());
    }
    std::sort(images.begin(), images.end());
    return images;
  }

  // Every diskette judged by fsck.fat, then the set read back with mtools: pieces joined in
  // diskette order, compressed ones expanded with tavik-apk.
  RebuiltSet Rebuild(const std::vector<fs::path>& images) const {
    RebuiltSet set;
    std::string current;
    std::map<std::string, uint8_t> flags_of;
    for (const fs::path& image : images) {
      SCOPED_TRACE(image.filename().string());
      EXPECT_EQ(FsckComplaints(image), "");
      set.names.push_back(MdirNames(image));
      bool ok = false;
      const std::string id_data = MtoolsRead(image, "TAVIKID.DAT", ok);
      const IdFile id = ok ? ParseIdFile(id_data) : IdFile{};
      if (ok) {
        EXPECT_EQ(id_data.size(), 20384u);
      }
      set.id_files.push_back(id);
      for (const IdRecord& r : id.records) {
        bool piece_ok = false;
        const std::string piece = MtoolsRead(image, r.stored_name, piece_ok);
        EXPECT_TRUE(piece_ok) << r.stored_name;
        EXPECT_EQ(piece.size(), r.size) << r.stored_name;
        if (r.name_length == 0) continue;  // the index's own record
        const std::string key = r.path + r.name;
        if (r.flags & 1) {
          EXPECT_EQ(key, current) << "a continuation follows its first part";
        } else {
          EXPECT_EQ(set.files.count(key), 0u) << key;
          set.files[key].clear();
        }
        current = key;
        set.files[key] += piece;
        flags_of[key] = r.flags;
      }
      bool index_ok = false;
      const std::string index = MtoolsRead(image, "TAVIKID.IDX", index_ok);
      if (index_ok) {
        set.index = ParseIndex(index);
        set.index_bytes = index.size();
      }
    }
    for (auto& [key, data] : set.files) {
      if ((flags_of[key] & 2) == 0) continue;
      const fs::path packed = dir_ / "piece.apk";
      const fs::path plain = dir_ / "piece.out";
      std::ofstream(packed, std::ios::binary) << data;
      int status = 0;
      const std::string out =
          Command(ShellQuote(ApkTool().string()) + " decompress " + ShellQuote(packed.string()) +
                      " " + ShellQuote(plain.string()),
                  status);
      EXPECT_EQ(status, 0) << key << ": " << out;
      data = ReadFile(plain);
      fs::remove(packed);
      fs::remove(plain);
    }
    return set;
  }

  // The host file behind a DOS path of C:.
  std::string Source(const std::string& dos_path) const {
    std::string relative = dos_path.substr(3);
    std::replace(relative.begin(), relative.end(), '\\', '/');
    return ReadFile(C() / relative);
  }

  // Each file rebuilt from the set equals its source; and the set holds exactly `expected`.
  void ExpectSetHolds(const RebuiltSet& set, const std::vector<std::string>& expected) const {
    std::vector<std::string> keys;
    for (const auto& [key, data] : set.files) {
      keys.push_back(key);
      EXPECT_TRUE(data == Source(key)) << key << " differs from its source";
    }
    std::vector<std::string> sorted = expected;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(keys, sorted);
  }

  static fs::path ApkTool() {
    return fs::path(TAVIK_BINARY).parent_path() / "tools" / "tavik-apk" / "tavik-apk";
  }

  fs::path dir_;
  BackupConfig config_;
  // ----- restore round trips -----
  void WriteAll(const std::vector<Original>& files) {
    for (const Original& f : files) {
      Write(f.relative, f.contents);
      SetModifiedTime(f.relative, f.modified);
      SetDosAttributes(f.relative, f.attributes);
    }
  }
  void DeleteAll(const std::vector<Original>& files) {
    for (const Original& f : files) {
      std::error_code ignored;
      fs::permissions(C() / f.relative, fs::perms::owner_write, fs::perm_options::add, ignored);
      fs::remove(C() / f.relative);
    }
  }
  void ExpectRestored(const std::vector<Original>& files) {
    for (const Original& f : files) {
      SCOPED_TRACE(f.relative);
      ASSERT_TRUE(fs::exists(C() / f.relative));
      EXPECT_TRUE(ReadFile(C() / f.relative) == f.contents) << "contents differ";
      EXPECT_EQ(ModifiedTime(f.relative), f.modified);
      EXPECT_EQ(DosAttributes(f.relative), f.attributes);
    }
  }
  // Backs the files up onto as many diskettes as they need; returns their number.
  int BackUp(const BackupConfig& config, int disks) {
    Configure(config);
    const RunResult r = Run(BackupScript(disks));
    EXPECT_EQ(r.exit_code, 0) << r.output << r.errors;
    return static_cast<int>(Images().size());
  }

  // Appended to C:'s mapping (",size=N"), and more options of the emulated PC.
  std::string c_options_;
  std::vector<std::string> extra_args_;
  // Off: the diskettes in the box are changed by the script alone (a reused diskette stays
  // in the drive).
  bool autoload_ = true;
  // Another name the program is started by (a symbolic link elsewhere); empty: its own.
  fs::path invoked_as_;
};

// Text of a given length that the codec shrinks well.
inline std::string TextOf(size_t size, int seed = 0) {
  std::string text;
  for (int i = seed; text.size() < size; ++i)
    text += "line " + std::to_string(i) + " of the report\n";
  text.resize(size);
  return text;
}

// Bytes of a given length that no compression shrinks.
inline std::string NoiseOf(size_t size, uint32_t seed = 1) {
  std::string noise(size, '\0');
  uint32_t x = seed * 2654435761u + 12345;
  for (char& c : noise) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x >> 24);
  }
  return noise;
}

// Text of sixteen letters in random order: the codec keeps about two thirds of it, so a few
// megabytes still fill three diskettes compressed.
inline std::string LettersOf(size_t size) {
  std::string text = NoiseOf(size, 7);
  for (char& c : text) c = static_cast<char>('a' + (static_cast<uint8_t>(c) & 15));
  return text;
}

// A tree for round trips through a set of three diskettes: subdirectories, a file split over
// the three (compressible or not), one name in two directories, read-only and hidden files and
// an empty one.
inline std::vector<Original> RoundTripTree(bool compressible) {
  return {
      {"ROOT.TXT", TextOf(5000)},
      {"EMPTY.TXT", ""},
      {"DATA/BIG.BIN", compressible ? LettersOf(5'000'000) : NoiseOf(3'100'000), 0, kLaterStamp},
      {"DATA/REPORT.TXT", TextOf(3000, 1)},
      {"DOCS/REPORT.TXT", TextOf(7000, 2), 0, kLaterStamp},
      {"DOCS/RO.TXT", TextOf(1200, 3), 0x01},
      {"DATA/HIDDEN.TXT", TextOf(900, 4), 0x02},
  };
}

}  // namespace tavik::e2e
