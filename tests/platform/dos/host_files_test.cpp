// Files, directories, searches and errors of the DOS services on host folders.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "dos_test_support.h"
#include "platform/dos/dos_time.h"

namespace tavik::platform {
namespace {

using namespace testing;

// This search mask admits hidden, system and directory entries on top of normal files. It leaves
// out the volume-label bit.
constexpr uint8_t kAll = dos_attr::kHidden | dos_attr::kSystem | dos_attr::kDirectory;

// Each test gets a fresh scratch tree. C: holds DOCS with REPORT.TXT and LETTER.TXT, DATA with
// SALES.DAT, and ROOT.TXT. D: holds only the empty folder X.
class HostFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    c_ = scratch_.path() / "c";
    d_ = scratch_.path() / "d";
    WriteHostFile(c_ / "DOCS" / "REPORT.TXT", "report");
    WriteHostFile(c_ / "DOCS" / "LETTER.TXT", "letter");
    WriteHostFile(c_ / "DATA" / "SALES.DAT", "sales");
    WriteHostFile(c_ / "ROOT.TXT", "root");
    fs::create_directories(d_ / "X");
    // C is listed first, and the other tests expect it to be the starting current drive.
    dos_ = MakeDos({{'C', c_.string()}, {'D', d_.string()}});
  }

  ScratchFolder scratch_;
  fs::path c_, d_;
  std::unique_ptr<DosMachineServices> dos_;
};

TEST_F(HostFiles, CreateWriteSeekReadClose) {
  const DosHandle h = dos_->Create("C:\\NEW.DAT", 0);
  ASSERT_EQ(h, 5);  // the first handle after the five standard ones
  EXPECT_EQ(dos_->Write(h, Bytes("hello")), 5u);
  // Seeking past the end is allowed. After "X" is written at offset 10, the file is 11 bytes long,
  // and bytes 5 to 9 read back as zeros.
  EXPECT_EQ(dos_->Seek(h, 10, DosSeekOrigin::kStart), 10u);  // past the end
  EXPECT_EQ(dos_->Write(h, Bytes("X")), 1u);
  EXPECT_EQ(dos_->Seek(h, 0, DosSeekOrigin::kEnd), 11u);
  // From position 11, a relative seek of -6 lands on 5.
  EXPECT_EQ(dos_->Seek(h, -6, DosSeekOrigin::kCurrent), 5u);
  uint8_t buffer[16] = {};
  // The read stops at the end of the file, giving 6 bytes (five zeros and "X") even though the
  // buffer holds 16.
  EXPECT_EQ(dos_->Read(h, buffer), 6u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 6), std::string(5, '\0') + "X");
  EXPECT_EQ(dos_->Read(h, buffer), 0u);  // at the end: nothing, no error
  EXPECT_EQ(dos_->Seek(h, 3, DosSeekOrigin::kStart), 3u);
  EXPECT_EQ(dos_->Write(h, {}), 0u);  // a write of 0 bytes cuts the file there
  dos_->Close(h);
  // A successful Close leaves no pending error.
  EXPECT_EQ(dos_->TakeIoResult(), 0);
  EXPECT_EQ(ReadHostFile(c_ / "NEW.DAT"), "hel");
  // Closing the same handle again fails, because the first Close freed it.
  dos_->Close(h);
  EXPECT_EQ(dos_->TakeIoResult(), dos_error::kInvalidHandle);
  // Handle 1, one of the standard handles, is not readable here and reports kInvalidHandle. Handle
  // 42 was never opened.
  EXPECT_EQ(dos_->Read(1, buffer), 0u);
  EXPECT_EQ(dos_->TakeIoResult(), dos_error::kInvalidHandle);
  EXPECT_EQ(dos_->Write(42, Bytes("x")), 0u);
  EXPECT_EQ(dos_->TakeIoResult(), dos_error::kInvalidHandle);
}

