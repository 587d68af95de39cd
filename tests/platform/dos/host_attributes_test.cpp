// Attributes in user.DOSATTRIB, free space with a capacity, and critical errors.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>

#include "dos_test_support.h"
#include "platform/dos/dosattrib.h"

namespace tavik::platform {
namespace {

using namespace testing;
using HostCall = HostFolderDrive::HostCall;

// Each test starts with FILE.TXT and DIR in drive C. The whole fixture is skipped when the drive
// reports that it cannot keep attributes in user xattrs there.
class HostAttributes : public ::testing::Test {
 protected:
  void SetUp() override {
    c_ = scratch_.path() / "c";
    WriteHostFile(c_ / "FILE.TXT", "file");
    fs::create_directories(c_ / "DIR");
    dos_ = MakeDos({{'C', c_.string()}});
    if (!HostDrive(*dos_, 'C').keeps_attributes()) {
      GTEST_SKIP() << "the temporary folder's filesystem refuses user xattrs";
    }
  }

  ScratchFolder scratch_;
  fs::path c_;
  std::unique_ptr<DosMachineServices> dos_;
};

TEST_F(HostAttributes, ReadOnlyIsTheOwnersWritePermission) {
  dos_->SetAttributes("C:\\FILE.TXT", dos_attr::kReadOnly);
  EXPECT_EQ(dos_->TakeIoResult(), 0);
  struct stat st {};
  ASSERT_EQ(stat((c_ / "FILE.TXT").c_str(), &st), 0);
  // All three write bits are gone, not just the owner's.
  EXPECT_EQ(st.st_mode & 0222, 0u);
  EXPECT_EQ(dos_->GetAttributes("C:\\FILE.TXT"), dos_attr::kReadOnly);
  EXPECT_EQ(dos_->Open("C:\\FILE.TXT", DosOpenMode::kWrite), kNoHandle);
  EXPECT_EQ(dos_->TakeIoResult(), dos_error::kAccessDenied);
  EXPECT_EQ(dos_->Create("C:\\FILE.TXT", 0), kNoHandle);
  EXPECT_EQ(dos_->TakeIoResult(), dos_error::kAccessDenied);
  dos_->Erase("C:\\FILE.TXT");
  EXPECT_EQ(dos_->TakeIoResult(), dos_error::kAccessDenied);
  EXPECT_EQ(ReadDos(*dos_, "C:\\FILE.TXT"), "file");  // reading is fine
  dos_->SetAttributes("C:\\FILE.TXT", 0);
  ASSERT_EQ(stat((c_ / "FILE.TXT").c_str(), &st), 0);
  EXPECT_NE(st.st_mode & S_IWUSR, 0u);
  // Another program's chmod shows too.
  chmod((c_ / "FILE.TXT").c_str(), 0444);
  // Only the read-only bit is checked, because archive may be reported alongside it.
  EXPECT_EQ(dos_->GetAttributes("C:\\FILE.TXT") & dos_attr::kReadOnly, dos_attr::kReadOnly);
  // A file created read-only can still be written through its handle.
  const DosHandle h = dos_->Create("C:\\RO.TXT", dos_attr::kReadOnly);
  ASSERT_NE(h, kNoHandle);
  EXPECT_EQ(dos_->Write(h, Bytes("data")), 4u);
  dos_->Close(h);
  EXPECT_EQ(dos_->TakeIoResult(), 0);
  EXPECT_EQ(ReadHostFile(c_ / "RO.TXT"), "data");
  EXPECT_EQ(dos_->GetAttributes("C:\\RO.TXT"), dos_attr::kReadOnly | dos_attr::kArchive);
}

TEST_F(HostAttributes, HiddenSystemArchiveRoundTripThroughDosattrib) {
  dos_->SetAttributes("C:\\FILE.TXT", dos_attr::kHidden | dos_attr::kSystem | dos_attr::kArchive);
  EXPECT_EQ(dos_->TakeIoResult(), 0);
  EXPECT_EQ(dos_->GetAttributes("C:\\FILE.TXT"),
            dos_attr::kHidden | dos_attr::kSystem | dos_attr::kArchive);
  // Stored as Samba 4.17+ stores it: version 5, attributes at byte 12.
  EXPECT_EQ(GetHostXattr(c_ / "FILE.TXT", "user.DOSATTRIB"),
            FromHex("000005000500000001000000260000000000000000000000"));
  // A new run reads them back.
  auto again = MakeDos({{'C', c_.string()}});
  EXPECT_EQ(again->GetAttributes("C:\\FILE.TXT"),
            dos_attr::kHidden | dos_attr::kSystem | dos_attr::kArchive);
  dos_->SetAttributes("C:\\FILE.TXT", 0);
  EXPECT_EQ(dos_->GetAttributes("C:\\FILE.TXT"), 0);
  // Directories keep their attributes the same way.
  dos_->SetAttributes("C:\\DIR", dos_attr::kHidden | dos_attr::kDirectory);
  EXPECT_EQ(dos_->TakeIoResult(), 0);
  EXPECT_EQ(dos_->GetAttributes("C:\\DIR"), dos_attr::kHidden | dos_attr::kDirectory);
  // DIR is hidden now, so a search with only the directory bit skips it; adding the hidden bit
  // finds it.
  EXPECT_EQ(FindNames(*dos_, "C:\\*.*", dos_attr::kDirectory),
            (std::vector<std::string>{"FILE.TXT"}));
  EXPECT_EQ(FindNames(*dos_, "C:\\*.*", dos_attr::kDirectory | dos_attr::kHidden),
            (std::vector<std::string>{"DIR", "FILE.TXT"}));
  // The directory bit can't be given to a file; the volume bit to nothing.
  dos_->SetAttributes("C:\\FILE.TXT", dos_attr::kDirectory);
  EXPECT_EQ(dos_->TakeIoResult(), dos_error::kAccessDenied);
  dos_->SetAttributes("C:\\DIR", dos_attr::kVolume);
  EXPECT_EQ(dos_->TakeIoResult(), dos_error::kAccessDenied);
  dos_->SetAttributes("C:\\MISSING.TXT", 0);
  EXPECT_EQ(dos_->TakeIoResult(), dos_error::kFileNotFound);
}

TEST_F(HostAttributes, ArchiveBitFollowsChangesByAnyProgram) {
  // No stored attributes: archive set.
  EXPECT_EQ(dos_->GetAttributes("C:\\FILE.TXT"), dos_attr::kArchive);
  dos_->SetAttributes("C:\\FILE.TXT", 0);
  EXPECT_EQ(dos_->GetAttributes("C:\\FILE.TXT"), 0);
  // Another program appends: set again. (The pauses let a coarse file clock move on.)
  usleep(20000);
  {
    std::ofstream out(c_ / "FILE.TXT", std::ios::app);
    out << " more";
  }
  EXPECT_EQ(dos_->GetAttributes("C:\\FILE.TXT"), dos_attr::kArchive);
  dos_->SetAttributes("C:\\FILE.TXT", 0);
  EXPECT_EQ(dos_->GetAttributes("C:\\FILE.TXT"), 0);
  // ... or rewrites it with the same size, or just gives it a new time.
  usleep(20000);
  {
    // Opened for reading and writing, the file is not truncated: one byte changes and the size
    // stays the same.
    std::ofstream out(c_ / "FILE.TXT", std::ios::in | std::ios::out);
    out << "F";
  }
  EXPECT_EQ(dos_->GetAttributes("C:\\FILE.TXT"), dos_attr::kArchive);
  dos_->SetAttributes("C:\\FILE.TXT", 0);
  // The access time is left alone (UTIME_OMIT) and only the modification time moves, which alone
  // is enough to set archive again.
  struct timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (c_ / "FILE.TXT").c_str(), times, 0), 0);
  EXPECT_EQ(dos_->GetAttributes("C:\\FILE.TXT"), dos_attr::kArchive);
  // ... or replaces it by a new file (sed -i): the attributes are gone, archive set.
  dos_->SetAttributes("C:\\FILE.TXT", dos_attr::kHidden);
  // The new file does not carry the removed file's xattr, so its attributes fall back to the
  // archive-only default.
  fs::remove(c_ / "FILE.TXT");
  WriteHostFile(c_ / "FILE.TXT", "replaced");
  EXPECT_EQ(dos_->GetAttributes("C:\\FILE.TXT"), dos_attr::kArchive);
  // A write through DOS sets it, in the stored attributes too.
  dos_->SetAttributes("C:\\FILE.TXT", dos_attr::kHidden);
  // Hidden is kept and archive is added, both in what GetAttributes reports and in the stored
  // blob.
  const DosHandle h = dos_->Open("C:\\FILE.TXT", DosOpenMode::kReadWrite);
  dos_->Write(h, Bytes("R"));
  dos_->Close(h);
  EXPECT_EQ(dos_->GetAttributes("C:\\FILE.TXT"), dos_attr::kHidden | dos_attr::kArchive);
  DosAttribInfo info;
  ASSERT_TRUE(ParseDosAttrib(GetHostXattr(c_ / "FILE.TXT", "user.DOSATTRIB"), info));
  EXPECT_EQ(info.attributes, uint32_t{dos_attr::kHidden | dos_attr::kArchive});
  // Reading does not.
  dos_->SetAttributes("C:\\FILE.TXT", 0);
  // Only reading through DOS leaves archive clear.
  ReadDos(*dos_, "C:\\FILE.TXT");
  EXPECT_EQ(dos_->GetAttributes("C:\\FILE.TXT"), 0);
}

