/*
 * Reads and writes the user.DOSATTRIB attribute blob. ParseDosAttrib first takes the hex string up
 * to the first NUL, then, if the blob is long enough, a version and level and that version's
 * little-endian fields, falling back to the hex value when the record marks no valid attributes.
 * EncodeDosAttrib writes a record this parser reads back as version 5. The Get and Put helpers are
 * the shared little-endian accessors and check no bounds, so callers check lengths first.
 */
#include "platform/dos/dosattrib.h"

#include <cstring>
#include <string>

namespace tavik::platform {

namespace {

constexpr uint32_t kValidAttrib = 0x01;      // XATTR_DOSINFO_ATTRIB
constexpr uint32_t kValidCreateTime = 0x10;  // XATTR_DOSINFO_CREATE_TIME

uint32_t Get16(std::span<const uint8_t> b, size_t at) {
  return static_cast<uint32_t>(b[at] | b[at + 1] << 8);
}
uint32_t Get32(std::span<const uint8_t> b, size_t at) {
  return Get16(b, at) | Get16(b, at + 2) << 16;
}
uint64_t Get64(std::span<const uint8_t> b, size_t at) {
  return static_cast<uint64_t>(Get32(b, at)) | static_cast<uint64_t>(Get32(b, at + 4)) << 32;
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Needs "0x" or "0X" and at least one hex digit; any other character fails. Example: "0x20" gives
// 32.
bool ParseHex(const std::string& text, uint32_t& value) {
  if (text.size() < 3 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return false;
  value = 0;
  for (size_t i = 2; i < text.size(); ++i) {
    const char c = text[i];
    uint32_t digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<uint32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<uint32_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<uint32_t>(c - 'A' + 10);
    } else {
      return false;
    }
    // A value above 0x0FFFFFFF would lose its top bits on the next shift, so more than 32 bits
    // fails instead.
    if (value > 0x0FFFFFFF) return false;
    value = value << 4 | digit;
  }
  return true;
}

}  // namespace

bool ParseDosAttrib(std::span<const uint8_t> blob, DosAttribInfo& info) {
  // info is reset first, so a failed parse leaves no stale fields.
  info = DosAttribInfo{};
  if (blob.empty()) return false;
  size_t nul = 0;
  while (nul < blob.size() && blob[nul] != 0) ++nul;
  const std::string hex(reinterpret_cast<const char*>(blob.data()), nul);
  uint32_t hex_value = 0;
  const bool hex_ok = ParseHex(hex, hex_value);

  size_t pos = nul + 1;
  // Example: the old form "0x20\0" has its NUL at 4; pos 5 aligns to 6, and 6 + 4 exceeds the 5
  // bytes, so only the hex string counts.
  pos = (pos + 1) & ~size_t{1};  // align 2
  if (pos + 4 > blob.size()) {
    // The old form: the hex string alone.
    if (!hex_ok) return false;
    info.attributes = hex_value;
    return true;
  }
  const uint32_t version = Get16(blob, pos);
  const uint32_t level = Get16(blob, pos + 2);
  pos += 4;
  pos = (pos + 3) & ~size_t{3};  // align 4
  // A record whose level differs from its version is refused.
  if (version != level) return false;
  auto need = [&](size_t bytes) { return pos + bytes <= blob.size(); };
  switch (version) {
    case 1:
      if (!need(4)) return false;
      info.attributes = Get32(blob, pos);
      return true;
    case 2:
      if (!need(8)) return false;
      info.attributes = Get32(blob, pos + 4);
      return true;
    case 3:  // valid_flags, attrib, ea_size, size, alloc_size, create_time, change_time
    case 4:  // valid_flags, attrib, itime, create_time
    case 5:  // valid_flags, attrib, create_time
    {
      // The offset of create_time is fixed per version (28, 16 or 8); the length check covers it
      // even when the flags say there is no create time.
      const size_t create_at = version == 3 ? 28 : version == 4 ? 16 : 8;
      if (!need(create_at + 8)) return false;
      const uint32_t flags = Get32(blob, pos);
      // Without the valid-attribute flag the hex string has to supply the attributes.
      if ((flags & kValidAttrib) == 0) {
        if (!hex_ok) return false;
        info.attributes = hex_value;
      } else {
        info.attributes = Get32(blob, pos + 4);
      }
      if (flags & kValidCreateTime) {
        info.has_create_time = true;
        info.create_time = Get64(blob, pos + create_at);
      }
      return true;
    }
    default:
      return false;
  }
}

std::vector<uint8_t> EncodeDosAttrib(const DosAttribInfo& info) {
  // Traced through ParseDosAttrib: the NUL at 0 makes an empty hex string, pos 1 aligns to 2,
  // version and level 5 are read at 2 and 4, and the fields start at 8: flags, attributes and the
  // create time in two halves, 24 bytes in all.
  std::vector<uint8_t> out = {0x00, 0x00, 0x05, 0x00, 0x05, 0x00, 0x00, 0x00};
  Put32(out, kValidAttrib | (info.has_create_time ? kValidCreateTime : 0));
  Put32(out, info.attributes);
  const uint64_t create = info.has_create_time ? info.create_time : 0;
  Put32(out, static_cast<uint32_t>(create));
  Put32(out, static_cast<uint32_t>(create >> 32));
  return out;
}

}  // namespace tavik::platform
