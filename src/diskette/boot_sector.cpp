/*
 * Builds a boot sector on each call: a fixed template of jump, OEM name, sector size, loader,
 * messages, system file names and signature, with the chosen type's boot parameters then copied
 * over it.
 */
#include "diskette/boot_sector.h"

#include <algorithm>
#include <string_view>

#include "diskette/boot_loader_code.h"

namespace tavik::diskette {
namespace {

constexpr size_t kOemOffset = 3;
constexpr size_t kBytesPerSectorOffset = 11;
// Directly after the two-byte sector size at 11..12; the 14 parameter bytes fill 13..26.
constexpr size_t kBootParamsAt = 13;
constexpr size_t kLoaderOffset = 54;
constexpr size_t kNonSystemOffset = 375;
constexpr size_t kBootFailureOffset = 448;
constexpr size_t kSystemNamesOffset = 470;

void Put(BootSector& sector, size_t offset, std::string_view text) {
  std::copy(text.begin(), text.end(), sector.begin() + static_cast<std::ptrdiff_t>(offset));
}

BootSector MakeTemplate() {
  BootSector sector{};
  sector[0] = 0xEB;
  sector[1] = 0x34;
  sector[2] = 0x90;
  Put(sector, kOemOffset, "ULVO 3.0");
  sector[kBytesPerSectorOffset] = kSectorBytes & 0xFF;
  sector[kBytesPerSectorOffset + 1] = kSectorBytes >> 8;
  // The loader's overrides of the diskette parameter table: last sector 18, head settle 1.
  sector[47] = 18;
  sector[52] = 1;
  // The loader (boot_loader.asm), entered through the jump at offset 0.
  static_assert(kLoaderOffset + kBootLoaderCode.size() == kNonSystemOffset);
  std::copy(kBootLoaderCode.begin(), kBootLoaderCode.end(), sector.begin() + kLoaderOffset);
  Put(sector, kNonSystemOffset,
      "\r\nNon-System disk or disk error\r\nReplace and strike any key when ready\r\n");
  Put(sector, kBootFailureOffset, "\r\nDisk Boot failure\r\n");
  // The two system file names in 11-character directory form: the name padded to eight, then the
  // extension.
  Put(sector, kSystemNamesOffset, "IO      SYSMSDOS   SYS");
  // The standard boot signature in the last two bytes.
  sector[510] = 0x55;
  sector[511] = 0xAA;
  return sector;
}

}  // namespace

BootSector MakeBootSector(DriveType type) {
  BootSector sector = MakeTemplate();
  const auto params = GeometryOf(type).BootParams();
  std::copy(params.begin(), params.end(), sector.begin() + kBootParamsAt);
  return sector;
}

}  // namespace tavik::diskette
