// tavik-disk set, verify and extract on backup sets made by the program's own backup: what they
// say of sound and of damaged sets, that extract gives what the program's own restore gives,
// and that neither a hostile set nor links in the destination lead a write out of it. The
// images are never changed.
#include <sys/stat.h>
#include <sys/xattr.h>

#include <functional>

#include "e2e/backup_fixture.h"

namespace tavik::e2e {
namespace {

// A host file's DOS attributes as the program's drives keep them: the low byte of Samba's
// user.DOSATTRIB (version 5) for read-only, hidden, system and archive, and whether the owner
// may write; -1 for the byte without the attribute.
struct HostAttributes {
  int dosattrib = -1;
  bool writable = true;
  bool operator==(const HostAttributes&) const = default;
};
// The owner-write bit comes from stat, whose result is not checked: st starts zeroed, so a path
// that cannot be stat'ed reads as not writable. The extended attribute counts only when at least
// 16 bytes come back, byte 0 is 0 and byte 2 is 5. Anything else, including no attribute at all,
// leaves dosattrib at -1.
HostAttributes AttributesOf(const fs::path& path) {
  HostAttributes attributes;
  uint8_t value[64] = {};
  const ssize_t n = ::getxattr(path.c_str(), "user.DOSATTRIB", value, sizeof value);
  // Masking byte 12 with 0x27 keeps read-only (0x01), hidden (0x02), system (0x04) and archive
  // (0x20) and drops the other bits, so a value of 0xFF compares as 0x27.
  if (n >= 16 && value[0] == 0 && value[2] == 5) attributes.dosattrib = value[12] & 0x27;
  struct stat st {};
  ::stat(path.c_str(), &st);
  attributes.writable = (st.st_mode & S_IWUSR) != 0;
  return attributes;
}

// status is the tool's exit code, or -1 when it was ended by a signal. out and err hold its whole
// standard output and standard error.
struct ToolRun {
  int status = -1;
  std::string out, err;
  std::vector<std::string> OutLines() const { return SplitLines(out); }
};

class TavikDiskSetTest : public BackupRunTest {
 protected:
  // The tool is looked for beside the program's binary, under tools/tavik-disk, so both must come
  // from the same build tree.
  static fs::path DiskTool() {
    return fs::path(TAVIK_BINARY).parent_path() / "tools" / "tavik-disk" / "tavik-disk";
  }
  // Every argument is shell-quoted, so names with blanks or backslashes such as C:\DATA\*.* reach
  // the tool unchanged. Output goes to files in dir_ and input comes from /dev/null, so standard
  // error is never a terminal. Both files are removed before returning, so later folder
  // comparisons never see them.
  ToolRun Tool(const std::vector<std::string>& args) const {
    std::string command = ShellQuote(DiskTool().string());
    for (const std::string& arg : args) command += " " + ShellQuote(arg);
    const fs::path out = dir_ / "tool.out", err = dir_ / "tool.err";
    command += " >" + ShellQuote(out.string()) + " 2>" + ShellQuote(err.string()) + " </dev/null";
    ToolRun run;
    const int raw = std::system(command.c_str());
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = ReadFile(out);
    run.err = ReadFile(err);
    fs::remove(out);
    fs::remove(err);
    return run;
  }
  // The tool writes each drive as a folder inside it: C:\DATA\A.TXT becomes DEST/C/DATA/A.TXT.
  fs::path Dest() const { return dir_ / "dest"; }
  std::string BoxArg() const { return Box().string(); }

  // Every image of the box with its bytes and modification time.
  std::map<std::string, std::string> Snapshot() const {
    // Each value joins the image's bytes with its modification time to the nanosecond. A rewrite
    // with identical bytes still changes the snapshot.
    std::map<std::string, std::string> images;
    for (const auto& entry : fs::directory_iterator(Box())) {
      struct stat st {};
      ::stat(entry.path().c_str(), &st);
      images[entry.path().filename().string()] = ReadFile(entry.path()) + "@" +
                                                 std::to_string(st.st_mtim.tv_sec) + "." +
                                                 std::to_string(st.st_mtim.tv_nsec);
    }
    return images;
  }

