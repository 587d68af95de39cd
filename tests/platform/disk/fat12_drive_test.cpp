// The FAT12 driver: volumes made by other tools, files it writes read back by them, critical
// errors from the diskette, and damaged volumes.
#include "platform/disk/fat12_drive.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <random>

#include "disk_test_support.h"
#include "platform/disk/memory_bios_disk.h"
#include "platform/dos/machine_services.h"

namespace tavik::platform {
namespace {

using testing::BlankVolume;
using testing::HostTool;
using testing::ReadHostFile;
using testing::TempBox;
using testing::WriteHostFile;

constexpr uint32_t kFixedTime = 0x1C6A6C00;  // 1994-03-10 13:32:00

// Bytes from a Mersenne Twister seeded with `seed`, keeping the low byte of each draw, so the same
// size and seed always give the same contents and the tests can rebuild what they wrote.
std::vector<uint8_t> Pattern(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> bytes(size);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
  return bytes;
}

// Drive 0 starts over an empty temporary box, so it has no diskette until a test calls
// InsertImage. The members are declared box, bios, drive: `drive` is built from `bios` and must
// come after it, and on destruction the driver goes first and the box folder is removed last.
struct Fat12Fixture : ::testing::Test {
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(bios.AddDrive(0, box.path, 4, error)) << error;
  }
  // The image goes into the box before Insert, because Insert takes the name of a file already in
  // the box. The default name D.IMG is the one Image() reads back.
  void InsertImage(const std::vector<uint8_t>& image, const std::string& name = "D.IMG") {
    WriteHostFile(box.File(name), image);
    std::string error;
    ASSERT_TRUE(bios.Insert(0, name, error)) << error;
  }
  // Writes the whole buffer at offset 0. A write that returns ok but short is turned into a
  // disk-full error, and the file is closed even after a failed write. A write error is reported
  // in preference to a close error.
  DriveStatus Put(const DrivePath& path, const std::vector<uint8_t>& data) {
    std::unique_ptr<DriveFile> file;
    DriveStatus status = drive.Create(path, 0, file);
    if (!status.ok()) return status;
    uint32_t count = 0;
    status = file->Write(0, data, count);
    if (status.ok() && count != data.size()) status = DriveStatus::Error(dos_error::kDiskFull);
    const DriveStatus closed = file->Close();
    return status.ok() ? closed : status;
  }
  // The buffer is sized from GetSize and then cut to the count actually read. If GetSize fails,
  // size stays 0, nothing is read, and that failure is returned with an empty buffer.
  DriveStatus Get(const DrivePath& path, std::vector<uint8_t>& data) {
    std::unique_ptr<DriveFile> file;
    DriveStatus status = drive.Open(path, DosOpenMode::kRead, file);
    if (!status.ok()) return status;
    uint32_t size = 0, count = 0;
    status = file->GetSize(size);
    data.assign(size, 0);
    if (status.ok()) status = file->Read(0, data, count);
    data.resize(count);
    return status;
  }
  std::vector<uint8_t> Image() { return ReadHostFile(box.File("D.IMG")); }

