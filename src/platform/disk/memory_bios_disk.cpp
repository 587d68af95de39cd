/*
 * Serves BIOS diskette calls for unit 0 from an image held in memory. Locate checks each request
 * and turns cylinder, head and sector into a byte offset; Read copies sectors out, and Write and
 * FormatTrack copy them in. The given bytes are never changed: each written sector is kept whole
 * in written_, which CopyOut consults first. Every successful write or format bumps version_,
 * which MediaVersion reports.
 */
#include "platform/disk/memory_bios_disk.h"

#include <algorithm>
#include <cstring>

namespace tavik::platform {

// The index is taken modulo the table size, so any int picks a geometry. geometry_ must be
// declared before image_, since the cut to image_bytes reads it. A short image is not padded here;
// CopyOut supplies the zeros.
MemoryBiosDisk::MemoryBiosDisk(int geometry, std::span<const uint8_t> image)
    : geometry_(kImageGeometries[static_cast<size_t>(geometry) % kImageGeometries.size()]),
      image_(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(
                                                image.size(), geometry_.image_bytes))) {}

void MemoryBiosDisk::CopyOut(size_t offset, uint8_t* bytes, size_t size) const {
  // Works a whole sector at a time, so offset and size must be multiples of kSectorBytes, as
  // Locate and WholeImage guarantee.
  for (size_t done = 0; done < size; done += kSectorBytes) {
    const size_t at = offset + done;
    if (const auto written = written_.find(at / kSectorBytes); written != written_.end()) {
      std::memcpy(bytes + done, written->second.data(), kSectorBytes);
      continue;
    }
    // For a 700-byte image, the sector at 512 takes held = 188 bytes from the image and 324 zeros;
    // a sector wholly past the end is all zeros.
    const size_t held = at < image_.size() ? std::min<size_t>(kSectorBytes, image_.size() - at) : 0;
    if (held > 0) std::memcpy(bytes + done, image_.data() + at, held);
    std::memset(bytes + done + held, 0, kSectorBytes - held);
  }
}

void MemoryBiosDisk::CopyIn(size_t offset, const uint8_t* bytes, size_t size) {
  for (size_t done = 0; done < size; done += kSectorBytes) {
    // The first write to a sector creates its map entry; later writes overwrite it.
    std::memcpy(written_[(offset + done) / kSectorBytes].data(), bytes + done, kSectorBytes);
  }
}

std::vector<uint8_t> MemoryBiosDisk::WholeImage() const {
  std::vector<uint8_t> whole(geometry_.image_bytes, 0);
  CopyOut(0, whole.data(), whole.size());
  return whole;
}

BiosDiskResult MemoryBiosDisk::Locate(uint8_t drive, uint8_t cylinder, uint8_t head,
                                      uint8_t sector, uint8_t count, size_t buffer_bytes,
                                      size_t& offset) const {
  if (drive != 0) return BiosDiskResult::Fail(bios_status::kNotReady);
  // buffer_bytes must cover all count sectors, or the copy would run past the caller's buffer.
  if (count == 0 || head > 1 || buffer_bytes < size_t{count} * kSectorBytes) {
    return BiosDiskResult::Fail(bios_status::kInvalidRequest);
  }
  // sector + count is computed as int, so it cannot wrap: on an 18-sector track, sector 18 with
  // count 2 gives 19 and fails.
  if (cylinder >= geometry_.cylinders || sector < 1 ||
      sector + count - 1 > geometry_.sectors_per_track) {
    return BiosDiskResult::Fail(bios_status::kSectorNotFound);
  }
  // Cylinder 1, head 1, sector 3 on 18 sectors a track: ((2 + 1) * 18 + 2) * 512 = 28,672.
  offset = ((size_t{cylinder} * 2 + head) * geometry_.sectors_per_track + sector - 1) * kSectorBytes;
  return BiosDiskResult::Ok(count);
}

BiosDiskResult MemoryBiosDisk::Reset(uint8_t) { return BiosDiskResult::Ok(); }

BiosDiskResult MemoryBiosDisk::Read(uint8_t drive, uint8_t cylinder, uint8_t head,
                                    uint8_t sector, uint8_t count, std::span<uint8_t> buffer) {
  size_t offset = 0;
  const BiosDiskResult result = Locate(drive, cylinder, head, sector, count, buffer.size(), offset);
  if (result.ok()) CopyOut(offset, buffer.data(), size_t{count} * kSectorBytes);
  return result;
}

BiosDiskResult MemoryBiosDisk::Write(uint8_t drive, uint8_t cylinder, uint8_t head,
                                     uint8_t sector, uint8_t count, std::span<const uint8_t> data) {
  // Checked before Locate, so a protected diskette reports protection even for a bad request.
  if (drive == 0 && write_protected) return BiosDiskResult::Fail(bios_status::kWriteProtect);
  size_t offset = 0;
  const BiosDiskResult result = Locate(drive, cylinder, head, sector, count, data.size(), offset);
  if (result.ok()) {
    CopyIn(offset, data.data(), size_t{count} * kSectorBytes);
    ++version_;
  }
  return result;
}

BiosDiskResult MemoryBiosDisk::Verify(uint8_t drive, uint8_t cylinder, uint8_t head,
                                      uint8_t sector, uint8_t count) {
  size_t offset = 0;
  // Passes exactly the needed size, so only the geometry checks apply; no data is compared.
  return Locate(drive, cylinder, head, sector, count, size_t{count} * kSectorBytes, offset);
}

BiosDiskResult MemoryBiosDisk::FormatTrack(uint8_t drive, uint8_t cylinder, uint8_t head,
                                           uint8_t count, std::span<const FormatAddress>) {
  if (drive == 0 && write_protected) return BiosDiskResult::Fail(bios_status::kWriteProtect);
  size_t offset = 0;
  const BiosDiskResult result =
      Locate(drive, cylinder, head, 1, count, size_t{count} * kSectorBytes, offset);
  if (result.ok()) {
    const std::vector<uint8_t> track(size_t{count} * kSectorBytes, param_table_vector()[8]);
    CopyIn(offset, track.data(), track.size());
    ++version_;
  }
  return result;
}

BiosDiskResult MemoryBiosDisk::ReadDasdType(uint8_t drive) {
  return {drive == 0 ? dasd_type::kChangeLine : dasd_type::kNoDrive, false, 0};
}
BiosDiskResult MemoryBiosDisk::SetDasdType(uint8_t, uint8_t) { return BiosDiskResult::Ok(); }
BiosDiskResult MemoryBiosDisk::SetMediaType(uint8_t, uint8_t, uint8_t) {
  return BiosDiskResult::Ok();
}

}  // namespace tavik::platform