  // Bytes of an image changed in place.
  static void Patch(const fs::path& image, size_t offset,
                    const std::function<void(char&)>& change) {
    // The whole image is read and written back truncated, one byte changed. A failed ASSERT_LT
    // returns from Patch only, so the caller goes on with the image untouched.
    std::string bytes = ReadFile(image);
    ASSERT_LT(offset, bytes.size());
    change(bytes[offset]);
    std::ofstream(image, std::ios::binary | std::ios::trunc) << bytes;
  }
  // Where a root file's data start on a 1.44 MB image (one sector a cluster, data at 33).
  static size_t DataOffset(const fs::path& image, const std::string& fcb_name) {
    // Only the 224 root entries are scanned, and fcb_name is the 11-character padded form such as
    // "BIG     APK". The offset follows from 512-byte clusters that start at cluster 2 in sector
    // 33: cluster 2 gives 16896 and cluster 10 gives 20992.
    const RawImage raw{ReadFile(image)};
    for (size_t k = 0; k < 224; ++k) {
      if (raw.EntryName(k) == fcb_name) return 512 * (33 + size_t{raw.EntryCluster(k)} - 2);
    }
    // When the entry is missing, the test is marked failed and offset 0 is returned, which is the
    // boot sector.
    ADD_FAILURE() << fcb_name << " is not on " << image;
    return 0;
  }
  // A root file of an image replaced through mtools.
  void Replace(const fs::path& image, const std::string& name, const std::string& data) {
    // The new contents go through a scratch file because mcopy copies from a host file.
    // MTOOLS_SKIP_CHECK=1 makes mtools accept the image without its consistency checks, and -o
    // overwrites the existing root file.
    const fs::path file = dir_ / "patched";
    std::ofstream(file, std::ios::binary | std::ios::trunc) << data;
    int status = 0;
    const std::string out =
        Command("MTOOLS_SKIP_CHECK=1 mcopy -o -i " + ShellQuote(image.string()) + " " +
                    ShellQuote(file.string()) + " ::" + name,
                status);
    ASSERT_EQ(status, 0) << out;
    fs::remove(file);
  }
};

// One backup shape to round-trip: whether to compress, the disk_type handed to the backup, the
// number of diskettes it must fill, and the files written into C: before it.
struct Layout {
  const char* what;
  bool compress;
  int disk_type;
  int disks;
  std::vector<Original> files;
};

// Stored and compressed sets split over three diskettes with a name in two directories, and a
// set whose index went alone onto a diskette of its own: set lists them, verify finds them
// sound, and extract gives every file as the program's own restore gives it back.
TEST_F(TavikDiskSetTest, ExtractGivesWhatTheProgramsRestoreGives) {
  // "the index alone" writes 340000 bytes of noise with disk_type 1 over two diskettes. The
  // listing checks below expect its second diskette to hold only the index.
  const std::vector<Layout> layouts = {
      {"stored", false, 4, 3, RoundTripTree(false)},
      {"compressed", true, 4, 3, RoundTripTree(true)},
      {"the index alone", false, 1, 2, {{"FILL.BIN", NoiseOf(340000)}}},
  };
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(layout.what);
    // Box and DEST are cleared each pass, so no image or extracted file of an earlier layout
    // counts for the next.
    fs::remove_all(Box());
    fs::remove_all(Dest());
    fs::create_directories(Box());
    WriteAll(layout.files);
    BackupConfig config;
    config.compress = layout.compress;
    config.disk_type = layout.disk_type;
    // The backup must fill exactly the layout's diskette count, or the listing and restore checks
    // would test a different shape.
    ASSERT_EQ(BackUp(config, layout.disks), layout.disks);
    const auto before = Snapshot();

    const ToolRun listed = Tool({"set", BoxArg()});
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.err, "");
    for (const Original& f : layout.files) {
      // Paths appear in the listing as DOS paths: "DATA/FILL.BIN" is looked for as
      // C:\DATA\FILL.BIN, and a root file "FILL.BIN" as C:\FILL.BIN.
      std::string path = "C:\\" + f.relative;
      std::replace(path.begin(), path.end(), '/', '\\');
      EXPECT_NE(listed.out.find(path), std::string::npos) << path << "\n" << listed.out;
    }
    if (layout.disk_type == 1) {
      EXPECT_NE(listed.out.find("DISK002.IMG     -          0"), std::string::npos) << listed.out;
      EXPECT_NE(listed.out.find("TAVIKID.IDX alone"), std::string::npos) << listed.out;
    } else {
      EXPECT_NE(listed.out.find(layout.compress ? "compressed  1-3" : "as is       1-3"),
                std::string::npos)
          << listed.out;
    }

    const ToolRun verified = Tool({"verify", BoxArg()});
    EXPECT_EQ(verified.status, 0) << verified.out << verified.err;
    EXPECT_EQ(verified.OutLines().size(), 1u) << verified.out;
    EXPECT_NE(verified.out.find(": the set is sound"), std::string::npos) << verified.out;
    // Standard error is redirected to a file by Tool, so any output there would be a progress line
    // written where no terminal is.
    EXPECT_EQ(verified.err, "") << "no progress line when standard error is no terminal";

