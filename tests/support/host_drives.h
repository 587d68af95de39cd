// Temporary host folders mapped as DOS drives, for tests that need real files.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/dos/host_dos.h"
#include "support/fake_machine.h"

namespace tavik::testing {

// Owns a fresh host folder under the system temp directory for one test, and deletes it with
// everything in it when destroyed.
class TempFolder {
 public:
  TempFolder() {
    // The process id and a per-process counter give each folder its own name, and remove_all
    // clears anything left under that name before the folder is created.
    static int counter = 0;
    path_ = std::filesystem::temp_directory_path() /
            ("tavik-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TempFolder() {
    // The error_code form keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  // Copies are barred, because the first copy destroyed would delete the folder the other still
  // names.
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path Dir(const std::string& relative) const {
    std::filesystem::create_directories(path_ / relative);
    return path_ / relative;
  }
  std::filesystem::path File(const std::string& relative, const std::string& contents = "") const {
    std::filesystem::create_directories((path_ / relative).parent_path());
    // The unnamed stream closes at the end of this statement, so the contents are on disk before
    // the path is returned.
    std::ofstream(path_ / relative, std::ios::binary) << contents;
    return path_ / relative;
  }

 private:
  std::filesystem::path path_;
};

inline platform::HostDriveMapping Drive(char letter, const std::filesystem::path& folder,
                                       uint64_t capacity_bytes = 0) {
  platform::HostDriveMapping mapping;
  mapping.letter = letter;
  mapping.folder = folder.string();
  mapping.capacity_bytes = capacity_bytes;
  return mapping;
}

// A FakeMachine whose drives are host folders: letter → folder, with optional capacity.
inline std::unique_ptr<FakeMachine> MachineWithDrives(
    const std::vector<platform::HostDriveMapping>& drives, uint32_t heap_bytes = 500'000) {
  platform::MachineConfig config;
  for (const auto& d : drives) platform::AddDrive(config, d);
  std::string error;
  // A failed setup becomes a runtime_error carrying the message MakeHostDos filled in.
  auto dos = platform::MakeHostDos(config, error);
  if (!dos) throw std::runtime_error(error);
  auto machine = std::make_unique<FakeMachine>(std::move(dos), heap_bytes);
  // Start-up paths point at the root of the first drive given, for example C:\, or at C when the
  // list is empty.
  machine->ctx->shell.startup_drive = drives.empty() ? 'C' : drives.front().letter;
  machine->ctx->shell.startup_directory = std::string(1, machine->ctx->shell.startup_drive) + ":\\";
  return machine;
}

}  // namespace tavik::testing
