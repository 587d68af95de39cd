#include "platform/host_info.h"

#include <filesystem>

namespace tavik::platform {

std::string ExecutableFolder() {
  std::error_code ignored;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ignored);
  return self.empty() ? std::string() : self.parent_path().string();
}

}  // namespace tavik::platform
