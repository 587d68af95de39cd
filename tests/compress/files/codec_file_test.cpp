// The codec's file layer through the DOS services on host folders: headers, result codes and
// what is left on the disk after each failure.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>

#include "compress/codec.h"
#include "compress/crc16.h"
#include "platform/dos/dos_test_support.h"

namespace tavik::compress {
namespace {

using platform::DosOpenMode;
using platform::DosSeekOrigin;
using platform::HeapBudget;
using platform::HostDriveMapping;
using platform::kNoHandle;
using platform::testing::MakeDos;
using platform::testing::ReadDos;
using platform::testing::ReadHostFile;
using platform::testing::ScratchFolder;
using platform::testing::WriteDos;
using platform::testing::WriteHostFile;
namespace attr = platform::dos_attr;
namespace fs = std::filesystem;

// Gives the same bytes for the same seed, so any failure can be repeated. Each mt19937 output is
// truncated to one byte.
std::string RandomText(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

// SetUp creates SRC and OUT in a scratch host folder mapped as drive C and makes C:\SRC current,
// so bare names in the tests land in SRC. It then takes the pending I/O result so that later
// checks see only their own.
class CodecFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(c_.path() / "SRC");
    fs::create_directories(c_.path() / "OUT");
    dos_ = MakeDos({HostDriveMapping{'C', c_.path().string(), 0, ""}});
    dos_->ChangeDirectory("C:\\SRC");
    dos_->TakeIoResult();
  }

  bool ExistsOnC(const std::string& relative) const { return fs::exists(c_.path() / relative); }

  // Opens for read-write because the time is set through a handle. One TakeIoResult check covers
  // the open, the set and the close together.
  void SetTime(std::string_view path, uint32_t packed_time) {
    const auto handle = dos_->Open(path, DosOpenMode::kReadWrite);
    ASSERT_NE(handle, kNoHandle);
    dos_->SetFileTime(handle, packed_time);
    dos_->Close(handle);
    ASSERT_EQ(dos_->TakeIoResult(), 0);
  }

  // Does not check the result itself, so a failure stays pending for the caller's next
  // TakeIoResult.
  uint32_t GetTime(std::string_view path) {
    const auto handle = dos_->Open(path, DosOpenMode::kRead);
    const uint32_t t = dos_->GetFileTime(handle);
    dos_->Close(handle);
    return t;
  }