TEST_F(HostFiles, CreateTruncatesAndOpenModesAreEnforced) {
  // WriteDos goes through Create, which truncates "root" before "new" is written.
  EXPECT_EQ(WriteDos(*dos_, "C:\\ROOT.TXT", "new"), 3u);
  EXPECT_EQ(ReadHostFile(c_ / "ROOT.TXT"), "new");
  const DosHandle r = dos_->Open("C:\\ROOT.TXT", DosOpenMode::kRead);
  ASSERT_NE(r, kNoHandle);
  EXPECT_EQ(dos_->Write(r, Bytes("x")), 0u);
  EXPECT_EQ(dos_->TakeIoResult(), dos_error::kAccessDenied);
  dos_->Close(r);
  // Opening for writing does not truncate. "N" overwrites the first byte of "new", giving "New".
  const DosHandle w = dos_->Open("C:\\ROOT.TXT", DosOpenMode::kWrite);
  ASSERT_NE(w, kNoHandle);
  uint8_t buffer[4];
  EXPECT_EQ(dos_->Read(w, buffer), 0u);
  EXPECT_EQ(dos_->TakeIoResult(), dos_error::kAccessDenied);
  EXPECT_EQ(dos_->Write(w, Bytes("N")), 1u);
  dos_->Close(w);
  EXPECT_EQ(ReadHostFile(c_ / "ROOT.TXT"), "New");
  // A missing file in an existing folder gives kFileNotFound. A missing folder on the way gives
  // kPathNotFound.
  EXPECT_EQ(dos_->Open("C:\\MISSING.TXT", DosOpenMode::kRead), kNoHandle);
  EXPECT_EQ(dos_->TakeIoResult(), dos_error::kFileNotFound);
  EXPECT_EQ(dos_->Open("C:\\NODIR\\MISSING.TXT", DosOpenMode::kRead), kNoHandle);
  EXPECT_EQ(dos_->TakeIoResult(), dos_error::kPathNotFound);
  // Opening or creating a path that names a directory is refused with kAccessDenied.
  EXPECT_EQ(dos_->Open("C:\\DOCS", DosOpenMode::kRead), kNoHandle);
  EXPECT_EQ(dos_->TakeIoResult(), dos_error::kAccessDenied);
  EXPECT_EQ(dos_->Create("C:\\DOCS", 0), kNoHandle);
  EXPECT_EQ(dos_->TakeIoResult(), dos_error::kAccessDenied);
  EXPECT_EQ(dos_->Open("Q:\\X", DosOpenMode::kRead), kNoHandle);
  EXPECT_EQ(dos_->TakeIoResult(), dos_error::kInvalidDrive);
}

// Fifteen opens get handles 5 to 19, and the sixteenth fails. A Create refused for lack of a
// handle must not leave a host file behind.
TEST_F(HostFiles, FifteenHandlesThenTooManyOpenFiles) {
  std::vector<DosHandle> handles;
  for (int i = 0; i < 15; ++i) {
    const DosHandle h = dos_->Open("C:\\ROOT.TXT", DosOpenMode::kRead);
    ASSERT_EQ(h, 5 + i);
    handles.push_back(h);
  }
  EXPECT_EQ(dos_->Open("C:\\ROOT.TXT", DosOpenMode::kRead), kNoHandle);
  EXPECT_EQ(dos_->TakeIoResult(), dos_error::kTooManyOpenFiles);
  EXPECT_EQ(dos_->Create("C:\\MORE.TXT", 0), kNoHandle);
  EXPECT_EQ(dos_->TakeIoResult(), dos_error::kTooManyOpenFiles);
  EXPECT_FALSE(fs::exists(c_ / "MORE.TXT"));
  dos_->Close(handles[3]);
  // The handle freed by Close is handed out again by the next open.
  EXPECT_EQ(dos_->Open("C:\\ROOT.TXT", DosOpenMode::kRead), handles[3]);
  for (DosHandle h : handles) dos_->Close(h);
  EXPECT_EQ(dos_->TakeIoResult(), 0);
}

// TakeIoResult keeps the first error since the last take. A later success does not clear it, and a
// later failure does not replace it. Taking it resets the result to 0.
TEST_F(HostFiles, TheFirstFailureIsTheOneReported) {
  dos_->Open("C:\\MISSING.TXT", DosOpenMode::kRead);
  dos_->ChangeDirectory("C:\\DOCS");  // succeeds, leaves the error
  dos_->Erase("C:\\NODIR\\X.TXT");    // fails with 3, does not replace the 2
  EXPECT_EQ(dos_->TakeIoResult(), dos_error::kFileNotFound);
  EXPECT_EQ(dos_->TakeIoResult(), 0);
}

