// A BIOS diskette service that records every call and answers transfers from a script of
// statuses, for the retry and bracketing rules of the diskette operations.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "platform/bios_disk.h"

namespace tavik::testing {

// Reset, the DASD and media calls only log a line and answer at once; reads, writes, verifies and
// formats go through Transfer, which also consumes the status script.
class RecordingBios : public platform::BiosDisk {
 public:
  platform::BiosDiskResult Reset(uint8_t drive) override {
    calls.push_back("reset " + std::to_string(drive));
    return platform::BiosDiskResult::Ok();
  }
  // The read buffer is never filled, so a successful read leaves the caller's span as it was.
  platform::BiosDiskResult Read(uint8_t drive, uint8_t c, uint8_t h, uint8_t s, uint8_t n,
                                std::span<uint8_t>) override {
    return Transfer("read", drive, c, h, s, n);
  }
  platform::BiosDiskResult Write(uint8_t drive, uint8_t c, uint8_t h, uint8_t s, uint8_t n,
                                 std::span<const uint8_t> data) override {
    // Only the latest write's data is kept, replaced on every write, even one whose scripted
    // status fails.
    written.assign(data.begin(), data.end());
    return Transfer("write", drive, c, h, s, n);
  }
  platform::BiosDiskResult Verify(uint8_t drive, uint8_t c, uint8_t h, uint8_t s,
                                  uint8_t n) override {
    return Transfer("verify", drive, c, h, s, n);
  }
  platform::BiosDiskResult FormatTrack(uint8_t drive, uint8_t c, uint8_t h, uint8_t n,
                                       std::span<const platform::FormatAddress>) override {
    // A format is logged with sector 1, so its line has the same shape as other transfers, e.g.
    // "format 0 3/1/1 x18".
    return Transfer("format", drive, c, h, 1, n);
  }
  platform::BiosDiskResult ReadDasdType(uint8_t drive) override {
    calls.push_back("dasd " + std::to_string(drive));
    // This answer comes from the dasd field and never from statuses, and records no vector.
    return {dasd, false, 0};
  }
  platform::BiosDiskResult SetDasdType(uint8_t drive, uint8_t type) override {
    calls.push_back("set-dasd " + std::to_string(drive) + " " + std::to_string(type));
    return platform::BiosDiskResult::Ok();
  }
  platform::BiosDiskResult SetMediaType(uint8_t drive, uint8_t last_cylinder,
                                        uint8_t sectors) override {
    calls.push_back("media " + std::to_string(drive) + " " + std::to_string(last_cylinder) + "/" +
                    std::to_string(sectors));
    return platform::BiosDiskResult::Ok();
  }
  uint64_t MediaVersion(uint8_t) const override { return 1; }

  std::vector<std::string> calls;
  std::deque<uint8_t> statuses;  // answers of the next transfers; then default_status
  uint8_t default_status = 0;
  uint8_t dasd = platform::dasd_type::kChangeLine;
  std::vector<const uint8_t*> vectors;  // the INT 1Eh vector at each transfer
  std::vector<uint8_t> written;

 private:
  platform::BiosDiskResult Transfer(const char* what, uint8_t drive, uint8_t c, uint8_t h,
                                    uint8_t s, uint8_t n) {
    // Write(0, 2, 1, 5, 3) logs "write 0 2/1/5 x3".
    calls.push_back(std::string(what) + " " + std::to_string(drive) + " " + std::to_string(c) +
                    "/" + std::to_string(h) + "/" + std::to_string(s) + " x" + std::to_string(n));
    // One entry per transfer, so the k-th transfer line in calls pairs with vectors[k].
    vectors.push_back(param_table_vector());
    // Each scripted status answers one transfer; with statuses {6, 0} and default_status 0x80, the
    // transfers answer 6, then 0, then 0x80 from then on.
    uint8_t status = default_status;
    if (!statuses.empty()) {
      status = statuses.front();
      statuses.pop_front();
    }
    // Zero succeeds with all n sectors; any other value fails with that code.
    return status == 0 ? platform::BiosDiskResult::Ok(n) : platform::BiosDiskResult::Fail(status);
  }
};

}  // namespace tavik::testing
