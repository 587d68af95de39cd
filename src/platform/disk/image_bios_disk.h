// The BIOS diskette service on image files. Each diskette unit is a drive with a box: a host
// folder holding that drive's diskettes, one raw image file each (*.img, *.ima, *.vfd, *.flp,
// *.dsk in any case). The drive holds one of them, or none.
//
// Media. An image of 368,640, 1,228,800, 737,280 or 1,474,560 bytes is a formatted diskette of
// 360 KB, 1.2 MB, 720 KB or 1.44 MB; cylinder c, head h, sector s is at byte
// ((c * 2 + h) * sectors_per_track + s - 1) * 512. Any other file, or a name with no file yet
// (a new blank diskette), is unformatted: reads and verifies fail with 0x02 as on a blank
// diskette. Formatting a track with a geometry other than the image's re-lays the image at the
// new size (created if need be); until each of its tracks has been formatted once, the others
// still read as unformatted; a formatted track holds the parameter table's fill byte. (That
// bookkeeping lasts while the diskette stays in the drive: an image put back later counts as
// formatted throughout, its unformatted tracks reading as zeros.)
//
// Faults and write protection come from IMAGE.faults beside the image (diskette_faults.h). An empty
// drive answers 0x80 to every transfer; a write-protected diskette 0x03 to writes and formats.
// A transfer is one host read or write of its sectors.
//
// The box. Its images come in natural name order (box_names.h); a new blank diskette is named
// DISKnnn.IMG, one past the highest DISKn.IMG there, so it never takes the place of an image
// already in the box.
//
// The autoloader. A drive on a box changes diskettes by itself, as a tape autochanger does,
// when the program says which diskette it is about to ask for (Autoload): a new blank diskette
// for a backup, the wanted diskette of the box's newest set for a restore (box_sets.h). It is
// on unless turned off (SetAutoloader); a real drive has none. F12, the chooser and the key
// script's commands change diskettes as before.
//
// Real diskette drives. A block device named instead of a box (block_device.h) is a real
// drive: its "box" holds just the diskette in it, named by the device path. Only a device of
// one of the four sizes is taken. Putting a diskette in (Insert with the device path,
// InsertNext) or DisketteMayHaveChanged reads the drive anew: the device is closed and opened
// again and what the host cached of it is dropped, so a diskette changed by hand since is seen,
// with its own size and write protection (0x03 when the host opens it read-only). A format
// must keep the diskette's size (another one fails with 0x01), there are no blank diskettes to
// add, and faults cannot be set on it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/bios_disk.h"
#include "platform/disk/diskette_faults.h"

