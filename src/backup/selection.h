// Which listed files a backup takes: `SelectForBackup`, shared by the backup run and the
// estimate so that both count the same files.
#pragma once

#include <cstdint>
#include <string_view>

#include "backup/configuration.h"

namespace tavik::backup {

// The backup run's last pass backs up the set's own index; every other pass skips it.
enum class IndexPass : uint8_t { kNo, kYes };

// Whether the file `name` (as DOS lists it, upper case) with DOS attribute byte `attributes` is
// taken: never the identification file or the work file, the index only in the index pass,
// and with `ModifiedOnly` only files whose archive bit is set.
bool SelectForBackup(const BackupConfiguration& config, std::string_view name, uint8_t attributes,
                     IndexPass index_pass);

}  // namespace tavik::backup