TEST_F(HostAttributes, AttributesSambaWroteReadRight) {
  WriteHostFile(c_ / "SAMBA5.TXT", "5");
  WriteHostFile(c_ / "SAMBA5H.TXT", "5h");
  WriteHostFile(c_ / "OLDHEX.TXT", "old");
  WriteHostFile(c_ / "SAMBA3.TXT", "3");
  fs::create_directories(c_ / "SAMBADIR");
  // Samba's own encoding of "archive", from the notes.
  SetHostXattr(c_ / "SAMBA5.TXT", "user.DOSATTRIB",
               FromHex("000005000500000011000000200000000080209bcb82d801"));
  // Hidden and system, archive cleared by Samba (no stamp of ours: it is trusted).
  SetHostXattr(c_ / "SAMBA5H.TXT", "user.DOSATTRIB",
               FromHex("000005000500000011000000060000000080209bcb82d801"));
  // The old text form: "0x22" is hidden (0x02) plus archive (0x20).
  SetHostXattr(c_ / "OLDHEX.TXT", "user.DOSATTRIB", {'0', 'x', '2', '2', 0});
  std::vector<uint8_t> v3 = {'0', 'x', '2', '4', 0, 0, 3, 0, 3, 0, 0, 0, 1, 0, 0, 0, 0x24, 0, 0, 0};
  v3.resize(56, 0);
  SetHostXattr(c_ / "SAMBA3.TXT", "user.DOSATTRIB", v3);
  SetHostXattr(c_ / "SAMBADIR", "user.DOSATTRIB",
               FromHex("000005000500000001000000120000000000000000000000"));
  // Every expected value here is the attribute number from the stored blob read as DOS bits, e.g.
  // SAMBA3's 0x24 is system plus archive and SAMBADIR's 0x12 is hidden plus directory.
  EXPECT_EQ(dos_->GetAttributes("C:\\SAMBA5.TXT"), dos_attr::kArchive);
  EXPECT_EQ(dos_->GetAttributes("C:\\SAMBA5H.TXT"), dos_attr::kHidden | dos_attr::kSystem);
  EXPECT_EQ(dos_->GetAttributes("C:\\OLDHEX.TXT"), dos_attr::kHidden | dos_attr::kArchive);
  EXPECT_EQ(dos_->GetAttributes("C:\\SAMBA3.TXT"), dos_attr::kSystem | dos_attr::kArchive);
  EXPECT_EQ(dos_->GetAttributes("C:\\SAMBADIR"), dos_attr::kHidden | dos_attr::kDirectory);
  EXPECT_EQ(dos_->TakeIoResult(), 0);
  // Rewriting keeps Samba's create time.
  dos_->SetAttributes("C:\\SAMBA5.TXT", dos_attr::kArchive | dos_attr::kHidden);
  // Only the attribute word differs from the blob Samba wrote; the flags and the create time are
  // carried over.
  EXPECT_EQ(GetHostXattr(c_ / "SAMBA5.TXT", "user.DOSATTRIB"),
            FromHex("000005000500000011000000220000000080209bcb82d801"));
}

