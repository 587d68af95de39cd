// An open file of a Fat12Drive. It keeps only its path: every call finds the entry again, so
// a diskette changed under an open file is noticed (error 6) instead of written over.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/disk/fat12_drive.h"

namespace tavik::platform {

class Fat12File final : public DriveFile {
 public:
  Fat12File(Fat12Drive& drive, DrivePath path, bool writable)
      : drive_(drive), path_(std::move(path)), writable_(writable) {}

  DriveStatus Read(uint32_t offset, std::span<uint8_t> buffer, uint32_t& count) override;
  DriveStatus Write(uint32_t offset, std::span<const uint8_t> data, uint32_t& count) override;
  DriveStatus SetSize(uint32_t size) override;
  DriveStatus GetSize(uint32_t& size) override;
  DriveStatus GetTime(uint32_t& packed_time) override;
  DriveStatus SetTime(uint32_t packed_time) override;
  DriveStatus Close() override;

 private:
  DriveStatus Locate(Fat12Drive::Directory*& directory, Fat12Drive::Directory& scratch, int& index);
  // Writes data at offset, first filling any gap between the end of the file and offset with
  // zeros; data may be empty (a pure extension). Cut short when the diskette is full.
  DriveStatus WriteRange(uint32_t offset, std::span<const uint8_t> data, uint32_t& count);

  Fat12Drive& drive_;
  DrivePath path_;
  bool writable_;
  bool written_ = false;
  bool time_set_ = false;
};

}  // namespace tavik::platform
