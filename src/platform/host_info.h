// Facts about the host process that the machine's set-up needs.
#pragma once

#include <string>

namespace tavik::platform {

// The executable the kernel started, symbolic links resolved (not the name it was called by);
// empty when the host does not say.
std::string ExecutablePath();
// The folder holding it.
std::string ExecutableFolder();

}  // namespace tavik::platform