TEST_F(HostFiles, EraseAndRename) {
  dos_->Erase("C:\\DOCS");
  EXPECT_EQ(dos_->TakeIoResult(), dos_error::kAccessDenied);
  dos_->Erase("C:\\DOCS\\NONE.TXT");
  EXPECT_EQ(dos_->TakeIoResult(), dos_error::kFileNotFound);
  dos_->Erase("C:\\DOCS\\LETTER.TXT");
  EXPECT_EQ(dos_->TakeIoResult(), 0);
  EXPECT_FALSE(fs::exists(c_ / "DOCS" / "LETTER.TXT"));

  dos_->Rename("C:\\DOCS\\REPORT.TXT", "C:\\ROOT.TXT");  // the new name exists
  EXPECT_EQ(dos_->TakeIoResult(), dos_error::kAccessDenied);
  dos_->Rename("C:\\DOCS\\REPORT.TXT", "D:\\REPORT.TXT");
  EXPECT_EQ(dos_->TakeIoResult(), dos_error::kNotSameDevice);
  dos_->Rename("C:\\DOCS\\REPORT.TXT", "C:\\DATA\\MOVED.TXT");  // files may move
  EXPECT_EQ(dos_->TakeIoResult(), 0);
  EXPECT_EQ(ReadHostFile(c_ / "DATA" / "MOVED.TXT"), "report");
  // A directory can be renamed within its own parent, as with DATA2 below, but not moved to
  // another folder.
  dos_->Rename("C:\\DATA", "C:\\DOCS\\DATA");  // directories may not
  EXPECT_EQ(dos_->TakeIoResult(), dos_error::kAccessDenied);
  dos_->Rename("C:\\DATA", "C:\\DATA2");
  EXPECT_EQ(dos_->TakeIoResult(), 0);
  EXPECT_TRUE(fs::is_directory(c_ / "DATA2"));
  dos_->Rename("C:\\NONE.TXT", "C:\\OTHER.TXT");
  EXPECT_EQ(dos_->TakeIoResult(), dos_error::kFileNotFound);
  dos_->Rename("C:\\ROOT.TXT", "C:\\NODIR\\ROOT.TXT");
  EXPECT_EQ(dos_->TakeIoResult(), dos_error::kPathNotFound);
}

TEST_F(HostFiles, Directories) {
  dos_->MakeDirectory("C:\\DOCS");
  EXPECT_EQ(dos_->TakeIoResult(), dos_error::kAccessDenied);
  dos_->MakeDirectory("C:\\NODIR\\SUB");
  EXPECT_EQ(dos_->TakeIoResult(), dos_error::kPathNotFound);
  // A trailing backslash after the new directory name is accepted.
  dos_->MakeDirectory("C:\\NEW\\");
  EXPECT_EQ(dos_->TakeIoResult(), 0);
  EXPECT_TRUE(fs::is_directory(c_ / "NEW"));
  dos_->RemoveDirectory("C:\\DOCS");
  EXPECT_EQ(dos_->TakeIoResult(), dos_error::kAccessDenied);  // not empty
  // RemoveDirectory on a plain file reports kPathNotFound, the same as a name that does not exist.
  dos_->RemoveDirectory("C:\\ROOT.TXT");
  EXPECT_EQ(dos_->TakeIoResult(), dos_error::kPathNotFound);
  dos_->RemoveDirectory("C:\\GONE");
  EXPECT_EQ(dos_->TakeIoResult(), dos_error::kPathNotFound);
  dos_->ChangeDirectory("C:\\NEW");
  dos_->RemoveDirectory("C:\\NEW");
  // The current directory of a drive cannot be removed. Moving up with ".." first lets the
  // relative name "NEW" be removed.
  EXPECT_EQ(dos_->TakeIoResult(), dos_error::kCurrentDirectory);
  dos_->ChangeDirectory("..");
  dos_->RemoveDirectory("NEW");
  EXPECT_EQ(dos_->TakeIoResult(), 0);
  EXPECT_FALSE(fs::exists(c_ / "NEW"));
}