    const ToolRun extracted = Tool({"extract", BoxArg(), Dest().string()});
    EXPECT_EQ(extracted.status, 0) << extracted.out << extracted.err;
    EXPECT_EQ(extracted.err, "");
    // Taken after all three commands, this shows that set, verify and extract left every image's
    // bytes and time as they were.
    EXPECT_EQ(Snapshot(), before) << "the images are only read";

    // The program's own restore of the same set, into C:.
    DeleteAll(layout.files);
    // The originals are deleted first, so what C: holds afterwards can only come from the
    // program's own restore.
    const RunResult restored = Run(RestoreScript(layout.disk_type == 1 ? 1 : layout.disks));
    ASSERT_EQ(restored.exit_code, 0) << restored.output << restored.errors;
    for (const Original& f : layout.files) {
      SCOPED_TRACE(f.relative);
      const fs::path mine = Dest() / "C" / f.relative;
      ASSERT_TRUE(fs::exists(mine));
      // Extracted bytes are compared both with the restore's copy and with the contents written
      // before the backup. Agreeing with the restore alone would not prove either is right.
      EXPECT_TRUE(ReadFile(mine) == ReadFile(C() / f.relative)) << "the same bytes";
      EXPECT_TRUE(ReadFile(mine) == f.contents);
      struct stat st {};
      ::stat(mine.c_str(), &st);
      EXPECT_EQ(st.st_mtime, ModifiedTime(f.relative)) << "the same date and time";
      EXPECT_EQ(st.st_mtime, f.modified);
      const HostAttributes attributes = AttributesOf(mine);
      EXPECT_EQ(attributes, AttributesOf(C() / f.relative)) << "the same DOS attributes";
      // The extended attribute must be present: a missing one gives -1, and -1 & 0x07 is 7, which
      // no file here expects.
      EXPECT_EQ(attributes.dosattrib & 0x07, f.attributes);
      // Read-only is also kept as the host mode: a file with attribute 0x01 must come out without
      // the owner-write bit.
      EXPECT_EQ(attributes.writable, (f.attributes & 0x01) == 0);
    }

    // Plain copies: neither an extended attribute nor a read-only mode.
    const fs::path plain = dir_ / "plain";
    const ToolRun copied = Tool({"extract", "--no-attributes", BoxArg(), plain.string()});
    EXPECT_EQ(copied.status, 0) << copied.err;
    for (const Original& f : layout.files) {
      // HostAttributes{} is dosattrib -1 and writable true, so --no-attributes must leave neither
      // the attribute nor a read-only mode.
      EXPECT_EQ(AttributesOf(plain / "C" / f.relative), HostAttributes{}) << f.relative;
    }
    fs::remove_all(plain);
    DeleteAll(layout.files);
  }
}

// Without user extended attributes in DEST (a ramfs, mounted in a namespace of its own),
// read-only is still the file's mode and the rest is said once, not as a failure.
TEST_F(TavikDiskSetTest, ExtractIntoAFolderWithoutExtendedAttributesKeepsReadOnly) {
  // The ramfs mount exists only inside the namespace that unshare makes, so the probe only shows
  // whether it can be made. The real extract below must run inside one shell of its own.
  const fs::path mount = dir_ / "ramfs";
  fs::create_directories(mount);
  int status = 0;
  const std::string probe = Command(
      "unshare -Urm sh -c 'mount -t ramfs none \"$1\"' sh " + ShellQuote(mount.string()), status);
  // Where user and mount namespaces or ramfs are not allowed, the test is skipped rather than
  // failed.
  if (status != 0) GTEST_SKIP() << "no ramfs in a namespace of our own: " << probe;
  // The three files cover read-only (0x01), hidden (0x02) and no attribute.
  WriteAll({{"DATA/RO.TXT", TextOf(300, 1), 0x01},
            {"DATA/HIDDEN.TXT", TextOf(400, 2), 0x02},
            {"DATA/PLAIN.TXT", TextOf(500, 3)}});
  ASSERT_EQ(BackUp({}, 1), 1);
  const fs::path err = dir_ / "extract.err";
  // The shell keeps extract's status in $status, lists HIDDEN.TXT then RO.TXT with their modes
  // while the mount still exists, and exits with that status. The stat lines therefore follow the
  // tool's own output line in out.
  const std::string out = Command(
      "unshare -Urm sh -c 'mount -t ramfs none \"$1\" && \"$2\" extract \"$3\" \"$1/dest\" "
      "2>\"$4\"; status=$?; cd \"$1/dest/C/DATA\" && stat -c \"%n %A\" HIDDEN.TXT RO.TXT; "
      "exit $status' sh " +
          ShellQuote(mount.string()) + " " + ShellQuote(DiskTool().string()) + " " +
          ShellQuote(BoxArg()) + " " + ShellQuote(err.string()),
      status);
  EXPECT_EQ(status, 0) << out << ReadFile(err);
  // The loss of hidden, system and archive is reported once on standard error, and the exit status
  // stays 0.
  EXPECT_EQ(ReadFile(err), "tavik-disk: " + (mount / "dest").string() +
                               " keeps no extended attributes: the files' hidden, system and "
                               "archive bits are left out (read-only is kept)\n");
  const std::vector<std::string> lines = SplitLines(out);
  ASSERT_EQ(lines.size(), 3u) << out;
  // rfind(..., 0) == 0 is a starts-with test: the hidden file stays owner-writable, with only its
  // DOS bit lost.
  EXPECT_EQ(lines[1].rfind("HIDDEN.TXT -rw", 0), 0u) << lines[1];
  EXPECT_EQ(lines[2], "RO.TXT -r--r--r--");
}

