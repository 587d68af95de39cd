// Backup sets made to do harm or damaged: crafted from a set of the program's own backup, each
// refused part is named and counted as an error, nothing lands outside the drives the setup
// allows, and the rest of the set is restored.
#include <functional>

#include "e2e/backup_fixture.h"

namespace tavik::e2e {
namespace {

// One diskette: GOOD1.TXT, VICTIM.TXT and GOOD2.TXT in C:\DATA (records 1, 2 and 3).
class RestoreHostileTest : public BackupRunTest {
 protected:
  void SetUp() override {
    BackupRunTest::SetUp();
    Write("DATA/GOOD1.TXT", TextOf(3000, 1));
    Write("DATA/GOOD2.TXT", TextOf(3000, 2));
    Write("DATA/VICTIM.TXT", TextOf(3000, 3));
    Configure({});
    ASSERT_EQ(Run(BackupScript(1)).exit_code, 0);
    fs::remove_all(C() / "DATA");
    bool ok = false;
    id_file_ = MtoolsRead(Image(), "TAVIKID.DAT", ok);
    ASSERT_TRUE(ok);
    index_ = MtoolsRead(Image(), "TAVIKID.IDX", ok);
    ASSERT_TRUE(ok);
    const IdFile id = ParseIdFile(id_file_);
    ASSERT_GE(id.records.size(), 3u);
    ASSERT_EQ(id.records[1].name, "GOOD2.TXT");
    ASSERT_EQ(id.records[2].name, "VICTIM.TXT");
  }
  fs::path Image() const { return Box() / "DISK001.IMG"; }
  void Replace(const std::string& name, const std::string& data) {
    const fs::path file = dir_ / "patched";
    std::ofstream(file, std::ios::binary | std::ios::trunc) << data;
    int status = 0;
    const std::string out =
        Command("MTOOLS_SKIP_CHECK=1 mcopy -o -i " + ShellQuote(Image().string()) + " " +
                    ShellQuote(file.string()) + " ::" + name,
                status);
    ASSERT_EQ(status, 0) << out;
  }
  // Everything the test folder holds outside C:, with sizes: the program's folder is Z:.
  std::map<std::string, uintmax_t> Outside() const {
    std::map<std::string, uintmax_t> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir_)) {
      if (entry.path().string().rfind(C().string(), 0) == 0) continue;
      if (entry.path().filename() == "patched") continue;
      files[entry.path().string()] = entry.is_regular_file() ? entry.file_size() : 0;
    }
    return files;
  }

  std::string id_file_;
  std::string index_;
};

// The third record's fields (VICTIM.TXT).
constexpr size_t kVictim = 2 * 91;
void PutPath(std::string& id, const std::string& path) {
  id.replace(kVictim + 1, 54, (path + std::string(54, ' ')).substr(0, 54));
}

TEST_F(RestoreHostileTest, RefusedRecordsAreNamedAndTheRestIsRestored) {
  struct Case {
    const char* what;
    std::function<void(std::string&)> change;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"the program's own drive", [](std::string& id) { PutPath(id, "Z:\\"); },
       "Drive not allowed for restoration, file skipped: VICTIM.TXT"},
      {"the program's folder through another drive", [](std::string& id) { PutPath(id, "D:\\"); },
       "Directory holds the program, file skipped: VICTIM.TXT"},
      {"a diskette letter", [](std::string& id) { PutPath(id, "A:\\"); },
       "Drive not allowed for restoration, file skipped: VICTIM.TXT"},
      {"a path with ..", [](std::string& id) { PutPath(id, "C:\\DATA\\..\\..\\"); },
       "Invalid directory in record, file skipped: VICTIM.TXT"},
      {"a control byte", [](std::string& id) { PutPath(id, "C:\\DA\x01TA\\"); },
       "Invalid directory in record, file skipped: VICTIM.TXT"},
      {"a stored name not on the diskette",
       [](std::string& id) { id.replace(kVictim + 69, 12, "NOPE.TXT    "); },
       "File not on backup disk, skipped: VICTIM.TXT"},
      {"a size larger than the stored file", [](std::string& id) { id[kVictim + 87] += 1; },
       "Size differs from backup disk, file skipped: VICTIM.TXT"},
      {"a continuation with no first part", [](std::string& id) { id[kVictim + 90] = 1; },
       "Continued file without first part, skipped: VICTIM.TXT"},
  };
  // Started through a symbolic link of another name in another folder, the program still
  // knows its own file and folder.
  fs::create_directories(dir_ / "bin");
  fs::create_symlink(program(), dir_ / "bin" / "backup");
  for (const fs::path& started : {fs::path(), dir_ / "bin" / "backup"})
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what + std::string(" started as ") + started.string());
    invoked_as_ = started;
    std::string id = id_file_;
    c.change(id);
    Replace("TAVIKID.DAT", id);
    // Z: is a hard disk in use here, so that only its holding the program keeps files off it;
    // D: is the test's folder, where the program file lies beside C:'s folder.
    ConfigureRestore({}, "ABCDZ");
    extra_args_ = {"--drive", "D=" + dir_.string()};
    const auto before = Outside();
    const RunResult r =
        Run(RestoreScript({1}, "expect " + c.message + " (press any key)\nkey Enter\n",
                          "Restoration had errors - some files may be incomplete"));
    EXPECT_EQ(r.exit_code, 0) << r.output << r.errors;
    EXPECT_TRUE(ReadFile(C() / "DATA" / "GOOD1.TXT") == TextOf(3000, 1));
    EXPECT_TRUE(ReadFile(C() / "DATA" / "GOOD2.TXT") == TextOf(3000, 2));
    EXPECT_FALSE(fs::exists(C() / "DATA" / "VICTIM.TXT"));
    EXPECT_FALSE(fs::exists(C() / "VICTIM.TXT"));
    EXPECT_EQ(Outside(), before) << "nothing written outside C:";
    fs::remove_all(C() / "DATA");
  }
}

