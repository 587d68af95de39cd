// tavik-disk: the diskette images of the emulated PC seen through its own FAT12 driver.
//
//   tavik-disk list IMAGE              volume label and root directory
//   tavik-disk get IMAGE NAME OUT      copies file NAME of the image to the host file OUT
//   tavik-disk put IMAGE FILE [NAME]   copies a host file into the image's root directory
//   tavik-disk set BOX                 lists the backup set of a diskette box
//   tavik-disk verify BOX              checks the set as a restore would need it
//   tavik-disk extract BOX DEST [PATTERN...]  restores the set's files into a host folder
//   tavik-disk bench [DIR]             writes and reads a whole 1.44 MB image through the BIOS
//
// Exit status 0 on success, 1 with a message on standard error otherwise, 2 for a usage error.
// The backup set commands are in box_commands.h.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "box_commands.h"
#include "platform/disk/fat12_drive.h"
#include "platform/disk/image_bios_disk.h"
#include "platform/dos/dos_time.h"
#include "platform/dos/names.h"

namespace {

using namespace tavik::platform;
using tavik::disk_tool::AttributeLetters;
using tavik::disk_tool::Fail;

// A non-negative critical code comes from the drive itself and is reported before the DOS error
// code. Critical codes not listed here fall to "general failure". Unlisted DOS errors print their
// number; for example, error 18 gives "DOS error 18".
std::string StatusText(const DriveStatus& status) {
  if (status.critical >= 0) {
    switch (status.critical) {
      case 0: return "the diskette is write-protected";
      case 2: return "no diskette (not ready)";
      case 4: return "bad sector (CRC error)";
      case 6: return "seek error";
      case 8: return "sector not found";
      default: return "general failure (unformatted or unreadable diskette)";
    }
  }
  switch (status.error) {
    case 2: return "file not found";
    case 3: return "path not found";
    case 5: return "access denied (read-only, a directory, or the directory is full)";
    case fat12::kErrorInvalidFormat: return "damaged image: the boot sector describes no FAT12 volume";
    case fat12::kErrorInvalidData: return "damaged image: a FAT chain or directory is inconsistent";
    default: return "DOS error " + std::to_string(status.error);
  }
}

// The image's drive: its folder is the box, the image the diskette in the drive.
struct ImageDrive {
  // Drive 0 of this BIOS holds the image, and its folder is used as the box.
  ImageBiosDisk bios;
  std::unique_ptr<Fat12Drive> drive;
  // On any failure, error carries the reason, false is returned and drive stays null, so callers
  // must test the result before touching drive. A bare name such as "a.img" has no parent path, so
  // the box folder becomes ".".
  bool Open(const std::string& image, std::string& error) {
    const std::filesystem::path path(image);
    if (!std::filesystem::is_regular_file(path)) {
      error = image + ": no such image file";
      return false;
    }
    const std::string folder = path.has_parent_path() ? path.parent_path().string() : ".";
    if (!bios.AddDrive(0, folder, 4, error) || !bios.Insert(0, path.filename().string(), error)) {
      return false;
    }
    if (!bios.InsertedIsFormatted(0)) {
      error = image + ": not a diskette image (the size is none of 360K, 720K, 1.2M, 1.44M)";
      return false;
    }
    drive = std::make_unique<Fat12Drive>(bios, 0);
    return true;
  }
};

// Root entries that are not directories are each opened for reading as a health check. A failure
// is printed on standard error while the listing goes on, and any such failure makes the exit
// status 1. Each opened file is dropped at the end of its loop iteration.
int List(const std::string& image) {
  ImageDrive d;
  std::string error;
  if (!d.Open(image, error)) return Fail(error);
  const DriveStatus loaded = d.drive->Load();
  if (!loaded.ok()) return Fail(image + ": " + StatusText(loaded));
  std::string label;
  std::cout << "Volume label: " << (d.drive->VolumeLabel(label) ? label : "(none)") << "\n";
  std::vector<DriveEntry> entries;
  const DriveStatus status = d.drive->List({}, {}, entries);
  if (!status.ok()) return Fail(image + ": " + StatusText(status));
  int damaged = 0;
  for (const DriveEntry& e : entries) {
    std::unique_ptr<DriveFile> file;
    if (!(e.attributes & dos_attr::kDirectory)) {
      const DriveStatus opened = d.drive->Open({e.name}, DosOpenMode::kRead, file);
      if (!opened.ok()) {
        std::cerr << "tavik-disk: " << e.name << ": " << StatusText(opened) << "\n";
        ++damaged;
      }
    }
    // The high half of packed_time is the date: years since 1980 from bit 9 up, month in bits 5-8,
    // day in bits 0-4. The low half is the time: hour from bit 11, minutes in bits 5-10, and
    // seconds halved in bits 0-4. For example, date 0x2A21 with time 0x6000 prints as "01-01-2001
    // 12:00:00".
    const unsigned date = e.packed_time >> 16, time = e.packed_time & 0xFFFF;
    // snprintf cuts off anything past 95 characters, so an unusually long name or attribute text
    // loses the end of its line.
    char line[96];
    std::snprintf(line, sizeof line, "%-12s %10u  %02u-%02u-%04u %02u:%02u:%02u  %s\n",
                  e.name.c_str(), e.size_bytes, (date >> 5) & 15, date & 31, 1980 + (date >> 9),
                  time >> 11, (time >> 5) & 63, (time & 31) * 2,
                  AttributeLetters(e.attributes).c_str());
    std::cout << line;
  }
  DosDiskSpace space;
  // Free space is printed only when the query succeeds, and its failure does not change the exit
  // status.
  if (d.drive->DiskSpace(space).ok()) {
    std::cout << space.free_bytes << " bytes free of " << space.total_bytes << "\n";
  }
  return damaged == 0 ? 0 : 1;
}

// Returns true only when the name normalizes without complaint; name then holds the normalized DOS
// form.
bool DosNameOf(const std::string& text, std::string& name) {
  return NormalizeDosName(text, false, name) == NameCheck::kOk;
}

// The buffer is sized from GetSize, and the file is read from offset 0. Only count bytes reach the
// host file, so a short read yields a shorter copy. The file is closed before the status is
// checked, so it is closed even when the read failed. If GetSize fails, Read is skipped.
int Get(const std::string& image, const std::string& name_text, const std::string& out_path) {
  ImageDrive d;
  std::string error, name;
  if (!d.Open(image, error)) return Fail(error);
  if (!DosNameOf(name_text, name)) return Fail(name_text + ": not a DOS file name");
  std::unique_ptr<DriveFile> file;
  DriveStatus status = d.drive->Open({name}, DosOpenMode::kRead, file);
  if (!status.ok()) return Fail(name + ": " + StatusText(status));
  uint32_t size = 0;
  status = file->GetSize(size);
  std::vector<uint8_t> data(size);
  uint32_t count = 0;
  if (status.ok()) status = file->Read(0, data, count);
  file->Close();
  if (!status.ok()) return Fail(name + ": " + StatusText(status));
  // If the host file cannot be opened, the stream is already failed, so the flush test below
  // reports "cannot write".
  std::ofstream out(out_path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(count));
  if (!out.flush()) return Fail(out_path + ": cannot write");
  return 0;
}

// The whole host file is read into memory. Its modification time becomes the DOS time stamp, or
// kDosTimeMin when stat fails. SetTime runs only after a successful write. Close always runs, but
// its status is reported only when every earlier step succeeded.
int Put(const std::string& image, const std::string& host_path, const std::string& name_text) {
  ImageDrive d;
  std::string error, name;
  if (!d.Open(image, error)) return Fail(error);
  if (!DosNameOf(name_text, name)) return Fail(name_text + ": not a DOS 8.3 file name");
  std::ifstream in(host_path, std::ios::binary);
  if (!in) return Fail(host_path + ": cannot read");
  const std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  struct stat st {};
  const uint32_t when = stat(host_path.c_str(), &st) == 0 ? PackDosTime(st.st_mtime) : kDosTimeMin;
  std::unique_ptr<DriveFile> file;
  DriveStatus status = d.drive->Create({name}, 0, file);
  if (!status.ok()) return Fail(name + ": " + StatusText(status));
  uint32_t count = 0;
  status = file->Write(0, data, count);
  if (status.ok()) status = file->SetTime(when);
  const DriveStatus closed = file->Close();
  if (status.ok()) status = closed;
  if (!status.ok()) return Fail(name + ": " + StatusText(status));
  // A write that took fewer bytes than the data means the space ran out. The partial file is
  // erased so that no truncated copy stays, and the result of that erase is ignored.
  if (count < data.size()) {
    d.drive->Erase({name});
    return Fail(name + ": the diskette is full");
  }
  return 0;
}

// Without a folder, a fresh directory is made from the mkdtemp template and removed at the end; a
// given folder only loses BENCH.IMG. The image is 1,474,560 bytes, and the loops cover 80
// cylinders × 2 heads × 18 sectors = 2,880 sectors, which is 512 bytes each.
int Bench(const std::string& folder) {
  char templ[] = "/tmp/tavik-disk-bench.XXXXXX";
  const std::string dir = folder.empty() ? std::string(mkdtemp(templ)) : folder;
  ImageBiosDisk bios;
  std::string error;
  const std::string name = "BENCH.IMG";
  std::filesystem::remove(dir + "/" + name);
  {
    // The temporary stream is closed at the end of this block, so the zeroed image is complete on
    // disk before Insert opens it.
    std::ofstream(dir + "/" + name, std::ios::binary).write(std::string(1'474'560, '\0').data(), 1'474'560);
  }
  if (!bios.AddDrive(0, dir, 4, error) || !bios.Insert(0, name, error)) return Fail(error);
  std::vector<uint8_t> track(18 * kSectorBytes);
  // i * 7 is truncated to a byte, so the track is not all zeros; for example, i = 37 gives 259,
  // stored as 3.
  for (size_t i = 0; i < track.size(); ++i) track[i] = static_cast<uint8_t>(i * 7);
  constexpr int kRounds = 20;
  using Clock = std::chrono::steady_clock;
  double write_s = 0, read_s = 0, sector_write_s = 0;
  for (int round = 0; round < kRounds; ++round) {
    auto t0 = Clock::now();
    for (uint8_t c = 0; c < 80; ++c) {
      for (uint8_t h = 0; h < 2; ++h) {
        if (!bios.Write(0, c, h, 1, 18, track).ok()) return Fail("write failed");
      }
    }
    auto t1 = Clock::now();
    for (uint8_t c = 0; c < 80; ++c) {
      for (uint8_t h = 0; h < 2; ++h) {
        if (!bios.Read(0, c, h, 1, 18, track).ok()) return Fail("read failed");
      }
    }
    auto t2 = Clock::now();
    // The same image written one sector per call, for comparison.
    for (uint8_t c = 0; c < 80; ++c) {
      for (uint8_t h = 0; h < 2; ++h) {
        for (uint8_t s = 1; s <= 18; ++s) {
          if (!bios.Write(0, c, h, s, 1, std::span<const uint8_t>(track.data(), kSectorBytes)).ok()) {
            return Fail("write failed");
          }
        }
      }
    }
    auto t3 = Clock::now();
    write_s += std::chrono::duration<double>(t1 - t0).count();
    read_s += std::chrono::duration<double>(t2 - t1).count();
    sector_write_s += std::chrono::duration<double>(t3 - t2).count();
  }
  // Each round moves 1.47456 million bytes in each of the three passes, so 20 rounds give 29.49
  // MB, divided by the summed seconds of that pass.
  const double mb = 1.47456 * kRounds;
  std::printf("whole 1.44 MB image, %d rounds, one BIOS call per track:\n", kRounds);
  std::printf("  write %.0f MB/s, read %.0f MB/s; written a sector per call: %.0f MB/s\n",
              mb / write_s, mb / read_s, mb / sector_write_s);
  std::filesystem::remove(dir + "/" + name);
  if (folder.empty()) std::filesystem::remove(dir);
  return 0;
}

}  // namespace