  ScratchFolder c_;
  std::unique_ptr<platform::DosMachineServices> dos_;
  // Tests compare Mark before and after a codec call to show that the codec gives back every
  // reservation it made.
  HeapBudget heap_;
};

TEST_F(CodecFileTest, RoundTripKeepsDataHeaderFieldsDateTimeAndAttributes) {
  const std::string data = RandomText(70'000, 1) + std::string(50'000, 'x');
  ASSERT_EQ(WriteDos(*dos_, "REPORT.TXT", data), data.size());
  const uint32_t stamp = (0x5A21u << 16) | 0x6C4Bu;  // a date and a time
  SetTime("REPORT.TXT", stamp);
  dos_->SetAttributes("REPORT.TXT", attr::kReadOnly | attr::kHidden | attr::kArchive);
  ASSERT_EQ(dos_->TakeIoResult(), 0);

  // Taken before CompressFile so that both calls can be shown to leave the budget where they found
  // it.
  const uint32_t mark = heap_.Mark();
  ASSERT_EQ(CompressFile(*dos_, heap_, "REPORT.TXT", "..\\OUT\\REPORT.APK"), codec_result::kOk);
  EXPECT_EQ(heap_.Mark(), mark);

  // Read through the host rather than DOS so the test sees the raw header bytes.
  const std::string file = ReadHostFile(c_.path() / "OUT" / "REPORT.APK");
  ASSERT_GE(file.size(), kHeaderBytes);
  const auto* b = reinterpret_cast<const uint8_t*>(file.data());
  // Assembles n bytes starting at offset `at`, least significant first, which is how every
  // multi-byte header field is stored.
  auto le = [b](size_t at, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v |= uint32_t{b[at + i]} << (8 * i);
    return v;
  };
  EXPECT_EQ(file.substr(0, 4), "ULVO");
  EXPECT_EQ(b[4], 1);
  // This 16-bit field equals 105, the offset where the compressed stream starts; it is also the
  // figure subtracted in the compressed-size check below.
  EXPECT_EQ(le(5, 2), 105u);
  EXPECT_EQ(b[7], 1);
  EXPECT_EQ(le(8, 4), data.size());
  // The compressed size counts only the stream, so it is the file size less the 105 header bytes.
  EXPECT_EQ(le(12, 4), file.size() - 105);
  EXPECT_EQ(le(16, 2), attr::kReadOnly | attr::kHidden | attr::kArchive);
  EXPECT_EQ(le(18, 4), stamp);
  EXPECT_EQ(le(22, 2), UpdateCrc16(0, platform::testing::Bytes(data)));
  // Length-prefixed file name: 0x0A is the 10 characters of "REPORT.TXT". The directory field
  // starts 13 bytes later, at 37.
  EXPECT_EQ(file.substr(24, 11), std::string("\x0A") + "REPORT.TXT");
  // The input was named relative to the current directory, yet the header stores the full
  // directory "C:\SRC\".
  EXPECT_EQ(file.substr(37, 8), std::string("\x07") + "C:\\SRC\\");

  // Absolute paths show that decompression does not depend on the current directory.
  ASSERT_EQ(DecompressFile(*dos_, heap_, "C:\\OUT\\REPORT.APK", "C:\\OUT\\BACK.TXT"), codec_result::kOk);
  EXPECT_EQ(heap_.Mark(), mark);
  EXPECT_EQ(ReadDos(*dos_, "C:\\OUT\\BACK.TXT"), data);
  // Read-only, hidden and archive all come back on the output, and so does the time stamp.
  EXPECT_EQ(dos_->GetAttributes("C:\\OUT\\BACK.TXT"), attr::kReadOnly | attr::kHidden | attr::kArchive);
  EXPECT_EQ(GetTime("C:\\OUT\\BACK.TXT"), stamp);
  // Takes any error left pending by GetAttributes or by the open, read and close inside GetTime.
  EXPECT_EQ(dos_->TakeIoResult(), 0);
}

TEST_F(CodecFileTest, SmallAndEmptyFiles) {
  struct Case {
    std::string data;
    std::string stream;
    uint16_t crc;
  };
  // The expected streams are the exact bytes this codec writes. The empty input still gets a
  // 3-byte stream and a CRC of 0.
  const Case cases[] = {
      {"abc", std::string("\x00\xC3\x88\x19\x13\x10", 6), 0x9DD6},
      {"", std::string("\x00\x03\x02", 3), 0},
  };
  // Each case overwrites SMALL.TXT and SMALL.APK, so the APK read after the loop comes from the
  // last case, the empty one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    ASSERT_EQ(WriteDos(*dos_, "SMALL.TXT", c.data), c.data.size());
    ASSERT_EQ(CompressFile(*dos_, heap_, "SMALL.TXT", "SMALL.APK"), codec_result::kOk);
    const std::string file = ReadHostFile(c_.path() / "SRC" / "SMALL.APK");
    ASSERT_EQ(file.size(), 105 + c.stream.size());
    EXPECT_EQ(file.substr(105), c.stream);
    // The CRC is read at bytes 22 and 23, low byte first.
    EXPECT_EQ(static_cast<uint8_t>(file[22]) | static_cast<uint8_t>(file[23]) << 8, c.crc);
    ASSERT_EQ(DecompressFile(*dos_, heap_, "SMALL.APK", "SMALL.OUT"), codec_result::kOk);
    EXPECT_EQ(ReadDos(*dos_, "SMALL.OUT"), c.data);
  }
  // An empty file whose stream is the end code alone (01 01), without the clear this codec
  // writes first, is an empty file all the same.
  const std::string packed = ReadHostFile(c_.path() / "SRC" / "SMALL.APK");
  // 105 header bytes plus the empty case's 3-byte stream.
  ASSERT_EQ(packed.size(), 108u);
  HeaderBytes bytes{};
  std::copy_n(packed.begin(), kHeaderBytes, bytes.begin());
  // compressed_size is set to 2 to match the two-byte stream appended below. A size that disagrees
  // with the stream length is rejected as incomplete, as the damaged-file test shows.
  CompressedFile header = DecodeHeader(bytes);
  header.compressed_size = 2;
  const HeaderBytes end_alone = EncodeHeader(header);
  WriteHostFile(c_.path() / "SRC" / "ENDONLY.APK",
                std::string(end_alone.begin(), end_alone.end()) + "\x01\x01");
  ASSERT_EQ(DecompressFile(*dos_, heap_, "ENDONLY.APK", "ENDONLY.OUT"), codec_result::kOk);
  EXPECT_EQ(ReadDos(*dos_, "ENDONLY.OUT"), "");
}

