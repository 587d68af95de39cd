// Facts about the host process that the machine's set-up needs.
#pragma once

#include <string>

namespace tavik::platform {

// The folder holding the running executable; empty when the host does not say.
std::string ExecutableFolder();

}  // namespace tavik::platform
