// A file of a set read through: damage to its data, its compressed header, its FAT chain or
// its sectors is found and named; the images are only ever read.
#include "restore/set_file_reader.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/disk/fat12_layout.h"
#include "restore/set_builder.h"

namespace tavik::restore {
namespace {

// One diskette: a stored file, a compressed one and a file no record lists.
// Public: the table of damage below works on it.
class SetFileTest : public ::testing::Test {
 public:
  // Builds one diskette holding PLAIN.TXT stored as it is and LEDGER.TXT packed into LEDGER.APK,
  // with an index listing both under DATA on diskette 1. STRAY.TXT is then added to a second mount
  // of that image, so it gets no record in TAVIKID.DAT.
  void SetUp() override {
    plain_ = TextBytes(6000, 1);
    ledger_ = TextBytes(30000, 2);
    // Diskette 1, marked as the last one and carrying its own TAVIK ID file.
    Diskette only{1,
                  true,
                  {{"C:\\DATA\\", "PLAIN.TXT", "PLAIN.TXT", plain_},
                   {"C:\\DATA\\", "LEDGER.TXT", "LEDGER.APK", Compressed(ledger_, 0x2A434C83), 2}},
                  MakeIndex({{"PLAIN.TXT", 1, 6000, 1, 1}, {"LEDGER.TXT", 1, 30000, 1, 1}}),
                  true};
    image_ = MakeImage(only);
    // A stray file beside the set's own.
    platform::MemoryBiosDisk bios(3, image_);
    platform::Fat12Drive drive(bios, 0);
    std::unique_ptr<platform::DriveFile> file;
    ASSERT_TRUE(drive.Create({"STRAY.TXT"}, 0, file).ok());
    uint32_t count = 0;
    ASSERT_TRUE(file->Write(0, TextBytes(2000, 3), count).ok());
    file->Close();
    image_ = bios.WholeImage();
  }

  // Reads both files of the box's set: the problem of each ("" when whole).
  std::vector<std::string> ReadBoth(MemoryBox& box, std::vector<Bytes>* data = nullptr) {
    // Both files must come out of one set, or every case below would be testing something else.
    std::vector<BackupSet> sets = ReadBox(box, {});
    EXPECT_EQ(sets.size(), 1u);
    if (sets.empty()) return {};
    const BackupSet& set = sets.front();
    EXPECT_EQ(set.files.size(), 2u);
    DisketteCache diskettes(box, set);
    std::vector<std::string> problems;
    for (const SetFile& file : set.files) {
      Bytes out;
      compress::VectorSink sink(out);
      const FileOutcome outcome = ReadSetFile(diskettes, file, sink);
      // A file counts as whole exactly when it has no problem, in every case.
      EXPECT_EQ(outcome.whole, outcome.problem.empty());
      problems.push_back(outcome.problem);
      if (data != nullptr) data->push_back(out);
    }
    return problems;
  }

  // The first byte of a root file's data (the builder writes each file in one run).
  size_t DataOf(const std::string& fcb_name) const { return FileOffset(image_, fcb_name); }
  // Logical sector n as "bad C/H/S" in a .faults file.
  static std::string BadSector(size_t offset) {
    // A 1.44 MB diskette has 18 sectors per track and two heads, so 36 sectors per cylinder, and
    // sectors are numbered from 1. For example, offset 20480 is sector 40, which gives "bad
    // 1/0/5".
    const size_t n = offset / 512;
    return "bad " + std::to_string(n / 36) + "/" + std::to_string(n / 18 % 2) + "/" +
           std::to_string(n % 18 + 1);
  }
  void SetFat(uint16_t cluster, uint16_t value) {
    // Both FAT copies are changed, at sector 1 and sector 10, 9 sectors each, so they agree and
    // neither one can stand in for the damaged entry.
    for (const size_t fat : {size_t{512}, size_t{512 * 10}}) {
      platform::fat12::SetFatEntry(std::span(image_).subspan(fat, 9 * 512), cluster, value);
    }
  }
  uint16_t ClusterOf(size_t offset) const {
    // The data area starts at sector 33 and the first cluster there is cluster 2. For example,
    // offset 512*35 is cluster 4.
    return static_cast<uint16_t>((offset - 512 * 33) / 512 + 2);
  }

