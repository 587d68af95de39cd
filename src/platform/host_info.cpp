/*
 * Reads the /proc/self/exe link to find the running executable and its folder; when the read
 * fails, both come back as empty strings.
 */
#include "platform/host_info.h"

#include <filesystem>

namespace tavik::platform {

std::string ExecutablePath() {
  std::error_code ignored;
  return std::filesystem::read_symlink("/proc/self/exe", ignored).string();
}

std::string ExecutableFolder() {
  const std::filesystem::path self = ExecutablePath();
  return self.empty() ? std::string() : self.parent_path().string();
}

}  // namespace tavik::platform