TEST_F(CodecFileTest, ArchivesAreRefusedByTheirExactUpperCaseExtension) {
  const struct {
    const char* name;
    int16_t expected;
  } cases[] = {
      {"DATA.ZIP", codec_result::kAlreadyArchived},
      {"DATA.ZOO", codec_result::kAlreadyArchived},
      {"DATA.ARC", codec_result::kAlreadyArchived},
      {"DATA.zip", codec_result::kOk},
      {"ZIP", codec_result::kOk},
  };
  // Every name compresses to the same OUT\DATA.APK. That file is erased after each case so one
  // case's output cannot satisfy the next case's check.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(WriteDos(*dos_, c.name, "some data"), 9u);
    EXPECT_EQ(CompressFile(*dos_, heap_, c.name, "..\\OUT\\DATA.APK"), c.expected);
    // A refused archive must not even create the output file.
    EXPECT_EQ(ExistsOnC("OUT/DATA.APK"), c.expected == codec_result::kOk);
    // When nothing was created the erase fails, so its result is taken to keep it out of the next
    // case.
    dos_->Erase("C:\\OUT\\DATA.APK");
    dos_->TakeIoResult();
  }
}

// Each pair names one file in two spellings: through ".", in lower case, with a drive-relative
// path and a detour through "..", and with an over-long extension.
TEST_F(CodecFileTest, TheSameFileThroughTwoPathsIsRefused) {
  ASSERT_EQ(WriteDos(*dos_, "A.TXT", "keep me"), 7u);
  const struct {
    const char* input;
    const char* output;
  } pairs[] = {
      {"A.TXT", ".\\A.TXT"},
      {"A.TXT", "c:\\src\\a.txt"},
      {"C:A.TXT", "..\\SRC\\.\\A.TXT"},
      {"A.TXT", "A.TXTX"},  // the same file once DOS cuts the extension to three letters
  };
  // Both directions must refuse the pair before writing anything; A.TXT still holding its text
  // afterwards proves it was not overwritten.
  for (const auto& p : pairs) {
    SCOPED_TRACE(std::string(p.input) + " / " + p.output);
    EXPECT_EQ(CompressFile(*dos_, heap_, p.input, p.output), codec_result::kSameFiles);
    EXPECT_EQ(DecompressFile(*dos_, heap_, p.input, p.output), codec_result::kSameFiles);
  }
  EXPECT_EQ(ReadDos(*dos_, "A.TXT"), "keep me");
}

TEST_F(CodecFileTest, DamagedCompressedFilesLeaveNoOutput) {
  const std::string data = RandomText(5000, 2) + std::string(3000, 'q');
  ASSERT_EQ(WriteDos(*dos_, "GOOD.TXT", data), data.size());
  ASSERT_EQ(CompressFile(*dos_, heap_, "GOOD.TXT", "GOOD.APK"), codec_result::kOk);
  const std::string good = ReadHostFile(c_.path() / "SRC" / "GOOD.APK");
  // The first code after the clear is the literal of data[0], in bits 9..16 of the stream.
  std::string literal_changed = good;
  // Byte 106 is the second byte of the stream. Flipping one bit there changes the first decoded
  // literal, which only the CRC then catches.
  literal_changed[106] = static_cast<char>(literal_changed[106] ^ 0x04);

  std::string crc_changed = good;
  // Flips the low bit of the stored CRC, leaving the stream intact.
  crc_changed[22] = static_cast<char>(crc_changed[22] ^ 0x01);
  std::string bad_signature = good;
  bad_signature[0] = 'X';
  std::string bad_format = good;
  // Byte 7 is the format byte that the round-trip test expects to be 1.
  bad_format[7] = 2;
  // A header that gives less than the stream expands to: the output stops there, so a small
  // made-up file cannot fill the disk it is expanded onto.
  constexpr size_t kUncompressedSizeAt = 8;  // in the header, 32 bits little-endian
  std::string size_shrunk = good;
  // The data is 8,000 bytes, which fits in the low two bytes of the field, so bytes 10 and 11 are
  // already 0. Writing 100 and 0 makes the stated size 100.
  size_shrunk[kUncompressedSizeAt + 1] = 0;
  size_shrunk[kUncompressedSizeAt] = 100;

  const struct {
    const char* name;
    std::string file;
    int16_t expected;
  } cases[] = {
      {"one byte cut off", good.substr(0, good.size() - 1), codec_result::kIncomplete},
      {"one byte too many", good + "x", codec_result::kIncomplete},
      {"CRC field changed", crc_changed, codec_result::kCrcError},
      {"literal changed", literal_changed, codec_result::kCrcError},
      {"stream garbled", good.substr(0, 105) + std::string(good.size() - 105, '\xFF'), codec_result::kCrcError},
      {"shorter than a header", good.substr(0, 104), codec_result::kNotCompressedFile},
      {"empty", "", codec_result::kNotCompressedFile},
      {"wrong signature", bad_signature, codec_result::kNotCompressedFile},
      {"wrong format byte", bad_format, codec_result::kNotCompressedFile},
      {"size below what the stream gives", size_shrunk, codec_result::kCrcError},
  };
  // After every failure, with or without an output, nothing may remain in OUT and BAD.APK must be
  // byte for byte what was written.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteHostFile(c_.path() / "SRC" / "BAD.APK", c.file);
    EXPECT_EQ(DecompressFile(*dos_, heap_, "BAD.APK", "..\\OUT\\BAD.TXT"), c.expected);
    EXPECT_FALSE(ExistsOnC("OUT/BAD.TXT"));
    EXPECT_EQ(ReadHostFile(c_.path() / "SRC" / "BAD.APK"), c.file);  // the input stays as it was
  }
}

