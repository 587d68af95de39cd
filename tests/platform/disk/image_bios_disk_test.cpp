// The BIOS diskette service on image files: statuses, formatting, faults and the diskette box.
#include "platform/disk/image_bios_disk.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "disk_test_support.h"
#include "platform/disk/diskette_commands.h"
#include "platform/disk/diskette_faults.h"
#include "platform/disk/floppy_option.h"

namespace tavik::platform {
namespace {

using testing::ReadHostFile;
using testing::TempBox;
using testing::WriteHostFile;

std::vector<FormatAddress> Fields(uint8_t cylinder, uint8_t head, uint8_t count) {
  std::vector<FormatAddress> fields;
  for (uint8_t s = 1; s <= count; ++s) fields.push_back({cylinder, head, s, 2});
  return fields;
}

// Each test starts with unit 0 added as drive type 4 over a fresh temporary box folder, with no
// diskette inserted. The ASSERT in SetUp stops the test if AddDrive fails. The sector buffer holds
// 18 × 512 bytes, enough for the longest single transfer the tests make.
struct DriveFixture : ::testing::Test {
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(bios.AddDrive(0, box.path, 4, error)) << error;
  }
  // Inserts the named image from the box into unit 0 and fails the test with the service's error
  // text if it is refused.
  void Insert(const std::string& name) {
    std::string error;
    ASSERT_TRUE(bios.Insert(0, name, error)) << error;
  }
  TempBox box;
  ImageBiosDisk bios;
  std::vector<uint8_t> sector = std::vector<uint8_t>(18 * 512);
};

TEST_F(DriveFixture, StatusOfEveryTransferByMedium) {
  // Empty drive: not ready, whatever is asked.
  EXPECT_EQ(bios.Read(0, 0, 0, 1, 1, sector).status, bios_status::kNotReady);
  EXPECT_EQ(bios.Verify(0, 0, 0, 1, 1).status, bios_status::kNotReady);
  EXPECT_EQ(bios.Write(0, 0, 0, 1, 1, sector).status, bios_status::kNotReady);
  EXPECT_TRUE(bios.Reset(0).ok());
  // A unit without a drive answers as an empty one.
  EXPECT_EQ(bios.Read(2, 0, 0, 1, 1, sector).status, bios_status::kNotReady);

  // A new blank diskette: unformatted, and no file appears by reading it.
  Insert("NEW.IMG");
  // A name with no file behind it counts as an unformatted diskette: carry is set and the status
  // is address-mark-not-found. Reading must not create the file; only formatting does.
  const BiosDiskResult blank = bios.Read(0, 0, 0, 1, 1, sector);
  EXPECT_TRUE(blank.carry);
  EXPECT_EQ(blank.status, bios_status::kAddressMarkNotFound);
  EXPECT_FALSE(std::filesystem::exists(box.File("NEW.IMG")));

  // A 720 KB image: sectors beyond the track or the last cylinder are not found.
  WriteHostFile(box.File("B.IMG"), std::vector<uint8_t>(737'280, 0x11));
  // 737,280 bytes is 80 cylinders × 2 heads × 9 sectors × 512 bytes, so cylinder 79, head 1,
  // sectors 1..9 is the last whole track.
  Insert("B.IMG");
  EXPECT_TRUE(bios.Read(0, 79, 1, 1, 9, sector).ok());
  // Sector 10 lies past a 9-sector track. The next line shows that sectors are numbered from 1, so
  // sector 0 is not found either.
  EXPECT_EQ(bios.Read(0, 0, 0, 10, 1, sector).status, bios_status::kSectorNotFound);
  EXPECT_EQ(bios.Read(0, 0, 0, 0, 1, sector).status, bios_status::kSectorNotFound);
  EXPECT_EQ(bios.Read(0, 80, 0, 1, 1, sector).status, bios_status::kSectorNotFound);
  // Starting at sector 8 with a count of 3, sectors 8 and 9 transfer and sector 10 is missing. The
  // result therefore reports the failure together with the 2 sectors that did move.
  const BiosDiskResult across = bios.Read(0, 0, 0, 8, 3, sector);
  EXPECT_EQ(across.status, bios_status::kSectorNotFound);
  EXPECT_EQ(across.sectors, 2);
  // A zero count and head 2 are refused as malformed requests, not as missing sectors, since only
  // heads 0 and 1 exist.
  EXPECT_EQ(bios.Read(0, 0, 0, 1, 0, sector).status, bios_status::kInvalidRequest);
  EXPECT_EQ(bios.Read(0, 0, 2, 1, 1, sector).status, bios_status::kInvalidRequest);
  // A buffer too small for the count is refused, never overrun.
  EXPECT_EQ(bios.Read(0, 0, 0, 1, 2, std::span<uint8_t>(sector.data(), 512)).status,
            bios_status::kInvalidRequest);
}

// The 368,640-byte image is 40 cylinders × 2 heads × 9 sectors × 512 bytes.
TEST_F(DriveFixture, SectorsLandWhereTheGeometrySaysInOneTransfer) {
  WriteHostFile(box.File("A.IMG"), std::vector<uint8_t>(368'640, 0));
  Insert("A.IMG");
  // Fills the first nine 512-byte slots with the values 1..9, one value per slot, so each sector
  // can be recognised in the image file.
  for (size_t i = 0; i < 9 * 512; ++i) sector[i] = static_cast<uint8_t>(i / 512 + 1);
  ASSERT_TRUE(bios.Write(0, 3, 1, 1, 9, sector).ok());
  const std::vector<uint8_t> image = ReadHostFile(box.File("A.IMG"));
  // Cylinder 3, head 1 is track 7 of a 9-sector layout.
  EXPECT_EQ(image[(7 * 9 + 0) * 512], 1);
  EXPECT_EQ(image[(7 * 9 + 8) * 512 + 511], 9);
  // The byte just before track 7 is still zero, so the write did not spill backward.
  EXPECT_EQ(image[(7 * 9) * 512 - 1], 0);
  std::vector<uint8_t> back(2 * 512);
  // Reading sectors 4 and 5 of the same track must return the slots written with values 4 and 5.
  ASSERT_TRUE(bios.Read(0, 3, 1, 4, 2, back).ok());
  EXPECT_EQ(back[0], 4);
  EXPECT_EQ(back[512], 5);
}

TEST_F(DriveFixture, FormattingCreatesAndReLaysTheImage) {
  Insert("DISK001.IMG");
  // The parameter table's fill byte fills the formatted track.
  const uint8_t table[11] = {0x12, 2, 0x25, 2, 18, 0x1B, 0xFF, 0x6C, 0xE5, 1, 1};
  // Points the service at the local table, which stays alive until the default is restored further
  // down.
  bios.set_param_table_vector(table);
  // Formatting the first track of a missing image creates the file. Its 18 sectors a track give 80
  // × 2 × 18 × 512 = 1,474,560 bytes.
  ASSERT_TRUE(bios.FormatTrack(0, 0, 0, 18, Fields(0, 0, 18)).ok());
  EXPECT_EQ(std::filesystem::file_size(box.File("DISK001.IMG")), 1'474'560u);
  ASSERT_TRUE(bios.Read(0, 0, 0, 1, 18, sector).ok());
  EXPECT_EQ(sector[0], 0xE5);
  EXPECT_EQ(sector[18 * 512 - 1], 0xE5);
  // Tracks not formatted yet still read as unformatted.
  EXPECT_EQ(bios.Verify(0, 0, 1, 1, 1).status, bios_status::kAddressMarkNotFound);

  // Nine sectors a track after a 720 KB media announcement re-lays the image at 720 KB.
  ASSERT_TRUE(bios.SetMediaType(0, 79, 9).ok());
  ASSERT_TRUE(bios.FormatTrack(0, 0, 0, 9, Fields(0, 0, 9)).ok());
  EXPECT_EQ(std::filesystem::file_size(box.File("DISK001.IMG")), 737'280u);
  // ... and for a 360 KB drive nine sectors mean 40 cylinders.
  ASSERT_TRUE(bios.SetMediaType(0, 39, 9).ok());
  ASSERT_TRUE(bios.FormatTrack(0, 0, 0, 9, Fields(0, 0, 9)).ok());
  EXPECT_EQ(std::filesystem::file_size(box.File("DISK001.IMG")), 368'640u);
  EXPECT_EQ(bios.FormatTrack(0, 40, 0, 9, Fields(40, 0, 9)).status, bios_status::kBadSeek);
  // Restores the default table so the remaining formats no longer depend on the local array.
  bios.set_param_table_vector(BiosDisk::BiosDefaultParamTable());

  // Address fields that do not number the sectors 1..n, or other sector sizes, are refused.
  auto bad = Fields(1, 0, 9);
  // Renumbering the fourth field to sector 1 duplicates sector 1 and leaves sector 4 missing,
  // which breaks the 1..n numbering.
  bad[3].sector = 1;
  EXPECT_EQ(bios.FormatTrack(0, 1, 0, 9, bad).status, bios_status::kInvalidRequest);
  auto big = Fields(1, 0, 9);
  // Size code 3 asks for sectors other than 512 bytes, so the whole track is refused.
  big[0].size_code = 3;
  EXPECT_EQ(bios.FormatTrack(0, 1, 0, 9, big).status, bios_status::kInvalidRequest);
}

TEST_F(DriveFixture, FaultsAndWriteProtection) {
  WriteHostFile(box.File("F.IMG"), std::vector<uint8_t>(1'474'560, 0x22));
  // The faults file sits beside the image under the image name plus ".faults" and is read when the
  // diskette is inserted. This one sets write protection and marks cylinder 2, head 1, sector 5 as
  // bad.
  WriteHostFile(box.File("F.IMG.faults"), {'p', 'r', 'o', 't', 'e', 'c', 't', '\n', 'b', 'a',
                                           'd', ' ', '2', '/', '1', '/', '5', '\n'});
  Insert("F.IMG");
  // Write protection blocks both writing and formatting, while reading still works.
  EXPECT_EQ(bios.Write(0, 0, 0, 1, 1, sector).status, bios_status::kWriteProtect);
  EXPECT_EQ(bios.FormatTrack(0, 0, 0, 18, Fields(0, 0, 18)).status, bios_status::kWriteProtect);
  EXPECT_TRUE(bios.Read(0, 0, 0, 1, 1, sector).ok());
  // Sectors before the bad one move; the request fails there with a CRC error.
  const BiosDiskResult read = bios.Read(0, 2, 1, 1, 18, sector);
  EXPECT_EQ(read.status, bios_status::kBadCrc);
  EXPECT_EQ(read.sectors, 4);
  EXPECT_EQ(bios.Verify(0, 2, 1, 5, 1).status, bios_status::kBadCrc);
  // Head 0 of cylinder 2 is untouched because the fault names head 1 only.
  EXPECT_TRUE(bios.Verify(0, 2, 0, 1, 18).ok());

  std::string error;
  ASSERT_TRUE(bios.SetWriteProtected(0, false, error)) << error;
  // With protection lifted, writes reach the disk but still fail at the bad sector.
  const BiosDiskResult write = bios.Write(0, 2, 1, 1, 18, sector);
  EXPECT_EQ(write.status, bios_status::kBadCrc);
  // The faults file keeps what is left; clearing everything removes it.
  ASSERT_TRUE(bios.SetFaults(0, "bad 7, bad 9/0", error)) << error;
  EXPECT_TRUE(bios.Verify(0, 2, 1, 5, 1).ok());
  EXPECT_EQ(bios.Verify(0, 7, 1, 3, 1).status, bios_status::kBadCrc);
  EXPECT_TRUE(bios.Verify(0, 9, 1, 3, 1).ok());
  // Ejecting and reinserting reloads the faults from the file, which shows the new list was saved
  // there.
  bios.Eject(0);
  Insert("F.IMG");
  EXPECT_EQ(bios.Verify(0, 9, 0, 1, 1).status, bios_status::kBadCrc);
  // Clearing every fault deletes the faults file rather than leaving it empty.
  ASSERT_TRUE(bios.SetFaults(0, "none", error)) << error;
  EXPECT_FALSE(std::filesystem::exists(box.File("F.IMG.faults")));
  // Head 2 does not exist, so this fault list is refused.
  EXPECT_FALSE(bios.SetFaults(0, "bad 1/2", error));
}

TEST_F(DriveFixture, BoxOrderAndNextDiskette) {
  for (const char* name : {"b.img", "A.IMG", "DISK07.IMG", "notes.txt"}) {
    WriteHostFile(box.File(name), std::vector<uint8_t>(737'280, 0));
  }
  WriteHostFile(box.File("DISK07.IMG.faults"), {'b', 'a', 'd', ' ', '1'});
  // Only the .img files are listed, whatever their letter case, sorted without regard to case. The
  // text file and the .faults file are left out.
  EXPECT_EQ(bios.ListBox(0), (std::vector<std::string>{"A.IMG", "b.img", "DISK07.IMG"}));
  std::string error;
  std::vector<std::string> seen;
  // Steps through the box five times. After DISK07.IMG comes a blank named one past the highest
  // number, written with three digits. Because it is never formatted, the blank is offered again
  // on the next step.
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(bios.InsertNext(0, error)) << error;
    seen.push_back(bios.InsertedName(0));
  }
  // After the last image comes a new blank one numbered past the highest; it stays next until
  // it is formatted.
  EXPECT_EQ(seen, (std::vector<std::string>{"A.IMG", "b.img", "DISK07.IMG", "DISK008.IMG",
                                            "DISK008.IMG"}));
  EXPECT_FALSE(bios.InsertedIsFormatted(0));
  // Names that would leave the box folder are refused, and the inserted diskette stays as it was.
  EXPECT_FALSE(bios.Insert(0, "../x.img", error));
  EXPECT_FALSE(bios.Insert(0, "..", error));
  EXPECT_EQ(bios.InsertedName(0), "DISK008.IMG");
  // The media version changes on eject, so holders of the old value can tell that the medium
  // changed.
  const uint64_t version = bios.MediaVersion(0);
  bios.Eject(0);
  EXPECT_EQ(bios.InsertedName(0), "");
  EXPECT_NE(bios.MediaVersion(0), version);
}

TEST(DasdType, AnswersByDriveType) {
  TempBox box;
  ImageBiosDisk bios;
  std::string error;
  ASSERT_TRUE(bios.AddDrive(0, box.path, 1, error));
  ASSERT_TRUE(bios.AddDrive(1, box.path, 2, error));
  // Drive type 1 reports no change line, type 2 reports one, and a unit with no drive reports that
  // no drive is there.
  EXPECT_EQ(bios.ReadDasdType(0).status, dasd_type::kNoChangeLine);
  EXPECT_EQ(bios.ReadDasdType(1).status, dasd_type::kChangeLine);
  EXPECT_EQ(bios.ReadDasdType(2).status, dasd_type::kNoDrive);
  // Unit 4 is out of range, and a box folder that does not exist is refused.
  EXPECT_FALSE(bios.AddDrive(4, box.path, 4, error));
  EXPECT_FALSE(bios.AddDrive(2, box.File("missing"), 4, error));
}

TEST(DisketteFaults, ParsesItemsAndRefusesNonsense) {
  struct Case {
    const char* text;
    bool ok;
    const char* canonical;
  };
  // The canonical form lists "protect" first, then the bad items in their given order, each on its
  // own line. Items may be separated by commas, semicolons or newlines, and "#" starts a comment.
  // The refused cases cover a missing argument, head 2, sector 0, four numbers, cylinder 256, a
  // negative value, an empty field and an unknown word.
  const Case cases[] = {
      {"", true, ""},
      {"none", true, ""},
      {"protect", true, "protect\n"},
      {"# just a comment\n\n", true, ""},
      {"bad 3/1/7, protect; bad 79", true, "protect\nbad 3/1/7\nbad 79\n"},
      {"bad 12/0  # head 0 only", true, "bad 12/0\n"},
      {"bad", false, ""},
      {"bad 3/2", false, ""},
      {"bad 3/1/0", false, ""},
      {"bad 1/1/1/1", false, ""},
      {"bad 256", false, ""},
      {"bad -1", false, ""},
      {"bad 3//1", false, ""},
      {"protected", false, ""},
  };
  for (const Case& c : cases) {
    DisketteFaults faults;
    std::string error;
    EXPECT_EQ(ParseDisketteFaults(c.text, faults, error), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(FormatDisketteFaults(faults), c.canonical) << c.text;
    }
  }
}

TEST(FloppyOption, LettersUnitsTypesAndAutoloader) {
  using Setting = std::optional<Autoloader>;
  struct Case {
    const char* text;
    bool ok;
    char letter;
    const char* box;
    int unit;
    int type;
    Setting autoloader;
  };
  // The letter is upper-cased, and the folder may itself contain commas. The unit, type and
  // autoload settings are split off only when they are recognised keys at the end of the text, so
  // a trailing "y" keeps "autoload=off" inside the folder. Type defaults to 4, and units 4 and up
  // are refused.
  const Case cases[] = {
      {"A=/tmp/box", true, 'A', "/tmp/box", 0, 4, std::nullopt},
      {"b=box,type=1", true, 'B', "box", 1, 1, std::nullopt},
      {"E=/x,y,unit=2", true, 'E', "/x,y", 2, 4, std::nullopt},
      {"E=/x", true, 'E', "/x", 0, 4, std::nullopt},  // the first free unit, chosen when added
      {"A=/x,autoload=off", true, 'A', "/x", 0, 4, Autoloader::kOff},
      {"A=/x,autoload=on,type=2", true, 'A', "/x", 0, 2, Autoloader::kOn},
      {"A=/x,autoload=off,y", true, 'A', "/x,autoload=off,y", 0, 4, std::nullopt},
      {"A=/x,autoload=", false, 0, "", 0, 0, std::nullopt},
      {"A=/x,unit=4", false, 0, "", 0, 0, std::nullopt},
      {"A=/x,type=0", false, 0, "", 0, 0, std::nullopt},
      {"A=", false, 0, "", 0, 0, std::nullopt},
      {"1=/x", false, 0, "", 0, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    FloppyOption option;
    std::string error;
    ASSERT_EQ(ParseFloppyOption(c.text, option, error), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(option.letter, c.letter);
    EXPECT_EQ(option.box_folder, c.box);
    EXPECT_EQ(option.unit, c.unit);
    EXPECT_EQ(option.bios_drive_type, c.type);
    EXPECT_EQ(option.autoloader, c.autoloader);
  }
}

TEST(DisketteCommands, ScriptCommandsChangeTheDiskette) {
  TempBox box;
  WriteHostFile(box.File("ONE.IMG"), std::vector<uint8_t>(737'280, 0));
  ImageBiosDisk bios;
  DisketteLetters letters{};
  std::string error;
  // Letter B goes to unit 1, and setting up a drive inserts the first image of its box.
  ASSERT_TRUE(SetUpDisketteDrives({"B=" + box.path}, bios, letters, error)) << error;
  EXPECT_EQ(letters[1], 'B');
  EXPECT_EQ(bios.InsertedName(1), "ONE.IMG");
  // Commands return an empty string on success and a message otherwise. Letters are matched
  // without regard to case.
  EXPECT_EQ(RunDisketteCommand(bios, letters, "eject", "B:"), "");
  EXPECT_EQ(bios.InsertedName(1), "");
  EXPECT_EQ(RunDisketteCommand(bios, letters, "next", "b:"), "");
  EXPECT_EQ(bios.InsertedName(1), "ONE.IMG");
  EXPECT_EQ(RunDisketteCommand(bios, letters, "protect", "B: on"), "");
  std::vector<uint8_t> data(512);
  EXPECT_EQ(bios.Write(1, 0, 0, 1, 1, data).status, bios_status::kWriteProtect);
  // A faults command replaces the whole set, so the protection set just before is dropped.
  EXPECT_EQ(RunDisketteCommand(bios, letters, "faults", "B: bad 0/0/1"), "");
  EXPECT_FALSE(bios.InsertedFaults(1)->write_protected);
  EXPECT_EQ(bios.Verify(1, 0, 0, 1, 1).status, bios_status::kBadCrc);
  // Inserting a name with no file behind it is accepted, and that name is then used as a blank
  // diskette.
  EXPECT_EQ(RunDisketteCommand(bios, letters, "insert", "B: TWO.IMG"), "");
  EXPECT_EQ(bios.InsertedName(1), "TWO.IMG");
  // Mistakes come back as messages.
  EXPECT_NE(RunDisketteCommand(bios, letters, "insert", "A: X.IMG"), "");
  EXPECT_NE(RunDisketteCommand(bios, letters, "insert", "B:"), "");
  EXPECT_NE(RunDisketteCommand(bios, letters, "protect", "B: maybe"), "");
  EXPECT_NE(RunDisketteCommand(bios, letters, "faults", "B: bad x"), "");
  EXPECT_NE(RunDisketteCommand(bios, letters, "eject", "B: now"), "");
  // The first blank of an empty box is DISK001.IMG.
  TempBox empty;
  ImageBiosDisk other;
  DisketteLetters other_letters{};
  ASSERT_TRUE(SetUpDisketteDrives({"A=" + empty.path}, other, other_letters, error)) << error;
  EXPECT_EQ(other.InsertedName(0), "DISK001.IMG");
  // Unit 0 is already taken on this service, so a second A drive is refused.
  EXPECT_FALSE(SetUpDisketteDrives({"A=" + empty.path}, other, other_letters, error));
  // Letters other than A and B take the first free unit from 2 on.
  ASSERT_TRUE(SetUpDisketteDrives({"E=" + empty.path, "F=" + empty.path + ",unit=1"}, other,
                                  other_letters, error)) << error;
  EXPECT_EQ(other_letters, (DisketteLetters{'A', 'F', 'E', '\0'}));
  // The DOS drives MakeHostDos gets for its floppy mappings are FAT12 drives on those units.
  FloppyDriveFactory factory = MakeFloppyDriveFactory(other, other_letters);
  // The factory gives G the last free unit, 3. With every unit then in use, H gets no drive.
  const std::unique_ptr<DosDrive> g_drive = factory(FloppyMapping('G', empty.path), error);
  ASSERT_NE(g_drive, nullptr) << error;
  EXPECT_EQ(g_drive->kind(), DriveKind::kDiskette);
  EXPECT_EQ(other_letters[3], 'G');
  EXPECT_EQ(factory(FloppyMapping('H', empty.path), error), nullptr);
  DosDiskSpace space;
  EXPECT_EQ(g_drive->DiskSpace(space).critical, 12);  // a blank diskette
}

}  // namespace
}  // namespace tavik::platform
