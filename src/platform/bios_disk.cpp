#include "platform/bios_disk.h"

namespace tavik::platform {

namespace {
// The table the BIOS points INT 1Eh at after boot: a 1.44 MB drive's values.
constexpr uint8_t kBootParamTable[kParamTableBytes] = {0xDF, 0x02, 0x25, 0x02, 18,  0x1B,
                                                      0xFF, 0x6C, 0xF6, 0x0F, 0x08};
}  // namespace

const uint8_t* BiosDisk::BiosDefaultParamTable() { return kBootParamTable; }

}  // namespace tavik::platform
