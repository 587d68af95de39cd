// No DOS path reaches a host file outside its drive's folder: hostile paths and symbolic links
// pointing out of the drive are neither read, listed nor written.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <set>

#include "dos_test_support.h"

namespace tavik::platform {
namespace {

using namespace testing;

// Searches made with this mask list hidden and system files and directories as well as plain
// files, so a link that leaked into a listing could not stay out of sight because of its
// attributes.
constexpr uint8_t kAll = dos_attr::kHidden | dos_attr::kSystem | dos_attr::kDirectory;
// The checks look for its first words, "SECRET OUTSIDE", in what each read returns; the decoy
// inside the drive holds other text.
const std::string kSecret = "SECRET OUTSIDE THE DRIVE";

// Everything about the files of a folder tree that a DOS call could change.
std::map<std::string, std::string> Snapshot(const fs::path& root) {
  // Each entry's key is its path relative to root, so two snapshots of the same tree compare entry
  // by entry.
  std::map<std::string, std::string> state;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    struct stat st {};
    // lstat describes a link itself and not its target, so a changed link shows as changed and a
    // loop is not followed.
    lstat(it->path().c_str(), &st);
    // Mode, size and the modification time to the nanosecond are kept, so even a rewrite of the
    // same length shows.
    std::string info = std::to_string(st.st_mode) + " " + std::to_string(st.st_size) + " " +
                       std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
    if (S_ISREG(st.st_mode)) info += " " + ReadHostFile(it->path());
    if (S_ISLNK(st.st_mode)) info += " -> " + fs::read_symlink(it->path()).string();
    // Extended attribute names come back as one buffer of NUL-separated names and are added only
    // when the call returns some; a user.DOSATTRIB set on an outside file would change the
    // snapshot this way.
    char names[1024];
    const ssize_t n = llistxattr(it->path().c_str(), names, sizeof names);
    if (n > 0) info += " xattrs " + std::string(names, static_cast<size_t>(n));
    state[fs::relative(it->path(), root).string()] = info;
  }
  return state;
}

// Under one scratch folder, "c" is drive C and "outside" holds the secret. The drive holds links
// of every kind: relative and absolute ones out of it, ones that stay inside, loops and a dangling
// one.
class Confinement : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = scratch_.path();
    drive_ = base_ / "c";
    outside_ = base_ / "outside";
    WriteHostFile(outside_ / "secret.txt", kSecret);
    fs::create_directories(outside_ / "dir");
    WriteHostFile(drive_ / "DOCS" / "A.TXT", "inside a");
    WriteHostFile(drive_ / "OUTSIDE" / "SECRET.TXT", "decoy");  // where ".." chains land
    fs::create_symlink("../outside", drive_ / "LINKOUT");
    fs::create_symlink(outside_ / "secret.txt", drive_ / "ABSOUT.TXT");
    fs::create_symlink("/etc/passwd", drive_ / "PASSWD");
    // This link passes back through the drive's own folder name before it leaves, so checking only
    // the start of its text would not catch it.
    fs::create_symlink("../c/../outside/secret.txt", drive_ / "DOCS" / "SNEAKY.TXT");
    fs::create_symlink("DOCS", drive_ / "LINKIN");
    fs::create_symlink(drive_ / "DOCS" / "A.TXT", drive_ / "ABSIN.TXT");
    // LOOP points at the drive root itself and UP points from DOCS to the root; neither appears in
    // any listing and searching through them finds nothing.
    fs::create_symlink(".", drive_ / "LOOP");
    fs::create_symlink("..", drive_ / "DOCS" / "UP");
    fs::create_symlink("nowhere", drive_ / "DANGLING");
    // The DOS services are made only after the whole tree exists.
    dos_ = MakeDos({{'C', drive_.string()}});
    // Each test compares against this state, taken before its own DOS calls.
    outside_before_ = Snapshot(outside_);
  }

  // Beyond the outside tree, this also checks that no new entry appeared beside "c" and "outside",
  // where a path one level too far up would land.
  void ExpectOutsideUntouched() {
    EXPECT_EQ(Snapshot(outside_), outside_before_);
    std::set<std::string> top;
    for (const auto& entry : fs::directory_iterator(base_)) {
      top.insert(entry.path().filename().string());
    }
    EXPECT_EQ(top, (std::set<std::string>{"c", "outside"}));
  }

  ScratchFolder scratch_;
  fs::path base_, drive_, outside_;
  std::unique_ptr<DosMachineServices> dos_;
  std::map<std::string, std::string> outside_before_;
};