TEST(HostAttributesWithoutXattrs, HiddenIsLostAndArchiveAlwaysSet) {
  ScratchFolder scratch;
  WriteHostFile(scratch.path() / "FILE.TXT", "f");
  auto dos = MakeDos({{'C', scratch.path().string()}});
  HostFolderDrive& drive = HostDrive(*dos, 'C');
  // Every xattr read and write fails with ENOTSUP, as on a filesystem without user xattrs.
  drive.SetFaultHook([](HostCall call, const std::string&) {
    return call == HostCall::kGetXattr || call == HostCall::kSetXattr ? ENOTSUP : 0;
  });
  dos->SetAttributes("C:\\FILE.TXT", dos_attr::kHidden);  // accepted, and lost
  EXPECT_EQ(dos->TakeIoResult(), 0);
  // The failed store is what switches the drive to not keeping attributes.
  EXPECT_FALSE(drive.keeps_attributes());
  // With nothing stored, archive is reported and hidden is not.
  EXPECT_EQ(dos->GetAttributes("C:\\FILE.TXT"), dos_attr::kArchive);
  dos->SetAttributes("C:\\FILE.TXT", dos_attr::kReadOnly);  // read-only still works
  EXPECT_EQ(dos->GetAttributes("C:\\FILE.TXT"), dos_attr::kReadOnly | dos_attr::kArchive);
  // Read-only went through the permission bits, so no xattr was written.
  EXPECT_TRUE(GetHostXattr(scratch.path() / "FILE.TXT", "user.DOSATTRIB").empty());
}