TEST_F(RestoreHostileTest, ATruncatedIdFileIsRefusedAtItsPrompt) {
  Replace("TAVIKID.DAT", id_file_.substr(0, 12000));
  const RunResult r =
      Run("key R\nexpect RESTORATION OPTIONS\nkey R\nexpect Insert backup disk #1 in drive A\nkey "
          "Enter\n"
          "expect TAVIKID.DAT on this disk is incomplete (press any key)\nkey Enter\n"
          "expect Insert backup disk #1 in drive A\nkey Esc\nexpect RESTORATION OPTIONS\nkey "
          "Q\nkey Esc\n");
  EXPECT_EQ(r.exit_code, 0) << r.output << r.errors;
  EXPECT_FALSE(fs::exists(C() / "DATA"));
}

// A damaged index: the selection says what is wrong and the restore menu comes back.
TEST_F(RestoreHostileTest, ADamagedIndexIsRefusedBeforeAnythingIsShown) {
  struct Case {
    const char* what;
    std::function<void(std::string&)> change;
    std::string message;
  };
  auto link = [](std::string& index, int node, int offset, int16_t value) {
    index[static_cast<size_t>(node * 25 + offset)] = static_cast<char>(value & 0xFF);
    index[static_cast<size_t>(node * 25 + offset + 1)] = static_cast<char>((value >> 8) & 0xFF);
  };
  const std::vector<Case> cases = {
      {"a looping directory table", [&](std::string& i) { link(i, 1, 21, 0); },
       "Backup index is damaged: directory table out of order"},
      {"a link out of range", [&](std::string& i) { link(i, 1, 17, 4000); },
       "Backup index is damaged: directory link out of range"},
      {"a directory that is not there", [](std::string& i) { i[6375 + 23] = char(200); },
       "Backup index is damaged: file in unknown directory"},
      {"diskettes going backwards", [](std::string& i) { i[6375 + 24 + 21] = 0; },
       "Backup index is damaged: disk numbers out of order"},
      {"a table cut short", [](std::string& i) { i.resize(6000); }, "Backup index is too short"},
      {"no file record", [](std::string& i) { i.resize(6375); }, "No files in backup index"},
  };
  RestoreOptions options;
  options.selectively = true;
  ConfigureRestore(options);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string index = index_;
    c.change(index);
    Replace("TAVIKID.IDX", index);
    const RunResult r =
        Run("key R\nexpect RESTORATION OPTIONS\nkey R\nexpect Insert LAST backup disk in drive A\n"
            "key Enter\nexpect " +
            c.message +
            " (press any key)\nkey Enter\n"
            "expect RESTORATION OPTIONS\nkey Q\nkey Esc\n");
    EXPECT_EQ(r.exit_code, 0) << r.output << r.errors;
    EXPECT_FALSE(fs::exists(C() / "DATA"));
  }
}

}  // namespace
}  // namespace tavik::e2e