// IN.APK is made first so that the decompress cases with a missing output directory have a valid
// input. C:\NODIR never exists.
TEST_F(CodecFileTest, FilesThatCannotBeOpenedOrCreated) {
  ASSERT_EQ(WriteDos(*dos_, "IN.TXT", "data"), 4u);
  ASSERT_EQ(CompressFile(*dos_, heap_, "IN.TXT", "IN.APK"), codec_result::kOk);
  EXPECT_EQ(CompressFile(*dos_, heap_, "MISSING.TXT", "X.APK"), codec_result::kErrorOpeningInput);
  EXPECT_EQ(DecompressFile(*dos_, heap_, "MISSING.APK", "X.TXT"), codec_result::kErrorOpeningInput);
  EXPECT_EQ(CompressFile(*dos_, heap_, "IN.TXT", "C:\\NODIR\\X.APK"), codec_result::kErrorOpeningOutput);
  EXPECT_EQ(DecompressFile(*dos_, heap_, "IN.APK", "C:\\NODIR\\X.TXT"), codec_result::kErrorOpeningOutput);
  // The failed calls must not have created their output under another directory either.
  EXPECT_FALSE(ExistsOnC("SRC/X.APK"));
  EXPECT_FALSE(ExistsOnC("SRC/X.TXT"));
}

TEST_F(CodecFileTest, AReadOnlyCompressedFileStillDecompresses) {
  ASSERT_EQ(WriteDos(*dos_, "IN.TXT", "read only source"), 16u);
  ASSERT_EQ(CompressFile(*dos_, heap_, "IN.TXT", "IN.APK"), codec_result::kOk);
  dos_->SetAttributes("IN.APK", attr::kReadOnly);
  ASSERT_EQ(dos_->TakeIoResult(), 0);
  // DecompressFile needs only to read its input, so the read-only attribute does not stop it.
  ASSERT_EQ(DecompressFile(*dos_, heap_, "IN.APK", "OUT.TXT"), codec_result::kOk);
  EXPECT_EQ(ReadDos(*dos_, "OUT.TXT"), "read only source");
}

TEST_F(CodecFileTest, TooLittleMemoryLeavesNoOutputAndReleasesEverything) {
  ASSERT_EQ(WriteDos(*dos_, "IN.TXT", "data"), 4u);
  ASSERT_EQ(CompressFile(*dos_, heap_, "IN.TXT", "IN.APK"), codec_result::kOk);
  // One byte below the threshold: both directions must fail before creating any output.
  HeapBudget small(kMemoryThresholdBytes - 1);
  EXPECT_EQ(CompressFile(*dos_, small, "IN.TXT", "NEW.APK"), codec_result::kInsufficientMemory);
  EXPECT_EQ(DecompressFile(*dos_, small, "IN.APK", "NEW.TXT"), codec_result::kInsufficientMemory);
  EXPECT_FALSE(ExistsOnC("SRC/NEW.APK"));
  EXPECT_FALSE(ExistsOnC("SRC/NEW.TXT"));
  // A Mark of 0 means the failed calls left nothing reserved.
  EXPECT_EQ(small.Mark(), 0u);

  // The threshold itself is enough for either direction's reservation.
  HeapBudget enough(kMemoryThresholdBytes);
  // NEW.APK made here is the input of the decompression that follows.
  EXPECT_EQ(CompressFile(*dos_, enough, "IN.TXT", "NEW.APK"), codec_result::kOk);
  EXPECT_EQ(DecompressFile(*dos_, enough, "NEW.APK", "NEW.TXT"), codec_result::kOk);
  EXPECT_EQ(enough.Mark(), 0u);
}

