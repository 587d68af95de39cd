// The records a backup set carries: the `DiskFileRecord` of one file part, the identification
// file `TAVIKID.DAT` (`DiskIdFile`) that lists a diskette's parts, and the 24-byte record of the
// set's index `TAVIKID.IDX` (`BackupIndex`). Every field is packed byte by byte, little-endian.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace tavik::backup {

inline constexpr size_t kDiskFileRecordBytes = 91;
inline constexpr size_t kRecordPathChars = 54;
inline constexpr size_t kRecordNameChars = 12;

// `DiskFileRecord` flags.
namespace record_flag {
inline constexpr uint8_t kContinued = 1;   // continues a file begun on an earlier diskette
inline constexpr uint8_t kCompressed = 2;  // the data are a compressed file
}  // namespace record_flag

// One file, or its part on one diskette. Texts are kept blank-padded to their full fields, as
// they are stored; `name_length` is the file name's length byte (0 for the index's own record).
struct DiskFileRecord {
  std::string path;                        // "C:\WORK\" and blanks, 54 characters
  uint8_t path_length = kRecordPathChars;  // the path's length byte as read
  std::string name;                        // "REPORT.TXT" and blanks, 12 characters
  uint8_t name_length = 12;
  std::string stored_name;                        // the name on the diskette, blank-padded to 12
  uint8_t stored_name_length = kRecordNameChars;  // its length byte as read
  uint32_t time_stamp = 0;                        // DOS packed time (low word) and date (high word)
  uint8_t attributes = 0;
  uint32_t size_bytes = 0;  // in TAVIKID.DAT: the bytes of this file on this diskette
  uint8_t flags = 0;
};

using DiskFileRecordBytes = std::array<uint8_t, kDiskFileRecordBytes>;

// A text cut to `chars` and blank-padded to it, as a record field holds it.
std::string BlankPadded(std::string_view text, size_t chars);

DiskFileRecordBytes EncodeDiskFileRecord(const DiskFileRecord& record);
DiskFileRecord DecodeDiskFileRecord(std::span<const uint8_t, kDiskFileRecordBytes> bytes);

// `DiskIdFile`: 224 records; record k (1..223) describes root entry k, record 224 is the
// trailer with the last-diskette mark and the diskette number.
inline constexpr size_t kIdFileRecords = 224;
inline constexpr size_t kIdFileBytes = kIdFileRecords * kDiskFileRecordBytes;          // 20,384
inline constexpr size_t kTrailerOffset = (kIdFileRecords - 1) * kDiskFileRecordBytes;  // 20,293
inline constexpr size_t kTrailerLastDiskOffset = kTrailerOffset + 85;                  // 20,378
inline constexpr size_t kTrailerDiskNumberOffset = kTrailerOffset + 86;                // 20,379
inline constexpr uint8_t kLastDiskMark = 255;

using IdFileImage = std::span<uint8_t, kIdFileBytes>;

// The bytes of record k (1..224) of an identification file.
std::span<uint8_t, kDiskFileRecordBytes> IdRecord(IdFileImage id_file, size_t k);
void PutIdRecord(IdFileImage id_file, size_t k, const DiskFileRecord& record);
// The trailer's last-diskette mark and diskette number.
uint8_t TrailerLastDisk(std::span<const uint8_t, kIdFileBytes> id_file);
uint32_t TrailerDiskNumber(std::span<const uint8_t, kIdFileBytes> id_file);
// The size field of record k.
uint32_t IdRecordSize(IdFileImage id_file, size_t k);
void SetIdRecordSize(IdFileImage id_file, size_t k, uint32_t size_bytes);
void SetTrailerDiskNumber(IdFileImage id_file, uint32_t disk_number);
void SetTrailerLastDisk(IdFileImage id_file, uint8_t mark);

// `BackupIndex`: the directory tree's image, then one 24-byte record per backed-up file.
inline constexpr size_t kIndexRecordBytes = 24;

struct IndexRecord {
  std::string name;  // blank-padded to 12
  uint32_t time_stamp = 0;
  uint32_t size_bytes = 0;  // the original size, before any compression
  uint8_t first_disk = 0;
  uint8_t last_disk = 0;
  uint8_t directory_number = 0;  // the file's node in the tree image at the start of the index
};

using IndexRecordBytes = std::array<uint8_t, kIndexRecordBytes>;

IndexRecordBytes EncodeIndexRecord(const IndexRecord& record);
IndexRecord DecodeIndexRecord(std::span<const uint8_t, kIndexRecordBytes> bytes);

}  // namespace tavik::backup