  TempBox box;
  ImageBiosDisk bios;
  Fat12Drive drive{bios, 0, [] { return kFixedTime; }};
};

// Compares only the DOS error code and the critical flag, which are all these tests check of a
// DriveStatus.
bool SameStatus(const DriveStatus& a, const DriveStatus& b) {
  return a.error == b.error && a.critical == b.critical;
}

// Runs a host tool; its exit status.
int RunTool(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

// Each size gets a new image from mkfs.fat. The files cover one spanning many clusters, a small
// one, an empty one, two long names and a file in a subdirectory, all put there by mtools rather
// than by the driver.
TEST_F(Fat12Fixture, ReadsVolumesMadeByMkfsAndMcopy) {
  const std::string mkfs = HostTool("mkfs.fat"), mcopy = HostTool("mcopy"), mmd = HostTool("mmd");
  if (mkfs.empty() || mcopy.empty() || mmd.empty()) GTEST_SKIP() << "mkfs.fat or mtools missing";
  for (const int kilobytes : {360, 1200, 720, 1440}) {
    SCOPED_TRACE(kilobytes);
    const std::string image = box.File("M.IMG");
    // Removed first so that mkfs.fat -C starts each size from a new file rather than the previous
    // size's image.
    std::filesystem::remove(image);
    ASSERT_EQ(RunTool(mkfs + " -C -n TESTVOL " + image + " " + std::to_string(kilobytes)), 0);
    const std::vector<uint8_t> big = Pattern(150'000, 1), small = Pattern(700, 2);
    WriteHostFile(box.File("big"), big);
    WriteHostFile(box.File("small"), small);
    WriteHostFile(box.File("empty"), {});
    // mtools' -i option makes the image file stand for drive ::.
    const std::string to = " -i " + image + " ";
    ASSERT_EQ(RunTool(mcopy + to + box.File("big") + " ::BIG.DAT"), 0);
    ASSERT_EQ(RunTool(mcopy + to + box.File("small") + " ::LongFileName.text"), 0);
    ASSERT_EQ(RunTool(mcopy + to + box.File("empty") + " ::EMPTY"), 0);
    ASSERT_EQ(RunTool(mcopy + to + box.File("small") + " \"::Another Long Name.bin\""), 0);
    ASSERT_EQ(RunTool(mmd + to + "::SUB"), 0);
    ASSERT_EQ(RunTool(mcopy + to + box.File("small") + " ::SUB/INNER.TXT"), 0);
    std::string error;
    // Inserted only after every tool has finished, so the driver reads the volume exactly as the
    // tools left it.
    ASSERT_TRUE(bios.Insert(0, "M.IMG", error)) << error;

    std::string label;
    ASSERT_TRUE(drive.VolumeLabel(label));
    EXPECT_EQ(label, "TESTVOL");
    std::vector<DriveEntry> entries;
    // Empty path and empty pattern list the root, in directory order; the names are checked in the
    // order the tools created them.
    ASSERT_TRUE(drive.List({}, {}, entries).ok());
    std::vector<std::string> names;
    for (const DriveEntry& e : entries) names.push_back(e.name);
    // The long name's entries are skipped; its short alias is what DOS sees.
    EXPECT_EQ(names, (std::vector<std::string>{"BIG.DAT", "LONGFI~1.TEX", "EMPTY", "ANOTHE~1.BIN", "SUB"}));
    // entries[0] is BIG.DAT and entries[4] is SUB, following the order checked just above.
    EXPECT_EQ(entries[0].size_bytes, big.size());
    EXPECT_EQ(entries[4].attributes & dos_attr::kDirectory, dos_attr::kDirectory);
    std::vector<uint8_t> data;
    ASSERT_TRUE(Get({"BIG.DAT"}, data).ok());
    EXPECT_EQ(data, big);
    ASSERT_TRUE(Get({"LONGFI~1.TEX"}, data).ok());
    EXPECT_EQ(data, small);
    ASSERT_TRUE(Get({"EMPTY"}, data).ok());
    EXPECT_TRUE(data.empty());
    ASSERT_TRUE(Get({"SUB", "INNER.TXT"}, data).ok());
    EXPECT_EQ(data, small);
    ASSERT_TRUE(drive.List({"SUB"}, {}, entries).ok());
    ASSERT_EQ(entries.size(), 1u);
    // 3 and 2 are the DOS codes for path not found and file not found: a missing directory versus
    // a missing file in a directory that exists.
    EXPECT_TRUE(SameStatus(drive.List({"NOPE"}, {}, entries), DriveStatus::Error(3)));
    EXPECT_TRUE(SameStatus(drive.Stat({"NOPE.TXT"}, entries[0]), DriveStatus::Error(2)));
    DosDiskSpace space;
    ASSERT_TRUE(drive.DiskSpace(space).ok());
    // Total space is the cluster count times the cluster size, taken from the parsed boot sector
    // rather than from the image size.
    EXPECT_EQ(space.total_bytes, uint64_t{drive.bpb().cluster_count} * drive.bpb().cluster_bytes());

    // Erasing or renaming an entry takes its long name along, so other systems see neither an
    // orphaned long name nor the old one on the renamed file.
    ASSERT_TRUE(drive.Rename({"LONGFI~1.TEX"}, {"SHORT.TXT"}).ok());
    ASSERT_TRUE(drive.Erase({"ANOTHE~1.BIN"}).ok());
    // The host checks are optional: each one runs only if its tool is installed.
    const std::string fsck = HostTool("fsck.fat"), mdir = HostTool("mdir");
    if (!fsck.empty()) {
      // fsck.fat -n checks without changing anything; exit status 0 means it found nothing to fix
      // after the rename and erase.
      EXPECT_EQ(RunTool(fsck + " -n " + image), 0);
    }
    if (!mdir.empty()) {
      const std::string listing = box.File("listing");
      // Called through std::system directly because the listing must be captured in a file, which
      // RunTool sends to /dev/null.
      ASSERT_EQ(std::system((mdir + " -i " + image + " :: > " + listing + " 2>&1").c_str()), 0);
      const std::vector<uint8_t> text = ReadHostFile(listing);
      const std::string shown(text.begin(), text.end());
      EXPECT_NE(shown.find("SHORT    TXT"), std::string::npos) << shown;
      EXPECT_EQ(shown.find("Long"), std::string::npos) << shown;
    }
  }
}

// Writes, overwrites, gaps, truncation, erasure, renaming and directories through the driver.
void WriteAssortedFiles(Fat12Fixture& f, std::map<std::string, std::vector<uint8_t>>& expected) {
  // The sizes are zero, one byte, exactly one sector, one past a sector, many clusters, and two
  // files that exist only to be erased and renamed. Each size is also its seed, so no two files
  // share contents.
  for (const auto& [name, size] : std::vector<std::pair<std::string, size_t>>{
           {"ZERO.BIN", 0}, {"ONE.BIN", 1}, {"SECTOR.BIN", 512}, {"ODD.BIN", 513},
           {"LARGE.BIN", 300'000}, {"GONE.BIN", 5000}, {"OLDNAME.TXT", 2000}}) {
    expected[name] = Pattern(size, static_cast<uint32_t>(size));
    ASSERT_TRUE(f.Put({name}, expected[name]).ok()) << name;
  }
  // Overwrite in the middle, then write past the end leaving a gap of zeros.
  std::unique_ptr<DriveFile> file;
  ASSERT_TRUE(f.drive.Open({"LARGE.BIN"}, DosOpenMode::kReadWrite, file).ok());
  const std::vector<uint8_t> patch = Pattern(3000, 99);
  uint32_t count = 0;
  // The write at 1000 replaces bytes inside the 300,000-byte file. The write at 310,000 starts
  // 10,000 bytes past its end, and the driver must read that gap back as zeros.
  ASSERT_TRUE(file->Write(1000, patch, count).ok());
  std::copy(patch.begin(), patch.end(), expected["LARGE.BIN"].begin() + 1000);
  ASSERT_TRUE(file->Write(310'000, patch, count).ok());
  expected["LARGE.BIN"].resize(310'000, 0);
  expected["LARGE.BIN"].insert(expected["LARGE.BIN"].end(), patch.begin(), patch.end());
  ASSERT_TRUE(file->Close().ok());
  // Truncate, then extend by setting the size (zeros again).
  ASSERT_TRUE(f.drive.Open({"ODD.BIN"}, DosOpenMode::kWrite, file).ok());
  ASSERT_TRUE(file->SetSize(100).ok());
  ASSERT_TRUE(file->SetSize(1200).ok());
  ASSERT_TRUE(file->Close().ok());
  expected["ODD.BIN"].resize(100);
  expected["ODD.BIN"].resize(1200, 0);

  ASSERT_TRUE(f.drive.Erase({"GONE.BIN"}).ok());
  expected.erase("GONE.BIN");
  ASSERT_TRUE(f.drive.Rename({"OLDNAME.TXT"}, {"NEWNAME.TXT"}).ok());
  // Copied under the new key before the old key is erased from the map.
  expected["NEWNAME.TXT"] = expected["OLDNAME.TXT"];
  expected.erase("OLDNAME.TXT");
  ASSERT_TRUE(f.drive.MakeDirectory({"DIR"}).ok());
  expected["DIR/IN.DAT"] = Pattern(4000, 7);
  ASSERT_TRUE(f.Put({"DIR", "IN.DAT"}, expected["DIR/IN.DAT"]).ok());
  ASSERT_TRUE(f.drive.MakeDirectory({"EMPTYDIR"}).ok());
  ASSERT_TRUE(f.drive.RemoveDirectory({"EMPTYDIR"}).ok());
  // 5 is DOS access denied: a directory that still holds IN.DAT is refused.
  EXPECT_TRUE(SameStatus(f.drive.RemoveDirectory({"DIR"}), DriveStatus::Error(5)));
  // Read-only and hidden are set last so that every write above went through; the test then relies
  // on ONE.BIN being read-only.
  ASSERT_TRUE(f.drive.SetAttributes({"ONE.BIN"}, dos_attr::kReadOnly | dos_attr::kHidden).ok());
}

// BlankVolume(3) is the 1.44 MB layout, with nine-sector FATs at sectors 1..9 and 10..18.
TEST_F(Fat12Fixture, WritesKeepBothFatCopiesEqualAndReadBack) {
  InsertImage(BlankVolume(3));
  std::map<std::string, std::vector<uint8_t>> expected;
  WriteAssortedFiles(*this, expected);
  const std::vector<uint8_t> image = Image();
  // Compares sectors 1..9 with sectors 10..18 byte for byte: every change to the first FAT must
  // also have reached the second.
  EXPECT_TRUE(std::equal(image.begin() + 512, image.begin() + 512 * 10, image.begin() + 512 * 10));
  // A fresh driver (nothing cached) reads everything back.
  Fat12Drive fresh(bios, 0);
  for (const auto& [name, data] : expected) {
    std::vector<uint8_t> back;
    const size_t slash = name.find('/');
    const DrivePath path = slash == std::string::npos ? DrivePath{name}
                                                      : DrivePath{name.substr(0, slash), name.substr(slash + 1)};
    std::unique_ptr<DriveFile> file;
    ASSERT_TRUE(fresh.Open(path, DosOpenMode::kRead, file).ok()) << name;
    // Ten bytes more than expected, so a file recorded too long would show up as a larger count.
    back.resize(data.size() + 10);
    uint32_t count = 0;
    ASSERT_TRUE(file->Read(0, back, count).ok());
    back.resize(count);
    EXPECT_EQ(back, data) << name;
  }
  DriveEntry entry;
  ASSERT_TRUE(fresh.Stat({"ONE.BIN"}, entry).ok());
  EXPECT_EQ(entry.attributes, dos_attr::kReadOnly | dos_attr::kHidden);
  // The stamp is the fixture clock's value, written into the directory entry and read back
  // unchanged.
  EXPECT_EQ(entry.packed_time, kFixedTime);
  std::unique_ptr<DriveFile> file;
  // A read-only file can be opened for reading but not for writing or erasing. Renaming onto the
  // existing name SECTOR.BIN is also refused; all three give DOS code 5.
  EXPECT_TRUE(SameStatus(fresh.Open({"ONE.BIN"}, DosOpenMode::kWrite, file), DriveStatus::Error(5)));
  EXPECT_TRUE(SameStatus(fresh.Erase({"ONE.BIN"}), DriveStatus::Error(5)));
  EXPECT_TRUE(SameStatus(fresh.Rename({"ZERO.BIN"}, {"SECTOR.BIN"}), DriveStatus::Error(5)));
}

// Kind 0 (360 KB, two sectors per cluster) and kind 3 (1.44 MB, one sector per cluster) exercise
// both cluster sizes.
TEST_F(Fat12Fixture, FilesWrittenHereAreReadRightByMtoolsAndFsck) {
  const std::string mtype = HostTool("mtype"), fsck = HostTool("fsck.fat");
  if (mtype.empty() || fsck.empty()) GTEST_SKIP() << "mtools or dosfstools missing";
  for (const int kind : {0, 3}) {
    SCOPED_TRACE(kind);
    InsertImage(BlankVolume(kind));
    std::map<std::string, std::vector<uint8_t>> expected;
    WriteAssortedFiles(*this, expected);
    const std::string image = box.File("D.IMG");
    EXPECT_EQ(RunTool(fsck + " -n " + image), 0);
    for (const auto& [name, data] : expected) {
      const std::string out = box.File("out");
      // A name such as DIR/IN.DAT is passed to mtype as the path ::DIR/IN.DAT.
      const std::string command = mtype + " -i " + image + " ::" + name + " > " + out + " 2>/dev/null";
      ASSERT_EQ(std::system(command.c_str()), 0) << name;
      EXPECT_EQ(ReadHostFile(out), data) << name;
    }
  }
}

// The critical codes follow DOS's list, as labelled in the table further down: 2 not ready, 12
// general failure, 0 write protect, 4 bad sector.
TEST_F(Fat12Fixture, DisketteFailuresAreCriticalErrorsThatChangeNothing) {
  std::vector<DriveEntry> entries;
  std::unique_ptr<DriveFile> file;
  // No diskette.
  EXPECT_TRUE(SameStatus(drive.List({}, {}, entries), DriveStatus::Critical(2)));
  // A blank diskette.
  std::string error;
  // No file is written under this name, so the drive holds a diskette that has never been
  // formatted.
  ASSERT_TRUE(bios.Insert(0, "BLANK.IMG", error));
  EXPECT_TRUE(SameStatus(drive.List({}, {}, entries), DriveStatus::Critical(12)));

  InsertImage(BlankVolume(3));
  ASSERT_TRUE(Put({"KEEP.DAT"}, Pattern(20'000, 5)).ok());
  const std::vector<uint8_t> before = Image();
  ASSERT_TRUE(bios.SetWriteProtected(0, true, error));
  EXPECT_TRUE(SameStatus(drive.Create({"NEW.DAT"}, 0, file), DriveStatus::Critical(0)));
  EXPECT_TRUE(SameStatus(drive.Erase({"KEEP.DAT"}), DriveStatus::Critical(0)));
  // Opening for read and write succeeds on a protected diskette because the open itself writes
  // nothing; only the write after it is refused.
  ASSERT_TRUE(drive.Open({"KEEP.DAT"}, DosOpenMode::kReadWrite, file).ok());
  uint32_t count = 0;
  EXPECT_TRUE(SameStatus(file->Write(30'000, Pattern(5000, 6), count), DriveStatus::Critical(0)));
  // None of the three refused calls left a trace: the image matches the copy taken before
  // protection, and the listing still shows the 20,000-byte file.
  EXPECT_EQ(Image(), before);
  ASSERT_TRUE(drive.List({}, {}, entries).ok());
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].size_bytes, 20'000u);

  // Bad sectors: in the file's data (cluster 2 is sector 33, cylinder 0 head 1 sector 16),
  // and where the next write would go.
  ASSERT_TRUE(bios.SetFaults(0, "bad 0/1/16, bad 2", error)) << error;
  std::vector<uint8_t> data(20'000);
  EXPECT_TRUE(SameStatus(file->Read(0, data, count), DriveStatus::Critical(4)));  // bad sector
  std::unique_ptr<DriveFile> other;
  ASSERT_TRUE(drive.Create({"NEXT.DAT"}, 0, other).ok());
  EXPECT_TRUE(SameStatus(other->Write(0, Pattern(30'000, 8), count), DriveStatus::Critical(4)));
  DosDiskSpace space;
  ASSERT_TRUE(drive.DiskSpace(space).ok());
  // 20,000 bytes in 512-byte clusters round up to 40 clusters, or 20,480 bytes. NEXT.DAT's failed
  // write must not leave any cluster counted as used.
  EXPECT_EQ(space.free_bytes, space.total_bytes - 20'480);  // KEEP.DAT's 40 clusters only
  ASSERT_TRUE(other->Close().ok());

  // Another diskette under an open file: the handle no longer finds its file.
  InsertImage(BlankVolume(3), "E.IMG");
  // The fixture's own driver is still in use. After the swap to E.IMG, the old handle gets 6, the
  // DOS invalid-handle code, instead of reading the other volume.
  EXPECT_TRUE(SameStatus(file->Read(0, data, count), DriveStatus::Error(6)));
}

// The handler records each critical error and answers Ignore, so the failing DOS call returns at
// once with its failure and the test can count the errors raised.
TEST(Fat12ThroughDos, DisketteTroubleReachesTheCriticalErrorVector) {
  TempBox box;
  ImageBiosDisk bios;
  std::string error;
  ASSERT_TRUE(bios.AddDrive(0, box.path, 4, error)) << error;
  DosMachineServices dos;
  dos.Mount('A', std::make_unique<Fat12Drive>(bios, 0));
  std::vector<CriticalError> raised;
  dos.SetCriticalErrorVector([&](const CriticalError& e) {
    raised.push_back(e);
    return CriticalErrorAnswer::kIgnore;
  });
  EXPECT_EQ(dos.Open("A:\\README.TXT", DosOpenMode::kRead), kNoHandle);
  ASSERT_EQ(raised.size(), 1u);
  EXPECT_TRUE(raised[0].disk_error);
  EXPECT_EQ(raised[0].drive, 0);
  EXPECT_EQ(raised[0].code, 2);  // "Not ready"

  // Written into the box only after AddDrive, so Insert has to find a file that appeared later.
  WriteHostFile(box.File("P.IMG"), BlankVolume(3));
  ASSERT_TRUE(bios.Insert(0, "P.IMG", error));
  ASSERT_TRUE(bios.SetWriteProtected(0, true, error));
  EXPECT_EQ(dos.Create("A:\\NEW.TXT", 0), kNoHandle);
  ASSERT_EQ(raised.size(), 2u);
  EXPECT_EQ(raised[1].code, 0);  // "Write protect"

  // Once the tab is off, the same call goes through.
  ASSERT_TRUE(bios.SetWriteProtected(0, false, error));
  const DosHandle handle = dos.Create("A:\\NEW.TXT", 0);
  ASSERT_NE(handle, kNoHandle);
  const uint8_t text[] = {'h', 'i'};
  EXPECT_EQ(dos.Write(handle, text), 2u);
  dos.Close(handle);
  DosFindData found;
  ASSERT_TRUE(dos.FindFirst("A:\\*.*", 0, found));
  EXPECT_EQ(found.name, "NEW.TXT");
  EXPECT_EQ(found.size_bytes, 2u);
}

// A diskette whose transfers fail with one BIOS status once the test arms it, after the
// volume was read in: the status then reaches DOS through a file's data.
class FailingBios final : public BiosDisk {
 public:
  // Wraps a MemoryBiosDisk holding the image. `failure` is public so a test can arm it after the
  // volume has been read, and set it back to kOk to disarm it.
  explicit FailingBios(std::span<const uint8_t> image) : disk_(3, image) {}
  uint8_t failure = bios_status::kOk;  // kOk: no failure

  BiosDiskResult Reset(uint8_t drive) override { return disk_.Reset(drive); }
  BiosDiskResult Read(uint8_t drive, uint8_t cylinder, uint8_t head, uint8_t sector, uint8_t count,
                      std::span<uint8_t> buffer) override {
    // Only Read and Write check the armed status. Every other call below goes straight to the
    // wrapped disk, so a reset or verify still succeeds while transfers fail.
    if (failure != bios_status::kOk) return BiosDiskResult::Fail(failure);
    return disk_.Read(drive, cylinder, head, sector, count, buffer);
  }
  BiosDiskResult Write(uint8_t drive, uint8_t cylinder, uint8_t head, uint8_t sector, uint8_t count,
                       std::span<const uint8_t> data) override {
    if (failure != bios_status::kOk) return BiosDiskResult::Fail(failure);
    return disk_.Write(drive, cylinder, head, sector, count, data);
  }
  BiosDiskResult Verify(uint8_t drive, uint8_t cylinder, uint8_t head, uint8_t sector,
                        uint8_t count) override {
    return disk_.Verify(drive, cylinder, head, sector, count);
  }
  BiosDiskResult FormatTrack(uint8_t drive, uint8_t cylinder, uint8_t head, uint8_t count,
                             std::span<const FormatAddress> fields) override {
    return disk_.FormatTrack(drive, cylinder, head, count, fields);
  }
  BiosDiskResult ReadDasdType(uint8_t drive) override { return disk_.ReadDasdType(drive); }
  BiosDiskResult SetDasdType(uint8_t drive, uint8_t type) override {
    return disk_.SetDasdType(drive, type);
  }
  BiosDiskResult SetMediaType(uint8_t drive, uint8_t cylinder, uint8_t sectors) override {
    return disk_.SetMediaType(drive, cylinder, sectors);
  }
  // Forwarded so that the driver sees the same medium throughout and does not treat an armed
  // failure as a diskette change.
  uint64_t MediaVersion(uint8_t drive) const override { return disk_.MediaVersion(drive); }

 private:
  MemoryBiosDisk disk_;
};

// The critical-error codes DOS's diskette driver gives for the BIOS statuses, the same for
// reads and writes; the restore sees them when it reads a damaged backup diskette.
TEST(Fat12ThroughDos, EachBiosStatusRaisesTheCriticalErrorDosGives) {
  struct Case {
    uint8_t bios_status;
    uint8_t code;
  };
  // 0x08 and 0x20 have no named constant here; the notes beside them give the statuses DOS maps
  // them from.
  const Case cases[] = {
      {bios_status::kBadCrc, 4},                // "Bad sector"
      {0x08, 4},                                // DMA overrun: DOS calls it a bad sector too
      {bios_status::kSectorNotFound, 8},        // "Sector not found"
      {bios_status::kNotReady, 2},              // "Not ready"
      {bios_status::kWriteProtect, 0},          // "Write protect"
      {bios_status::kBadSeek, 6},               // "Seek"
      {bios_status::kAddressMarkNotFound, 12},  // "General failure"
      {0x20, 12},                               // controller failure
      {bios_status::kInvalidRequest, 12},
  };
  for (const Case& c : cases) {
    for (const bool write : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "status 0x" << std::hex << int{c.bios_status}
                                        << (write ? " write" : " read"));
      // A new disk, DOS and driver for each case and direction, so nothing one failure leaves
      // cached or open carries into the next case.
      FailingBios bios(BlankVolume(3));
      DosMachineServices dos;
      dos.Mount('A', std::make_unique<Fat12Drive>(bios, 0, [] { return kFixedTime; }));
      std::vector<CriticalError> raised;
      dos.SetCriticalErrorVector([&](const CriticalError& e) {
        raised.push_back(e);
        return CriticalErrorAnswer::kIgnore;
      });
      const std::vector<uint8_t> data = Pattern(3000, 9);
      DosHandle handle = dos.Create("A:\\DATA.BIN", 0);
      ASSERT_NE(handle, kNoHandle);
      // The file is written, closed and reopened before the failure is armed, and the empty result
      // and empty error list confirm a clean starting point.
      ASSERT_EQ(dos.Write(handle, data), data.size());
      dos.Close(handle);
      handle = dos.Open("A:\\DATA.BIN", DosOpenMode::kReadWrite);
      ASSERT_NE(handle, kNoHandle);
      ASSERT_EQ(dos.TakeIoResult(), 0);
      ASSERT_TRUE(raised.empty());

      // Armed after the open, so the volume and directory are already read, and the failing
      // transfer is the file's data.
      bios.failure = c.bios_status;
      std::vector<uint8_t> buffer(3000);
      if (write) {
        dos.Write(handle, data);
      } else {
        EXPECT_EQ(dos.Read(handle, buffer), 0u);
      }
      // One failed call raises exactly one critical error, even though the handler answers Ignore.
      ASSERT_EQ(raised.size(), 1u);
      EXPECT_TRUE(raised[0].disk_error);
      EXPECT_EQ(raised[0].drive, 0);
      EXPECT_EQ(raised[0].code, c.code);
      // Disarmed before the close, so the close goes through; TakeIoResult then collects whatever
      // result the failed transfer left.
      bios.failure = bios_status::kOk;
      dos.Close(handle);
      dos.TakeIoResult();
    }
  }
}

TEST_F(Fat12Fixture, FullDisketteCutsWritesShort) {
  // The 360 KB layout has 720 sectors. The boot sector, two FATs of 2 sectors and a 7-sector root
  // (112 entries of 32 bytes) take 12, leaving 708 sectors, or 354 clusters of 1024 bytes.
  InsertImage(BlankVolume(0));
  DosDiskSpace space;
  ASSERT_TRUE(drive.DiskSpace(space).ok());
  EXPECT_EQ(space.total_bytes, 354u * 1024);
  std::unique_ptr<DriveFile> file;
  ASSERT_TRUE(drive.Create({"FILL.DAT"}, 0, file).ok());
  uint32_t count = 0;
  const std::vector<uint8_t> data = Pattern(400'000, 3);
  // A write larger than the free space is not an error: it returns ok with a short count of
  // 362,496 bytes, and the next write returns a count of 0.
  ASSERT_TRUE(file->Write(0, data, count).ok());
  EXPECT_EQ(count, 354u * 1024);
  ASSERT_TRUE(file->Write(count, data, count).ok());
  EXPECT_EQ(count, 0u);
  ASSERT_TRUE(file->Close().ok());
  ASSERT_TRUE(drive.DiskSpace(space).ok());
  EXPECT_EQ(space.free_bytes, 0u);
  ASSERT_TRUE(drive.Erase({"FILL.DAT"}).ok());
  // Growing a file past the free space (by its size, or by a write after a gap) stops at the
  // last cluster.
  ASSERT_TRUE(Put({"MOST.DAT"}, Pattern(350'000, 4)).ok());
  ASSERT_TRUE(drive.Create({"GROW.DAT"}, 0, file).ok());
  ASSERT_TRUE(file->SetSize(100'000).ok());
  uint32_t size = 0;
  ASSERT_TRUE(file->GetSize(size).ok());
  EXPECT_EQ(size, (354u - 342) * 1024);  // MOST.DAT holds 342 of the 354 clusters
  // Offset 200,000 lies far past the 12,288 bytes GROW.DAT could reach, so nothing is written and
  // the count is 0.
  ASSERT_TRUE(file->Write(200'000, data, count).ok());
  EXPECT_EQ(count, 0u);
  ASSERT_TRUE(file->Close().ok());
  ASSERT_TRUE(drive.Erase({"GROW.DAT"}).ok());
  ASSERT_TRUE(drive.Erase({"MOST.DAT"}).ok());
  // The root directory holds 112 entries on this kind; the 113th is refused.
  for (int i = 0; i < 112; ++i) ASSERT_TRUE(Put({"F" + std::to_string(i)}, {}).ok()) << i;
  EXPECT_TRUE(SameStatus(Put({"ONEMORE"}, {}), DriveStatus::Error(5)));
}

// Damaged volumes: each gives its DOS error; none crashes, hangs or reads outside the image.
TEST_F(Fat12Fixture, DamagedVolumesGiveErrors) {
  // Two files, A.DAT in clusters 2..4 and B.DAT in clusters 5..6 (1.44 MB layout: root at
  // sector 19, data at sector 33).
  const std::vector<uint8_t> pristine = [this] {
    InsertImage(BlankVolume(3));
    EXPECT_TRUE(Put({"A.DAT"}, Pattern(1500, 1)).ok());
    EXPECT_TRUE(Put({"B.DAT"}, Pattern(1000, 2)).ok());
    return Image();
  }();
  // The damage goes into both FAT copies, at sectors 1..9 and 10..18, so the driver cannot get
  // past it by reading the other copy.
  auto set_fat = [](std::vector<uint8_t>& image, uint32_t cluster, uint16_t value) {
    for (int copy = 0; copy < 2; ++copy) {
      fat12::SetFatEntry(std::span<uint8_t>(image.data() + 512 * (1 + 9 * copy), 9 * 512), cluster, value);
    }
  };
  // A.DAT was created first, so its directory entry starts at the first byte of the root. In a FAT
  // directory entry, byte 11 is the attribute, 26 the first cluster and 28 the size.
  constexpr size_t kRoot = 19 * 512;
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
    DrivePath open;  // empty: list the root
    DriveStatus expected;
  };
  const DriveStatus invalid_format = DriveStatus::Error(fat12::kErrorInvalidFormat);
  const DriveStatus invalid_data = DriveStatus::Error(fat12::kErrorInvalidData);
  // The first cases damage boot-sector fields at their usual offsets: 11 sector size, 13 sectors
  // per cluster, 16 FAT copies, 17 root entries, 19 total sectors, 22 FAT sectors, 24 sectors per
  // track.
  const std::vector<Case> cases = {
      {"zero sectors per cluster", [](auto& i) { i[13] = 0; }, {}, invalid_format},
      {"three sectors per cluster", [](auto& i) { i[13] = 3; }, {}, invalid_format},
      {"256-byte sectors", [](auto& i) { fat12::PutLe16(&i[11], 256); }, {}, invalid_format},
      {"no FAT copies", [](auto& i) { i[16] = 0; }, {}, invalid_format},
      {"zero FAT sectors", [](auto& i) { fat12::PutLe16(&i[22], 0); }, {}, invalid_format},
      {"no root directory", [](auto& i) { fat12::PutLe16(&i[17], 0); }, {}, invalid_format},
      {"zero sectors per track", [](auto& i) { fat12::PutLe16(&i[24], 0); }, {}, invalid_format},
      {"total beyond any diskette", [](auto& i) { fat12::PutLe16(&i[19], 0xFFFF); }, {}, invalid_format},
      {"system area past the end", [](auto& i) { fat12::PutLe16(&i[19], 30); }, {}, invalid_format},
      {"FAT too small", [](auto& i) { fat12::PutLe16(&i[22], 2); }, {}, invalid_format},
      {"boot sector all 0xFF", [](auto& i) { std::fill_n(i.begin(), 512, 0xFF); }, {}, invalid_format},
      {"chain loops", [&](auto& i) { set_fat(i, 4, 2); }, {"A.DAT"}, invalid_data},
      {"chain loops on itself", [&](auto& i) { set_fat(i, 2, 2); }, {"A.DAT"}, invalid_data},
      {"chain leaves the volume", [&](auto& i) { set_fat(i, 3, 4000); }, {"A.DAT"}, invalid_data},
      {"chain runs into a free cluster", [&](auto& i) { set_fat(i, 3, 100); }, {"A.DAT"}, invalid_data},
      {"chain runs into a bad cluster", [&](auto& i) { set_fat(i, 3, 0xFF7); }, {"A.DAT"}, invalid_data},
      {"first cluster out of range", [](auto& i) { fat12::PutLe16(&i[kRoot + 26], 4000); }, {"A.DAT"}, invalid_data},
      {"first cluster 1", [](auto& i) { fat12::PutLe16(&i[kRoot + 26], 1); }, {"A.DAT"}, invalid_data},
      {"size beyond the chain", [](auto& i) { fat12::PutLe32(&i[kRoot + 28], 900'000); }, {"A.DAT"}, invalid_data},
      {"size without clusters", [](auto& i) { fat12::PutLe16(&i[kRoot + 26], 0); }, {"A.DAT"}, invalid_data},
      {"cross-linked, first file", [&](auto& i) { set_fat(i, 3, 5); }, {"A.DAT"}, invalid_data},
      {"cross-linked, second file", [&](auto& i) { set_fat(i, 3, 5); }, {"B.DAT"}, invalid_data},
      {"directory entry into nowhere",
       [](auto& i) {
         i[kRoot + 11] = dos_attr::kDirectory;
         fat12::PutLe16(&i[kRoot + 26], 4000);
       },
       {"A.DAT", "X"}, invalid_data},
  };
  // Each case starts from an undamaged copy, overwrites D.IMG, and gets a new driver, so one
  // case's damage or cached state cannot reach the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> image = pristine;
    c.damage(image);
    InsertImage(image);
    Fat12Drive fresh(bios, 0);
    // Damage to the boot sector already shows when the root is listed, and disk space must fail as
    // well.
    if (c.open.empty()) {
      std::vector<DriveEntry> entries;
      EXPECT_TRUE(SameStatus(fresh.List({}, {}, entries), c.expected));
      DosDiskSpace space;
      EXPECT_FALSE(fresh.DiskSpace(space).ok());
      continue;
    }
    std::unique_ptr<DriveFile> file;
    // In the cross-linked cases, cluster 3 points to 5, so cluster 5 is on both A.DAT's and
    // B.DAT's chain. Opening B.DAT, whose own chain is intact, must also fail.
    EXPECT_TRUE(SameStatus(fresh.Open(c.open, DosOpenMode::kRead, file), c.expected));
    // A damaged chain is neither freed nor rewritten: the volume is left as it was.
    if (c.open.size() == 1) {
      EXPECT_TRUE(SameStatus(fresh.Erase(c.open), c.expected));
      EXPECT_TRUE(SameStatus(fresh.Create(c.open, 0, file), c.expected));
      EXPECT_EQ(Image(), image);
    }
  }
}

}  // namespace
}  // namespace tavik::platform
