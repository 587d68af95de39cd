// A backup set read from a box of images: the files put together from the diskettes' records
// and the index, and every fault of a set's make-up named once.
#include "restore/backup_set.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "restore/set_box.h"
#include "restore/set_builder.h"
#include "restore/set_file_reader.h"

namespace tavik::restore {
namespace {

// Stamp shared by LEDGER.TXT's compression, both its pieces and its index record; the restored
// LEDGER.TXT must report it, while every other file comes back with 0x2A434C83.
constexpr uint32_t kLaterStamp = 0x2A444C83;  // a day later

// Three diskettes: REPORT.TXT twice (C:\DATA and C:\DOCS, the second stored as XXXX1.DUP),
// BIG.BIN stored over diskettes 1 and 2, LEDGER.TXT compressed over 2 and 3, an empty file,
// and the index on diskette 3.
class SetTest : public ::testing::Test {
 protected:
  // Builds each file's bytes with TextBytes (a length, then a second value that differs per file
  // so no two files match), then cuts BIG.BIN at byte 5000 and the compressed ledger at byte 2000
  // so that each lies across two diskettes. The index bytes are left empty here: Box() writes
  // them.
  void SetUp() override {
    report_ = TextBytes(3000, 1);
    other_report_ = TextBytes(2000, 2);
    big_ = TextBytes(9000, 3);
    ledger_ = TextBytes(40000, 4);
    const Bytes packed = Compressed(ledger_, kLaterStamp);
    // The cut at 2000 needs more than 2000 packed bytes; asking for over 3000 leaves at least 1000
    // bytes for diskette 3.
    ASSERT_GT(packed.size(), 3000u);
    const Bytes big_head(big_.begin(), big_.begin() + 5000),
        big_tail(big_.begin() + 5000, big_.end());
    const Bytes packed_head(packed.begin(), packed.begin() + 2000),
        packed_tail(packed.begin() + 2000, packed.end());
    // A Diskette is its number, the last-diskette mark, its parts and its index bytes; a Part is
    // directory, name, stored name and bytes, with record flags and a time stamp where given. Each
    // continuing piece is its diskette's first part.
    disks_ = {
        {1,
         false,
         {{"C:\\DATA\\", "REPORT.TXT", "REPORT.TXT", report_},
          {"C:\\DOCS\\", "REPORT.TXT", "XXXX1.DUP", other_report_},
          {"C:\\DATA\\", "BIG.BIN", "BIG.BIN", big_head}},
         {}},
        {2,
         false,
         {{"C:\\DATA\\", "BIG.BIN", "BIG.BIN", big_tail, 1},
          {"C:\\", "LEDGER.TXT", "LEDGER.APK", packed_head, 2, kLaterStamp}},
         {}},
        {3,
         true,
         {{"C:\\", "LEDGER.TXT", "LEDGER.APK", packed_tail, 3, kLaterStamp},
          {"C:\\", "EMPTY.TXT", "EMPTY.TXT", {}}},
         {}},
    };
    // Each entry is name, directory node (0 C:\, 1 DATA, 2 DOCS), size, first and last diskette,
    // and an optional stamp. The set's files come back in this order, so file i has index_record
    // i.
    index_ = {{"REPORT.TXT", 1, 3000, 1, 1},
              {"REPORT.TXT", 2, 2000, 1, 1},
              {"BIG.BIN", 1, 9000, 1, 2},
              {"LEDGER.TXT", 0, 40000, 2, 3, kLaterStamp},
              {"EMPTY.TXT", 0, 0, 3, 3}};
  }

  // The box: DISK01.IMG, DISK02.IMG, ... with the index on the last diskette.
  MemoryBox Box() const {
    // Works on a copy so the fixture's diskettes stay as they are and Box() can be called again,
    // as several tests do after changing index_.
    std::vector<Diskette> disks = disks_;
    if (index_on_last_) disks.back().index = MakeIndex(index_);
    // Runs after MakeIndex, so a test can damage bytes that MakeIndex itself always writes sound.
    if (change_index_) change_index_(disks.back().index);
    MemoryBox box;
    // Names are 1-based; the "DISK0" prefix gives two digits only below ten diskettes, enough for
    // the fixture's three.
    for (size_t i = 0; i < disks.size(); ++i) box.images[ImageName(i + 1)] = MakeImage(disks[i]);
    return box;
  }
  static std::string ImageName(size_t n) { return "DISK0" + std::to_string(n) + ".IMG"; }

