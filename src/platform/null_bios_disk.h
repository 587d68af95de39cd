// The BIOS diskette service of a machine without diskette drives: every unit answers that there
// is no drive (DASD type 0) and every transfer times out as an empty drive would.
#pragma once

#include "platform/bios_disk.h"

namespace tavik::platform {

class NullBiosDisk final : public BiosDisk {
 public:
  BiosDiskResult Reset(uint8_t) override { return BiosDiskResult::Fail(bios_status::kNotReady); }
  BiosDiskResult Read(uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, std::span<uint8_t>) override {
    return BiosDiskResult::Fail(bios_status::kNotReady);
  }
  BiosDiskResult Write(uint8_t, uint8_t, uint8_t, uint8_t, uint8_t,
                       std::span<const uint8_t>) override {
    return BiosDiskResult::Fail(bios_status::kNotReady);
  }
  BiosDiskResult Verify(uint8_t, uint8_t, uint8_t, uint8_t, uint8_t) override {
    return BiosDiskResult::Fail(bios_status::kNotReady);
  }
  BiosDiskResult FormatTrack(uint8_t, uint8_t, uint8_t, uint8_t,
                             std::span<const FormatAddress>) override {
    return BiosDiskResult::Fail(bios_status::kNotReady);
  }
  BiosDiskResult ReadDasdType(uint8_t) override {
    return BiosDiskResult::Ok(dasd_type::kNoDrive);
  }
  BiosDiskResult SetDasdType(uint8_t, uint8_t) override {
    return BiosDiskResult::Fail(bios_status::kInvalidRequest);
  }
  BiosDiskResult SetMediaType(uint8_t, uint8_t, uint8_t) override {
    return BiosDiskResult::Fail(bios_status::kInvalidRequest);
  }
  uint64_t MediaVersion(uint8_t) const override { return 0; }
};

}  // namespace tavik::platform