// DOS services that fail the nth call of one operation with a DOS error, to reach the paths a
// real disk error takes.
enum class FailingCall : uint8_t { kRead, kWrite, kSeek, kGetFileTime, kSetFileTime, kSetAttributes };

// Every call is forwarded to inner_ except the chosen operation's nth call. That call skips the
// inner service, returns 0 and leaves an access-denied error for the next TakeIoResult.
class FaultyDos final : public platform::DosServices {
 public:
  FaultyDos(platform::DosServices& inner, FailingCall call, int nth) : inner_(inner), call_(call), nth_(nth) {}

  // The inner result is always taken so that its pending state is cleared. An injected failure is
  // reported once and then reset to 0.
  uint16_t TakeIoResult() override {
    const uint16_t inner = inner_.TakeIoResult();
    return std::exchange(injected_, 0) != 0 ? platform::dos_error::kAccessDenied : inner;
  }
  platform::DosHandle Create(std::string_view p, uint8_t a) override { return inner_.Create(p, a); }
  platform::DosHandle Open(std::string_view p, DosOpenMode m) override { return inner_.Open(p, m); }
  // A failed read returns 0 bytes without reaching the inner service, so the file position does
  // not move.
  uint32_t Read(platform::DosHandle h, std::span<uint8_t> b) override {
    return Fails(FailingCall::kRead) ? 0 : inner_.Read(h, b);
  }
  uint32_t Write(platform::DosHandle h, std::span<const uint8_t> d) override {
    return Fails(FailingCall::kWrite) ? 0 : inner_.Write(h, d);
  }
  uint32_t Seek(platform::DosHandle h, int32_t o, DosSeekOrigin w) override {
    return Fails(FailingCall::kSeek) ? 0 : inner_.Seek(h, o, w);
  }
  void Close(platform::DosHandle h) override { inner_.Close(h); }
  uint32_t GetFileTime(platform::DosHandle h) override {
    return Fails(FailingCall::kGetFileTime) ? 0 : inner_.GetFileTime(h);
  }
  void SetFileTime(platform::DosHandle h, uint32_t t) override {
    if (!Fails(FailingCall::kSetFileTime)) inner_.SetFileTime(h, t);
  }
  void Erase(std::string_view p) override { inner_.Erase(p); }
  void Rename(std::string_view a, std::string_view b) override { inner_.Rename(a, b); }
  uint8_t GetAttributes(std::string_view p) override { return inner_.GetAttributes(p); }
  void SetAttributes(std::string_view p, uint8_t a) override {
    if (!Fails(FailingCall::kSetAttributes)) inner_.SetAttributes(p, a);
  }
  bool FindFirst(std::string_view p, uint8_t m, platform::DosFindData& f) override { return inner_.FindFirst(p, m, f); }
  bool FindNext(platform::DosFindData& f) override { return inner_.FindNext(f); }
  void MakeDirectory(std::string_view p) override { inner_.MakeDirectory(p); }
  void ChangeDirectory(std::string_view p) override { inner_.ChangeDirectory(p); }
  void RemoveDirectory(std::string_view p) override { inner_.RemoveDirectory(p); }
  std::string CurrentDirectory(char d) override { return inner_.CurrentDirectory(d); }
  char CurrentDrive() override { return inner_.CurrentDrive(); }
  void SetCurrentDrive(char d) override { inner_.SetCurrentDrive(d); }
  bool DiskSpace(char d, platform::DosDiskSpace& s) override { return inner_.DiskSpace(d, s); }
  std::string Environment(std::string_view n) override { return inner_.Environment(n); }
  uint16_t Version() override { return inner_.Version(); }

 private:
  // Only calls of the chosen operation are counted, starting at 1. Once count_ has passed nth_ it
  // never matches again, so each instance fails exactly one call.
  bool Fails(FailingCall call) {
    if (call != call_ || ++count_ != nth_) return false;
    injected_ = 1;
    return true;
  }