  // Expects exactly one set; when there is none it returns an empty set, so the checks that follow
  // fail rather than read past the end.
  static BackupSet OnlySet(MemoryBox& box) {
    std::vector<BackupSet> sets = ReadBox(box, {});
    EXPECT_EQ(sets.size(), 1u);
    return sets.empty() ? BackupSet{} : std::move(sets.front());
  }
  // Each problem as "where: text", the form the cases' expected lines are written in.
  static std::vector<std::string> Lines(const BackupSet& set) {
    std::vector<std::string> lines;
    for (const SetProblem& p : set.problems) lines.push_back(p.where + ": " + p.text);
    return lines;
  }

  // Open to the table of changes below.
 public:
  Bytes report_, other_report_, big_, ledger_;
  std::vector<Diskette> disks_;
  std::vector<IndexEntry> index_;
  // When false, Box() puts no index on any diskette, as in the "no index" case.
  bool index_on_last_ = true;
  std::function<void(Bytes&)> change_index_;  // bytes of the index changed, after MakeIndex
};

// One file as the sound set should give it back: its DOS path, the diskettes its pieces lie on,
// whether it is compressed, its restored bytes and the time stamp ReadSetFile reports.
struct Expected {
  std::string path;
  std::vector<uint32_t> diskettes;
  bool compressed;
  const Bytes* data;
  uint32_t time_stamp;
};

TEST_F(SetTest, ASoundSetComesBackFileByFileWhereverItsIndexIs) {
  // The same set is read with the index beside the last files on diskette 3, and with the index
  // alone on a fourth diskette that follows the marked last one.
  for (const bool index_alone : {false, true}) {
    SCOPED_TRACE(index_alone ? "index alone on diskette 4" : "index on diskette 3");
    MemoryBox box = Box();
    if (index_alone) {
      Diskette alone{4, false, {}, MakeIndex(index_), false};
      // Box() put the index on DISK03.IMG; writing disks_[2] again, whose index is empty, takes it
      // off.
      box.images["DISK03.IMG"] = MakeImage(disks_[2]);
      box.images["DISK04.IMG"] = MakeImage(alone);
    }
    const BackupSet set = OnlySet(box);
    EXPECT_TRUE(set.problems.empty()) << ::testing::PrintToString(Lines(set));
    EXPECT_EQ(set.last_number, 3u);
    // A diskette holding only the index does not count as a diskette of files, so last_number
    // stays 3; index_diskette counts from zero: 2 for diskette 3, 3 for diskette 4.
    EXPECT_EQ(set.index_diskette, index_alone ? 3 : 2);
    const Bytes empty;
    const std::vector<Expected> expected = {
        {"C:\\DATA\\REPORT.TXT", {1}, false, &report_, 0x2A434C83},
        {"C:\\DOCS\\REPORT.TXT", {1}, false, &other_report_, 0x2A434C83},
        {"C:\\DATA\\BIG.BIN", {1, 2}, false, &big_, 0x2A434C83},
        {"C:\\LEDGER.TXT", {2, 3}, true, &ledger_, kLaterStamp},
        {"C:\\EMPTY.TXT", {3}, false, &empty, 0x2A434C83},
    };
    ASSERT_EQ(set.files.size(), expected.size());
    // ReadSetFile reaches the pieces on the images through this cache, built from the box and the
    // set.
    DisketteCache diskettes(box, set);
    for (size_t i = 0; i < expected.size(); ++i) {
      const SetFile& file = set.files[i];
      SCOPED_TRACE(expected[i].path);
      EXPECT_EQ(file.DosPath(), expected[i].path);
      EXPECT_EQ(file.diskettes, expected[i].diskettes);
      EXPECT_EQ(file.compressed, expected[i].compressed);
      EXPECT_EQ(file.index_record, static_cast<int>(i));
      EXPECT_EQ(file.original_bytes, expected[i].data->size());
      EXPECT_EQ(file.fault, "");
      Bytes out;
      compress::VectorSink sink(out);
      // Each file is read into its own buffer, so a compressed file must come back as the full
      // 40000 bytes, not as its packed size.
      const FileOutcome outcome = ReadSetFile(diskettes, file, sink);
      EXPECT_TRUE(outcome.whole) << outcome.problem;
      EXPECT_TRUE(out == *expected[i].data);
      EXPECT_EQ(outcome.time_stamp, expected[i].time_stamp);
    }
    // A sound set leaves CheckOtherEntries nothing to report.
    EXPECT_TRUE(CheckOtherEntries(diskettes, set).empty());
  }
}

// Each fault of a set's make-up is named once, by the image or the file it concerns.
TEST_F(SetTest, EveryFaultOfASetsMakeUpIsNamedOnce) {
  // before changes the fixture before Box() builds the images, after changes the built box; lines
  // is the whole list of problems in order, so a fault named twice, or a second fault, fails the
  // case.
  struct Case {
    const char* what;
    std::function<void(SetTest&)> before;   // changes to the diskettes or the index
    std::function<void(MemoryBox&)> after;  // changes to the box of images
    std::vector<std::string> lines;
  };
  auto no_change = [](SetTest&) {};
  auto as_is = [](MemoryBox&) {};
  // Renaming BIG.BIN's continuation gives two lines: one for the orphan piece and one for BIG.BIN,
  // whose pieces now end on diskette 1 though the index says 2. Index records are counted from 1
  // in messages, so index_[4] is "index record 5", and a damaged index is named by the image
  // holding it.
  const std::vector<Case> cases = {
      {"a missing diskette",
       no_change,
       [](MemoryBox& b) { b.images.erase("DISK02.IMG"); },
       {"the set: diskette 2 is missing"}},
      {"a diskette twice",
       no_change,
       [](MemoryBox& b) { b.images["DISK02B.IMG"] = b.images["DISK02.IMG"]; },
       {"DISK02B.IMG: diskette 2 again: DISK02.IMG is diskette 2 too"}},
      {"no last-diskette mark",
       [](SetTest& t) { t.disks_[2].last = false; },
       as_is,
       {"the set: no diskette carries the last-diskette mark: the set's last diskette is missing"}},
      {"a mark too early",
       [](SetTest& t) { t.disks_[1].last = true; },
       as_is,
       {"DISK02.IMG: diskette 2 carries the last-diskette mark, but diskette 3 follows"}},
      {"a piece not on its diskette",
       [](SetTest& t) { t.disks_[0].parts[0].on_diskette = false; },
       as_is,
       {"C:\\DATA\\REPORT.TXT: its piece REPORT.TXT is not on DISK01.IMG"}},
      {"a piece of another size",
       [](SetTest& t) { t.disks_[0].parts[1].record_size = 2001; },
       as_is,
       {"C:\\DOCS\\REPORT.TXT: its piece XXXX1.DUP on DISK01.IMG holds 2000 bytes, its record "
        "says 2001"}},
      {"a continuation of another file",
       [](SetTest& t) { t.disks_[1].parts[0].name = "OTHER.BIN"; },
       as_is,
       {"C:\\DATA\\OTHER.BIN: record 1 of DISK02.IMG continues it, but its first part is not on "
        "the diskette before",
        "C:\\DATA\\BIG.BIN: the index has it end on diskette 2, its pieces on diskette 1"}},
      {"no index",
       [](SetTest& t) { t.index_on_last_ = false; },
       as_is,
       {"the set: the set's index TAVIKID.IDX is missing"}},
      {"an index giving another size",
       [](SetTest& t) { t.index_[0].size_bytes = 3001; },
       as_is,
       {"C:\\DATA\\REPORT.TXT: the index gives it 3001 bytes, its pieces hold 3000"}},
      {"an index naming another file",
       [](SetTest& t) { t.index_[4].name = "FULL.TXT"; },
       as_is,
       {"C:\\EMPTY.TXT: index record 5 names C:\\FULL.TXT on diskette 3 in its place"}},
      {"an index listing a file the diskettes lack",
       [](SetTest& t) {
         // Inserted as the second record, the lost file pushes the sound records back by one; the
         // single expected line shows they still match their files.
         t.index_.insert(t.index_.begin() + 1, {"LOST.TXT", 1, 10, 1, 1});
       },
       as_is,
       {"C:\\DATA\\LOST.TXT: index record 2 lists it on diskette 1, which does not hold it"}},
      {"a damaged index",
       [](SetTest& t) { t.index_[2].first_disk = 0; },
       as_is,
       {"DISK03.IMG: Backup index is damaged: disk numbers out of order (index record 3)"}},
      {"an image cut short",
       no_change,
       [](MemoryBox& b) { b.images["DISK03.IMG"].resize(1'000'000); },
       {"DISK03.IMG: the image is cut short: 1,000,000 of 1,474,560 bytes"}},
      {"no diskette image",
       no_change,
       [](MemoryBox& b) { b.images["JUNK.IMG"] = Bytes(1000); },
       {"JUNK.IMG: not a diskette image: 1,000 bytes, none of 368,640, 737,280, 1,228,800 and "
        "1,474,560"}},
      {"a diskette without a backup",
       no_change,
       [](MemoryBox& b) { b.images["DISK04.IMG"] = testing::BlankVolume(3); },
       {"DISK04.IMG: holds no backup: neither TAVIKID.DAT nor TAVIKID.IDX"}},
  };
  // The sound fixture is kept once and put back before each case, so no case's changes leak into
  // the next.
  const std::vector<Diskette> disks = disks_;
  const std::vector<IndexEntry> index = index_;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    disks_ = disks;
    index_ = index;
    index_on_last_ = true;
    // Diskettes and index are changed before Box(), so the change reaches the images.
    c.before(*this);
    MemoryBox box = Box();
    c.after(box);
    const BackupSet set = OnlySet(box);
    EXPECT_EQ(Lines(set), c.lines);
  }
}

// A missing diskette: the files on it are known from the index, and a file that runs into it or
// out of it cannot come back whole.
TEST_F(SetTest, FilesTouchingAMissingDisketteAreKnownButNotWhole) {
  // Without diskette 2, the index on diskette 3 still lists every file.
  MemoryBox box = Box();
  box.images.erase("DISK02.IMG");
  const BackupSet set = OnlySet(box);
  std::vector<std::string> faults;
  // Sound files have an empty fault, so their lines end in ": ".
  for (const SetFile& f : set.files) faults.push_back(f.DosPath() + ": " + f.fault);
  EXPECT_EQ(faults, (std::vector<std::string>{
                        "C:\\DATA\\REPORT.TXT: ", "C:\\DOCS\\REPORT.TXT: ",
                        "C:\\DATA\\BIG.BIN: its part on diskette 2 is missing",
                        "C:\\LEDGER.TXT: its part on diskette 2 is missing", "C:\\EMPTY.TXT: "}));
  // LEDGER.TXT's size comes from its index record, as its head piece is on the missing diskette.
  EXPECT_EQ(set.files[3].original_bytes, 40000u) << "from the index";
  DisketteCache diskettes(box, set);
  Bytes out;
  compress::VectorSink sink(out);
  // BIG.BIN and LEDGER.TXT, the two files with a piece on diskette 2; one sink serves both, since
  // only the outcomes are checked.
  for (const size_t i : {2, 3}) {
    const FileOutcome outcome = ReadSetFile(diskettes, set.files[i], sink);
    EXPECT_FALSE(outcome.whole);
    EXPECT_EQ(outcome.problem, "its part on diskette 2 is missing");
  }
  // Without the index nothing says whether BIG.BIN ended on diskette 1: it may not have.
  box = Box();
  box.images.erase("DISK02.IMG");
  // disks_[2] has no index bytes, so the rewritten DISK03.IMG leaves the set without its index.
  Diskette last = disks_[2];
  box.images["DISK03.IMG"] = MakeImage(last);
  const BackupSet without_index = OnlySet(box);
  ASSERT_GE(without_index.files.size(), 3u);
  // Without the index, BIG.BIN's piece on diskette 1 may be the whole file, so the fault says "may
  // continue" rather than "is missing".
  EXPECT_EQ(without_index.files[2].fault, "it may continue on diskette 2, which is missing");
}

TEST_F(SetTest, ABoxOfSeveralSetsIsReadSetBySet) {
  MemoryBox first = Box();
  // The first set's images are already built, so only the one-diskette set gets this one-record
  // index.
  index_ = {{"REPORT.TXT", 1, 3000, 1, 1}};
  // A second set: REPORT.TXT alone on a diskette 1 that carries the last mark and its own index.
  Diskette only{1, true, {disks_[0].parts[0]}, MakeIndex(index_), true};
  MemoryBox box;
  box.images = first.images;
  box.images["DISK04.IMG"] = MakeImage(only);
  // An unfinished run's diskette 1 after that: it begins a third set, which lacks its end.
  box.images["DISK05.IMG"] = MakeImage(disks_[0]);
  // Each diskette 1 starts a new set, giving three sets from DISK01 to DISK03, DISK04 and DISK05.
  const std::vector<BackupSet> sets = ReadBox(box, {});
  ASSERT_EQ(sets.size(), 3u);
  EXPECT_EQ(sets[0].diskettes.size(), 3u);
  EXPECT_TRUE(sets[0].problems.empty()) << ::testing::PrintToString(Lines(sets[0]));
  ASSERT_EQ(sets[1].diskettes.size(), 1u);
  EXPECT_EQ(sets[1].diskettes[0].image, "DISK04.IMG");
  EXPECT_TRUE(sets[1].problems.empty()) << ::testing::PrintToString(Lines(sets[1]));
  EXPECT_EQ(Lines(sets[2]), (std::vector<std::string>{
                                "the set: no diskette carries the last-diskette mark: the "
                                "set's last diskette is missing",
                                "the set: the set's index TAVIKID.IDX is missing",
                            }));
  // The third set has the three files whose pieces are on diskette 1; BIG.BIN, last of them, may
  // run on to the diskette 2 it lacks.
  ASSERT_EQ(sets[2].files.size(), 3u);
  EXPECT_EQ(sets[2].files[2].fault, "it may continue on diskette 2, which is missing");
}

// A restore asks for diskettes by number: whatever the images are called, the set goes by the
// numbers in their TAVIKID.DAT, and the box by natural name order, digit runs as numbers.
TEST_F(SetTest, DiskettesGoByTheirNumbersWhateverTheImagesAreCalled) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> renamed;  // old name -> new name; the rest as made
    std::vector<std::string> images;             // the set's images, diskette 1 first
  };
  // Renaming only changes where each diskette's image is found: the set keeps diskette-number
  // order, and the box, compared by natural name order, still puts diskette 1 first, so every case
  // yields one sound set.
  const std::vector<Case> cases = {
      {"names out of the diskettes' order",
       {{"DISK02.IMG", "DISK03.IMG"}, {"DISK03.IMG", "DISK02.IMG"}},
       {"DISK01.IMG", "DISK03.IMG", "DISK02.IMG"}},
      // By bytes DISK013.IMG and DISK014.IMG (the last) would come before DISK12.IMG, which
      // would then begin a set of its own.
      {"two digits beside three",
       {{"DISK01.IMG", "DISK12.IMG"}, {"DISK02.IMG", "DISK013.IMG"}, {"DISK03.IMG", "disk014.img"}},
       {"DISK12.IMG", "DISK013.IMG", "disk014.img"}},
      {"one digit beside two",
       {{"DISK01.IMG", "DISK9.IMG"}, {"DISK02.IMG", "DISK10.IMG"}, {"DISK03.IMG", "DISK11.IMG"}},
       {"DISK9.IMG", "DISK10.IMG", "DISK11.IMG"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const MemoryBox made = Box();
    MemoryBox box;
    for (const auto& [name, image] : made.images) {
      // Names in renamed take their new name; every other image keeps its built name.
      box.images[c.renamed.count(name) ? c.renamed.at(name) : name] = image;
    }
    const BackupSet set = OnlySet(box);
    EXPECT_TRUE(set.problems.empty()) << ::testing::PrintToString(Lines(set));
    std::vector<std::string> images;
    // Images in diskette-number order, whatever their names.
    for (const SetDiskette& d : set.diskettes) images.push_back(d.image);
    EXPECT_EQ(images, c.images);
    DisketteCache diskettes(box, set);
    for (const SetFile& file : set.files) {
      Bytes out;
      compress::VectorSink sink(out);
      // Every file coming back whole shows the cache finds each diskette under its new image name.
      EXPECT_TRUE(ReadSetFile(diskettes, file, sink).whole) << file.DosPath();
    }
  }
}

// A diskette's files on a 360 KB image, copied over from the builder's 1.44 MB one, so that a
// box of a hundred diskettes stays small.
Bytes SmallImage(const Diskette& diskette) {
  // The builder's image is read through one FAT12 drive and its files written through a second
  // drive onto a blank small volume.
  platform::MemoryBiosDisk large(3, MakeImage(diskette));
  platform::Fat12Drive from(large, 0);
  platform::MemoryBiosDisk small(0, testing::BlankVolume(0));
  platform::Fat12Drive to(small, 0);
  std::vector<platform::DriveEntry> entries;
  EXPECT_TRUE(from.Load().ok());
  // List fills entries with the large image's files, which are copied one by one.
  EXPECT_TRUE(from.List({}, {}, entries).ok());
  for (const platform::DriveEntry& entry : entries) {
    std::unique_ptr<platform::DriveFile> in, out;
    EXPECT_TRUE(from.Open({entry.name}, platform::DosOpenMode::kRead, in).ok());
    EXPECT_TRUE(to.Create({entry.name}, 0, out).ok());
    // Each file is read whole by its listed size, and as many bytes as were read are written.
    Bytes data(entry.size_bytes);
    uint32_t count = 0;
    EXPECT_TRUE(in->Read(0, data, count).ok());
    EXPECT_TRUE(out->Write(0, data, count).ok());
    // The file's time is carried over, so stamps survive the copy.
    out->SetTime(entry.packed_time);
    in->Close();
    out->Close();
  }
  // The box holds only the small copy.
  return small.WholeImage();
}

// Diskettes 1 to 101 named DISK1.IMG to DISK101.IMG, each with a small file, and SPAN.BIN from
// diskette 99 over 100 to 101: sound, in number order, DISK100.IMG after DISK99.IMG.
TEST(LongSetTest, ASetOfMoreThanNinetyNineDiskettesIsSound) {
  // More than 99 diskettes, so image names reach three digits and DISK100.IMG must follow
  // DISK99.IMG.
  constexpr uint8_t kDisks = 101;
  const Bytes span = TextBytes(900, 9);
  std::vector<IndexEntry> index;
  MemoryBox box;
  for (uint8_t n = 1; n <= kDisks; ++n) {
    // Only diskette 101 carries the last-diskette mark.
    Diskette d{n, n == kDisks, {}, {}, true};
    const std::string name = "F" + std::to_string(n) + ".TXT";
    const Part own{"C:\\DATA\\", name, name, TextBytes(40 + n, n)};
    // Diskette 100 holds no file of its own, only SPAN.BIN's middle piece, so 101 diskettes hold
    // 101 files.
    if (n != 100) d.parts.push_back(own);
    if (n >= 99) {
      // Diskette 99 holds bytes 0 to 299 of SPAN.BIN, 100 bytes 300 to 599, 101 bytes 600 to 899.
      const auto from = span.begin() + 300 * (n - 99);
      const uint8_t flags = n == 99 ? 0 : backup::record_flag::kContinued;
      // The first piece comes after diskette 99's own file; each continuation is put first on its
      // diskette.
      d.parts.insert(n == 99 ? d.parts.end() : d.parts.begin(),
                     Part{"C:\\", "SPAN.BIN", "SPAN.BIN", Bytes(from, from + 300), flags});
    }
    for (const Part& p : d.parts) {
      // Only a first piece, flags 0, gets an index record, so each file has one record, and
      // SPAN.BIN's follows F99.TXT's as the hundredth.
      if (p.flags == 0) {
        const bool spans = p.name == "SPAN.BIN";
        // Own files are in directory 1 and end on their own diskette; SPAN.BIN is in directory 0
        // with its full 900 bytes and ends on diskette 101.
        index.push_back({p.name, static_cast<uint8_t>(spans ? 0 : 1),
                         static_cast<uint32_t>(spans ? span.size() : p.data.size()), n,
                         static_cast<uint8_t>(spans ? kDisks : n)});
      }
    }
    // The index is made last, once every diskette's records are in it.
    if (n == kDisks) d.index = MakeIndex(index);
    box.images["DISK" + std::to_string(n) + ".IMG"] = SmallImage(d);
  }
  const std::vector<BackupSet> sets = ReadBox(box, {});
  ASSERT_EQ(sets.size(), 1u);
  const BackupSet& set = sets.front();
  // The message is streamed only on failure, when problems holds at least one entry.
  EXPECT_TRUE(set.problems.empty())
      << set.problems.front().where << ": " << set.problems.front().text;
  ASSERT_EQ(set.diskettes.size(), size_t{kDisks});
  for (uint32_t n = 1; n <= kDisks; ++n) {
    EXPECT_EQ(set.diskettes[n - 1].number, n);
    EXPECT_EQ(set.diskettes[n - 1].image, "DISK" + std::to_string(n) + ".IMG");
  }
  ASSERT_EQ(set.files.size(), size_t{kDisks});
  // Position 99 is the hundredth index record, SPAN.BIN's.
  const SetFile& spanning = set.files[99];
  EXPECT_EQ(spanning.DosPath(), "C:\\SPAN.BIN");
  EXPECT_EQ(spanning.diskettes, (std::vector<uint32_t>{99, 100, 101}));
  DisketteCache diskettes(box, set);
  Bytes out;
  compress::VectorSink sink(out);
  EXPECT_TRUE(ReadSetFile(diskettes, spanning, sink).whole);
  EXPECT_TRUE(out == span);
}

// The index is judged by the restore's own check, with its message; the next-sibling links,
// which that check leaves to the tree's drawing, besides. Nodes: 0 C:, 1 DATA, 2 DOCS.
TEST_F(SetTest, AnIndexIsCheckedAsTheRestoreChecksItAndItsSiblingLinksBesides) {
  // Byte offsets of fields within a 25-byte directory node.
  constexpr size_t kLevel = 14, kParent = 17, kSibling = 19, kNext = 21, kPrev = 23;
  // Writes a 16-bit value low byte first, so -2 is stored as its two's complement.
  auto word = [](size_t node, size_t field, int16_t value) {
    return [=](Bytes& index) {
      index[node * 25 + field] = static_cast<uint8_t>(value);
      index[node * 25 + field + 1] = static_cast<uint8_t>(static_cast<uint16_t>(value) >> 8);
    };
  };
  // Byte `field` of index record k (1-based): 21 first diskette, 22 last, 23 directory.
  auto record = [](size_t k, size_t field, uint8_t value) {
    // Records begin at byte 6375 of the index and take 24 bytes each; k counts from 1.
    return [=](Bytes& index) { index[6375 + (k - 1) * 24 + field] = value; };
  };
  struct Case {
    const char* what;
    std::function<void(Bytes&)> change;
    // What the set's index_usable must be after the change.
    bool usable;  // as the restore takes it
    std::string line;
  };
  const std::string damaged = "DISK03.IMG: Backup index is damaged: ";
  const std::string table = "DISK03.IMG: the index's directory table gives ";
  // A damaged index is unusable, while a wrong next-sibling link leaves it usable but named. Node
  // 1's sibling is set to 2 in the sound case because DOCS follows DATA under C:.
  const std::vector<Case> cases = {
      {"sibling links as a backup writes them", word(1, kSibling, 2), true, ""},
      {"a link out of range", word(1, kNext, 300), false, damaged + "directory link out of range"},
      {"a link below none", word(2, kSibling, -2), false, damaged + "directory link out of range"},
      {"the list out of table order", word(2, kPrev, 0), false,
       damaged + "directory table out of order"},
      {"the list in a loop", word(2, kNext, 1), false, damaged + "directory table out of order"},
      {"a parent after its child", word(1, kParent, 2), false,
       damaged + "directory table out of order"},
      {"a child two levels below its parent", word(2, kLevel, 2), false,
       damaged + "directory table out of order"},
      {"a file in a directory not listed", record(2, 23, 3), false,
       damaged + "file in unknown directory (index record 2)"},
      {"a file on diskette 0", record(1, 21, 0), false,
       damaged + "disk numbers out of order (index record 1)"},
      {"diskettes going backwards", record(5, 21, 1), false,
       damaged + "disk numbers out of order (index record 5)"},
      {"a directory its own next sibling", word(1, kSibling, 1), true,
       table + "C:\\DATA\\ itself as its next sibling"},
      {"a next sibling before it", word(2, kSibling, 1), true,
       table + "C:\\DOCS\\ the next sibling C:\\DATA\\, not a later directory of the same parent"},
      {"a next sibling of another parent", word(0, kSibling, 1), true,
       table + "C:\\ the next sibling C:\\DATA\\, not a later directory of the same parent"},
      {"a next sibling beyond the list", word(1, kSibling, 3), true,
       table + "C:\\DATA\\ the next sibling entry 3, which the table does not list"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Box() applies the change after MakeIndex; each case replaces the previous change.
    change_index_ = c.change;
    MemoryBox box = Box();
    const BackupSet set = OnlySet(box);
    EXPECT_EQ(set.index_usable, c.usable);
    // A case with an empty line expects no problem at all.
    EXPECT_EQ(Lines(set),
              c.line.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.line});
  }
}

}  // namespace
}  // namespace tavik::restore
