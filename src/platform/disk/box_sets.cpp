/*
 * Sorts each image of a diskette box into a backup-set diskette or not, and picks from a box's
 * sorted list the diskette a restore asks for. ReadBoxDiskette opens the image file read-only and
 * matches its size to a diskette geometry. It then mounts the image with Fat12Drive over a local
 * BiosDisk that reads the file with pread and refuses every write, and reads only the five-byte
 * trailer of TAVIKID.DAT. FindSetDiskette takes those results in box order, first finds where the
 * newest set begins, then searches only from there and prefers later matches.
 */
#include "platform/disk/box_sets.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <memory>

#include "platform/disk/block_device.h"
#include "platform/disk/fat12_drive.h"
#include "platform/disk/image_bios_disk.h"

namespace tavik::platform {

namespace {

// TAVIKID.DAT must be at least this long; a shorter one leaves the image kOther.
constexpr uint32_t kIdFileBytes = 20'384;
// Five bytes are read from here, the mark byte and a 32-bit number, so the last of them lies
// inside kIdFileBytes.
constexpr uint32_t kTrailerAt = 20'378;  // the last mark, then the disk number
constexpr uint8_t kLastMark = 255;

// The sectors of an image file for the FAT12 driver, read-only: a write fails as on a
// write-protected diskette, so reading a box can never change it.
class ImageFileReader final : public BiosDisk {
 public:
  // The descriptor is not owned here: ReadBoxDiskette's ClosesFile closes it after this reader is
  // gone. Heads are taken as two in the offset below.
  ImageFileReader(int fd, const ImageGeometry& geometry) : fd_(fd), geometry_(geometry) {}