// Each command is matched on its exact argument count. For put without a NAME, the host file's
// last path component is used; for example, "docs/readme.txt" gives "readme.txt", which must still
// pass as a DOS name.
int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 2 && args[0] == "list") return List(args[1]);
  if (args.size() == 4 && args[0] == "get") return Get(args[1], args[2], args[3]);
  if ((args.size() == 3 || args.size() == 4) && args[0] == "put") {
    const std::string name =
        args.size() == 4 ? args[3] : std::filesystem::path(args[2]).filename().string();
    return Put(args[1], args[2], name);
  }
  if (!args.empty() && args.size() <= 2 && args[0] == "bench") return Bench(args.size() == 2 ? args[1] : "");
  // rest drops the command word, and the test for an empty args avoids begin() + 1 on an empty
  // vector. Anything unmatched ends in UsageError.
  const std::vector<std::string> rest(args.empty() ? args.end() : args.begin() + 1, args.end());
  if (!args.empty() && args[0] == "set") return tavik::disk_tool::SetCommand(rest);
  if (!args.empty() && args[0] == "verify") return tavik::disk_tool::VerifyCommand(rest);
  if (!args.empty() && args[0] == "extract") return tavik::disk_tool::ExtractCommand(rest);
  return tavik::disk_tool::UsageError("");
}