  platform::DosServices& inner_;
  FailingCall call_;
  int nth_;
  int count_ = 0;
  // Set to 1 by a failure and cleared by the next TakeIoResult.
  uint16_t injected_ = 0;
};

TEST_F(CodecFileTest, DiskErrorsGiveFatalDiskErrorAndLeaveNoOutput) {
  const std::string data = RandomText(200'000, 4);
  ASSERT_EQ(WriteDos(*dos_, "IN.TXT", data), data.size());
  ASSERT_EQ(CompressFile(*dos_, heap_, "IN.TXT", "IN.APK"), codec_result::kOk);
  const struct {
    const char* name;
    bool compressing;
    FailingCall call;
    int nth;
    int16_t expected;
    // Defaults to false, so only cases that set it expect OUT.APK to remain.
    bool leaves_empty_output = false;
  } cases[] = {
      // The one failure after the output exists that leaves it: it stays, empty.
      {"compress: the header's placeholder", true, FailingCall::kWrite, 1, codec_result::kErrorOpeningOutput, true},
      {"compress: a read in the middle", true, FailingCall::kRead, 2, codec_result::kFatalDiskError},
      {"compress: a write in the middle", true, FailingCall::kWrite, 3, codec_result::kFatalDiskError},
      {"compress: reading the input's time", true, FailingCall::kGetFileTime, 1, codec_result::kFatalDiskError},
      {"decompress: a read in the middle", false, FailingCall::kRead, 3, codec_result::kFatalDiskError},
      {"decompress: a write", false, FailingCall::kWrite, 1, codec_result::kFatalDiskError},
      {"decompress: going back to the start", false, FailingCall::kSeek, 2, codec_result::kErrorOpeningInput},
      {"decompress: setting the time", false, FailingCall::kSetFileTime, 1, codec_result::kFatalDiskError},
      {"decompress: setting the attributes", false, FailingCall::kSetAttributes, 1, codec_result::kFatalDiskError},
  };
  // A fresh FaultyDos for each case restarts the call count. IN.APK was made at setup with the
  // plain services, so decompression starts from a valid file.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FaultyDos faulty(*dos_, c.call, c.nth);
    EXPECT_EQ(c.compressing ? CompressFile(faulty, heap_, "IN.TXT", "OUT.APK")
                            : DecompressFile(faulty, heap_, "IN.APK", "OUT.TXT"),
              c.expected);
    // Only the failed header-placeholder write leaves OUT.APK behind, and then it is empty. Every
    // other failure must remove it.
    EXPECT_EQ(ExistsOnC("SRC/OUT.APK"), c.leaves_empty_output);
    if (c.leaves_empty_output) {
      EXPECT_EQ(fs::file_size(c_.path() / "SRC" / "OUT.APK"), 0u);
    }
    EXPECT_FALSE(ExistsOnC("SRC/OUT.TXT"));
    // heap_ was never marked here, so every case, failing or not, must return the budget to 0.
    EXPECT_EQ(heap_.Mark(), 0u);
    dos_->Erase("OUT.APK");
    dos_->TakeIoResult();
  }
}

// D differs from C only in its 64 * 1024 mapping field. The test expects 100,000 random bytes to
// run out of room there in either direction.
TEST(CodecFullDiskTest, AFullTargetGivesInsufficientDiskSpaceAndNoPartialOutput) {
  ScratchFolder c, d;
  auto dos = MakeDos({HostDriveMapping{'C', c.path().string(), 0, ""},
                      HostDriveMapping{'D', d.path().string(), 64 * 1024, ""}});
  HeapBudget heap;
  const std::string data = RandomText(100'000, 3);
  ASSERT_EQ(WriteDos(*dos, "C:\\BIG.TXT", data), data.size());
  // Made on C, which has room, to give the decompression below an input.
  ASSERT_EQ(CompressFile(*dos, heap, "C:\\BIG.TXT", "C:\\BIG.APK"), codec_result::kOk);

  EXPECT_EQ(CompressFile(*dos, heap, "C:\\BIG.TXT", "D:\\BIG.APK"), codec_result::kInsufficientDiskSpace);
  EXPECT_EQ(DecompressFile(*dos, heap, "C:\\BIG.APK", "D:\\BIG.TXT"), codec_result::kInsufficientDiskSpace);
  // D must be left completely empty, so neither failure may leave a partial output.
  EXPECT_TRUE(fs::is_empty(d.path()));
}

}  // namespace
}  // namespace tavik::compress
