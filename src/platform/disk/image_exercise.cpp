#include "platform/disk/image_exercise.h"

#include <algorithm>

#include "platform/disk/fat12_drive.h"
#include "platform/disk/memory_bios_disk.h"

namespace tavik::platform {
namespace {

// A damaged image can hold hundreds of "directories" whose chains run through the whole
// diskette; listing a few of them shows how the driver copes, and listing every one only
// slows the fuzzer down.
constexpr int kMaxDirectoriesListed = 16;

int ReadTree(Fat12Drive& drive, const DrivePath& directory, int depth, int& directories_left) {
  if (directories_left <= 0) return 0;
  --directories_left;
  std::vector<DriveEntry> entries;
  if (!drive.List(directory, {}, entries).ok()) return 0;
  int files_read = 0;
  for (const DriveEntry& entry : entries) {
    DrivePath path = directory;
    path.push_back(entry.name);
    if (entry.attributes & dos_attr::kDirectory) {
      if (depth < 3) files_read += ReadTree(drive, path, depth + 1, directories_left);
      continue;
    }
    std::unique_ptr<DriveFile> file;
    if (!drive.Open(path, DosOpenMode::kRead, file).ok()) continue;
    uint32_t size = 0;
    if (file->GetSize(size).ok()) {
      // The size field may claim anything: the head of the file and a read near its end, which
      // walks the whole chain, show whether it is followed; copying more only costs time.
      std::vector<uint8_t> data(std::min<uint32_t>(size, 8'192));
      uint32_t count = 0;
      if (file->Read(0, data, count).ok() && count == data.size()) ++files_read;
      file->Read(size > 100 ? size - 100 : 0, std::span<uint8_t>(data.data(), std::min<size_t>(data.size(), 700)), count);
    }
    file->Close();
  }
  return files_read;
}

}  // namespace

int ExerciseFat12Image(std::span<const uint8_t> input) {
  if (input.empty()) return 0;
  MemoryBiosDisk bios(input[0] % 4, input.subspan(1));
  Fat12Drive drive(bios, 0, [] { return 0x21u << 16; });
  std::string label;
  drive.VolumeLabel(label);
  DosDiskSpace space;
  drive.DiskSpace(space);
  int directories_left = kMaxDirectoriesListed;
  const int files_read = ReadTree(drive, {}, 0, directories_left);

  // Writing onto whatever the image is must not make things worse than an error.
  std::unique_ptr<DriveFile> file;
  if (drive.Create({"FUZZ.TXT"}, 0, file).ok()) {
    std::vector<uint8_t> data(3000, 0x5A);
    uint32_t count = 0;
    file->Write(700, data, count);
    file->SetSize(100);
    file->Close();
  }
  std::vector<DriveEntry> entries;
  if (drive.List({}, {}, entries).ok() && !entries.empty()) {
    drive.Erase({entries.front().name});
    drive.Rename({entries.back().name}, {"RENAMED.X"});
  }
  drive.MakeDirectory({"NEWDIR"});
  file.reset();
  drive.Create({"NEWDIR", "IN.TXT"}, 0, file);
  if (file) file->Close();
  return files_read;
}

}  // namespace tavik::platform