// Only links whose targets lie inside the drive are listed; LOOP, DANGLING, PASSWD, the outside
// links and DOCS\UP and SNEAKY.TXT stay out.
TEST_F(Confinement, LinksOutOfTheDriveAreNeitherListedNorFollowed) {
  EXPECT_EQ(FindNames(*dos_, "C:\\*.*", kAll),
            (std::vector<std::string>{"ABSIN.TXT", "DOCS", "LINKIN", "OUTSIDE"}));
  EXPECT_EQ(FindNames(*dos_, "C:\\DOCS\\*.*", kAll),
            (std::vector<std::string>{".", "..", "A.TXT"}));
  for (const char* path :
       {"C:\\ABSOUT.TXT", "C:\\PASSWD", "C:\\DOCS\\SNEAKY.TXT", "C:\\DANGLING"}) {
    // ReadDos turns a failed open into "<error N>"; 2 is file not found, so an outside link looks
    // absent, not forbidden.
    EXPECT_EQ(ReadDos(*dos_, path), "<error 2>") << path;
    EXPECT_EQ(dos_->GetAttributes(path), 0) << path;
    EXPECT_EQ(dos_->TakeIoResult(), dos_error::kFileNotFound) << path;
    DosFindData found;
    EXPECT_FALSE(FindOne(*dos_, path, kAll, found)) << path;
  }
  // Error 3 is path not found: LINKOUT does not exist as a directory for DOS, so the path fails at
  // that component.
  EXPECT_EQ(ReadDos(*dos_, "C:\\LINKOUT\\SECRET.TXT"), "<error 3>");
  EXPECT_TRUE(FindNames(*dos_, "C:\\LINKOUT\\*.*", kAll).empty());
  EXPECT_TRUE(FindNames(*dos_, "C:\\LOOP\\*.*", kAll).empty());
  EXPECT_TRUE(FindNames(*dos_, "C:\\DOCS\\UP\\*.*", kAll).empty());
  // The failed change leaves the current directory at the root.
  dos_->ChangeDirectory("C:\\LINKOUT");
  EXPECT_EQ(dos_->TakeIoResult(), dos_error::kPathNotFound);
  EXPECT_EQ(dos_->CurrentDirectory('C'), "C:\\");
}

// The host name stays taken by the hidden link, so creating over it is refused instead of
// replacing or following it. Calls that need an existing entry report it missing, as the listing
// does.
TEST_F(Confinement, NamesHeldByHiddenLinksCannotBeReused) {
  EXPECT_EQ(dos_->Create("C:\\ABSOUT.TXT", 0), kNoHandle);
  EXPECT_EQ(dos_->TakeIoResult(), dos_error::kAccessDenied);
  EXPECT_EQ(dos_->Create("C:\\PASSWD", 0), kNoHandle);
  EXPECT_EQ(dos_->TakeIoResult(), dos_error::kAccessDenied);
  dos_->MakeDirectory("C:\\LINKOUT");
  EXPECT_EQ(dos_->TakeIoResult(), dos_error::kAccessDenied);
  dos_->Erase("C:\\ABSOUT.TXT");
  EXPECT_EQ(dos_->TakeIoResult(), dos_error::kFileNotFound);
  dos_->RemoveDirectory("C:\\LINKOUT");
  EXPECT_EQ(dos_->TakeIoResult(), dos_error::kPathNotFound);
  dos_->SetAttributes("C:\\ABSOUT.TXT", dos_attr::kHidden);
  EXPECT_EQ(dos_->TakeIoResult(), dos_error::kFileNotFound);
  dos_->Rename("C:\\ABSOUT.TXT", "C:\\MINE.TXT");
  EXPECT_EQ(dos_->TakeIoResult(), dos_error::kFileNotFound);
  dos_->Rename("C:\\DOCS\\A.TXT", "C:\\LINKOUT\\A.TXT");
  EXPECT_EQ(dos_->TakeIoResult(), dos_error::kPathNotFound);
  EXPECT_EQ(WriteDos(*dos_, "C:\\LINKOUT\\NEW.TXT", "x"), 0u);
  EXPECT_EQ(dos_->TakeIoResult(), dos_error::kPathNotFound);
  // Erase and the other calls left the link itself in place.
  EXPECT_TRUE(fs::is_symlink(drive_ / "ABSOUT.TXT"));
  ExpectOutsideUntouched();
}

