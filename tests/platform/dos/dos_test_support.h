// Temporary host folders and DOS services on them, for the tests of the DOS file services.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/dos/host_dos.h"
#include "platform/dos/host_drive.h"
#include "platform/dos/machine_services.h"

namespace tavik::platform::testing {

namespace fs = std::filesystem;

// A fresh folder under the temporary directory, removed (with everything in it) at the end.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = (fs::temp_directory_path() / "tavik-dos-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    // Read-only files and folders must not stop the clean-up.
    for (auto it = fs::recursive_directory_iterator(path_, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored)) {
      if (!it->is_symlink()) chmod(it->path().c_str(), 0755);
    }
    fs::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

inline void WriteHostFile(const fs::path& path, const std::string& contents) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << contents;
}

inline std::string ReadHostFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void SetHostXattr(const fs::path& path, const std::string& name,
                         const std::vector<uint8_t>& value) {
  ASSERT_EQ(lsetxattr(path.c_str(), name.c_str(), value.data(), value.size(), 0), 0) << path;
}

inline std::vector<uint8_t> GetHostXattr(const fs::path& path, const std::string& name) {
  std::vector<uint8_t> value(512);
  const ssize_t n = lgetxattr(path.c_str(), name.c_str(), value.data(), value.size());
  if (n < 0) return {};
  value.resize(static_cast<size_t>(n));
  return value;
}

inline std::vector<uint8_t> FromHex(const std::string& hex) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

// DOS services with the given drives: letter → host folder (and capacity).
inline std::unique_ptr<DosMachineServices> MakeDos(const std::vector<HostDriveMapping>& drives) {
  MachineConfig config;
  for (const HostDriveMapping& mapping : drives) AddDrive(config, mapping);
  std::string error;
  std::unique_ptr<DosMachineServices> dos = MakeHostDos(config, error);
  if (!dos) throw std::runtime_error(error);
  return dos;
}

inline HostFolderDrive& HostDrive(DosMachineServices& dos, char letter) {
  return static_cast<HostFolderDrive&>(*dos.drive(letter));
}

// The whole file through DOS; "<error N>" when it cannot be opened.
inline std::string ReadDos(DosServices& dos, std::string_view path) {
  const DosHandle handle = dos.Open(path, DosOpenMode::kRead);
  if (handle == kNoHandle) return "<error " + std::to_string(dos.TakeIoResult()) + ">";
  std::string text;
  uint8_t buffer[4096];
  for (;;) {
    const uint32_t n = dos.Read(handle, buffer);
    if (n == 0) break;
    text.append(reinterpret_cast<const char*>(buffer), n);
  }
  dos.Close(handle);
  return text;
}

// Creates the file through DOS; the bytes written.
inline uint32_t WriteDos(DosServices& dos, std::string_view path, const std::string& contents,
                         uint8_t attributes = 0) {
  const DosHandle handle = dos.Create(path, attributes);
  if (handle == kNoHandle) return 0;
  const uint32_t written = dos.Write(
      handle,
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(contents.data()), contents.size()));
  dos.Close(handle);
  return written;
}

inline std::span<const uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Names a search finds, in order.
inline std::vector<std::string> FindNames(DosServices& dos, std::string_view pattern,
                                          uint8_t mask) {
  std::vector<std::string> names;
  DosFindData found;
  for (bool more = dos.FindFirst(pattern, mask, found); more; more = dos.FindNext(found)) {
    names.push_back(found.name);
  }
  dos.TakeIoResult();
  return names;
}

// Looks a name up through a search: its find data, or false.
inline bool FindOne(DosServices& dos, std::string_view path, uint8_t mask, DosFindData& found) {
  const bool ok = dos.FindFirst(path, mask, found);
  dos.TakeIoResult();
  return ok;
}

}  // namespace tavik::platform::testing
