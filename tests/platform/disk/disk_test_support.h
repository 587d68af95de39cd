// Temporary diskette boxes and volumes for the diskette tests.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/disk/fat12_layout.h"
#include "platform/disk/image_bios_disk.h"

namespace tavik::testing {

// A folder under /tmp removed at the end of the test.
struct TempBox {
  TempBox() {
    char templ[] = "/tmp/tavik-disk-test.XXXXXX";
    path = mkdtemp(templ);
  }
  ~TempBox() { std::filesystem::remove_all(path); }
  std::string File(const std::string& name) const { return path + "/" + name; }
  std::string path;
};

inline std::vector<uint8_t> ReadHostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteHostFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// An empty FAT12 volume of one of the four standard kinds (0 = 360 KB .. 3 = 1.44 MB), laid
// out as DOS formats it.
inline std::vector<uint8_t> BlankVolume(int kind) {
  struct Row {
    uint8_t spc, root_entries, media, fat_sectors, spt;
  };
  static const Row kRows[4] = {{2, 112, 0xFD, 2, 9}, {1, 224, 0xF9, 7, 15},
                               {2, 112, 0xF9, 3, 9}, {1, 224, 0xF0, 9, 18}};
  const Row& r = kRows[kind];
  const platform::ImageGeometry& g = platform::kImageGeometries[static_cast<size_t>(kind)];
  std::vector<uint8_t> image(g.image_bytes, 0);
  uint8_t* b = image.data();
  b[0] = 0xEB, b[1] = 0x3C, b[2] = 0x90;
  std::copy_n("TAVIKTST", 8, b + 3);
  platform::fat12::PutLe16(b + 11, 512);
  b[13] = r.spc;
  platform::fat12::PutLe16(b + 14, 1);
  b[16] = 2;
  platform::fat12::PutLe16(b + 17, r.root_entries);
  platform::fat12::PutLe16(b + 19, static_cast<uint16_t>(g.image_bytes / 512));
  b[21] = r.media;
  platform::fat12::PutLe16(b + 22, r.fat_sectors);
  platform::fat12::PutLe16(b + 24, r.spt);
  platform::fat12::PutLe16(b + 26, 2);
  b[38] = 0x29;  // the extended parameter block that DOS 4 and later tools expect
  platform::fat12::PutLe32(b + 39, 0x12345678);
  std::copy_n("NO NAME    FAT12   ", 19, b + 43);
  b[510] = 0x55, b[511] = 0xAA;
  for (int copy = 0; copy < 2; ++copy) {
    uint8_t* fat = b + 512 * (1 + copy * r.fat_sectors);
    fat[0] = r.media, fat[1] = 0xFF, fat[2] = 0xFF;
  }
  return image;
}

// The path of a host tool (searching PATH and the sbin folders), "" when it is not installed.
inline std::string HostTool(const std::string& name) {
  std::string dirs = std::getenv("PATH") ? std::getenv("PATH") : "";
  dirs += ":/usr/sbin:/sbin:/usr/local/sbin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string candidate = dirs.substr(start, end - start) + "/" + name;
    if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

}  // namespace tavik::testing