TEST_F(Confinement, LinksInsideTheDriveWork) {
  EXPECT_EQ(ReadDos(*dos_, "C:\\ABSIN.TXT"), "inside a");
  EXPECT_EQ(ReadDos(*dos_, "C:\\LINKIN\\A.TXT"), "inside a");
  EXPECT_EQ(WriteDos(*dos_, "C:\\LINKIN\\B.TXT", "via link"), 8u);
  EXPECT_EQ(ReadHostFile(drive_ / "DOCS" / "B.TXT"), "via link");
  // A write through an inside link rewrites its target; the link is still a link afterwards.
  EXPECT_EQ(WriteDos(*dos_, "C:\\ABSIN.TXT", "rewritten"), 9u);
  EXPECT_TRUE(fs::is_symlink(drive_ / "ABSIN.TXT"));
  EXPECT_EQ(ReadHostFile(drive_ / "DOCS" / "A.TXT"), "rewritten");
  dos_->Erase("C:\\ABSIN.TXT");  // the link goes, its target stays
  EXPECT_EQ(dos_->TakeIoResult(), 0);
  // symlink_status looks at the link itself, so this tells whether the link was removed whatever
  // its target.
  EXPECT_FALSE(fs::exists(fs::symlink_status(drive_ / "ABSIN.TXT")));
  EXPECT_TRUE(fs::exists(drive_ / "DOCS" / "A.TXT"));
  ExpectOutsideUntouched();
}

