// State of the backup subsystem for one run of the program, kept in the program's context.
#pragma once

#include <cstdint>

namespace tavik::backup {

// What the last estimate found, kept for the backup run. Counted in 64 bits: a large host
// folder can pass the 32-bit totals of the stored format, and the screen shows what fits.
struct EstimateTotals {
  uint64_t total_bytes = 0;  // `TotalBytes`: original sizes of the selected files + the index
  uint64_t total_files = 0;  // `TotalFiles`: selected files + 1 for the index
  uint64_t disks = 0;
  double minutes = 0;
};

struct BackupState {
  int current_configuration = 1;  // `CurrentConfiguration`, 1..10
  int destination_unit = 0;       // the BIOS unit `CheckDestination` found for `DestDrive`
  EstimateTotals estimate;
};

}  // namespace tavik::backup