// With a 64 KiB capacity and 4096-byte clusters, used space counts whole clusters per file and per
// directory.
TEST(HostSpace, CapacityCountsClustersAndAFullDiskWritesShort) {
  ScratchFolder scratch;
  WriteHostFile(scratch.path() / "ONE.TXT", "1");                             // one cluster
  WriteHostFile(scratch.path() / "SUB" / "TWO.BIN", std::string(5000, 'x'));  // two, + the dir
  auto dos = MakeDos({{'C', scratch.path().string(), 64 * 1024}});
  DosDiskSpace space;
  ASSERT_TRUE(dos->DiskSpace('C', space));
  EXPECT_EQ(space.total_bytes, 65536u);
  // ONE.TXT takes 1 cluster, TWO.BIN's 5000 bytes take 2 and SUB takes 1: 65536 − 4 × 4096 = 49152
  // free.
  EXPECT_EQ(space.free_bytes, 65536u - 4 * 4096);
  dos->MakeDirectory("C:\\NEW");
  // Drive 0 gives C's numbers here; NEW's cluster leaves 65536 − 5 × 4096 = 45056 free.
  ASSERT_TRUE(dos->DiskSpace(0, space));
  EXPECT_EQ(space.free_bytes, 65536u - 5 * 4096);

  const DosHandle h = dos->Create("C:\\BIG.DAT", 0);
  const std::string big(100 * 1024, 'b');
  const uint32_t written = dos->Write(h, Bytes(big));
  // The 100 KiB write stops at the 45056 free bytes and reports no error; a further write gets
  // nothing.
  EXPECT_EQ(written, 65536u - 5 * 4096);  // short, and no error: DOS's disk full
  EXPECT_EQ(dos->Write(h, Bytes("more")), 0u);
  dos->Close(h);
  EXPECT_EQ(dos->TakeIoResult(), 0);
  EXPECT_EQ(fs::file_size(scratch.path() / "BIG.DAT"), written);
  ASSERT_TRUE(dos->DiskSpace('C', space));
  EXPECT_EQ(space.free_bytes, 0u);
  // Overwriting in place still works; making a directory does not.
  const DosHandle again = dos->Open("C:\\BIG.DAT", DosOpenMode::kReadWrite);
  // Overwriting bytes the file already has needs no new clusters.
  EXPECT_EQ(dos->Write(again, Bytes("overwrite")), 9u);
  dos->Close(again);
  // A new directory needs a free cluster and is refused.
  dos->MakeDirectory("C:\\FULL");
  EXPECT_EQ(dos->TakeIoResult(), dos_error::kAccessDenied);
  // A one-step rewrite that would not fit changes nothing.
  EXPECT_EQ(dos->RewriteFileRange("C:\\ONE.TXT", 4096, Bytes("x")), 0u);
  EXPECT_EQ(dos->TakeIoResult(), 0);
  EXPECT_EQ(ReadHostFile(scratch.path() / "ONE.TXT"), "1");
  // Erasing gives the space back.
  dos->Erase("C:\\BIG.DAT");
  ASSERT_TRUE(dos->DiskSpace('C', space));
  // BIG.DAT's 11 clusters come back, leaving the free space as before it was made.
  EXPECT_EQ(space.free_bytes, 65536u - 5 * 4096);
  EXPECT_FALSE(dos->DiskSpace('Q', space));
  // An unmapped letter fails with invalid drive.
  EXPECT_EQ(dos->TakeIoResult(), dos_error::kInvalidDrive);
}

TEST(HostSpace, HostDiskFullIsAShortWriteAndBigDisksAreClamped) {
  ScratchFolder scratch;
  auto dos = MakeDos({{'C', scratch.path().string()}});
  DosDiskSpace space;
  ASSERT_TRUE(dos->DiskSpace('C', space));
  // Whatever the host disk's size, the reported totals stay within kMaxReportedBytes, and free
  // never exceeds total.
  EXPECT_LE(space.total_bytes, DosMachineServices::kMaxReportedBytes);
  EXPECT_LE(space.free_bytes, space.total_bytes);
  HostDrive(*dos, 'C').SetFaultHook(
      [](HostCall call, const std::string&) { return call == HostCall::kWrite ? ENOSPC : 0; });
  const DosHandle h = dos->Create("C:\\FULL.DAT", 0);
  EXPECT_EQ(dos->Write(h, Bytes("data")), 0u);
  dos->Close(h);
  EXPECT_EQ(dos->TakeIoResult(), 0);
}

