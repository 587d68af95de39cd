// The autoloader of a diskette box: which image it puts in for each request, read from the
// images' TAVIKID.DAT, and how it is turned off.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "disk_test_support.h"
#include "platform/disk/diskette_commands.h"
#include "platform/disk/fat12_drive.h"
#include "platform/disk/memory_bios_disk.h"

namespace tavik::platform {
namespace {

using Purpose = DisketteRequest::Purpose;
using testing::BlankVolume;
using testing::TempBox;
using testing::WriteHostFile;

constexpr int k360K = 0;

void PutFile(Fat12Drive& drive, const std::string& name, const std::vector<uint8_t>& bytes) {
  std::unique_ptr<DriveFile> file;
  ASSERT_TRUE(drive.Create({name}, 0, file).ok()) << name;
  uint32_t count = 0;
  ASSERT_TRUE(file->Write(0, bytes, count).ok()) << name;
  ASSERT_EQ(count, bytes.size());
  ASSERT_TRUE(file->Close().ok());
}

// A TAVIKID.DAT of id_bytes with the trailer of diskette number, marked last or not.
std::vector<uint8_t> IdFile(uint32_t number, bool last, size_t id_bytes = 20'384) {
  std::vector<uint8_t> id(id_bytes, 0);
  if (id_bytes >= 20'384) {
    id[20'378] = last ? 255 : 0;
    fat12::PutLe32(&id[20'379], number);
  }
  return id;
}

// A 360 KB diskette made from a short description:
//   "3"   backup disk #3 of a set        "3L"  backup disk #3, the set's last
//   "I"   the set's index alone          "-"   a formatted diskette holding no backup
//   "x1"  disk #1 whose TAVIKID.DAT chain is broken
//   "s1"  disk #1 whose TAVIKID.DAT is cut short
//   "j"   a file of no diskette's size
std::vector<uint8_t> Diskette(const std::string& what) {
  if (what == "j") return std::vector<uint8_t>(1000, 0xF6);
  MemoryBiosDisk disk(k360K, BlankVolume(k360K));
  Fat12Drive drive(disk, 0);
  if (what == "I") {
    PutFile(drive, "TAVIKID.IDX", std::vector<uint8_t>(3000, 0x49));
  } else if (what != "-") {
    const bool broken = what[0] == 'x', short_id = what[0] == 's';
    const std::string rest = broken || short_id ? what.substr(1) : what;
    const bool last = rest.back() == 'L';
    const auto number = static_cast<uint32_t>(std::stoul(rest));
    PutFile(drive, "TAVIKID.DAT", IdFile(number, last, short_id ? 100 : 20'384));
    PutFile(drive, "DATA.001", std::vector<uint8_t>(5000, 0x44));
  }
  std::vector<uint8_t> image = disk.WholeImage();
  if (what[0] == 'x') {
    // TAVIKID.DAT is the first file: its chain starts at cluster 2, marked free here.
    for (const uint32_t fat_sector : {1u, 3u}) {
      fat12::SetFatEntry(std::span(image).subspan(fat_sector * 512, 2 * 512), 2, 0);
    }
  }
  return image;
}

DisketteRequest Restore(int number) {
  return {Purpose::kRestoreDisk, number};
}
DisketteRequest Last() {
  return {Purpose::kRestoreLast, 0};
}

struct Pick {
  DisketteRequest request;
  std::string answer;  // what Autoload says; "" when the drive keeps what it holds
};

struct BoxCase {
  const char* what;
  std::vector<std::pair<std::string, std::string>> box;  // image name, Diskette() description
  std::vector<Pick> picks;
};

TEST(Autoloader, PutsInTheWantedDisketteOfTheNewestSet) {
  const BoxCase cases[] = {
      {"one set",
       {{"DISK001.IMG", "1"}, {"DISK002.IMG", "2"}, {"DISK003.IMG", "3L"}},
       {{Restore(1), "DISK001.IMG, backup disk #1"},
        {Restore(3), "DISK003.IMG, backup disk #3"},
        {Last(), "DISK003.IMG, backup disk #3"},
        {Restore(4), ""}}},
      {"the index alone on one more diskette",
       {{"DISK001.IMG", "1"}, {"DISK002.IMG", "2L"}, {"DISK003.IMG", "I"}},
       {{Last(), "DISK003.IMG, the set's index"}, {Restore(2), "DISK002.IMG, backup disk #2"}}},
      {"sets one after another, as unattended backups leave them",
       {{"DISK001.IMG", "1"},
        {"DISK002.IMG", "2L"},
        {"DISK003.IMG", "I"},
        {"DISK004.IMG", "1L"},
        {"DISK005.IMG", "1"},
        {"DISK006.IMG", "2"},
        {"DISK007.IMG", "3L"}},
       {{Restore(1), "DISK005.IMG, backup disk #1"},
        {Restore(2), "DISK006.IMG, backup disk #2"},
        {Last(), "DISK007.IMG, backup disk #3"}}},
      {"numbers from TAVIKID.DAT, not from the names",
       {{"DISK007.IMG", "1"}, {"DISK008.IMG", "3L"}, {"DISK009.IMG", "2"}},
       {{Restore(2), "DISK009.IMG, backup disk #2"}, {Last(), "DISK008.IMG, backup disk #3"}}},
      {"two-digit names before three-digit ones",
       {{"DISK08.IMG", "1"}, {"DISK09.IMG", "2L"}, {"DISK010.IMG", "1"}, {"DISK011.IMG", "2L"}},
       {{Restore(1), "DISK010.IMG, backup disk #1"}, {Last(), "DISK011.IMG, backup disk #2"}}},
      {"damaged and foreign images are passed over, beginning no set",
       {{"DISK001.IMG", "1"},
        {"DISK002.IMG", "2L"},
        {"DISK003.IMG", "x1"},
        {"DISK004.IMG", "s1"},
        {"DISK005.IMG", "j"},
        {"DISK006.IMG", "-"}},
       {{Restore(1), "DISK001.IMG, backup disk #1"}, {Last(), "DISK002.IMG, backup disk #2"}}},
      {"a newest set without its last diskette",
       {{"DISK001.IMG", "1"}, {"DISK002.IMG", "2L"}, {"DISK003.IMG", "1"}, {"DISK004.IMG", "2"}},
       {{Restore(2), "DISK004.IMG, backup disk #2"}, {Last(), ""}}},
      {"a diskette written again after a failure",
       {{"DISK001.IMG", "1"}, {"DISK002.IMG", "2"}, {"DISK003.IMG", "2"}, {"DISK004.IMG", "3L"}},
       {{Restore(2), "DISK003.IMG, backup disk #2"}}},
      {"an interrupted backup, then a whole one",
       {{"DISK001.IMG", "1"},
        {"DISK002.IMG", "2"},
        {"DISK003.IMG", "1"},
        {"DISK004.IMG", "2"},
        {"DISK005.IMG", "3L"}},
       {{Restore(1), "DISK003.IMG, backup disk #1"},
        {Restore(2), "DISK004.IMG, backup disk #2"},
        {Last(), "DISK005.IMG, backup disk #3"}}},
      {"no backup in the box",
       {{"DISK001.IMG", "-"}, {"DISK002.IMG", "j"}},
       {{Restore(1), ""}, {Last(), ""}}},
  };
  for (const BoxCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempBox box;
    for (const auto& [name, what] : c.box) WriteHostFile(box.File(name), Diskette(what));
    ImageBiosDisk bios;
    std::string error;
    ASSERT_TRUE(bios.AddDrive(0, box.path, kDefaultBiosDriveType, error)) << error;
    ASSERT_TRUE(bios.Insert(0, "DISK001.IMG", error)) << error;
    for (const Pick& pick : c.picks) {
      SCOPED_TRACE(pick.request.purpose == Purpose::kRestoreLast
                       ? std::string("the last diskette")
                       : "backup disk #" + std::to_string(pick.request.disk_number));
      const std::string before = bios.InsertedName(0);
      const uint64_t version = bios.MediaVersion(0);
      EXPECT_EQ(bios.Autoload(0, pick.request), pick.answer);
      if (pick.answer.empty()) {
        EXPECT_EQ(bios.InsertedName(0), before);
        EXPECT_EQ(bios.MediaVersion(0), version);
      } else {
        EXPECT_EQ(bios.InsertedName(0), pick.answer.substr(0, pick.answer.find(',')));
      }
    }
  }
}

TEST(Autoloader, ABackupDiskIsANewBlankDiskette) {
  TempBox box;
  WriteHostFile(box.File("DISK07.IMG"), Diskette("1L"));
  ImageBiosDisk bios;
  std::vector<uint8_t> changed;
  bios.set_change_listener([&changed](uint8_t unit) { changed.push_back(unit); });
  std::string error;
  ASSERT_TRUE(bios.AddDrive(1, box.path, kDefaultBiosDriveType, error)) << error;
  ASSERT_TRUE(bios.Insert(1, "DISK07.IMG", error)) << error;
  changed.clear();

  EXPECT_EQ(bios.Autoload(1, {Purpose::kBackupDisk, 1}), "DISK008.IMG, a new blank diskette");
  EXPECT_EQ(bios.InsertedName(1), "DISK008.IMG");
  EXPECT_FALSE(bios.InsertedIsFormatted(1));
  EXPECT_FALSE(std::filesystem::exists(box.File("DISK008.IMG")));
  // Whoever shows what the drive holds hears of it as of any other change.
  EXPECT_EQ(changed, std::vector<uint8_t>{1});
  // Until the blank is formatted, it is still the one to take.
  EXPECT_EQ(bios.Autoload(1, {Purpose::kBackupDisk, 2}), "DISK008.IMG, a new blank diskette");
  std::vector<FormatAddress> fields;
  for (uint8_t sector = 1; sector <= 18; ++sector) fields.push_back({0, 0, sector, 2});
  ASSERT_TRUE(bios.FormatTrack(1, 0, 0, 18, fields).ok());
  EXPECT_EQ(bios.Autoload(1, {Purpose::kBackupDisk, 2}), "DISK009.IMG, a new blank diskette");

  // The images of a box change only through the drive: nothing to read anew.
  const uint64_t version = bios.MediaVersion(1);
  bios.DisketteMayHaveChanged(1);
  EXPECT_EQ(bios.MediaVersion(1), version);
  EXPECT_EQ(bios.Autoload(2, {Purpose::kBackupDisk, 1}), "");  // no drive on unit 2
}

TEST(Autoloader, TurnedOffInTheMachineFileOrOption) {
  TempBox folder;
  for (const char* box : {"a", "b"}) {
    std::filesystem::create_directories(folder.File(box));
    WriteHostFile(folder.File(box) + "/DISK001.IMG", Diskette("1L"));
  }
  std::ofstream(folder.File("tavik.machine")) << "floppy A=a,autoload=off\nfloppy B=b\n";
  MachineConfig config;
  std::string error;
  ASSERT_TRUE(LoadMachineFile(folder.File("tavik.machine"), config, error)) << error;
  ImageBiosDisk bios;
  DisketteLetters letters{};
  const FloppyDriveFactory factory = MakeFloppyDriveFactory(bios, letters);
  for (const FloppyMapping& mapping : config.floppies) {
    ASSERT_NE(factory(mapping, error), nullptr) << error;
  }
  EXPECT_EQ(bios.autoloader(0), Autoloader::kOff);
  EXPECT_EQ(bios.autoloader(1), Autoloader::kOn);
  for (const DisketteRequest& request : {DisketteRequest{Purpose::kBackupDisk, 2}, Last()}) {
    EXPECT_EQ(bios.Autoload(0, request), "");
    EXPECT_EQ(bios.InsertedName(0), "DISK001.IMG");
  }
  EXPECT_EQ(bios.Autoload(1, {Purpose::kBackupDisk, 2}), "DISK002.IMG, a new blank diskette");

  // Turned on again, and refused with a message for a value it does not know.
  ImageBiosDisk other;
  DisketteLetters other_letters{};
  ASSERT_EQ(AddDisketteDrive("A=" + folder.File("a") + ",autoload=on", other, other_letters, error),
            0)
      << error;
  EXPECT_EQ(other.autoloader(0), Autoloader::kOn);
  EXPECT_EQ(
      AddDisketteDrive("B=" + folder.File("b") + ",autoload=yes", other, other_letters, error), -1);
  EXPECT_EQ(error, "--floppy: autoload must be on or off, not \"yes\"");
}

}  // namespace
}  // namespace tavik::platform
