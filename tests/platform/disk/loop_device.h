// Block devices for the tests of real diskette drives: loop devices over image files, where the
// machine lets a test make them (root and losetup); elsewhere the image file stands in itself.
// Self-contained, so that the end-to-end tests use it too.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tavik::testing {

enum class Backing : uint8_t { kLoopDevice, kFile };
enum class MediumAccess : uint8_t { kReadWrite, kReadOnly };

// The first line losetup printed, or "" when it failed or is not installed.
inline std::string RunLosetup(const std::string& arguments) {
  std::string losetup;
  for (const char* dir : {"/usr/sbin", "/sbin", "/usr/bin", "/bin"}) {
    const std::string candidate = std::string(dir) + "/losetup";
    if (access(candidate.c_str(), X_OK) == 0) {
      losetup = candidate;
      break;
    }
  }
  if (losetup.empty()) return "";
  FILE* pipe = popen((losetup + " " + arguments + " 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return "";
  char line[256] = {};
  const bool got = std::fgets(line, sizeof line, pipe) != nullptr;
  const int status = pclose(pipe);
  std::string text = got ? line : "";
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return status == 0 ? text : "";
}

// An image file of size_bytes starting with the given bytes (the rest is a hole), seen through
// a loop device when they work (read-only when asked), else the file itself (made read-only
// by its permissions when asked, which binds only a user other than root).
class DiskDevice {
 public:
  DiskDevice(const std::vector<uint8_t>& first_bytes, uint64_t size_bytes,
             MediumAccess access = MediumAccess::kReadWrite) {
    char templ[] = "/tmp/tavik-device-test.XXXXXX";
    folder_ = mkdtemp(templ);
    image_ = folder_ + "/medium.img";
    {
      std::ofstream out(image_, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(first_bytes.data()),
                static_cast<std::streamsize>(first_bytes.size()));
    }
    std::filesystem::resize_file(image_, size_bytes);
    const bool read_only = access == MediumAccess::kReadOnly;
    if (LoopDevicesWork()) {
      path_ = RunLosetup(std::string(read_only ? "-r " : "") + "-f --show " + image_);
      backing_ = Backing::kLoopDevice;
    } else {
      path_ = image_;
      if (read_only) chmod(image_.c_str(), 0444);
    }
  }
  ~DiskDevice() {
    if (backing_ == Backing::kLoopDevice && !path_.empty()) RunLosetup("-d " + path_);
    std::filesystem::remove_all(folder_);
  }
  DiskDevice(const DiskDevice&) = delete;
  DiskDevice& operator=(const DiskDevice&) = delete;

  // Whether loop devices can be made here; tried once.
  static bool LoopDevicesWork() {
    static const bool works = [] {
      if (geteuid() != 0) return false;
      char templ[] = "/tmp/tavik-device-probe.XXXXXX";
      const std::string folder = mkdtemp(templ);
      const std::string image = folder + "/probe.img";
      std::ofstream(image, std::ios::binary).close();
      std::filesystem::resize_file(image, 368'640);
      const std::string device = RunLosetup("-f --show " + image);
      if (!device.empty()) RunLosetup("-d " + device);
      std::filesystem::remove_all(folder);
      return !device.empty();
    }();
    return works;
  }

  const std::string& path() const { return path_; }  // "" when losetup failed
  const std::string& image() const { return image_; }
  Backing backing() const { return backing_; }
  std::vector<uint8_t> Contents() const { return FirstBytes(std::filesystem::file_size(image_)); }
  // The first count bytes of the image file (of a large one, without reading the rest).
  std::vector<uint8_t> FirstBytes(size_t count) const {
    std::vector<uint8_t> bytes(count);
    std::ifstream in(image_, std::ios::binary);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(count));
    bytes.resize(static_cast<size_t>(in.gcount()));
    return bytes;
  }

 private:
  std::string folder_;
  std::string image_;
  std::string path_;
  Backing backing_ = Backing::kFile;
};

}  // namespace tavik::testing