namespace tavik::platform {

// The four image sizes.
struct ImageGeometry {
  uint8_t sectors_per_track;
  uint8_t cylinders;
  uint32_t image_bytes;
};
inline constexpr std::array<ImageGeometry, 4> kImageGeometries{{
    {9, 40, 368'640},
    {15, 80, 1'228'800},
    {9, 80, 737'280},
    {18, 80, 1'474'560},
}};

// BIOS drive types (the CMOS values): 1 = 360 KB, 2 = 1.2 MB, 3 = 720 KB, 4 = 1.44 MB.
inline constexpr uint8_t kDefaultBiosDriveType = 4;

// Whether a drive changes diskettes by itself when the program asks for one.
enum class Autoloader : uint8_t { kOn, kOff };

class ImageBiosDisk final : public BiosDisk {
 public:
  ImageBiosDisk();
  ~ImageBiosDisk() override;
  ImageBiosDisk(const ImageBiosDisk&) = delete;
  ImageBiosDisk& operator=(const ImageBiosDisk&) = delete;

  // Makes unit a diskette drive whose diskettes live in box_folder; the drive starts empty.
  // A block device for box_folder makes a real diskette drive (AddDeviceDrive).
  bool AddDrive(uint8_t unit, const std::string& box_folder, uint8_t bios_drive_type,
                std::string& error);
  // Makes unit a real diskette drive on that device; refused, with the message, when the device
  // holds something that is no diskette. The drive starts empty.
  bool AddDeviceDrive(uint8_t unit, const std::string& device_path, uint8_t bios_drive_type,
                      std::string& error);
  bool IsDeviceDrive(uint8_t unit) const;
  // Turns a box's autoloader on or off; refused for a real drive, which has none to turn on.
  bool SetAutoloader(uint8_t unit, Autoloader setting, std::string& error);
  Autoloader autoloader(uint8_t unit) const;
  bool HasDrive(uint8_t unit) const;
  const std::string& box_folder(uint8_t unit) const;

  // Changing diskettes. Each returns false with a message (nothing changed) when it cannot.
  // The image names of the box, in box order (BoxNameLess).
  std::vector<std::string> ListBox(uint8_t unit) const;
  // Puts the named image of the box in the drive; a name without a file is a new blank diskette
  // that formatting creates. On a real drive the drive is empty after a refusal.
  bool Insert(uint8_t unit, const std::string& image_name, std::string& error);
  void Eject(uint8_t unit);
  // The image after the current one in box order (the first one when the drive is empty);
  // after the last, a new blank diskette (NextBlankName).
  bool InsertNext(uint8_t unit, std::string& error);
  // Write protection and faults of the diskette in the drive, saved in its .faults file.
  bool SetWriteProtected(uint8_t unit, bool write_protected, std::string& error);
  bool SetFaults(uint8_t unit, const std::string& fault_list, std::string& error);

  // The name a new blank diskette of the box gets: DISKnnn.IMG, one past the highest DISKn.IMG
  // there; "" for a real drive.
  std::string NextBlankName(uint8_t unit) const;
  // The unit the program last read, wrote, verified, formatted or reset; -1 before any.
  int last_used_unit() const { return last_used_unit_; }
  // The name of the image in the drive, "" when it is empty.
  std::string InsertedName(uint8_t unit) const;
  bool InsertedIsFormatted(uint8_t unit) const;
  const DisketteFaults* InsertedFaults(uint8_t unit) const;

  // Called with the unit whenever what a drive holds changed (any insert or eject, also by the
  // autoloader), so that whoever shows it can bring the display up to date.
  using ChangeListener = std::function<void(uint8_t unit)>;
  void set_change_listener(ChangeListener listener) { change_listener_ = std::move(listener); }

  // The autoloader (see above): the diskette put in, as "DISK003.IMG, a new blank diskette",
  // "DISK004.IMG, backup disk #4" or "DISK005.IMG, the set's index"; "" when it is off, when
  // no image of the box answers the request, or on a real drive, and nothing changed.
  std::string Autoload(uint8_t drive, const DisketteRequest& request) override;
  // A real drive reads its diskette anew (as Insert with the device path does); the images of
  // a box change only through this service, which knows of every change already.
  void DisketteMayHaveChanged(uint8_t drive) override;

  BiosDiskResult Reset(uint8_t drive) override;
  BiosDiskResult Read(uint8_t drive, uint8_t cylinder, uint8_t head, uint8_t sector, uint8_t count,
                      std::span<uint8_t> buffer) override;
  BiosDiskResult Write(uint8_t drive, uint8_t cylinder, uint8_t head, uint8_t sector,
                       uint8_t count, std::span<const uint8_t> data) override;
  BiosDiskResult Verify(uint8_t drive, uint8_t cylinder, uint8_t head, uint8_t sector,
                        uint8_t count) override;
  BiosDiskResult FormatTrack(uint8_t drive, uint8_t cylinder, uint8_t head, uint8_t count,
                             std::span<const FormatAddress> fields) override;
  BiosDiskResult ReadDasdType(uint8_t drive) override;
  BiosDiskResult SetDasdType(uint8_t drive, uint8_t format_type) override;
  BiosDiskResult SetMediaType(uint8_t drive, uint8_t last_cylinder,
                              uint8_t sectors_per_track) override;
  uint64_t MediaVersion(uint8_t drive) const override;

 private:
  struct Medium;
  struct Unit;
  enum class Transfer : uint8_t { kRead, kWrite, kVerify };

  Unit* UnitOf(uint8_t drive);
  const Unit* UnitOf(uint8_t drive) const;
  BiosDiskResult DoTransfer(Transfer kind, uint8_t drive, uint8_t cylinder, uint8_t head,
                            uint8_t sector, uint8_t count, uint8_t* bytes, size_t buffer_bytes);
  // The geometry (index into kImageGeometries) a format of this many sectors a track means.
  int FormatGeometry(const Unit& unit, uint8_t sectors_per_track) const;
  bool SaveFaults(Unit& unit, std::string& error);
  bool AddUnit(uint8_t unit, const std::string& box, bool device, uint8_t bios_drive_type,
               std::string& error);
  bool InsertFromDevice(Unit& unit, const std::string& name, std::string& error);

  void NoteUse(uint8_t drive);
  void NoteChange(uint8_t unit);

  std::array<std::unique_ptr<Unit>, kBiosDisketteUnits> units_;
  int last_used_unit_ = -1;
  ChangeListener change_listener_;
};

}  // namespace tavik::platform
