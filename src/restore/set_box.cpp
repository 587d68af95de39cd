/*
 * Reads a box of diskette images as backup sets. Mount matches an image's size, or else its boot
 * sector, to one of kImageGeometries. It then puts a Fat12Drive over an ImageReader, a BIOS disk
 * that only reads the image's bytes and fails every write. ReadDiskette mounts one image, lists
 * its root, reads its TAVIKID files and sets its kind or its fault. ReadBox puts the names in box
 * order, reads each image and starts a new set at a diskette 1 that follows a last-marked one.
 * DisketteCache keeps one mounted diskette of a set, so repeated reads from it mount it only once.
 */
#include "restore/set_box.h"

#include <algorithm>
#include <cstring>

#include "compress/compressed_file.h"
#include "platform/disk/box_names.h"
#include "platform/disk/diskette_faults.h"
#include "platform/disk/fat12_layout.h"
#include "platform/disk/image_bios_disk.h"
#include "platform/dos/names.h"

namespace tavik::restore {

namespace {

using platform::BiosDiskResult;
using platform::DriveStatus;
using platform::kSectorBytes;
namespace bios_status = platform::bios_status;

constexpr const char* kIdFileName = "TAVIKID.DAT";
constexpr const char* kIndexFileName = "TAVIKID.IDX";
// No file of a diskette is larger than the largest diskette.
constexpr uint32_t kLargestFileBytes = 1'474'560;

// Inserts a comma every three digits from the right: "1474560" becomes "1474,560" at 4, then
// "1,474,560" at 1, and the loop stops at 1. Three digits or fewer are left as they are.
std::string Thousands(uint64_t value) {
  std::string digits = std::to_string(value);
  for (size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

// The geometry of a diskette of that many bytes, -1 when none.
int GeometryOfSize(uint64_t bytes) {
  // The first geometry whose image size matches exactly gives the index.
  for (size_t g = 0; g < platform::kImageGeometries.size(); ++g) {
    if (platform::kImageGeometries[g].image_bytes == bytes) return static_cast<int>(g);
  }
  return -1;
}

}  // namespace

// The BIOS side of a read-only drive on an image's bytes.
class ImageReader final : public platform::BiosDisk {
 public:
  // geometry must be a valid index into kImageGeometries; Mount passes only a non-negative result
  // of GeometryOfSize.
  ImageReader(int geometry, BoxImage image, platform::DisketteFaults faults)
      : geometry_(platform::kImageGeometries[static_cast<size_t>(geometry)]),
        bytes_(std::move(image.bytes)),
        faults_(std::move(faults)) {}

  // Reset and the DASD and media setters succeed without doing anything, since there is no
  // hardware state to change.
  BiosDiskResult Reset(uint8_t) override { return BiosDiskResult::Ok(); }
  BiosDiskResult Read(uint8_t drive, uint8_t cylinder, uint8_t head, uint8_t sector, uint8_t count,
                      std::span<uint8_t> buffer) override {
    return Transfer(drive, cylinder, head, sector, count, buffer.size(), buffer.data());
  }
  BiosDiskResult Write(uint8_t, uint8_t, uint8_t, uint8_t, uint8_t,
                       std::span<const uint8_t>) override {
    // Writes and formats fail with kWriteProtect, so the driver sees a write-protected diskette
    // and the image bytes never change.
    return BiosDiskResult::Fail(bios_status::kWriteProtect);
  }
  BiosDiskResult Verify(uint8_t drive, uint8_t cylinder, uint8_t head, uint8_t sector,
                        uint8_t count) override {
    // Verify runs the same checks as Read but copies nothing: out is null and the buffer size is
    // exactly count sectors, so the size check passes.
    return Transfer(drive, cylinder, head, sector, count, size_t{count} * kSectorBytes, nullptr);
  }
  BiosDiskResult FormatTrack(uint8_t, uint8_t, uint8_t, uint8_t,
                             std::span<const platform::FormatAddress>) override {
    return BiosDiskResult::Fail(bios_status::kWriteProtect);
  }
  BiosDiskResult ReadDasdType(uint8_t drive) override {
    // Only drive 0 exists, and it is reported as a drive with a change line; every other drive
    // reports none.
    return {drive == 0 ? platform::dasd_type::kChangeLine : platform::dasd_type::kNoDrive, false,
            0};
  }
  BiosDiskResult SetDasdType(uint8_t, uint8_t) override { return BiosDiskResult::Ok(); }
  BiosDiskResult SetMediaType(uint8_t, uint8_t, uint8_t) override { return BiosDiskResult::Ok(); }
  // Nothing ever changes what the diskette holds.
  uint64_t MediaVersion(uint8_t) const override { return 1; }

 private:
  // Copies count sectors into out (none when out is null), sector by sector, stopping at the
  // first one the image does not hold or its faults mark bad.
  BiosDiskResult Transfer(uint8_t drive, uint8_t cylinder, uint8_t head, uint8_t sector,
                          uint8_t count, size_t buffer_bytes, uint8_t* out) const {
    // The drive is checked first, then the shape of the request, then the geometry. On tracks of
    // 18 sectors, sector 17 with count 3 reaches 19 and fails as "sector not found" before any
    // sector is copied.
    if (drive != 0) return BiosDiskResult::Fail(bios_status::kNotReady);
    if (count == 0 || head > 1 || buffer_bytes < size_t{count} * kSectorBytes) {
      return BiosDiskResult::Fail(bios_status::kInvalidRequest);
    }
    if (cylinder >= geometry_.cylinders || sector < 1 ||
        sector + count - 1 > geometry_.sectors_per_track) {
      return BiosDiskResult::Fail(bios_status::kSectorNotFound);
    }
    for (uint8_t i = 0; i < count; ++i) {
      const uint8_t s = static_cast<uint8_t>(sector + i);
      // Both heads of a cylinder come before the next cylinder, and sectors count from 1. On
      // 18-sector tracks, cylinder 1, head 0, sector 1 is sector (1*2+0)*18+0 = 36, at offset 36
      // times kSectorBytes.
      const size_t offset =
          ((size_t{cylinder} * 2 + head) * geometry_.sectors_per_track + s - 1) * kSectorBytes;
      // A sector past the end of a cut-short image fails here, with i, the number of sectors
      // already moved.
      if (offset + kSectorBytes > bytes_.size()) {
        return BiosDiskResult::Fail(bios_status::kSectorNotFound, i);
      }
      // The fault is checked before the copy, so the bytes of a bad sector never reach out.
      if (faults_.IsBad(cylinder, head, s)) return BiosDiskResult::Fail(bios_status::kBadCrc, i);
      if (out != nullptr)
        std::memcpy(out + size_t{i} * kSectorBytes, &bytes_[offset], kSectorBytes);
    }
    return BiosDiskResult::Ok(count);
  }

  platform::ImageGeometry geometry_;
  std::vector<uint8_t> bytes_;
  platform::DisketteFaults faults_;
};

MountedDiskette::MountedDiskette() = default;
MountedDiskette::~MountedDiskette() = default;

bool MountedDiskette::Mount(BoxImage image, std::string& error, std::string& damage) {
  // drive_ was built on *disk_, so it is dropped first. A failed Mount leaves neither of them set.
  drive_.reset();
  disk_.reset();
  damage.clear();
  platform::DisketteFaults faults;
  // The .faults text is parsed before the bytes are looked at, so bad fault text fails the mount
  // even for an image of the right size.
  if (!platform::ParseDisketteFaults(image.faults, faults, error)) {
    error = "its .faults file: " + error;
    return false;
  }
  const uint64_t size = image.bytes.size();
  int geometry = GeometryOfSize(size);
  if (geometry < 0) {
    // Not a diskette's size: the boot sector may still say which diskette it was.
    platform::fat12::Bpb bpb;
    std::string reason;
    if (size >= kSectorBytes &&
        platform::fat12::ParseBootSector(std::span(image.bytes).first(kSectorBytes), bpb, reason)) {
      // total_sectors times the sector size must itself be a diskette size for the boot sector to
      // be believed.
      geometry = GeometryOfSize(uint64_t{bpb.total_sectors} * kSectorBytes);
    }
    if (geometry < 0) {
      error = "not a diskette image: " + Thousands(size) +
              " bytes, none of 368,640, 737,280, 1,228,800 and 1,474,560";
      return false;
    }
    const uint64_t full = platform::kImageGeometries[static_cast<size_t>(geometry)].image_bytes;
    // The image is mounted anyway. Sectors beyond a short image read as "sector not found", and
    // the bytes past the end of a long one are never addressed.
    damage = size < full ? "the image is cut short: " + Thousands(size) + " of " + Thousands(full) +
                               " bytes"
                         : "the image is too long: " + Thousands(size) +
                               " bytes for a diskette of " + Thousands(full);
  }
  // The reader takes the image's bytes; the drive works on BIOS drive 0, the only one the reader
  // answers.
  disk_ = std::make_unique<ImageReader>(geometry, std::move(image), std::move(faults));
  drive_ = std::make_unique<platform::Fat12Drive>(*disk_, 0);
  return true;
}

DriveStatus MountedDiskette::ReadRootFile(const std::string& name, uint32_t limit_bytes,
                                          std::vector<uint8_t>& bytes) {
  // bytes ends up empty when the open fails.
  bytes.clear();
  std::unique_ptr<platform::DriveFile> file;
  DriveStatus status = drive_->Open({name}, platform::DosOpenMode::kRead, file);
  if (!status.ok()) return status;
  uint32_t size = 0;
  status = file->GetSize(size);
  if (status.ok()) {
    // At most the smaller of the file's size and limit_bytes is read, and bytes shrinks to the
    // count actually read.
    bytes.resize(std::min(size, limit_bytes));
    uint32_t count = 0;
    status = file->Read(0, bytes, count);
    bytes.resize(count);
  }
  // The file is closed whether GetSize or Read failed or not, and their status is returned.
  file->Close();
  return status;
}

std::string DiskStatusText(const DriveStatus& status) {
  // A non-negative critical field means the drive reported a critical error, so its number picks
  // the text and the DOS error is not looked at. Any number not listed reads as "general failure".
  if (status.critical >= 0) {
    switch (status.critical) {
      case 0:
        return "write-protected";
      case 2:
        return "not ready";
      case 4:
        return "bad sector (CRC error)";
      case 6:
        return "seek error";
      case 8:
        return "sector not found";
      default:
        return "general failure (unreadable diskette)";
    }
  }
  switch (status.error) {
    case platform::dos_error::kFileNotFound:
      return "file not found";
    case platform::dos_error::kPathNotFound:
      return "path not found";
    case platform::dos_error::kAccessDenied:
      return "access denied";
    case platform::fat12::kErrorInvalidFormat:
      return "the boot sector describes no FAT12 volume";
    case platform::fat12::kErrorInvalidData:
      return "damaged FAT chain or directory";
    default:
      // DOS errors not listed show their number.
      return "DOS error " + std::to_string(status.error);
  }
}

namespace {

bool HasRootFile(const SetDiskette& diskette, const std::string& name) {
  return std::any_of(diskette.root.begin(), diskette.root.end(), [&](const auto& entry) {
    // Only an entry that is not a directory and has exactly that name counts.
    return entry.name == name && (entry.attributes & platform::dos_attr::kDirectory) == 0;
  });
}

// The header at the start of each compressed first piece, when it can be read.
void ReadHeaders(MountedDiskette& mounted, SetDiskette& diskette) {
  // headers gets one slot per record, nullopt for any record whose header is not read.
  diskette.headers.assign(diskette.records.size(), std::nullopt);
  for (size_t k = 0; k < diskette.records.size(); ++k) {
    const backup::DiskFileRecord& record = diskette.records[k];
    const std::string stored = RecordStoredName(record);
    // Only compressed first pieces are tried: a continued piece holds no header, and a stored name
    // that is not a valid short name cannot be opened.
    if ((record.flags & backup::record_flag::kCompressed) == 0 ||
        (record.flags & backup::record_flag::kContinued) != 0 ||
        !platform::IsValidShortName(stored)) {
      continue;
    }
    std::vector<uint8_t> bytes;
    // Only kHeaderBytes are read. A file that cannot be read, or that is shorter than a header,
    // keeps nullopt, and so does a header with a bad signature.
    if (!mounted.ReadRootFile(stored, compress::kHeaderBytes, bytes).ok() ||
        bytes.size() < compress::kHeaderBytes) {
      continue;
    }
    const compress::CompressedFile header =
        compress::DecodeHeader(std::span(bytes).first<compress::kHeaderBytes>());
    if (compress::HasValidSignature(header)) diskette.headers[k] = header;
  }
}

}  // namespace

// Each step that fails sets fault and returns the diskette filled in only as far as it got.
SetDiskette ReadDiskette(BoxSource& source, const std::string& name) {
  SetDiskette diskette;
  diskette.image = name;
  BoxImage image;
  std::string error;
  if (!source.Read(name, image, error)) {
    diskette.fault = error;
    return diskette;
  }
  // image_bytes is set before mounting, so the size is known even for an image that cannot be
  // mounted.
  diskette.image_bytes = image.bytes.size();
  MountedDiskette mounted;
  if (!mounted.Mount(std::move(image), error, diskette.damage)) {
    diskette.fault = error;
    return diskette;
  }
  DriveStatus status = mounted.drive().Load();
  if (status.ok()) status = mounted.drive().List({}, {}, diskette.root);
  if (!status.ok()) {
    diskette.fault = "no readable diskette volume: " + DiskStatusText(status);
    return diskette;
  }
  platform::DosDiskSpace space;
  // Free and total bytes are filled only when the query succeeds.
  if (mounted.drive().DiskSpace(space).ok()) {
    diskette.free_bytes = space.free_bytes;
    diskette.total_bytes = space.total_bytes;
  }
  diskette.has_index = HasRootFile(diskette, kIndexFileName);
  if (diskette.has_index) {
    // An unreadable index sets index_fault without ending the read, since the ID file may still be
    // fine.
    status = mounted.ReadRootFile(kIndexFileName, kLargestFileBytes, diskette.index_image);
    if (!status.ok()) diskette.index_fault = DiskStatusText(status);
  }
  if (!HasRootFile(diskette, kIdFileName)) {
    diskette.kind = diskette.has_index ? DisketteKind::kIndexOnly : DisketteKind::kNoBackup;
    return diskette;
  }
  std::vector<uint8_t> id_file;
  status = mounted.ReadRootFile(kIdFileName, backup::kIdFileBytes, id_file);
  if (!status.ok()) {
    diskette.fault = std::string(kIdFileName) + " cannot be read: " + DiskStatusText(status);
    return diskette;
  }
  // An ID file shorter than kIdFileBytes is a fault, as its trailer cannot be taken from it.
  if (id_file.size() < backup::kIdFileBytes) {
    diskette.fault = std::string(kIdFileName) + " is incomplete: " + Thousands(id_file.size()) +
                     " of " + Thousands(backup::kIdFileBytes) + " bytes";
    return diskette;
  }
  const auto id = std::span<const uint8_t>(id_file).first<backup::kIdFileBytes>();
  diskette.kind = DisketteKind::kData;
  // The disk number and the last-disk mark come from the ID file's trailer, the records from its
  // body, and then the compressed pieces' headers are read.
  diskette.number = backup::TrailerDiskNumber(id);
  diskette.last_mark = backup::TrailerLastDisk(id) == backup::kLastDiskMark;
  diskette.records = IdFileRecords(id);
  ReadHeaders(mounted, diskette);
  return diskette;
}

std::vector<BackupSet> ReadBox(BoxSource& source, const ProgressFunction& progress) {
  // The box order the drive steps through, whatever order the source lists the images in:
  // DISK100.IMG after DISK99.IMG, and DISK013.IMG after DISK12.IMG.
  std::vector<std::string> names = source.Names();
  // The sort is stable, so names BoxNameLess counts as equal keep the order the source gave.
  std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return platform::BoxNameLess(a, b);
  });
  std::vector<BackupSet> sets;
  bool ended = true;  // the set before has its last diskette: a diskette 1 begins the next
  for (size_t i = 0; i < names.size(); ++i) {
    if (progress) progress("reading " + names[i], i, names.size());
    SetDiskette diskette = ReadDiskette(source, names[i]);
    const bool data = diskette.kind == DisketteKind::kData;
    // The first image always opens a set, whatever it holds. After that, only a data diskette
    // numbered 1 that follows a last-marked one opens a new set. For 1, 2 (last), an index-only
    // diskette, then 1: the index diskette joins the first set, and the second 1 starts the next.
    if (sets.empty() || (ended && data && diskette.number == 1)) {
      sets.emplace_back();
      ended = false;
    }
    // ended stays set until a diskette 1 arrives, so a data diskette with another number after a
    // last one joins the same set.
    if (data && diskette.last_mark) ended = true;
    sets.back().diskettes.push_back(std::move(diskette));
  }
  for (size_t i = 0; i < sets.size(); ++i) {
    if (progress) progress("checking set " + std::to_string(i + 1), i, sets.size());
    AssembleSet(sets[i]);
  }
  return sets;
}

// Keeps references only: the source and the set must outlive the cache.
DisketteCache::DisketteCache(BoxSource& source, const BackupSet& set)
    : source_(source), set_(set) {}

MountedDiskette* DisketteCache::Mount(size_t diskette, std::string& error) {
  // The check on mounted_ keeps the initial index 0 from counting as mounted. Any other index
  // drops the old mount before reading, so after a failure nothing is mounted.
  if (mounted_ != nullptr && mounted_index_ == diskette) return mounted_.get();
  mounted_.reset();
  if (diskette >= set_.diskettes.size()) {
    error = "no such diskette";
    return nullptr;
  }
  BoxImage image;
  if (!source_.Read(set_.diskettes[diskette].image, image, error)) return nullptr;
  auto mounted = std::make_unique<MountedDiskette>();
  std::string damage;
  // The damage text is dropped here; a cut-short or over-long image is mounted anyway.
  if (!mounted->Mount(std::move(image), error, damage)) return nullptr;
  const DriveStatus status = mounted->drive().Load();
  if (!status.ok()) {
    error = DiskStatusText(status);
    return nullptr;
  }
  mounted_ = std::move(mounted);
  mounted_index_ = diskette;
  return mounted_.get();
}

}  // namespace tavik::restore