TEST_F(HostFiles, CurrentDirectoryPerDriveAndCurrentDrive) {
  EXPECT_EQ(dos_->CurrentDrive(), 'C');
  // Drive argument 0 means the current drive. The current directory comes back with its drive
  // prefix.
  EXPECT_EQ(dos_->CurrentDirectory(0), "C:\\");
  // The lower-case "docs" resolves to the upper-case DOCS and is stored in that form.
  dos_->ChangeDirectory("docs");
  EXPECT_EQ(dos_->CurrentDirectory('C'), "C:\\DOCS");
  EXPECT_EQ(ReadDos(*dos_, "REPORT.TXT"), "report");
  // "C:REPORT.TXT" has no backslash, so it is relative to C's own current directory, C:\DOCS.
  EXPECT_EQ(ReadDos(*dos_, "C:REPORT.TXT"), "report");
  EXPECT_EQ(ReadDos(*dos_, "..\\ROOT.TXT"), "root");
  dos_->ChangeDirectory("D:\\X");  // with a drive letter the drive becomes current (ChDir)
  EXPECT_EQ(dos_->TakeIoResult(), 0);
  EXPECT_EQ(dos_->CurrentDrive(), 'D');
  EXPECT_EQ(dos_->CurrentDirectory(0), "D:\\X");
  EXPECT_EQ(dos_->CurrentDirectory('C'), "C:\\DOCS");  // each drive keeps its own
  EXPECT_EQ(ReadDos(*dos_, "C:REPORT.TXT"), "report");
  dos_->ChangeDirectory("C:\\NOPE");
  EXPECT_EQ(dos_->TakeIoResult(), dos_error::kPathNotFound);
  EXPECT_EQ(dos_->CurrentDirectory('C'), "C:\\DOCS");
  dos_->ChangeDirectory("C:\\ROOT.TXT");
  EXPECT_EQ(dos_->TakeIoResult(), dos_error::kPathNotFound);
  dos_->ChangeDirectory("Q:\\");
  EXPECT_EQ(dos_->TakeIoResult(), dos_error::kInvalidDrive);
  dos_->SetCurrentDrive('D');
  EXPECT_EQ(dos_->CurrentDrive(), 'D');
  dos_->SetCurrentDrive('Q');
  EXPECT_EQ(dos_->TakeIoResult(), dos_error::kInvalidDrive);
  EXPECT_EQ(dos_->CurrentDrive(), 'D');
  // An unknown drive gives an empty directory string and records kInvalidDrive.
  EXPECT_EQ(dos_->CurrentDirectory('Q'), "");
  EXPECT_EQ(dos_->TakeIoResult(), dos_error::kInvalidDrive);
  EXPECT_EQ(dos_->Version(), 330);
}

