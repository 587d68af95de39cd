/*
 * Emulates BIOS diskette units 0..3, each backed either by a folder (a box) of image files or by a
 * host diskette device. A Unit holds the box path, its BIOS drive type, its autoloader setting,
 * the last 17h and 18h format announcements, and at most one inserted Medium. The Medium owns the
 * open descriptor, the geometry index and the fault list. Inserting, ejecting, changing faults,
 * writing and formatting all bump the unit's version, so a caller comparing MediaVersion sees the
 * diskette or its contents change. Read, Write and Verify share DoTransfer, which maps C/H/S onto
 * a byte offset of the image; FormatTrack may lay the image out anew.
 */
#include "platform/disk/image_bios_disk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/disk/block_device.h"
#include "platform/disk/box_names.h"
#include "platform/disk/box_sets.h"

namespace tavik::platform {

namespace {

// Loops because pread and pwrite may move fewer bytes than asked, and retries on EINTR. At end of
// file a read fills the rest with zeros and succeeds, while a write that moves nothing counts as a
// failure.
bool WholeIo(bool write, int fd, uint8_t* bytes, size_t size, off_t offset) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = write ? pwrite(fd, bytes + done, size - done, offset + static_cast<off_t>(done))
                            : pread(fd, bytes + done, size - done, offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) {
      if (write) return false;
      std::memset(bytes + done, 0, size - done);  // a short file reads as zeros
      return true;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

// Destroying a Medium closes its descriptor, so resetting or replacing Unit::medium also closes
// the file or device.
struct ImageBiosDisk::Medium {
  std::string name;
  std::string path;
  int fd = -1;  // -1 until the file exists
  int geometry = -1;  // index into kImageGeometries; -1 unformatted
  // Empty means no track is marked unformatted. FormatTrack clears the vector once every track has
  // been formatted, and DoTransfer then skips the per-track check.
  std::vector<bool> unformatted_tracks;  // after a re-lay, tracks not yet formatted
  DisketteFaults faults;
  bool device = false;  // the diskette of a real drive: its size is fixed

  ~Medium() {
    if (fd >= 0) close(fd);
  }
};

struct ImageBiosDisk::Unit {
  std::string box;      // the device path of a real drive
  bool device = false;  // a real diskette drive
  uint8_t drive_type = kDefaultBiosDriveType;
  Autoloader autoloader = Autoloader::kOn;
  uint8_t dasd_format_type = 0;  // last 17h request
  int media_geometry = -1;       // last 18h request
  // Starts at 1, so MediaVersion's 0 for a missing unit never equals the version of a real one.
  uint64_t version = 1;
  std::unique_ptr<Medium> medium;
  // What the autoloader read of each image, kept while the image file stays as it was: a set
  // of n diskettes asks n times, and reading every image each time would cost n squared.
  struct Scanned {
    struct stat st {};
    BoxDiskette diskette;
  };
  // Keyed by image name. Autoload rebuilds it on every call.
  std::map<std::string, Scanned> scanned;
};

ImageBiosDisk::ImageBiosDisk() = default;
ImageBiosDisk::~ImageBiosDisk() = default;

void ImageBiosDisk::NoteUse(uint8_t drive) {
  // Only units that exist are remembered as last used.
  if (drive < kBiosDisketteUnits && units_[drive] != nullptr) last_used_unit_ = drive;
}

void ImageBiosDisk::NoteChange(uint8_t unit) {
  if (change_listener_) change_listener_(unit);
}

ImageBiosDisk::Unit* ImageBiosDisk::UnitOf(uint8_t drive) {
  return drive < kBiosDisketteUnits ? units_[drive].get() : nullptr;
}
const ImageBiosDisk::Unit* ImageBiosDisk::UnitOf(uint8_t drive) const {
  return drive < kBiosDisketteUnits ? units_[drive].get() : nullptr;
}

bool ImageBiosDisk::AddDrive(uint8_t unit, const std::string& box_folder, uint8_t bios_drive_type,
                             std::string& error) {
  // A block device becomes a device unit; anything else must be an existing folder, which AddUnit
  // checks.
  if (IsBlockDevice(box_folder)) return AddDeviceDrive(unit, box_folder, bios_drive_type, error);
  return AddUnit(unit, box_folder, false, bios_drive_type, error);
}

bool ImageBiosDisk::AddDeviceDrive(uint8_t unit, const std::string& device_path,
                                   uint8_t bios_drive_type, std::string& error) {
  return AddUnit(unit, device_path, true, bios_drive_type, error);
}

bool ImageBiosDisk::AddUnit(uint8_t unit, const std::string& box_folder, bool device,
                            uint8_t bios_drive_type, std::string& error) {
  if (unit >= kBiosDisketteUnits) {
    error = "diskette unit must be 0..3";
    return false;
  }
  if (bios_drive_type < 1 || bios_drive_type > 4) {
    error = "diskette drive type must be 1..4";
    return false;
  }
  struct stat st {};
  if (device) {
    // An empty drive is taken; what is in it is judged again whenever a diskette goes in.
    if (CheckDisketteDevice(box_folder, error) == DeviceCheck::kRefused) return false;
  } else if (stat(box_folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    error = "diskette box " + box_folder + " is neither a folder nor a diskette drive's device";
    return false;
  }
  auto added = std::make_unique<Unit>();
  added->box = box_folder;
  added->device = device;
  added->drive_type = bios_drive_type;
  // Device units have no autoloader, and SetAutoloader keeps it that way.
  added->autoloader = device ? Autoloader::kOff : Autoloader::kOn;
  // Adding over an existing unit drops its medium, which closes that file, and drops its scan
  // cache.
  units_[unit] = std::move(added);
  return true;
}

bool ImageBiosDisk::HasDrive(uint8_t unit) const { return UnitOf(unit) != nullptr; }

bool ImageBiosDisk::IsDeviceDrive(uint8_t unit) const {
  const Unit* u = UnitOf(unit);
  return u && u->device;
}

bool ImageBiosDisk::SetAutoloader(uint8_t unit, Autoloader setting, std::string& error) {
  Unit* u = UnitOf(unit);
  if (!u) {
    error = "no diskette drive for unit " + std::to_string(unit);
    return false;
  }
  if (u->device && setting == Autoloader::kOn) {
    error = u->box + " is a real diskette drive: it has no autoloader";
    return false;
  }
  u->autoloader = setting;
  return true;
}

Autoloader ImageBiosDisk::autoloader(uint8_t unit) const {
  const Unit* u = UnitOf(unit);
  return u ? u->autoloader : Autoloader::kOff;
}

const std::string& ImageBiosDisk::box_folder(uint8_t unit) const {
  static const std::string kNone;
  const Unit* u = UnitOf(unit);
  return u ? u->box : kNone;
}

std::vector<std::string> ImageBiosDisk::ListBox(uint8_t unit) const {
  std::vector<std::string> names;
  const Unit* u = UnitOf(unit);
  if (!u) return names;
  // A device unit lists only its own device path, which is the only name Insert takes for it.
  if (u->device) return {u->box};
  DIR* dir = opendir(u->box.c_str());
  if (!dir) return names;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    // Only names IsBoxImageName accepts that stat as regular files are listed. BoxNameLess order
    // is what InsertNext steps through.
    if (!IsBoxImageName(name)) continue;
    struct stat st {};
    const std::string path = u->box + "/" + name;
    if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) names.push_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return BoxNameLess(a, b); });
  return names;
}

bool ImageBiosDisk::Insert(uint8_t unit, const std::string& image_name, std::string& error) {
  Unit* u = UnitOf(unit);
  if (!u) {
    error = "no diskette drive for unit " + std::to_string(unit);
    return false;
  }
  if (u->device) {
    const bool inserted = InsertFromDevice(*u, image_name, error);
    NoteChange(unit);
    return inserted;
  }
  // Refusing '/', ".", ".." and NUL keeps the image a direct entry of the box folder.
  if (image_name.empty() || image_name == "." || image_name == ".." ||
      image_name.find('/') != std::string::npos || image_name.find('\0') != std::string::npos) {
    error = "\"" + image_name + "\" is not an image name of the box";
    return false;
  }
  auto medium = std::make_unique<Medium>();
  medium->name = image_name;
  medium->path = u->box + "/" + image_name;
  struct stat st {};
  // A name with no file yet is accepted: the medium keeps fd -1 and geometry -1, reads as
  // unformatted, and FormatTrack creates the file.
  if (stat(medium->path.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) {
      error = medium->path + " is not a file";
      return false;
    }
    medium->fd = open(medium->path.c_str(), O_RDWR | O_CLOEXEC);
    // Falls back to read-only. A write to such an image then fails in WholeIo and is reported as
    // write protect.
    if (medium->fd < 0) medium->fd = open(medium->path.c_str(), O_RDONLY | O_CLOEXEC);
    if (medium->fd < 0) {
      error = "cannot open " + medium->path + ": " + std::strerror(errno);
      return false;
    }
    // The geometry is chosen only by exact file size. A size matching no entry leaves the image
    // unformatted.
    for (size_t g = 0; g < kImageGeometries.size(); ++g) {
      if (static_cast<uint64_t>(st.st_size) == kImageGeometries[g].image_bytes) {
        medium->geometry = static_cast<int>(g);
      }
    }
  }
  std::ifstream faults_file(medium->path + ".faults");
  if (faults_file) {
    std::stringstream text;
    text << faults_file.rdbuf();
    // A bad .faults file refuses the insert, and the previously inserted medium stays in place.
    if (!ParseDisketteFaults(text.str(), medium->faults, error)) {
      error = medium->path + ".faults: " + error;
      return false;
    }
  }
  // Replacing the old medium closes its descriptor.
  u->medium = std::move(medium);
  ++u->version;
  NoteChange(unit);
  return true;
}

bool ImageBiosDisk::InsertFromDevice(Unit& unit, const std::string& name, std::string& error) {
  if (name != unit.box) {
    error = unit.box + " is a real diskette drive: it holds the diskette put into it, not " + name;
    return false;
  }
  // The device is closed first: it is opened exclusively, and the diskette may have changed.
  unit.medium.reset();
  // Bumped before the device is reopened, so even an empty drive afterwards counts as a change.
  ++unit.version;
  OpenedDiskette opened;
  const DeviceCheck check = OpenDisketteDevice(unit.box, opened, error);
  // No diskette returns true with the drive left empty; any other outcome except a diskette
  // returns false.
  if (check != DeviceCheck::kDiskette) return check == DeviceCheck::kNoDiskette;
  auto medium = std::make_unique<Medium>();
  medium->name = unit.box;
  medium->path = unit.box;
  medium->fd = opened.fd;
  medium->geometry = opened.geometry;
  medium->device = true;
  // A device's write protection is whatever its opening found; SetWriteProtected and SetFaults
  // refuse device units.
  medium->faults.write_protected = opened.access == DeviceAccess::kWriteProtected;
  unit.medium = std::move(medium);
  return true;
}

void ImageBiosDisk::Eject(uint8_t unit) {
  if (Unit* u = UnitOf(unit); u && u->medium) {
    u->medium.reset();
    ++u->version;
    NoteChange(unit);
  }
}

bool ImageBiosDisk::InsertNext(uint8_t unit, std::string& error) {
  const Unit* u = UnitOf(unit);
  if (!u) {
    error = "no diskette drive for unit " + std::to_string(unit);
    return false;
  }
  // A device unit simply reopens its own device.
  if (u->device) return Insert(unit, u->box, error);
  const std::vector<std::string> names = ListBox(unit);
  std::string next;
  if (!u->medium) {
    if (!names.empty()) next = names.front();
  } else {
    // Takes the first name sorting after the inserted one. Example: box A.IMG, B.IMG with B.IMG
    // inserted finds nothing, so a new blank name is made.
    for (const std::string& name : names) {
      if (BoxNameLess(u->medium->name, name)) {
        next = name;
        break;
      }
    }
  }
  if (next.empty()) next = NextBlankName(unit);
  return Insert(unit, next, error);
}

std::string ImageBiosDisk::NextBlankName(uint8_t unit) const {
  return IsDeviceDrive(unit) ? "" : NextBlankDisketteName(ListBox(unit));
}

std::string ImageBiosDisk::Autoload(uint8_t drive, const DisketteRequest& request) {
  Unit* u = UnitOf(drive);
  // An empty result means nothing was inserted: no unit, a device unit, or the autoloader off.
  if (!u || u->device || u->autoloader != Autoloader::kOn) return "";
  std::string error;
  // A backup request is answered with a new blank diskette rather than a search of the box.
  if (request.purpose == DisketteRequest::Purpose::kBackupDisk) {
    const std::string blank = NextBlankName(drive);
    return Insert(drive, blank, error) ? blank + ", a new blank diskette" : "";
  }
  std::vector<BoxDiskette> box;
  std::map<std::string, Unit::Scanned> scanned;
  for (const std::string& name : ListBox(drive)) {
    const std::string path = u->box + "/" + name;
    Unit::Scanned now;
    const bool have_stat = stat(path.c_str(), &now.st) == 0;
    const auto before = u->scanned.find(name);
    // A cached scan is reused only while inode, size and modification time to the nanosecond are
    // unchanged; otherwise the image is read again.
    if (have_stat && before != u->scanned.end() && before->second.st.st_ino == now.st.st_ino &&
        before->second.st.st_size == now.st.st_size &&
        before->second.st.st_mtim.tv_sec == now.st.st_mtim.tv_sec &&
        before->second.st.st_mtim.tv_nsec == now.st.st_mtim.tv_nsec) {
      now.diskette = before->second.diskette;
    } else {
      now.diskette = ReadBoxDiskette(path, name);
    }
    box.push_back(now.diskette);
    // The cache is rebuilt from this listing alone, so images gone from the box drop out. An image
    // whose stat fails is still read but not cached.
    if (have_stat) scanned.emplace(name, std::move(now));
  }
  u->scanned = std::move(scanned);
  // The index refers to box, which follows ListBox order.
  const int found = FindSetDiskette(box, request);
  if (found < 0) return "";
  const BoxDiskette& chosen = box[static_cast<size_t>(found)];
  if (!Insert(drive, chosen.name, error)) return "";
  // The returned text describes the inserted diskette for a message.
  return chosen.kind == BoxDiskette::Kind::kIndexOnly
             ? chosen.name + ", the set's index"
             : chosen.name + ", backup disk #" + std::to_string(chosen.number);
}

void ImageBiosDisk::DisketteMayHaveChanged(uint8_t drive) {
  Unit* u = UnitOf(drive);
  if (!u || !u->device) return;
  // A diskette the host refuses leaves the drive empty; the program then finds it not ready.
  std::string error;
  // Any outcome counts as a change, since the drive may now be empty.
  InsertFromDevice(*u, u->box, error);
  NoteChange(drive);
}

bool ImageBiosDisk::SaveFaults(Unit& unit, std::string& error) {
  const std::string path = unit.medium->path + ".faults";
  // Empty faults remove the sidecar file; a file that is already missing is not an error.
  if (unit.medium->faults.empty()) {
    if (unlink(path.c_str()) != 0 && errno != ENOENT) {
      error = "cannot remove " + path + ": " + std::strerror(errno);
      return false;
    }
    return true;
  }
  // The file is rewritten whole, behind a comment line.
  std::ofstream out(path, std::ios::trunc);
  out << "# faults of " << unit.medium->name << ": protect, bad C, bad C/H, bad C/H/S\n"
      << FormatDisketteFaults(unit.medium->faults);
  if (!out.flush()) {
    error = "cannot write " + path;
    return false;
  }
  return true;
}

bool ImageBiosDisk::SetWriteProtected(uint8_t unit, bool write_protected, std::string& error) {
  Unit* u = UnitOf(unit);
  if (!u || !u->medium) {
    error = "no diskette in the drive";
    return false;
  }
  if (u->device) {
    error = u->box + " is a real diskette drive: its write protection and faults are its own";
    return false;
  }
  // The old faults are kept so that a failed save leaves memory matching the file.
  const DisketteFaults before = u->medium->faults;
  u->medium->faults.write_protected = write_protected;
  if (!SaveFaults(*u, error)) {
    u->medium->faults = before;
    return false;
  }
  ++u->version;
  return true;
}

bool ImageBiosDisk::SetFaults(uint8_t unit, const std::string& fault_list, std::string& error) {
  Unit* u = UnitOf(unit);
  if (!u || !u->medium) {
    error = "no diskette in the drive";
    return false;
  }
  if (u->device) {
    error = u->box + " is a real diskette drive: its write protection and faults are its own";
    return false;
  }
  DisketteFaults faults;
  // A list that does not parse changes nothing.
  if (!ParseDisketteFaults(fault_list, faults, error)) return false;
  const DisketteFaults before = u->medium->faults;
  u->medium->faults = faults;
  if (!SaveFaults(*u, error)) {
    u->medium->faults = before;
    return false;
  }
  ++u->version;
  return true;
}

std::string ImageBiosDisk::InsertedName(uint8_t unit) const {
  const Unit* u = UnitOf(unit);
  return u && u->medium ? u->medium->name : std::string();
}

bool ImageBiosDisk::InsertedIsFormatted(uint8_t unit) const {
  const Unit* u = UnitOf(unit);
  return u && u->medium && u->medium->geometry >= 0;
}

const DisketteFaults* ImageBiosDisk::InsertedFaults(uint8_t unit) const {
  const Unit* u = UnitOf(unit);
  return u && u->medium ? &u->medium->faults : nullptr;
}

uint64_t ImageBiosDisk::MediaVersion(uint8_t drive) const {
  const Unit* u = UnitOf(drive);
  return u ? u->version : 0;
}

BiosDiskResult ImageBiosDisk::Reset(uint8_t drive) {
  NoteUse(drive);
  // Succeeds for any existing unit, even an empty one.
  return UnitOf(drive) ? BiosDiskResult::Ok() : BiosDiskResult::Fail(bios_status::kNotReady);
}

BiosDiskResult ImageBiosDisk::DoTransfer(Transfer kind, uint8_t drive, uint8_t cylinder,
                                         uint8_t head, uint8_t sector, uint8_t count,
                                         uint8_t* bytes, size_t buffer_bytes) {
  Unit* u = UnitOf(drive);
  if (!u || !u->medium) return BiosDiskResult::Fail(bios_status::kNotReady);
  Medium& m = *u->medium;
  // Verify moves no data, so only reads and writes need a buffer of count * kSectorBytes.
  if (count == 0 || head > 1 ||
      (kind != Transfer::kVerify && buffer_bytes < size_t{count} * kSectorBytes)) {
    return BiosDiskResult::Fail(bios_status::kInvalidRequest);
  }
  // Checked before the geometry, so a protected unformatted image reports write protect.
  if (kind == Transfer::kWrite && m.faults.write_protected) {
    return BiosDiskResult::Fail(bios_status::kWriteProtect);
  }
  if (m.geometry < 0) return BiosDiskResult::Fail(bios_status::kAddressMarkNotFound);
  const ImageGeometry& g = kImageGeometries[static_cast<size_t>(m.geometry)];
  if (cylinder >= g.cylinders) return BiosDiskResult::Fail(bios_status::kSectorNotFound);
  // Two heads per cylinder; the image stores tracks cylinder by cylinder, head 0 first.
  const size_t track = size_t{cylinder} * 2 + head;
  if (!m.unformatted_tracks.empty() && m.unformatted_tracks[track]) {
    return BiosDiskResult::Fail(bios_status::kAddressMarkNotFound);
  }
  // Sectors up to the first bad or missing one move; the request then fails there.
  uint8_t good = 0;
  uint8_t failure = bios_status::kOk;
  for (; good < count; ++good) {
    const int s = sector + good;
    // Example: on a 9-sector track, sector 8 with count 3 passes 8 and 9 and stops at 10. Two
    // sectors move, and the result fails with kSectorNotFound, carrying a count of 2.
    if (s < 1 || s > g.sectors_per_track) {
      failure = bios_status::kSectorNotFound;
      break;
    }
    if (m.faults.IsBad(cylinder, head, s)) {
      failure = bios_status::kBadCrc;
      break;
    }
  }
  if (good > 0 && kind != Transfer::kVerify) {
    // Example: 18 sectors a track, cylinder 1, head 0, sector 1 gives track 2 and offset 2 * 18 *
    // 512 = 18432.
    const off_t offset = static_cast<off_t>((track * g.sectors_per_track + sector - 1) * kSectorBytes);
    if (!WholeIo(kind == Transfer::kWrite, m.fd, bytes, size_t{good} * kSectorBytes, offset)) {
      // A device turns errno into a BIOS status; an image reports a failed write as write protect
      // and a failed read as a CRC error.
      if (m.device) {
        return BiosDiskResult::Fail(DeviceTransferStatus(errno, kind == Transfer::kWrite));
      }
      return BiosDiskResult::Fail(kind == Transfer::kWrite ? bios_status::kWriteProtect
                                                           : bios_status::kBadCrc);
    }
    // Only a write that moved data bumps the version.
    if (kind == Transfer::kWrite) ++u->version;
  }
  return failure == bios_status::kOk ? BiosDiskResult::Ok(good)
                                     : BiosDiskResult::Fail(failure, good);
}

BiosDiskResult ImageBiosDisk::Read(uint8_t drive, uint8_t cylinder, uint8_t head, uint8_t sector,
                                   uint8_t count, std::span<uint8_t> buffer) {
  NoteUse(drive);
  return DoTransfer(Transfer::kRead, drive, cylinder, head, sector, count, buffer.data(),
                    buffer.size());
}

BiosDiskResult ImageBiosDisk::Write(uint8_t drive, uint8_t cylinder, uint8_t head,
                                    uint8_t sector, uint8_t count, std::span<const uint8_t> data) {
  NoteUse(drive);
  // The data are only read; DoTransfer shares one path for both directions.
  return DoTransfer(Transfer::kWrite, drive, cylinder, head, sector, count,
                    const_cast<uint8_t*>(data.data()), data.size());
}

BiosDiskResult ImageBiosDisk::Verify(uint8_t drive, uint8_t cylinder, uint8_t head,
                                     uint8_t sector, uint8_t count) {
  NoteUse(drive);
  return DoTransfer(Transfer::kVerify, drive, cylinder, head, sector, count, nullptr, 0);
}

int ImageBiosDisk::FormatGeometry(const Unit& unit, uint8_t sectors_per_track) const {
  // Sectors per track alone fix the geometry for 15 and 18. For 9, an 18h announcement wins, then
  // a 17h format type, then the drive type: with no announcements, drive type 3 gives index 2.
  if (sectors_per_track == 15) return 1;
  if (sectors_per_track == 18) return 3;
  if (sectors_per_track != 9) return -1;
  // Nine sectors a track is 360 KB or 720 KB: what the program announced decides, then the drive.
  if (unit.media_geometry == 0 || unit.media_geometry == 2) return unit.media_geometry;
  if (unit.dasd_format_type == 1 || unit.dasd_format_type == 2) return 0;
  if (unit.dasd_format_type == 4) return 2;
  return unit.drive_type <= 2 ? 0 : 2;
}

BiosDiskResult ImageBiosDisk::FormatTrack(uint8_t drive, uint8_t cylinder, uint8_t head,
                                          uint8_t count, std::span<const FormatAddress> fields) {
  NoteUse(drive);
  Unit* u = UnitOf(drive);
  if (!u || !u->medium) return BiosDiskResult::Fail(bios_status::kNotReady);
  Medium& m = *u->medium;
  if (m.faults.write_protected) return BiosDiskResult::Fail(bios_status::kWriteProtect);
  const int geometry = FormatGeometry(*u, count);
  // A count that matches no geometry, head above 1, or fewer address fields than count is invalid.
  if (geometry < 0 || head > 1 || fields.size() < count) {
    return BiosDiskResult::Fail(bios_status::kInvalidRequest);
  }
  // This BIOS lays out 512-byte sectors numbered 1..count only (any order).
  std::vector<bool> seen(size_t{count} + 1, false);
  for (size_t i = 0; i < count; ++i) {
    const FormatAddress& f = fields[i];
    if (f.size_code != 2 || f.sector < 1 || f.sector > count || seen[f.sector]) {
      return BiosDiskResult::Fail(bios_status::kInvalidRequest);
    }
    seen[f.sector] = true;
  }
  const ImageGeometry& g = kImageGeometries[static_cast<size_t>(geometry)];
  if (cylinder >= g.cylinders) return BiosDiskResult::Fail(bios_status::kBadSeek);

  // A real diskette keeps its size: formatting it for another one cannot be done.
  if (m.device && m.geometry != geometry) return BiosDiskResult::Fail(bios_status::kInvalidRequest);
  if (m.geometry != geometry) {
    // A new layout: the old contents are gone and every other track is unformatted.
    bool created = false;
    if (m.fd < 0) {
      // Only creates a file that is still missing; if one has appeared meanwhile, the format fails
      // as write protect.
      m.fd = open(m.path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      if (m.fd < 0) return BiosDiskResult::Fail(bios_status::kWriteProtect);
      created = true;
    }
    // A new file is empty already; truncating it would also make ext4 write the whole image
    // back when it is closed (its guard for files rewritten in place), once per diskette.
    if ((!created && ftruncate(m.fd, 0) != 0) ||
        ftruncate(m.fd, static_cast<off_t>(g.image_bytes)) != 0) {
      return BiosDiskResult::Fail(bios_status::kWriteProtect);
    }
    m.geometry = geometry;
    // Every track is marked unformatted here; the one formatted now is cleared below.
    m.unformatted_tracks.assign(size_t{g.cylinders} * 2, true);
  }
  const uint8_t fill = param_table_vector()[8];
  // The whole track is written with this fill byte.
  std::vector<uint8_t> track_bytes(size_t{g.sectors_per_track} * kSectorBytes, fill);
  const size_t track = size_t{cylinder} * 2 + head;
  if (!WholeIo(true, m.fd, track_bytes.data(), track_bytes.size(),
               static_cast<off_t>(track * track_bytes.size()))) {
    return BiosDiskResult::Fail(m.device ? DeviceTransferStatus(errno, true)
                                         : bios_status::kWriteProtect);
  }
  // Once no track is left unformatted, the vector is cleared, which turns off DoTransfer's
  // per-track check.
  if (!m.unformatted_tracks.empty()) {
    m.unformatted_tracks[track] = false;
    if (std::none_of(m.unformatted_tracks.begin(), m.unformatted_tracks.end(),
                     [](bool b) { return b; })) {
      m.unformatted_tracks.clear();
    }
  }
  ++u->version;
  return BiosDiskResult::Ok();
}

BiosDiskResult ImageBiosDisk::ReadDasdType(uint8_t drive) {
  const Unit* u = UnitOf(drive);
  if (!u) return BiosDiskResult::Ok(0);
  // Drive type 1 reports no change line; every other type reports one.
  return {u->drive_type == 1 ? dasd_type::kNoChangeLine : dasd_type::kChangeLine, false, 0};
}

BiosDiskResult ImageBiosDisk::SetDasdType(uint8_t drive, uint8_t format_type) {
  Unit* u = UnitOf(drive);
  // Only format types 1..4 are kept, for FormatGeometry to read.
  if (!u || format_type < 1 || format_type > 4) {
    return BiosDiskResult::Fail(bios_status::kInvalidRequest);
  }
  u->dasd_format_type = format_type;
  return BiosDiskResult::Ok();
}

BiosDiskResult ImageBiosDisk::SetMediaType(uint8_t drive, uint8_t last_cylinder,
                                           uint8_t sectors_per_track) {
  Unit* u = UnitOf(drive);
  if (!u) return BiosDiskResult::Fail(bios_status::kInvalidRequest);
  for (size_t g = 0; g < kImageGeometries.size(); ++g) {
    // Example: last_cylinder 79 with 18 sectors matches a geometry of 80 cylinders and 18 sectors
    // a track.
    if (kImageGeometries[g].cylinders == last_cylinder + 1 &&
        kImageGeometries[g].sectors_per_track == sectors_per_track) {
      u->media_geometry = static_cast<int>(g);
      // The announcement is remembered even when no diskette is in, though the call then reports
      // not ready.
      return u->medium ? BiosDiskResult::Ok() : BiosDiskResult::Fail(bios_status::kNotReady);
    }
  }
  return BiosDiskResult::Fail(0x0C);  // media type not supported
}

}  // namespace tavik::platform