  // image_ is shared with the damage cases. The chain case writes into it, so each case restores
  // it afterwards.
  Bytes plain_, ledger_, image_;
};

TEST_F(SetFileTest, DamageToAFilesDataIsNamedAndTheOtherFileComesBackWhole) {
  struct Case {
    const char* what;
    std::function<void(SetFileTest&, MemoryBox&)> damage;
    std::vector<std::string> problems;  // of PLAIN.TXT and LEDGER.TXT
  };
  const std::vector<Case> cases = {
      {"a flipped byte in the code stream",
       [](SetFileTest& t, MemoryBox& b) {
         // Flipping a byte 2000 bytes into the file, past the header, spoils the code stream but
         // leaves the header alone, so the failure shows up only when the CRC is checked.
         b.images["DISK01.IMG"][t.DataOf("LEDGER  APK") + 2000] ^= 0x5A;
       },
       {"", "CRC error: its expanded data do not give the CRC of its header"}},
      {"a damaged signature",
       [](SetFileTest& t, MemoryBox& b) { b.images["DISK01.IMG"][t.DataOf("LEDGER  APK")] = 'X'; },
       {"", "its compressed file's header is damaged (signature or format bytes)"}},
      {"a header with another code length",
       [](SetFileTest& t, MemoryBox& b) {
         // The expected text is only a prefix, because the rest of the message is compared by
         // start only.
         b.images["DISK01.IMG"][t.DataOf("LEDGER  APK") + 12] ^= 1;
       },
       {"", "its compressed file is incomplete: the header gives "}},
      {"a header giving a smaller size",
       [](SetFileTest& t, MemoryBox& b) {
         // Zeroing the low byte of 30000 (0x7530) leaves 0x7500. The stream still expands to the
         // full 30000 bytes, which is more than the header allows.
         b.images["DISK01.IMG"][t.DataOf("LEDGER  APK") + 8] = 0;  // 30,000 -> 29,952
       },
       {"", "it expands to more than the 29952 bytes its header gives"}},
      {"a FAT chain running into a free cluster",
       [](SetFileTest& t, MemoryBox& b) {
         // PLAIN.TXT's 6000 bytes take 12 clusters, so freeing the fourth one breaks its chain
         // partway through.
         t.SetFat(t.ClusterOf(t.DataOf("PLAIN   TXT")) + 3, 0);
         // SetFat changes image_, not the copy already in the box, so the box is given the changed
         // image.
         b.images["DISK01.IMG"] = t.image_;
       },
       {"its piece PLAIN.TXT on DISK01.IMG cannot be read: damaged FAT chain or directory", ""}},
      {"a bad sector",
       [](SetFileTest& t, MemoryBox& b) {
         // The sector 4096 bytes into PLAIN.TXT is reported as bad through the image's fault text,
         // while the image bytes themselves stay intact.
         b.faults["DISK01.IMG"] = BadSector(t.DataOf("PLAIN   TXT") + 4096);
       },
       {"its piece PLAIN.TXT on DISK01.IMG cannot be read: bad sector (CRC error)", ""}},
      {"an image cut inside a file",
       [](SetFileTest& t, MemoryBox& b) {
         // Cutting the image 2048 bytes into LEDGER.APK leaves PLAIN.TXT, which was written before
         // it, whole.
         b.images["DISK01.IMG"].resize(t.DataOf("LEDGER  APK") + 2048);
       },
       {"", "its piece LEDGER.APK on DISK01.IMG cannot be read: sector not found"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryBox box;
    box.images["DISK01.IMG"] = image_;
    const Bytes before = image_;
    c.damage(*this, box);
    std::vector<Bytes> data;
    const std::vector<std::string> problems = ReadBoth(box, &data);
    ASSERT_EQ(problems.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
      if (c.problems[i].empty()) {
        EXPECT_EQ(problems[i], "");
        // The data is compared only for a file expected to come back whole.
        EXPECT_TRUE(data[i] == (i == 0 ? plain_ : ledger_));
      } else {
        // rfind(prefix, 0) == 0 checks that the problem starts with the expected text.
        EXPECT_EQ(problems[i].rfind(c.problems[i], 0), 0u) << "[" << problems[i] << "]";
      }
    }
    image_ = before;
  }
}

TEST_F(SetFileTest, AStrayFileWithABrokenChainIsNamedByTheChainCheck) {
  MemoryBox box;
  // 0xFF7 is the FAT12 mark for a bad cluster, placed on STRAY.TXT's first cluster.
  SetFat(ClusterOf(DataOf("STRAY   TXT")), 0xFF7);
  box.images["DISK01.IMG"] = image_;
  const std::vector<BackupSet> sets = ReadBox(box, {});
  ASSERT_EQ(sets.size(), 1u);
  DisketteCache diskettes(box, sets.front());
  // Only entries outside the set's files are checked here, so the set's own files give no problem.
  const std::vector<SetProblem> problems = CheckOtherEntries(diskettes, sets.front());
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].where, "DISK01.IMG");
  EXPECT_EQ(problems[0].text, "STRAY.TXT cannot be read: damaged FAT chain or directory");
}

// A sink that fills up: the set is not to blame, and nothing more is handed over.
TEST_F(SetFileTest, ASinkThatRefusesTheDataIsNotAProblemOfTheSet) {
  MemoryBox box;
  box.images["DISK01.IMG"] = image_;
  const std::vector<BackupSet> sets = ReadBox(box, {});
  ASSERT_EQ(sets.size(), 1u);
  DisketteCache diskettes(box, sets.front());
  for (const SetFile& file : sets.front().files) {
    SCOPED_TRACE(file.name);
    Bytes out;
    // The sink stops taking bytes after 1000, well below both files' sizes.
    compress::VectorSink sink(out, 1000);
    const FileOutcome outcome = ReadSetFile(diskettes, file, sink);
    EXPECT_FALSE(outcome.whole);
    EXPECT_TRUE(outcome.sink_failed);
    EXPECT_EQ(outcome.problem, "");
    EXPECT_LE(outcome.bytes, 1000u);
  }
}

TEST_F(SetFileTest, AMountedDisketteRefusesEveryWrite) {
  MountedDiskette mounted;
  std::string error, damage;
  // Mounted with no fault text, so any failure below comes from the write refusal alone.
  ASSERT_TRUE(mounted.Mount({image_, ""}, error, damage)) << error;
  std::unique_ptr<platform::DriveFile> file;
  EXPECT_EQ(mounted.drive().Create({"NEW.TXT"}, 0, file).critical, 0) << "write protect";
  EXPECT_EQ(mounted.drive().Erase({"PLAIN.TXT"}).critical, 0);
  std::vector<uint8_t> bytes;
  // A limit of 100000 bytes is above PLAIN.TXT's 6000, so reading still works and returns the file
  // unchanged.
  EXPECT_TRUE(mounted.ReadRootFile("PLAIN.TXT", 100000, bytes).ok());
  EXPECT_TRUE(bytes == plain_);
}

}  // namespace
}  // namespace tavik::restore