TEST_F(HostFiles, FileTimes) {
  // 1991-11-04 08:12:34 local: DOS keeps 2-second steps.
  const uint32_t packed = (11u << 25) | (11u << 21) | (4u << 16) | (8u << 11) | (12u << 5) | 17u;
  // The packed value holds the year minus 1980 at bit 25, the month at bit 21, the day at bit 16,
  // the hour at bit 11, the minute at bit 5 and seconds/2 in the low bits, so 17 stands for 34
  // seconds. The later Write must not replace this time on the host file.
  const DosHandle h = dos_->Create("C:\\TIMED.TXT", 0);
  dos_->SetFileTime(h, packed);
  EXPECT_EQ(dos_->GetFileTime(h), packed);
  dos_->Write(h, Bytes("written after the time was set"));
  dos_->Close(h);
  EXPECT_EQ(dos_->TakeIoResult(), 0);
  // UnpackDosTime turns the packed local time into host epoch seconds to compare with the file's
  // mtime.
  int64_t expected = 0;
  ASSERT_TRUE(UnpackDosTime(packed, expected));
  struct stat st {};
  ASSERT_EQ(stat((c_ / "TIMED.TXT").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, expected);
  DosFindData found;
  ASSERT_TRUE(FindOne(*dos_, "C:\\TIMED.TXT", 0, found));
  EXPECT_EQ(found.packed_time, packed);
  const DosHandle again = dos_->Open("C:\\TIMED.TXT", DosOpenMode::kRead);
  EXPECT_EQ(dos_->GetFileTime(again), packed);
  dos_->Close(again);

  // A host file from before 1980 shows the first DOS time.
  struct timespec times[2] = {{0, UTIME_OMIT}, {86400 * 365, 0}};
  // Sets only the modification time, to 86400 × 365 seconds after the epoch, a date before 1980.
  // The access time is left unchanged through UTIME_OMIT. The listing clamps such a time to
  // kDosTimeMin.
  ASSERT_EQ(utimensat(AT_FDCWD, (c_ / "ROOT.TXT").c_str(), times, 0), 0);
  ASSERT_TRUE(FindOne(*dos_, "C:\\ROOT.TXT", 0, found));
  EXPECT_EQ(found.packed_time, kDosTimeMin);
}

TEST_F(HostFiles, SearchMasksAndDotEntries) {
  dos_->SetAttributes("C:\\DOCS\\LETTER.TXT", dos_attr::kHidden);
  WriteHostFile(c_ / "DOCS" / "SYSTEM.BIN", "s");
  dos_->SetAttributes("C:\\DOCS\\SYSTEM.BIN", dos_attr::kSystem);
  fs::create_directories(c_ / "DOCS" / "SUB");
  WriteHostFile(c_ / "DOCS" / "RO.TXT", "r");
  dos_->SetAttributes("C:\\DOCS\\RO.TXT", dos_attr::kReadOnly | dos_attr::kArchive);
  ASSERT_EQ(dos_->TakeIoResult(), 0);

  // With mask 0, only normal entries are listed. Read-only and archive files always show. Hidden,
  // system and directory entries each need their own bit.
  EXPECT_EQ(FindNames(*dos_, "C:\\DOCS\\*.*", 0),
            (std::vector<std::string>{"REPORT.TXT", "RO.TXT"}));
  EXPECT_EQ(FindNames(*dos_, "C:\\DOCS\\*.*", dos_attr::kHidden | dos_attr::kReadOnly),
            (std::vector<std::string>{"LETTER.TXT", "REPORT.TXT", "RO.TXT"}));
  EXPECT_EQ(FindNames(*dos_, "C:\\DOCS\\*.*", dos_attr::kSystem),
            (std::vector<std::string>{"REPORT.TXT", "RO.TXT", "SYSTEM.BIN"}));
  // "." and ".." appear in a subdirectory listing once directories are asked for.
  EXPECT_EQ(FindNames(*dos_, "C:\\DOCS\\*.*", dos_attr::kDirectory),
            (std::vector<std::string>{".", "..", "REPORT.TXT", "RO.TXT", "SUB"}));
  EXPECT_EQ(FindNames(*dos_, "C:\\DOCS\\*.*", kAll),
            (std::vector<std::string>{".", "..", "LETTER.TXT", "REPORT.TXT", "RO.TXT", "SUB",
                                      "SYSTEM.BIN"}));
  // No "." and ".." in a root.
  EXPECT_EQ(FindNames(*dos_, "C:\\*.*", dos_attr::kDirectory),
            (std::vector<std::string>{"DATA", "DOCS", "ROOT.TXT"}));
  // Patterns.
  EXPECT_EQ(FindNames(*dos_, "C:\\DOCS\\R*.*", kAll),
            (std::vector<std::string>{"REPORT.TXT", "RO.TXT"}));
  // "*" without an extension matches only names that have no extension: the dot entries and SUB.
  EXPECT_EQ(FindNames(*dos_, "C:\\DOCS\\*", kAll), (std::vector<std::string>{".", "..", "SUB"}));
  // "R?" matches the two-letter base RO but not the longer REPORT.
  EXPECT_EQ(FindNames(*dos_, "C:\\DOCS\\R?.*", kAll), (std::vector<std::string>{"RO.TXT"}));
  EXPECT_EQ(FindNames(*dos_, "C:\\DOCS\\*.BIN", 0), (std::vector<std::string>{}));
  // A relative path ending in "." names the directory itself, found as the single entry ".".
  EXPECT_EQ(FindNames(*dos_, "DOCS\\.", kAll), (std::vector<std::string>{"."}));

  DosFindData found;
  ASSERT_TRUE(dos_->FindFirst("C:\\DOCS\\RO.TXT", 0, found));
  EXPECT_EQ(found.attributes, dos_attr::kReadOnly | dos_attr::kArchive);
  EXPECT_EQ(found.size_bytes, 1u);
  // A search for one exact name has no next entry. FindNext fails and records kNoMoreFiles.
  EXPECT_FALSE(dos_->FindNext(found));
  EXPECT_EQ(dos_->TakeIoResult(), dos_error::kNoMoreFiles);
  ASSERT_TRUE(dos_->FindFirst("C:\\DOCS\\SUB", dos_attr::kDirectory, found));
  EXPECT_EQ(found.attributes, dos_attr::kDirectory);
  EXPECT_FALSE(dos_->FindFirst("C:\\DOCS\\*.XYZ", kAll, found));
  EXPECT_EQ(dos_->TakeIoResult(), dos_error::kNoMoreFiles);
  EXPECT_FALSE(dos_->FindFirst("C:\\NODIR\\*.*", kAll, found));
  EXPECT_EQ(dos_->TakeIoResult(), dos_error::kPathNotFound);
  // A path that ends in a backslash, with no name part, reports kPathNotFound rather than listing
  // the folder.
  EXPECT_FALSE(dos_->FindFirst("C:\\DOCS\\", kAll, found));
  EXPECT_EQ(dos_->TakeIoResult(), dos_error::kPathNotFound);
}

// Two searches run interleaved, and each keeps its own position, identified by the search_id held
// in its DosFindData.
TEST_F(HostFiles, SearchesRunSideBySide) {
  DosFindData outer;
  DosFindData inner;
  ASSERT_TRUE(dos_->FindFirst("C:\\*.*", kAll, outer));
  EXPECT_EQ(outer.name, "DATA");
  ASSERT_TRUE(dos_->FindFirst("C:\\DOCS\\*.*", 0, inner));
  EXPECT_EQ(inner.name, "LETTER.TXT");
  ASSERT_TRUE(dos_->FindNext(outer));
  EXPECT_EQ(outer.name, "DOCS");
  ASSERT_TRUE(dos_->FindNext(inner));
  EXPECT_EQ(inner.name, "REPORT.TXT");
  ASSERT_TRUE(dos_->FindNext(outer));
  EXPECT_EQ(outer.name, "ROOT.TXT");
  EXPECT_FALSE(dos_->FindNext(outer));
  EXPECT_FALSE(dos_->FindNext(inner));
  DosFindData stale;
  // An unknown search_id fails like an exhausted search, with kNoMoreFiles.
  stale.search_id = 12345;
  EXPECT_FALSE(dos_->FindNext(stale));
  EXPECT_EQ(dos_->TakeIoResult(), dos_error::kNoMoreFiles);
  // Many searches at once (the directory scan keeps one per level).
  std::vector<DosFindData> open(40);
  for (auto& search : open) ASSERT_TRUE(dos_->FindFirst("C:\\DOCS\\*.*", 0, search));
  for (auto& search : open) {
    ASSERT_TRUE(dos_->FindNext(search));
    EXPECT_EQ(search.name, "REPORT.TXT");
  }
}

// Drive E has a label and F does not. The label appears only when the mask includes kVolume, and
// then it is the only entry. Mask 0 gives just the files.
TEST_F(HostFiles, VolumeLabelOnlyWithTheVolumeBit) {
  ScratchFolder e;
  WriteHostFile(e.path() / "FILE.TXT", "f");
  HostDriveMapping mapping{'E', e.path().string(), 0, "WORK DISK"};
  auto dos = MakeDos({mapping, {'F', d_.string()}});
  // The 9-character "WORK DISK" is shown in 8.3 form: its first 8 characters, a dot, then the
  // rest.
  EXPECT_EQ(FindNames(*dos, "E:\\*.*", dos_attr::kVolume),
            (std::vector<std::string>{"WORK DIS.K"}));
  EXPECT_EQ(FindNames(*dos, "E:\\*.*", 0), (std::vector<std::string>{"FILE.TXT"}));
  EXPECT_TRUE(FindNames(*dos, "F:\\*.*", dos_attr::kVolume).empty());
  DosFindData found;
  ASSERT_TRUE(dos->FindFirst("E:\\*.*", dos_attr::kVolume, found));
  EXPECT_EQ(found.attributes, dos_attr::kVolume);
}

// ftruncate makes a sparse 2^31-byte file without writing data. Such a file is left out of
// listings and cannot be opened (error 2). Create refuses it with kAccessDenied and leaves its
// size untouched.
TEST_F(HostFiles, FilesOfTwoGigabytesAreNotListed) {
  const fs::path big = c_ / "BIG.BIN";
  const int fd = open(big.c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, off_t{1} << 31), 0);  // sparse
  close(fd);
  EXPECT_EQ(FindNames(*dos_, "C:\\*.*", 0), (std::vector<std::string>{"ROOT.TXT"}));
  EXPECT_EQ(ReadDos(*dos_, "C:\\BIG.BIN"), "<error 2>");
  EXPECT_EQ(dos_->Create("C:\\BIG.BIN", 0), kNoHandle);
  EXPECT_EQ(dos_->TakeIoResult(), dos_error::kAccessDenied);
  EXPECT_EQ(fs::file_size(big), uint64_t{1} << 31);
}

