// The BIOS diskette service (INT 13h, diskette units 0..3) and the diskette parameter table
// vector (INT 1Eh), as the program and the DOS emulation's diskette drives reach them.
//
// Every function answers what INT 13h leaves in AH (the status) and the carry flag; functions
// that move sectors also say in AL how many they moved before a failure. Sectors are 512 bytes
// and a request never crosses the end of a track: (cylinder, head, sector .. sector+count-1).
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace tavik::platform {

inline constexpr uint32_t kSectorBytes = 512;
inline constexpr int kBiosDisketteUnits = 4;
inline constexpr int kParamTableBytes = 11;

// AH after INT 13h.
namespace bios_status {
inline constexpr uint8_t kOk = 0x00;
inline constexpr uint8_t kInvalidRequest = 0x01;
inline constexpr uint8_t kAddressMarkNotFound = 0x02;  // what an unformatted track gives
inline constexpr uint8_t kWriteProtect = 0x03;
inline constexpr uint8_t kSectorNotFound = 0x04;
inline constexpr uint8_t kBadCrc = 0x10;
inline constexpr uint8_t kBadSeek = 0x40;
inline constexpr uint8_t kNotReady = 0x80;  // time-out: no diskette in the drive
}  // namespace bios_status

// INT 13h function 15h answers in AH for a diskette unit.
namespace dasd_type {
inline constexpr uint8_t kNoDrive = 0;
inline constexpr uint8_t kNoChangeLine = 1;  // a 360 KB drive
inline constexpr uint8_t kChangeLine = 2;    // every other diskette drive
}  // namespace dasd_type

struct BiosDiskResult {
  uint8_t status = bios_status::kOk;  // AH
  bool carry = false;
  uint8_t sectors = 0;  // AL: sectors moved (read, write, verify)

  bool ok() const { return !carry; }
  static BiosDiskResult Ok(uint8_t sectors = 0) { return {bios_status::kOk, false, sectors}; }
  static BiosDiskResult Fail(uint8_t status, uint8_t sectors = 0) { return {status, true, sectors}; }
};

// One address field of a format request (what ES:BX points at, four bytes per sector).
struct FormatAddress {
  uint8_t cylinder = 0;
  uint8_t head = 0;
  uint8_t sector = 0;
  uint8_t size_code = 2;  // 2 = 512 bytes
};

// What the program is about to ask the user to put in a drive. A drive that changes diskettes
// by itself (an image box with its autoloader) puts the wanted one in first.
struct DisketteRequest {
  enum class Purpose : uint8_t {
    kBackupDisk,   // a diskette to write backup disk number disk_number on: a new blank one
    kRestoreDisk,  // backup disk number disk_number of the newest set in the drive's box
    kRestoreLast,  // the last diskette of that set (the one holding its index)
  };
  Purpose purpose = Purpose::kBackupDisk;
  int disk_number = 0;
};

class BiosDisk {
 public:
  // The table the BIOS installs at boot (1.44 MB values); the INT 1Eh vector points at it
  // whenever no program has put its own table there.
  static const uint8_t* BiosDefaultParamTable();

  virtual ~BiosDisk() = default;

  virtual BiosDiskResult Reset(uint8_t drive) = 0;                                    // 00h
  virtual BiosDiskResult Read(uint8_t drive, uint8_t cylinder, uint8_t head, uint8_t sector,
                              uint8_t count, std::span<uint8_t> buffer) = 0;          // 02h
  virtual BiosDiskResult Write(uint8_t drive, uint8_t cylinder, uint8_t head, uint8_t sector,
                               uint8_t count, std::span<const uint8_t> data) = 0;     // 03h
  virtual BiosDiskResult Verify(uint8_t drive, uint8_t cylinder, uint8_t head, uint8_t sector,
                                uint8_t count) = 0;                                   // 04h
  // Formats one track; fields holds count address fields.
  virtual BiosDiskResult FormatTrack(uint8_t drive, uint8_t cylinder, uint8_t head, uint8_t count,
                                     std::span<const FormatAddress> fields) = 0;      // 05h
  // 15h: status carries the DASD type (dasd_type) with carry clear.
  virtual BiosDiskResult ReadDasdType(uint8_t drive) = 0;
  // 17h: AL 1 = 360 KB diskette in a 360 KB drive, 2 = 360 KB in a 1.2 MB drive, 3 = 1.2 MB,
  // 4 = 720 KB (or 1.44 MB) in a 3.5-inch drive.
  virtual BiosDiskResult SetDasdType(uint8_t drive, uint8_t format_type) = 0;
  // 18h: the medium about to be formatted.
  virtual BiosDiskResult SetMediaType(uint8_t drive, uint8_t last_cylinder,
                                      uint8_t sectors_per_track) = 0;

  // A number that changes whenever what a unit's diskette holds may have changed behind a
  // reader's back: a diskette inserted or ejected, and every write or format. A DOS drive
  // keeps its copy of the FAT and directories only while the number stays the same.
  virtual uint64_t MediaVersion(uint8_t drive) const = 0;

  // Called before the program asks for a diskette in drive. A drive with an autoloader puts
  // the diskette wanted in and answers what it did in a few words for the screen ("DISK003.IMG,
  // a new blank diskette"); "" when it changed nothing.
  virtual std::string Autoload(uint8_t drive, const DisketteRequest& request) {
    (void)drive;
    (void)request;
    return {};
  }
  // Called after the user answered a prompt to change the diskette in drive: it may have been
  // changed by hand, without a word to the program. A real drive reads the diskette anew (its
  // cached sectors, size and write protection).
  virtual void DisketteMayHaveChanged(uint8_t drive) { (void)drive; }

  // The INT 1Eh vector: 11 bytes of diskette parameters; the format fill byte (byte 8) is the
  // one value this BIOS takes from it.
  const uint8_t* param_table_vector() const { return param_table_; }
  void set_param_table_vector(const uint8_t* table) { param_table_ = table; }
  bool vector_is_default() const { return param_table_ == BiosDefaultParamTable(); }

 private:
  const uint8_t* param_table_ = BiosDefaultParamTable();
};

}  // namespace tavik::platform