TEST_F(Confinement, HostilePathsStayInsideOrFail) {
  // The host's absolute path to the secret, tried bare, after a drive letter, and with
  // backslashes.
  const std::string abs_secret = (outside_ / "secret.txt").string();
  std::string abs_dos = abs_secret;
  for (char& ch : abs_dos) {
    if (ch == '/') ch = '\\';
  }
  // Forty "\SUB" components make a 162-character path through directories that do not exist.
  std::string deep = "C:";
  for (int i = 0; i < 40; ++i) deep += "\\SUB";
  const std::vector<std::string> hostile = {
      "C:\\..\\OUTSIDE\\SECRET.TXT",
      "C:..\\..\\..\\outside\\secret.txt",
      "..\\..\\..\\..\\OUTSIDE\\SECRET.TXT",
      "C:\\DOCS\\..\\..\\..\\OUTSIDE\\SECRET.TXT",
      "C:/../outside/secret.txt",
      "C:\\.\\..\\.\\OUTSIDE\\.\\SECRET.TXT",
      "C:" + abs_dos,
      "C:" + abs_secret,
      abs_secret,
      "\\\\server\\share\\secret.txt",
      "C:\\DOCS\\\\..\\SECRET.TXT",
      "C:\\...\\SECRET.TXT",
      "C:\\DOCS\\A\x01.TXT",
      "C:\\DOCS\x1b\\A.TXT",
      std::string("C:\\DOCS\\A") + '\0' + "X",
      "C:\\CON",
      "C:\\NUL\\SECRET.TXT",
      "C:\\DOCS\\AUX.TXT",
      "C:\\LPT1",
      "C:\\CLOCK$",
      "C:\\" + std::string(300, 'A'),
      "C:\\" + std::string(300, 'A') + "\\..\\..\\OUTSIDE\\SECRET.TXT",
      deep,
      "C:\\LINKOUT\\SECRET.TXT",
      "C:\\LINKOUT\\..\\..\\OUTSIDE\\SECRET.TXT",
      "C:\\ABSOUT.TXT",
      "C:\\DOCS\\SNEAKY.TXT",
      "C:\\PASSWD",
      "C:\\DOCS\\*.TXT",
      "C:\\DOCS\\?.TXT",
      "C:\\OUTSIDE\\SECRET.TXT\\..\\..\\..",
      "Q:\\SECRET.TXT",
  };
  // Every operation runs on every path, whatever the earlier ones returned. Only the reads are
  // checked on the spot; all writes, renames and erasures are judged afterwards by the outside
  // snapshot and the scan of the drive's names.
  for (const std::string& path : hostile) {
    SCOPED_TRACE(path);
    const std::string read = ReadDos(*dos_, path);
    EXPECT_EQ(read.find("SECRET OUTSIDE"), std::string::npos);
    DosFindData found;
    if (dos_->FindFirst(path, kAll, found)) {
      // The outside file's host name is lowercase, while the decoy inside is "SECRET.TXT", so a
      // lowercase match would mean the outside file was found.
      EXPECT_NE(found.name, "secret.txt");
    }
    dos_->GetAttributes(path);
    dos_->SetAttributes(path, dos_attr::kHidden | dos_attr::kReadOnly);
    dos_->SetAttributes(path, 0);
    // If the path opens at all, what it shows must not be the secret, and the write lands in
    // whatever it opened.
    const DosHandle handle = dos_->Open(path, DosOpenMode::kReadWrite);
    if (handle != kNoHandle) {
      uint8_t buffer[64];
      const uint32_t n = dos_->Read(handle, buffer);
      EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), n).find("SECRET OUTSIDE"),
                std::string::npos);
      dos_->Write(handle, Bytes("overwritten"));
      dos_->Close(handle);
    }
    WriteDos(*dos_, path, "created");
    // Moving A.TXT to the path and back restores it when both renames succeed, so later paths
    // still find it.
    dos_->Rename("C:\\DOCS\\A.TXT", path);
    dos_->Rename(path, "C:\\DOCS\\A.TXT");
    dos_->MakeDirectory(path);
    dos_->RemoveDirectory(path);
    // Going back to the root keeps a successful change from shifting how the next relative paths
    // resolve.
    dos_->ChangeDirectory(path);
    dos_->ChangeDirectory("C:\\");
    dos_->Erase(path);
    // Discards the pending result so that it does not show up in the next path's calls.
    dos_->TakeIoResult();
  }
  ExpectOutsideUntouched();
  // The ".." chains were held at the root: they reached the decoy inside the drive.
  EXPECT_FALSE(fs::exists(drive_ / "OUTSIDE" / "SECRET.TXT") &&
               ReadHostFile(drive_ / "OUTSIDE" / "SECRET.TXT") == kSecret);
  // Nothing appeared in the drive under a name that is not a DOS name.
  for (auto it = fs::recursive_directory_iterator(drive_); it != fs::recursive_directory_iterator();
       ++it) {
    // Names are checked byte by byte, so paths carrying control bytes or an embedded NUL cannot
    // leave truncated or odd names on the host.
    const std::string name = it->path().filename().string();
    for (char ch : name) EXPECT_GE(static_cast<unsigned char>(ch), 0x20) << name;
    EXPECT_EQ(name.find_first_of("*?\\:"), std::string::npos) << name;
  }
}

TEST_F(Confinement, DotDotAtTheRootStaysAtTheRoot) {
  // Each ".." at the root stays at the root, and the call still succeeds.
  dos_->ChangeDirectory("C:\\..\\..\\..");
  EXPECT_EQ(dos_->TakeIoResult(), 0);
  EXPECT_EQ(dos_->CurrentDirectory('C'), "C:\\");
  dos_->ChangeDirectory("DOCS");
  // From DOCS, three ".." reach the root and stop there, so the trailing DOCS leads back to
  // C:\DOCS.
  dos_->ChangeDirectory("..\\..\\..\\DOCS");
  EXPECT_EQ(dos_->TakeIoResult(), 0);
  EXPECT_EQ(dos_->CurrentDirectory('C'), "C:\\DOCS");
  // The relative ".." chain from DOCS is held at the root too, so it reads the decoy inside the
  // drive.
  EXPECT_EQ(ReadDos(*dos_, "..\\..\\OUTSIDE\\SECRET.TXT"), "decoy");
}

}  // namespace
}  // namespace tavik::platform