TEST(CriticalErrors, RetryRepeatsIgnoreFailsQuietlyNoHandlerGives150PlusCode) {
  ScratchFolder scratch;
  WriteHostFile(scratch.path() / "FILE.TXT", "contents");
  auto dos = MakeDos({{'C', scratch.path().string()}, {'D', scratch.path().string()}});
  int failures_left = 0;
  for (char letter : {'C', 'D'}) {
    // Both drives share one counter, so each test step decides how many reads fail next.
    HostDrive(*dos, letter).SetFaultHook([&](HostCall call, const std::string&) {
      if (call == HostCall::kRead && failures_left > 0) {
        --failures_left;
        return EIO;
      }
      return 0;
    });
  }
  std::vector<CriticalError> seen;
  CriticalErrorAnswer answer = CriticalErrorAnswer::kRetry;
  dos->SetCriticalErrorVector([&](const CriticalError& error) {
    seen.push_back(error);
    dos->TakeIoResult();  // the handler reads and discards the pending result
    return answer;
  });
  uint8_t buffer[32];

  // Retry: the read is made again and succeeds.
  DosHandle h = dos->Open("D:\\FILE.TXT", DosOpenMode::kRead);
  failures_left = 2;
  // Two failures each call the handler, which answers retry; the third attempt reads all 8 bytes.
  EXPECT_EQ(dos->Read(h, buffer), 8u);
  EXPECT_EQ(dos->TakeIoResult(), 0);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_TRUE(seen[0].disk_error);
  // Drives count from 0 for A, so D is 3 and C below is 2.
  EXPECT_EQ(seen[0].drive, 3);  // D
  EXPECT_EQ(seen[0].code, 11);  // read fault
  dos->Close(h);

  // Ignore: no data, I/O result 0.
  seen.clear();
  answer = CriticalErrorAnswer::kIgnore;
  h = dos->Open("C:\\FILE.TXT", DosOpenMode::kRead);
  failures_left = 1;
  // Ignore ends the read with no data and leaves no error behind.
  EXPECT_EQ(dos->Read(h, buffer), 0u);
  EXPECT_EQ(dos->TakeIoResult(), 0);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].drive, 2);  // C

  // The run time's own handler: the call fails with 150 + code.
  dos->SetCriticalErrorVector(nullptr);
  failures_left = 1;
  // Seeking to the start makes sure the failing read has data to read.
  dos->Seek(h, 0, DosSeekOrigin::kStart);
  EXPECT_EQ(dos->Read(h, buffer), 0u);
  EXPECT_EQ(dos->TakeIoResult(), dos_error::kCriticalBase + 11);
  dos->Close(h);
}

TEST(CriticalErrors, WriteProtectAndGeneralFailure) {
  ScratchFolder scratch;
  WriteHostFile(scratch.path() / "FILE.TXT", "contents");
  auto dos = MakeDos({{'C', scratch.path().string()}});
  int fault = EROFS;
  HostDrive(*dos, 'C').SetFaultHook([&](HostCall call, const std::string&) {
    if (call == HostCall::kCreate && fault == EROFS) return EROFS;
    if (call == HostCall::kReadDirectory && fault == EIO) return EIO;
    return 0;
  });
  // With no handler set yet, EROFS on create becomes kCriticalBase + 0, write protect.
  EXPECT_EQ(dos->Create("C:\\NEW.TXT", 0), kNoHandle);
  EXPECT_EQ(dos->TakeIoResult(), dos_error::kCriticalBase + 0);  // write protect
  fault = EIO;
  std::vector<uint8_t> codes;
  dos->SetCriticalErrorVector([&](const CriticalError& error) {
    codes.push_back(error.code);
    return CriticalErrorAnswer::kIgnore;
  });
  DosFindData found;
  // EIO while reading the directory calls the handler with code 12; ignoring it makes the search
  // find nothing, with no error left.
  EXPECT_FALSE(dos->FindFirst("C:\\*.*", 0, found));
  EXPECT_EQ(dos->TakeIoResult(), 0);
  EXPECT_EQ(codes, (std::vector<uint8_t>{12}));  // general failure
  // The refused create left no file behind on the host.
  EXPECT_FALSE(fs::exists(scratch.path() / "NEW.TXT"));
}

}  // namespace
}  // namespace tavik::platform
