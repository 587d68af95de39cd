/*
 * Packs and unpacks the byte records of a backup set: a file part's 91-byte record, the
 * identification file of 224 such records, and the 24-byte index record. Each text field is a
 * length byte followed by the text, cut or blank-padded to its width, and each number is four
 * bytes, lowest byte first. The offsets below follow from these field widths. The Id helpers read
 * and write one record at a time in the caller's buffer.
 */
#include "backup/backup_index.h"

#include <algorithm>

namespace tavik::backup {
namespace {

// Offsets inside a `DiskFileRecord`.
constexpr size_t kPathOffset = 0;
// A text field takes one length byte plus its characters. The path spans 0..54, so the name starts
// at 55 and the stored name at 68. The time follows at 81, the attribute byte at 85 and the size
// at 86, leaving the flags as byte 90, the 91st and last.
constexpr size_t kNameOffset = 55;
constexpr size_t kStoredNameOffset = 68;
constexpr size_t kTimeOffset = 81;
constexpr size_t kAttributesOffset = 85;
constexpr size_t kSizeOffset = 86;
constexpr size_t kFlagsOffset = 90;

// Offsets inside an index record.
constexpr size_t kIndexNameOffset = 0;
// The name field is 13 bytes, so the time starts at 13 and the size at 17. The three one-byte
// fields at 21..23 bring the record to 24 bytes.
constexpr size_t kIndexTimeOffset = 13;
constexpr size_t kIndexSizeOffset = 17;
constexpr size_t kIndexFirstDiskOffset = 21;
constexpr size_t kIndexLastDiskOffset = 22;
constexpr size_t kIndexDirectoryOffset = 23;

void PutLe32(uint8_t* at, uint32_t value) {
  // The value 0x12345678 is stored as 78 56 34 12.
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t GetLe32(const uint8_t* at) {
  return static_cast<uint32_t>(at[0]) | (static_cast<uint32_t>(at[1]) << 8) |
         (static_cast<uint32_t>(at[2]) << 16) | (static_cast<uint32_t>(at[3]) << 24);
}

// A string field of `chars` characters: the length byte, then the text blank-padded.
void PutText(uint8_t* at, std::string_view text, size_t chars, uint8_t length) {
  const std::string padded = BlankPadded(text, chars);
  // The length byte is whatever the caller passes, not the text's own length; the field always
  // occupies 1 + chars bytes.
  at[0] = length;
  std::copy(padded.begin(), padded.end(), at + 1);
}

std::string GetText(const uint8_t* at, size_t chars) {
  // Returns all `chars` characters after the length byte, padding included; the length byte is
  // read separately by callers.
  return std::string(reinterpret_cast<const char*>(at + 1), chars);
}

}  // namespace

std::string BlankPadded(std::string_view text, size_t chars) {
  // Longer text is cut and shorter text is padded: "A:\" padded to 54 gives those 3 characters and
  // 51 blanks.
  std::string padded(text.substr(0, chars));
  padded.resize(chars, ' ');
  return padded;
}

DiskFileRecordBytes EncodeDiskFileRecord(const DiskFileRecord& record) {
  DiskFileRecordBytes bytes{};
  PutText(&bytes[kPathOffset], record.path, kRecordPathChars, kRecordPathChars);
  // Only the name takes its length byte from the record. The path and the stored name always write
  // their full width, so their decoded length bytes are not written back.
  PutText(&bytes[kNameOffset], record.name, kRecordNameChars, record.name_length);
  PutText(&bytes[kStoredNameOffset], record.stored_name, kRecordNameChars, kRecordNameChars);
  PutLe32(&bytes[kTimeOffset], record.time_stamp);
  bytes[kAttributesOffset] = record.attributes;
  PutLe32(&bytes[kSizeOffset], record.size_bytes);
  bytes[kFlagsOffset] = record.flags;
  return bytes;
}

DiskFileRecord DecodeDiskFileRecord(std::span<const uint8_t, kDiskFileRecordBytes> bytes) {
  DiskFileRecord record;
  record.path = GetText(&bytes[kPathOffset], kRecordPathChars);
  record.path_length = bytes[kPathOffset];
  record.name = GetText(&bytes[kNameOffset], kRecordNameChars);
  record.name_length = bytes[kNameOffset];
  record.stored_name = GetText(&bytes[kStoredNameOffset], kRecordNameChars);
  record.stored_name_length = bytes[kStoredNameOffset];
  record.time_stamp = GetLe32(&bytes[kTimeOffset]);
  record.attributes = bytes[kAttributesOffset];
  record.size_bytes = GetLe32(&bytes[kSizeOffset]);
  record.flags = bytes[kFlagsOffset];
  return record;
}

std::span<uint8_t, kDiskFileRecordBytes> IdRecord(IdFileImage id_file, size_t k) {
  // Record k starts at (k - 1) * 91, so k must be 1..224: record 1 is at 0 and the trailer, record
  // 224, is at 20,293.
  return id_file.subspan((k - 1) * kDiskFileRecordBytes).first<kDiskFileRecordBytes>();
}

void PutIdRecord(IdFileImage id_file, size_t k, const DiskFileRecord& record) {
  const DiskFileRecordBytes bytes = EncodeDiskFileRecord(record);
  std::copy(bytes.begin(), bytes.end(), IdRecord(id_file, k).begin());
}

uint32_t IdRecordSize(IdFileImage id_file, size_t k) {
  return GetLe32(&IdRecord(id_file, k)[kSizeOffset]);
}

void SetIdRecordSize(IdFileImage id_file, size_t k, uint32_t size_bytes) {
  PutLe32(&IdRecord(id_file, k)[kSizeOffset], size_bytes);
}

void SetTrailerDiskNumber(IdFileImage id_file, uint32_t disk_number) {
  // In the trailer, the diskette number sits where a record's size field would be, and the
  // last-diskette mark where its attribute byte would be.
  PutLe32(&id_file[kTrailerDiskNumberOffset], disk_number);
}

uint8_t TrailerLastDisk(std::span<const uint8_t, kIdFileBytes> id_file) {
  return id_file[kTrailerLastDiskOffset];
}

uint32_t TrailerDiskNumber(std::span<const uint8_t, kIdFileBytes> id_file) {
  return GetLe32(&id_file[kTrailerDiskNumberOffset]);
}

void SetTrailerLastDisk(IdFileImage id_file, uint8_t mark) {
  id_file[kTrailerLastDiskOffset] = mark;
}

IndexRecordBytes EncodeIndexRecord(const IndexRecord& record) {
  IndexRecordBytes bytes{};
  PutText(&bytes[kIndexNameOffset], record.name, kRecordNameChars, kRecordNameChars);
  PutLe32(&bytes[kIndexTimeOffset], record.time_stamp);
  PutLe32(&bytes[kIndexSizeOffset], record.size_bytes);
  bytes[kIndexFirstDiskOffset] = record.first_disk;
  bytes[kIndexLastDiskOffset] = record.last_disk;
  bytes[kIndexDirectoryOffset] = record.directory_number;
  return bytes;
}

IndexRecord DecodeIndexRecord(std::span<const uint8_t, kIndexRecordBytes> bytes) {
  IndexRecord record;
  record.name = GetText(&bytes[kIndexNameOffset], kRecordNameChars);
  record.time_stamp = GetLe32(&bytes[kIndexTimeOffset]);
  record.size_bytes = GetLe32(&bytes[kIndexSizeOffset]);
  record.first_disk = bytes[kIndexFirstDiskOffset];
  record.last_disk = bytes[kIndexLastDiskOffset];
  record.directory_number = bytes[kIndexDirectoryOffset];
  return record;
}

}  // namespace tavik::backup