  BiosDiskResult Reset(uint8_t) override { return BiosDiskResult::Ok(); }
  BiosDiskResult Read(uint8_t drive, uint8_t cylinder, uint8_t head, uint8_t sector, uint8_t count,
                      std::span<uint8_t> buffer) override {
    // Only unit 0 exists, and the buffer must hold all count sectors at once.
    if (drive != 0 || count == 0 || head > 1 || buffer.size() < size_t{count} * kSectorBytes) {
      return BiosDiskResult::Fail(bios_status::kInvalidRequest);
    }
    // A run may not pass the end of its track. With 18 sectors per track, sector 17 with count 2
    // ends at 18 and is read, while count 3 would end at 19 and fails.
    if (cylinder >= geometry_.cylinders || sector < 1 ||
        sector + count - 1 > geometry_.sectors_per_track) {
      return BiosDiskResult::Fail(bios_status::kSectorNotFound);
    }
    const size_t bytes = size_t{count} * kSectorBytes;
    // Tracks lie one after another in the file, head 0 then head 1 of each cylinder. Cylinder 1,
    // head 1, sector 3 with 18 sectors per track is (3*18 + 2) = sector 56 of the file, counting
    // from 0.
    const off_t offset = static_cast<off_t>(
        ((size_t{cylinder} * 2 + head) * geometry_.sectors_per_track + sector - 1) * kSectorBytes);
    size_t done = 0;
    // pread may return fewer bytes than asked, so it loops until all are in. An interrupted call
    // is retried, while end of file or an error reports a CRC error, as a bad sector would.
    while (done < bytes) {
      const ssize_t n =
          pread(fd_, buffer.data() + done, bytes - done, offset + static_cast<off_t>(done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return BiosDiskResult::Fail(bios_status::kBadCrc);
      done += static_cast<size_t>(n);
    }
    return BiosDiskResult::Ok(count);
  }
  BiosDiskResult Write(uint8_t, uint8_t, uint8_t, uint8_t, uint8_t,
                       std::span<const uint8_t>) override {
    return BiosDiskResult::Fail(bios_status::kWriteProtect);
  }
  BiosDiskResult Verify(uint8_t, uint8_t, uint8_t, uint8_t, uint8_t) override {
    return BiosDiskResult::Fail(bios_status::kInvalidRequest);
  }
  BiosDiskResult FormatTrack(uint8_t, uint8_t, uint8_t, uint8_t,
                             std::span<const FormatAddress>) override {
    return BiosDiskResult::Fail(bios_status::kWriteProtect);
  }
  // MediaVersion never changes, so the Fat12Drive over this reader loads the volume once and keeps
  // its cache.
  BiosDiskResult ReadDasdType(uint8_t) override { return {dasd_type::kChangeLine, false, 0}; }
  BiosDiskResult SetDasdType(uint8_t, uint8_t) override { return BiosDiskResult::Ok(); }
  BiosDiskResult SetMediaType(uint8_t, uint8_t, uint8_t) override { return BiosDiskResult::Ok(); }
  uint64_t MediaVersion(uint8_t) const override { return 1; }

 private:
  int fd_;
  ImageGeometry geometry_;
};

// Closes the descriptor on every return of ReadBoxDiskette once the open has succeeded.
struct ClosesFile {
  ~ClosesFile() { close(fd); }
  int fd;
};

// Only diskettes that carry TAVIKID.DAT belong to a set by number; kIndexOnly and kOther do not.
bool IsSetData(const BoxDiskette& diskette) {
  return diskette.kind == BoxDiskette::Kind::kData || diskette.kind == BoxDiskette::Kind::kLastData;
}

}  // namespace

// Every early return gives back the diskette as kOther with number 0 and only its name filled in.
BoxDiskette ReadBoxDiskette(const std::string& path, const std::string& name) {
  BoxDiskette diskette;
  diskette.name = name;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return diskette;
  const ClosesFile closes{fd};
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return diskette;
  // Negative when the file's size matches no diskette geometry.
  const int geometry = DisketteGeometryOfSize(static_cast<uint64_t>(st.st_size));
  if (geometry < 0) return diskette;
  ImageFileReader reader(fd, kImageGeometries[static_cast<size_t>(geometry)]);
  Fat12Drive drive(reader, 0);
  // Load reads the boot sector, the FAT and the root directory; a failure here means a damaged or
  // unformatted volume.
  if (!drive.Load().ok()) return diskette;

  std::unique_ptr<DriveFile> file;
  const DriveStatus opened = drive.Open({"TAVIKID.DAT"}, DosOpenMode::kRead, file);
  // Only a missing TAVIKID.DAT can make an index-only diskette. Other open failures, such as a
  // damaged chain, leave kOther, and TAVIKID.IDX must be a file rather than a directory.
  if (opened.error == dos_error::kFileNotFound) {
    DriveEntry index;
    if (drive.Stat({"TAVIKID.IDX"}, index).ok() && (index.attributes & dos_attr::kDirectory) == 0) {
      diskette.kind = BoxDiskette::Kind::kIndexOnly;
    }
    return diskette;
  }
  if (!opened.ok()) return diskette;
  uint32_t size = 0;
  std::array<uint8_t, 5> trailer{};
  uint32_t count = 0;
  // The size is checked before the read, and the read must return all five trailer bytes.
  const bool read = file->GetSize(size).ok() && size >= kIdFileBytes &&
                    file->Read(kTrailerAt, trailer, count).ok() && count == trailer.size();
  // Closed before the result is looked at, so a failed read also closes the file.
  file->Close();
  if (!read) return diskette;
  // Any mark byte other than kLastMark counts as a diskette that is not the set's last.
  diskette.kind = trailer[0] == kLastMark ? BoxDiskette::Kind::kLastData : BoxDiskette::Kind::kData;
  // Bytes 1 to 4 of the trailer, little-endian.
  diskette.number = fat12::GetLe32(&trailer[1]);
  return diskette;
}

int FindSetDiskette(const std::vector<BoxDiskette>& box, const DisketteRequest& request) {
  using Kind = BoxDiskette::Kind;
  if (request.purpose == DisketteRequest::Purpose::kBackupDisk) return -1;
  // The newest set begins at the last diskette 1 that follows a set's last diskette (or at the
  // box's first image).
  size_t start = 0;
  // ended starts true, so the box's first diskette 1 can begin a set with no last diskette before
  // it. In box order [1, 2, 3 last, index, 1, 2 last], start ends at 4. A diskette 1 met while a
  // set is still open, such as one written again, does not move start.
  bool ended = true;
  for (size_t i = 0; i < box.size(); ++i) {
    if (ended && IsSetData(box[i]) && box[i].number == 1) {
      start = i;
      ended = false;
    }
    if (box[i].kind == Kind::kLastData) ended = true;
  }
  // Where several diskettes answer, the later one: a diskette written again after a failure
  // comes after the one it replaces.
  int found = -1;
  // For box [1, 2, 3 last, index, 1, 2 last] with start 4, asking for disk 2 gives 5. If disk 2
  // appears twice after start, the later index wins.
  if (request.purpose == DisketteRequest::Purpose::kRestoreDisk) {
    for (size_t i = start; i < box.size(); ++i) {
      if (IsSetData(box[i]) && box[i].number == static_cast<uint32_t>(request.disk_number)) {
        found = static_cast<int>(i);
      }
    }
    return found;
  }
  // Any other request, kRestoreLast in the header, first takes the last diskette with the last
  // mark from start onward.
  for (size_t i = start; i < box.size(); ++i) {
    if (box[i].kind == Kind::kLastData) found = static_cast<int>(i);
  }
  // The index-only search begins just after that diskette, or at start when there is none. If no
  // index-only diskette follows, the last-marked index stands, and -1 is returned only when
  // neither exists.
  for (size_t i = found < 0 ? start : static_cast<size_t>(found) + 1; i < box.size(); ++i) {
    if (box[i].kind == Kind::kIndexOnly) found = static_cast<int>(i);
  }
  return found;
}

}  // namespace tavik::platform
