// Samba's user.DOSATTRIB extended attribute: the DOS attributes of a file on a Linux
// filesystem, as Samba (and now tavik) keeps them.
//
// Forms read: the old ASCII hex string ("0x20\0", before Samba 3.5) and the NDR-encoded binary
// record of versions 1 to 5 (a NUL-terminated hex string padded to 2 bytes, a 16-bit version
// and a 16-bit level, padding to 4 bytes, then the version's fields, little-endian). Form
// written: version 5, 24 bytes, as Samba 4.17 and later write it.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace tavik::platform {

inline constexpr char kDosAttribXattr[] = "user.DOSATTRIB";

struct DosAttribInfo {
  uint32_t attributes = 0;  // DOS/Windows attribute bits (dos_attr values in the low byte)
  bool has_create_time = false;
  uint64_t create_time = 0;  // Windows FILETIME, kept when rewriting
};

// False when the blob is not a form Samba writes or does not carry valid attributes.
bool ParseDosAttrib(std::span<const uint8_t> blob, DosAttribInfo& info);

// The version 5 record for info.
std::vector<uint8_t> EncodeDosAttrib(const DosAttribInfo& info);

}  // namespace tavik::platform
