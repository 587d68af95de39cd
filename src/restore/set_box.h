// A diskette box read as backup sets: its images, each mounted read-only under the FAT12
// driver as the restore would see it in the drive, sorted into the sets they make.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/disk/fat12_drive.h"
#include "restore/backup_set.h"

namespace tavik::restore {

// One image as its reader got it.
struct BoxImage {
  std::vector<uint8_t> bytes;
  std::string faults;  // the text of IMAGE.faults beside it, "" for none
};

// Where a box's images come from: host files for the tools, bytes for the tests.
class BoxSource {
 public:
  virtual ~BoxSource() = default;
  // The images' names, in any order (ReadBox puts them in box order).
  virtual std::vector<std::string> Names() = 0;
  // False with the reason when the image cannot be read.
  virtual bool Read(const std::string& name, BoxImage& image, std::string& error) = 0;
};

class ImageReader;

// An image in a drive that only reads: the FAT12 driver on the image's bytes. Sectors the
// image does not hold (a file cut short) read as "sector not found", the bad sectors of its
// .faults as CRC errors, and every write fails as on a write-protected diskette, so nothing
// read through it can change the image.
class MountedDiskette {
 public:
  MountedDiskette();
  ~MountedDiskette();
  MountedDiskette(const MountedDiskette&) = delete;
  MountedDiskette& operator=(const MountedDiskette&) = delete;

  // False with the reason when the bytes hold no diskette: neither their size nor their boot
  // sector is one of a 360 KB, 720 KB, 1.2 MB or 1.44 MB diskette. damage receives what is
  // wrong with a diskette that is mounted all the same (an image cut short or too long).
  bool Mount(BoxImage image, std::string& error, std::string& damage);
  platform::Fat12Drive& drive() { return *drive_; }

  // A file of the root directory read whole, up to limit_bytes.
  platform::DriveStatus ReadRootFile(const std::string& name, uint32_t limit_bytes,
                                     std::vector<uint8_t>& bytes);

 private:
  std::unique_ptr<ImageReader> disk_;
  std::unique_ptr<platform::Fat12Drive> drive_;
};

// What a failed diskette operation means, for a message: "damaged FAT chain or directory",
// "bad sector (CRC error)", "file not found", ...
std::string DiskStatusText(const platform::DriveStatus& status);

// Reads one image: what kind of diskette it is, its TAVIKID.DAT records with the headers of
// its compressed first pieces, its root directory, free space and index.
SetDiskette ReadDiskette(BoxSource& source, const std::string& name);

// Progress of a long operation: what is being done, and how far (done of total steps).
using ProgressFunction = std::function<void(std::string_view what, size_t done, size_t total)>;

// Reads every image of the box in box order (platform/disk/box_names.h) and sorts them into
// sets, each put together (AssembleSet). A box the unattended backup fills holds one set after
// another, so a diskette numbered 1 that follows a set's last diskette (and the diskette
// holding its index alone, if any) begins the next set. An empty box gives no set.
std::vector<BackupSet> ReadBox(BoxSource& source, const ProgressFunction& progress);

// The diskettes of a set mounted one at a time, as a reader goes through them in order.
class DisketteCache {
 public:
  DisketteCache(BoxSource& source, const BackupSet& set);
  // The diskette (index into the set's diskettes), mounted; null with the reason.
  MountedDiskette* Mount(size_t diskette, std::string& error);
  const BackupSet& set() const { return set_; }

 private:
  BoxSource& source_;
  const BackupSet& set_;
  size_t mounted_index_ = 0;
  std::unique_ptr<MountedDiskette> mounted_;
};

}  // namespace tavik::restore
