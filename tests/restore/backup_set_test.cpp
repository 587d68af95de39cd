// A backup set read from a box of images: the files put together from the diskettes' records
// and the index, and every fault of a set's make-up named once.
#include "restore/backup_set.h"

#include <gtest/gtest.h>

#include <functional>

#include "restore/set_box.h"
#include "restore/set_builder.h"
#include "restore/set_file_reader.h"

namespace tavik::restore {
namespace {

constexpr uint32_t kLaterStamp = 0x2A444C83;  // a day later

// Three diskettes: REPORT.TXT twice (C:\DATA and C:\DOCS, the second stored as XXXX1.DUP),
// BIG.BIN stored over diskettes 1 and 2, LEDGER.TXT compressed over 2 and 3, an empty file,
// and the index on diskette 3.
class SetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    report_ = TextBytes(3000, 1);
    other_report_ = TextBytes(2000, 2);
    big_ = TextBytes(9000, 3);
    ledger_ = TextBytes(40000, 4);
    const Bytes packed = Compressed(ledger_, kLaterStamp);
    ASSERT_GT(packed.size(), 3000u);
    const Bytes big_head(big_.begin(), big_.begin() + 5000),
        big_tail(big_.begin() + 5000, big_.end());
    const Bytes packed_head(packed.begin(), packed.begin() + 2000),
        packed_tail(packed.begin() + 2000, packed.end());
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
    index_ = {{"REPORT.TXT", 1, 3000, 1, 1},
              {"REPORT.TXT", 2, 2000, 1, 1},
              {"BIG.BIN", 1, 9000, 1, 2},
              {"LEDGER.TXT", 0, 40000, 2, 3, kLaterStamp},
              {"EMPTY.TXT", 0, 0, 3, 3}};
  }

  // The box: DISK01.IMG, DISK02.IMG, ... with the index on the last diskette.
  MemoryBox Box() const {
    std::vector<Diskette> disks = disks_;
    if (index_on_last_) disks.back().index = MakeIndex(index_);
    MemoryBox box;
    for (size_t i = 0; i < disks.size(); ++i) box.images[ImageName(i + 1)] = MakeImage(disks[i]);
    return box;
  }
  static std::string ImageName(size_t n) { return "DISK0" + std::to_string(n) + ".IMG"; }

  static BackupSet OnlySet(MemoryBox& box) {
    std::vector<BackupSet> sets = ReadBox(box, {});
    EXPECT_EQ(sets.size(), 1u);
    return sets.empty() ? BackupSet{} : std::move(sets.front());
  }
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
  bool index_on_last_ = true;
};

struct Expected {
  std::string path;
  std::vector<uint32_t> diskettes;
  bool compressed;
  const Bytes* data;
  uint32_t time_stamp;
};

TEST_F(SetTest, ASoundSetComesBackFileByFileWhereverItsIndexIs) {
  for (const bool index_alone : {false, true}) {
    SCOPED_TRACE(index_alone ? "index alone on diskette 4" : "index on diskette 3");
    MemoryBox box = Box();
    if (index_alone) {
      Diskette alone{4, false, {}, MakeIndex(index_), false};
      box.images["DISK03.IMG"] = MakeImage(disks_[2]);
      box.images["DISK04.IMG"] = MakeImage(alone);
    }
    const BackupSet set = OnlySet(box);
    EXPECT_TRUE(set.problems.empty()) << ::testing::PrintToString(Lines(set));
    EXPECT_EQ(set.last_number, 3u);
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
      const FileOutcome outcome = ReadSetFile(diskettes, file, sink);
      EXPECT_TRUE(outcome.whole) << outcome.problem;
      EXPECT_TRUE(out == *expected[i].data);
      EXPECT_EQ(outcome.time_stamp, expected[i].time_stamp);
    }
    EXPECT_TRUE(CheckOtherEntries(diskettes, set).empty());
  }
}

// Each fault of a set's make-up is named once, by the image or the file it concerns.
TEST_F(SetTest, EveryFaultOfASetsMakeUpIsNamedOnce) {
  struct Case {
    const char* what;
    std::function<void(SetTest&)> before;   // changes to the diskettes or the index
    std::function<void(MemoryBox&)> after;  // changes to the box of images
    std::vector<std::string> lines;
  };
  auto no_change = [](SetTest&) {};
  auto as_is = [](MemoryBox&) {};
  const std::vector<Case> cases = {
      {"a missing diskette",
       no_change,
       [](MemoryBox& b) { b.images.erase("DISK02.IMG"); },
       {"the set: diskette 2 is missing"}},
      {"a diskette twice",
       no_change,
       [](MemoryBox& b) { b.images["DISK02B.IMG"] = b.images["DISK02.IMG"]; },
       {"DISK02B.IMG: diskette 2 again: DISK02.IMG is diskette 2 too"}},
      {"diskettes out of order",
       no_change,
       [](MemoryBox& b) { std::swap(b.images["DISK02.IMG"], b.images["DISK03.IMG"]); },
       {"DISK03.IMG: diskette 2 comes after diskette 3 in name order"}},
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
  const std::vector<Diskette> disks = disks_;
  const std::vector<IndexEntry> index = index_;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    disks_ = disks;
    index_ = index;
    index_on_last_ = true;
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
  MemoryBox box = Box();
  box.images.erase("DISK02.IMG");
  const BackupSet set = OnlySet(box);
  std::vector<std::string> faults;
  for (const SetFile& f : set.files) faults.push_back(f.DosPath() + ": " + f.fault);
  EXPECT_EQ(faults, (std::vector<std::string>{
                        "C:\\DATA\\REPORT.TXT: ", "C:\\DOCS\\REPORT.TXT: ",
                        "C:\\DATA\\BIG.BIN: its part on diskette 2 is missing",
                        "C:\\LEDGER.TXT: its part on diskette 2 is missing", "C:\\EMPTY.TXT: "}));
  EXPECT_EQ(set.files[3].original_bytes, 40000u) << "from the index";
  DisketteCache diskettes(box, set);
  Bytes out;
  compress::VectorSink sink(out);
  for (const size_t i : {2, 3}) {
    const FileOutcome outcome = ReadSetFile(diskettes, set.files[i], sink);
    EXPECT_FALSE(outcome.whole);
    EXPECT_EQ(outcome.problem, "its part on diskette 2 is missing");
  }
  // Without the index nothing says whether BIG.BIN ended on diskette 1: it may not have.
  box = Box();
  box.images.erase("DISK02.IMG");
  Diskette last = disks_[2];
  box.images["DISK03.IMG"] = MakeImage(last);
  const BackupSet without_index = OnlySet(box);
  ASSERT_GE(without_index.files.size(), 3u);
  EXPECT_EQ(without_index.files[2].fault, "it may continue on diskette 2, which is missing");
}

TEST_F(SetTest, ABoxOfSeveralSetsIsReadSetBySet) {
  MemoryBox first = Box();
  index_ = {{"REPORT.TXT", 1, 3000, 1, 1}};
  Diskette only{1, true, {disks_[0].parts[0]}, MakeIndex(index_), true};
  MemoryBox box;
  box.images = first.images;
  box.images["DISK04.IMG"] = MakeImage(only);
  // An unfinished run's diskette 1 after that: it begins a third set, which lacks its end.
  box.images["DISK05.IMG"] = MakeImage(disks_[0]);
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
  ASSERT_EQ(sets[2].files.size(), 3u);
  EXPECT_EQ(sets[2].files[2].fault, "it may continue on diskette 2, which is missing");
}

}  // namespace
}  // namespace tavik::restore