// Images named with two digits beside three, as when a box of older diskettes gets newer ones:
// in box order DISK12.IMG comes before DISK013.IMG, and the set is one, sound and extracted.
TEST_F(TavikDiskSetTest, TwoAndThreeDigitNamesMakeOneSoundSet) {
  // 700,000 bytes of noise with disk_type 1 need the three diskettes that the next line asserts.
  const std::string fill = NoiseOf(700'000);
  WriteAll({{"DATA/FILL.BIN", fill}});
  BackupConfig config;
  config.disk_type = 1;
  ASSERT_EQ(BackUp(config, 3), 3);
  // Each image found by the number its TAVIKID.DAT gives, whatever the drive named it.
  std::map<uint32_t, fs::path> by_number;
  // Drive-given names are not relied on: TAVIKID.DAT on each image gives its diskette number.
  // Duplicate numbers would collapse in the map, which the size check of 3 catches.
  for (const fs::path& image : Images()) {
    bool ok = false;
    const IdFile id = ParseIdFile(MtoolsRead(image, "TAVIKID.DAT", ok));
    ASSERT_TRUE(ok) << image;
    by_number[id.disk_number] = image;
  }
  ASSERT_EQ(by_number.size(), 3u);
  // Two digits for diskette 1 on purpose: by bytes DISK013.IMG and DISK014.IMG would come first.
  const char* names[] = {"DISK12.IMG", "DISK013.IMG", "DISK014.IMG"};
  const fs::path moved = dir_ / "moved";
  fs::create_directories(moved);
  // All three images leave the box before any comes back. No rename can land on a name still in
  // use, and the box ends up holding only the three new names.
  for (uint32_t n = 1; n <= 3; ++n) fs::rename(by_number.at(n), moved / names[n - 1]);
  for (const char* name : names) fs::rename(moved / name, Box() / name);

  const ToolRun verified = Tool({"verify", BoxArg()});
  EXPECT_EQ(verified.status, 0) << verified.out;
  // The one line names the set by its first and last image in box order: DISK12.IMG to
  // DISK014.IMG.
  EXPECT_EQ(verified.OutLines(),
            std::vector<std::string>{"tavik-disk verify: set 1 of 1 (DISK12.IMG to DISK014.IMG), "
                                     "3 diskettes, 1 file: the set is sound"});
  const ToolRun extracted = Tool({"extract", BoxArg(), Dest().string()});
  EXPECT_EQ(extracted.status, 0) << extracted.err;
  EXPECT_TRUE(ReadFile(Dest() / "C" / "DATA" / "FILL.BIN") == fill);
}

TEST_F(TavikDiskSetTest, SetAsJsonForScripts) {
  // BIG.BIN, 5,000,000 bytes with attributes 0 and kLaterStamp, spans diskettes 1 to 3. REPORT.TXT
  // keeps the default stamp, and the expected line places it on diskette 3 alone.
  WriteAll(
      {{"DATA/BIG.BIN", LettersOf(5'000'000), 0, kLaterStamp}, {"DATA/REPORT.TXT", TextOf(3000)}});
  BackupConfig config;
  config.compress = true;
  ASSERT_EQ(BackUp(config, 3), 3);
  const ToolRun listed = Tool({"set", "--json", BoxArg()});
  ASSERT_EQ(listed.status, 0) << listed.err;
  const fs::path json = dir_ / "set.json";
  std::ofstream(json) << listed.out;
  // Read by a JSON parser of its own.
  int status = 0;
  // Python's json module reads the output, so the test fails on any text a standard parser
  // rejects. The script prints one summary line, then one line per file.
  const std::string summary = Command(
      "python3 -c 'import json, sys\n"
      "d = json.load(open(sys.argv[1]))\n"
      "print(d[\"sets\"], d[\"set\"], [x[\"number\"] for x in d[\"diskettes\"]], "
      "d[\"diskettes\"][-1][\"last\"], d[\"index\"][\"files\"], len(d[\"problems\"]))\n"
      "for f in d[\"files\"]: print(f[\"path\"], f[\"size\"], f[\"compressed\"], f[\"diskettes\"], "
      "f[\"date\"], f[\"time\"], f[\"fault\"])' " +
          ShellQuote(json.string()),
      status);
  ASSERT_EQ(status, 0) << summary << listed.out;
  // The tool's date and time are expected in local time. Both stamps are formatted the same way
  // here, and Python's print joins date and time with a blank, giving "YYYY-MM-DD HH:MM:SS".
  struct tm local {};
  const time_t later = kLaterStamp, stamp = kStamp;
  char later_text[32], stamp_text[32];
  localtime_r(&later, &local);
  std::strftime(later_text, sizeof later_text, "%Y-%m-%d %H:%M:%S", &local);
  localtime_r(&stamp, &local);
  std::strftime(stamp_text, sizeof stamp_text, "%Y-%m-%d %H:%M:%S", &local);
  // The summary reads: one set, set 1, diskettes 1 to 3 with the last flagged, 2 files in the
  // index, no problems, and no fault on either file.
  EXPECT_EQ(summary, std::string("1 1 [1, 2, 3] True 2 0\n") +
                         "C:\\DATA\\BIG.BIN 5000000 True [1, 2, 3] " + later_text + " None\n" +
                         "C:\\DATA\\REPORT.TXT 3000 True [3] " + stamp_text + " None\n");
}

// Each damaged set: one line that names the damage, status 1, and the images as they were.
TEST_F(TavikDiskSetTest, VerifyNamesEachDamageOnOneLine) {
  WriteAll({{"DATA/BIG.BIN", LettersOf(5'000'000)},
            {"DATA/NOISE.BIN", NoiseOf(200'000)},
            {"DATA/REPORT.TXT", TextOf(3000, 1)},
            {"DOCS/REPORT.TXT", TextOf(7000, 2)}});
  BackupConfig config;
  config.compress = true;
  ASSERT_EQ(BackUp(config, 3), 3);
  const fs::path pristine = dir_ / "pristine";
  // The pristine copy lets each case start from the undamaged images, so damages never stack.
  fs::copy(Box(), pristine);
  bool ok = false;
  const std::string index = MtoolsRead(Box() / "DISK003.IMG", "TAVIKID.IDX", ok);
  ASSERT_TRUE(ok);
  // Entry 2 of the four index entries must be REPORT.TXT. The disagreeing-index case changes that
  // entry, and its expected line names C:\DATA\REPORT.TXT.
  ASSERT_EQ(ParseIndex(index).size(), 4u);
  ASSERT_EQ(ParseIndex(index)[2].name, "REPORT.TXT");

  struct Case {
    const char* what;
    std::function<void()> damage;
    std::string line;  // its start
  };
  const std::vector<Case> cases = {
      {"a missing diskette", [this] { fs::remove(Box() / "DISK002.IMG"); },
       "the set: diskette 2 is missing"},
      {"a diskette twice", [this] { fs::copy_file(Box() / "DISK002.IMG", Box() / "DISK02B.IMG"); },
       "DISK02B.IMG: diskette 2 again: DISK002.IMG is diskette 2 too"},
      {"a flipped byte in a compressed piece",
       [this] {
         const fs::path image = Box() / "DISK002.IMG";
         // One byte 700,000 bytes into BIG.BIN's compressed piece on diskette 2 is XORed with
         // 0x21. The piece still reads, but its expanded data miss the header's CRC.
         Patch(image, DataOffset(image, "BIG     APK") + 700'000, [](char& c) { c ^= 0x21; });
       },
       "C:\\DATA\\BIG.BIN: CRC error: its expanded data do not give the CRC of its header"},
      {"a broken FAT chain",
       [this] {
         const fs::path image = Box() / "DISK003.IMG";
         // DataOffset is inverted back to the piece's first cluster, and 10 is added, giving the
         // cluster ten links down its chain.
         const size_t cluster = (DataOffset(image, "NOISE   BIN") / 512 - 33) + 2 + 10;
         // The entry is cleared in both FAT copies, at bytes 512 and 5120, so neither copy can
         // mend the chain.
         for (const size_t fat : {size_t{512}, size_t{512 * 10}}) {
           // FAT12 entries take 1.5 bytes each: cluster 100 starts at byte 512 + 150. An even
           // cluster holds that whole byte plus the low nibble of the next; an odd cluster holds
           // the high nibble plus the whole next byte.
           const size_t at = fat + cluster * 3 / 2;
           // Cluster 10 of the file's chain made free: the chain runs into it.
           Patch(image, at, [&](char& c) { c = static_cast<char>(cluster & 1 ? c & 0x0F : 0); });
           Patch(image, at + 1,
                 [&](char& c) { c = static_cast<char>(cluster & 1 ? 0 : c & 0xF0); });
         }
       },
       "C:\\DATA\\NOISE.BIN: its piece NOISE.BIN on DISK003.IMG cannot be read: damaged FAT chain "
       "or directory"},
      {"a truncated image", [this] { fs::resize_file(Box() / "DISK003.IMG", 1'000'000); },
       "DISK003.IMG: the image is cut short: 1,000,000 of 1,474,560 bytes"},
      {"an index that disagrees",
       [&] {
         std::string changed = index;
         // One index byte goes up by one. The expected line shows it makes the index give
         // REPORT.TXT 3001 bytes where its compressed header gives 3000.
         changed[6375 + 2 * 24 + 17] = static_cast<char>(changed[6375 + 2 * 24 + 17] + 1);
         Replace(Box() / "DISK003.IMG", "TAVIKID.IDX", changed);
       },
       "C:\\DATA\\REPORT.TXT: the index gives it 3001 bytes, its compressed header 3000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(Box());
    fs::copy(pristine, Box());
    c.damage();
    // The snapshot is taken after the damage, so it shows that verify changes none of the damaged
    // images.
    const auto before = Snapshot();
    const ToolRun verified = Tool({"verify", BoxArg()});
    EXPECT_EQ(verified.status, 1);
    const std::vector<std::string> lines = verified.OutLines();
    // Exactly two lines are expected: the one naming the damage, then the summary with its count
    // of one problem.
    ASSERT_EQ(lines.size(), 2u) << verified.out;
    EXPECT_EQ(lines[0], c.line);
    EXPECT_NE(lines[1].find(": 1 problem: the set is damaged"), std::string::npos) << lines[1];
    EXPECT_EQ(Snapshot(), before) << "the images are only read";
  }
}

// One diskette: GOOD1.TXT, GOOD2.TXT and VICTIM.TXT in C:\DATA (records 1, 2 and 3).
class HostileSetTest : public TavikDiskSetTest {
 protected:
  void SetUp() override {
    TavikDiskSetTest::SetUp();
    WriteAll({{"DATA/GOOD1.TXT", TextOf(3000, 1)},
              {"DATA/GOOD2.TXT", TextOf(3000, 2)},
              {"DATA/VICTIM.TXT", TextOf(3000, 3)}});
    ASSERT_EQ(BackUp({}, 1), 1);
    bool ok = false;
    id_file_ = MtoolsRead(Image(), "TAVIKID.DAT", ok);
    ASSERT_TRUE(ok);
    // Record index 2 must be VICTIM.TXT, because the offsets in NamesFromTheSetNeverLeadOutOfDest
    // rewrite the third record.
    ASSERT_EQ(ParseIdFile(id_file_).records.at(2).name, "VICTIM.TXT");
    fs::create_directories(Outside());
  }
  fs::path Image() const { return Box() / "DISK001.IMG"; }
  fs::path Outside() const { return dir_ / "outside"; }
  // Everything in the test's folder but DEST, with sizes.
  std::map<std::string, uintmax_t> AllButDest() const {
    // DEST's subtree is skipped but every other path under dir_ is kept, folders and links with
    // size 0. Anything created or resized outside DEST changes the map.
    std::map<std::string, uintmax_t> files;
    for (auto it = fs::recursive_directory_iterator(dir_); it != fs::recursive_directory_iterator();
         ++it) {
      if (it->path() == Dest()) {
        it.disable_recursion_pending();
        continue;
      }
      files[it->path().string()] = it->is_regular_file() ? it->file_size() : 0;
    }
    return files;
  }
  std::string id_file_;
};

TEST_F(HostileSetTest, NamesFromTheSetNeverLeadOutOfDest) {
  // kVictim is where the third record starts in TAVIKID.DAT. Its directory field runs 54 bytes
  // from kVictim + 1, and its name 12 bytes from kVictim + 56.
  constexpr size_t kVictim = 2 * 91;
  auto path = [](const std::string& text) {
    return [text](std::string& id) {
      // The new directory is padded with blanks or cut to exactly 54 bytes, so the file's length
      // and later records stay in place.
      id.replace(kVictim + 1, 54, (text + std::string(54, ' ')).substr(0, 54));
    };
  };
  struct Case {
    const char* what;
    std::function<void(std::string&)> change;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"a path with ..", path("C:\\DATA\\..\\..\\"),
       "C:\\DATA\\..\\..\\VICTIM.TXT: not extracted: DISK001.IMG record 3: its directory is not a "
       "valid DOS path"},
      {"an absolute host path", path("/tmp/"),
       "/tmp/VICTIM.TXT: not extracted: DISK001.IMG record 3: its directory is not a valid DOS "
       "path"},
      {"a control byte", path("C:\\DA\x01TA\\"),
       "C:\\DA\\x01TA\\VICTIM.TXT: not extracted: DISK001.IMG record 3: its directory is not a "
       "valid DOS path"},
      {"a name leading up", [](std::string& id) { id.replace(kVictim + 56, 12, "..\\..\\X.TXT "); },
       "C:\\DATA\\..\\..\\X.TXT: not extracted: DISK001.IMG record 3: its name is not a valid DOS "
       "file name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts again from the untouched id file and writes it into the image, so one
    // case's change never carries into the next.
    std::string id = id_file_;
    c.change(id);
    Replace(Image(), "TAVIKID.DAT", id);
    fs::remove_all(Dest());
    const auto before = AllButDest();
    const ToolRun run = Tool({"extract", BoxArg(), Dest().string()});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "tavik-disk: " + c.message + "\n");
    // A bad record costs only its own file: both good records are still extracted, while the
    // status is 1.
    EXPECT_TRUE(ReadFile(Dest() / "C" / "DATA" / "GOOD1.TXT") == TextOf(3000, 1));
    EXPECT_TRUE(ReadFile(Dest() / "C" / "DATA" / "GOOD2.TXT") == TextOf(3000, 2));
    size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(Dest()))
      files += entry.is_regular_file();
    EXPECT_EQ(files, 2u) << "nothing else in DEST";
    // Tool has already removed its tool.out and tool.err, so they do not count as something
    // written outside DEST.
    EXPECT_EQ(AllButDest(), before) << "nothing outside DEST";
  }
}

TEST_F(HostileSetTest, SymbolicLinksInDestAreNeverFollowed) {
  // DEST/C leads outside: nothing is written through it.
  fs::create_directories(Dest());
  // DEST/C is a link to the outside folder. Even with --force, the tool must refuse to write
  // through it.
  fs::create_directory_symlink(Outside(), Dest() / "C");
  ToolRun run = Tool({"extract", BoxArg(), Dest().string(), "--force"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("tavik-disk: C:\\DATA\\GOOD1.TXT: not extracted: " + Dest().string() +
                         "/C is a symbolic link or no folder: not followed"),
            std::string::npos)
      << run.err;
  EXPECT_TRUE(fs::is_empty(Outside()));

  // DEST/C/DATA/GOOD1.TXT is a link to a file outside: kept, or with --force replaced itself.
  fs::remove_all(Dest());
  fs::create_directories(Dest() / "C" / "DATA");
  const fs::path target = Outside() / "target.txt";
  std::ofstream(target) << "keep";
  // The link stands where GOOD1.TXT would go. Without --force it is left as a link, and with
  // --force the link itself is replaced while its target keeps "keep".
  fs::create_symlink(target, Dest() / "C" / "DATA" / "GOOD1.TXT");
  run = Tool({"extract", BoxArg(), Dest().string()});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("GOOD1.TXT exists (--force replaces it)"), std::string::npos) << run.err;
  EXPECT_TRUE(fs::is_symlink(Dest() / "C" / "DATA" / "GOOD1.TXT"));
  run = Tool({"extract", BoxArg(), Dest().string(), "--force"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_FALSE(fs::is_symlink(Dest() / "C" / "DATA" / "GOOD1.TXT"));
  EXPECT_TRUE(ReadFile(Dest() / "C" / "DATA" / "GOOD1.TXT") == TextOf(3000, 1));
  EXPECT_EQ(ReadFile(target), "keep");
}

// Patterns, files that exist, and a damaged file left out or kept as NAME.partial.
TEST_F(TavikDiskSetTest, ExtractSelectsKeepsAndLeavesOut) {
  WriteAll({{"DATA/A.TXT", TextOf(20000, 1)},
            {"DATA/B.BIN", NoiseOf(5000)},
            {"DOCS/A.TXT", TextOf(9000, 2)}});
  BackupConfig config;
  config.compress = true;
  ASSERT_EQ(BackUp(config, 1), 1);
  // The result is the sorted list of regular files under DEST relative to it, or empty when DEST
  // does not exist.
  auto extracted = [&]() {
    std::vector<std::string> files;
    if (!fs::exists(Dest())) return files;
    for (const auto& entry : fs::recursive_directory_iterator(Dest())) {
      if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), Dest()).string());
    }
    std::sort(files.begin(), files.end());
    return files;
  };
  struct Selection {
    std::vector<std::string> patterns;
    std::vector<std::string> files;
  };
  // The patterns show that matching ignores case, that a bare name matches in any folder, that
  // "c:/docs/" with slashes selects a whole folder, that several patterns give the union, and that
  // * works in a directory part.
  const std::vector<Selection> selections = {
      {{"C:\\DATA\\*.*"}, {"C/DATA/A.TXT", "C/DATA/B.BIN"}},
      {{"a.txt"}, {"C/DATA/A.TXT", "C/DOCS/A.TXT"}},
      {{"c:/docs/", "*.BIN"}, {"C/DATA/B.BIN", "C/DOCS/A.TXT"}},
      {{"C:\\*\\A.*"}, {"C/DATA/A.TXT", "C/DOCS/A.TXT"}},
  };
  for (const Selection& s : selections) {
    SCOPED_TRACE(s.patterns.front());
    fs::remove_all(Dest());
    std::vector<std::string> args = {"extract", BoxArg(), Dest().string()};
    args.insert(args.end(), s.patterns.begin(), s.patterns.end());
    const ToolRun run = Tool(args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(extracted(), s.files);
  }
  ToolRun run = Tool({"extract", BoxArg(), Dest().string(), "*.ZZZ"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "tavik-disk: *.ZZZ: no file of the set matches\n");
  // A '|' makes the pattern invalid, which gives status 2 rather than the 1 for a pattern that
  // matches nothing.
  run = Tool({"extract", BoxArg(), Dest().string(), "C:\\DA|TA\\*.*"});
  EXPECT_EQ(run.status, 2) << "a pattern that is no DOS pattern";

  // A file that exists is kept unless --force.
  fs::remove_all(Dest());
  fs::create_directories(Dest() / "C" / "DATA");
  // The existing B.BIN holds "mine", and a run without --force must leave it as it is.
  std::ofstream(Dest() / "C" / "DATA" / "B.BIN") << "mine";
  run = Tool({"extract", BoxArg(), Dest().string()});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "tavik-disk: C:\\DATA\\B.BIN: not extracted: " + Dest().string() +
                         "/C/DATA/B.BIN exists (--force replaces it)\n");
  EXPECT_EQ(ReadFile(Dest() / "C" / "DATA" / "B.BIN"), "mine");
  run = Tool({"extract", BoxArg(), Dest().string(), "--force"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(ReadFile(Dest() / "C" / "DATA" / "B.BIN") == NoiseOf(5000));

  // A damaged compressed file: left out, or kept as what could be read.
  Patch(Box() / "DISK001.IMG", DataOffset(Box() / "DISK001.IMG", "A       APK") + 1000,
        [](char& c) { c ^= 0x44; });
  for (const bool partial : {false, true}) {
    SCOPED_TRACE(partial ? "--partial" : "left out");
    fs::remove_all(Dest());
    std::vector<std::string> args = {"extract", BoxArg(), Dest().string(), "C:\\DATA\\A.TXT"};
    if (partial) args.push_back("--partial");
    run = Tool(args);
    EXPECT_EQ(run.status, 1);
    // The code stream now expands to more than its header gives: one line says so.
    EXPECT_EQ(run.err.rfind("tavik-disk: C:\\DATA\\A.TXT: not extracted: it expands to more "
                            "than the 20000 bytes its header gives",
                            0),
              0u)
        << run.err;
    EXPECT_EQ(SplitLines(run.err).size(), 1u) << run.err;
    // Without --partial nothing is written. With it, what could be read is kept as A.TXT.partial
    // and never under the file's own name.
    EXPECT_EQ(extracted(), partial ? std::vector<std::string>{"C/DATA/A.TXT.partial"}
                                   : std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace tavik::e2e