// Environment names match regardless of case, and a name never set reads as an empty string.
TEST_F(HostFiles, EnvironmentAndPath) {
  EXPECT_EQ(dos_->Environment("PATH"), "");
  dos_->SetEnvironment("path", "C:\\;C:\\UTIL");
  EXPECT_EQ(dos_->Environment("PATH"), "C:\\;C:\\UTIL");
  EXPECT_EQ(dos_->Environment("Path"), "C:\\;C:\\UTIL");
  EXPECT_EQ(dos_->Environment("COMSPEC"), "");
}

TEST_F(HostFiles, RewriteFileRangeReplacesTheFileInOneStep) {
  WriteHostFile(c_ / "TAVIK.EXE", "MZ....MARKER........tail");
  dos_->SetAttributes("C:\\TAVIK.EXE", dos_attr::kHidden);
  struct stat before {};
  ASSERT_EQ(stat((c_ / "TAVIK.EXE").c_str(), &before), 0);
  // Offset 12 is the length of "MZ....MARKER". The 8 bytes of "SETTINGS" replace the 8 dots, and
  // the result is 8, the count written.
  EXPECT_EQ(dos_->RewriteFileRange("C:\\TAVIK.EXE", 12, Bytes("SETTINGS")), 8u);
  EXPECT_EQ(dos_->TakeIoResult(), 0);
  EXPECT_EQ(ReadHostFile(c_ / "TAVIK.EXE"), "MZ....MARKERSETTINGStail");
  struct stat after {};
  ASSERT_EQ(stat((c_ / "TAVIK.EXE").c_str(), &after), 0);
  // The old inode is replaced while the host mode bits are kept. The DOS hidden attribute carries
  // over, and archive is set because the contents changed.
  EXPECT_NE(after.st_ino, before.st_ino);  // a new file took the name
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(dos_->GetAttributes("C:\\TAVIK.EXE"), dos_attr::kHidden | dos_attr::kArchive);
  EXPECT_EQ(dos_->RewriteFileRange("C:\\NONE.EXE", 0, Bytes("x")), 0u);
  EXPECT_EQ(dos_->TakeIoResult(), dos_error::kFileNotFound);
  // No temporary file is left behind.
  int count = 0;
  // Counts entries whose name starts with a dot, so the check sees only leftovers named that way.
  for (const auto& entry : fs::directory_iterator(c_))
    count += entry.path().filename().string()[0] == '.';
  EXPECT_EQ(count, 0);
}

}  // namespace
}  // namespace tavik::platform
