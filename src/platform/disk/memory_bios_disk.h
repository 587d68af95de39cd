// The BIOS diskette service for one unit on an image held in memory: the same statuses as the
// image files give (an empty drive, an unformatted or write-protected diskette), without the
// host. For fuzzing and for tests that build images byte by byte.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <vector>

#include "platform/bios_disk.h"
#include "platform/disk/image_bios_disk.h"

namespace tavik::platform {

class MemoryBiosDisk final : public BiosDisk {
 public:
  // geometry: index into kImageGeometries; the image is cut or zero-padded to its size.
  MemoryBiosDisk(int geometry, std::span<const uint8_t> image);

  // The image as it stands, at its full size.
  std::vector<uint8_t> WholeImage() const;
  bool write_protected = false;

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
  uint64_t MediaVersion(uint8_t drive) const override { return drive == 0 ? version_ : 0; }

 private:
  // The byte offset of the first sector, or a failure status.
  BiosDiskResult Locate(uint8_t drive, uint8_t cylinder, uint8_t head, uint8_t sector,
                        uint8_t count, size_t buffer_bytes, size_t& offset) const;

  // Only the bytes given and the sectors written since are held; the rest read as zeros,
  // which keeps a fuzzer's run from filling a megabyte and a half for every input.
  void CopyOut(size_t offset, uint8_t* bytes, size_t size) const;
  void CopyIn(size_t offset, const uint8_t* bytes, size_t size);

  ImageGeometry geometry_;
  std::vector<uint8_t> image_;
  std::map<size_t, std::array<uint8_t, kSectorBytes>> written_;  // by sector number
  uint64_t version_ = 1;
};

}  // namespace tavik::platform
