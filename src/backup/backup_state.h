// State of the backup subsystem for one run of the program, kept in the program's context.
#pragma once

#include <cstdint>
#include <string>

namespace tavik::backup {

// What the last estimate found, kept for the backup run. Counted in 64 bits: a large host
// folder can pass the 32-bit totals of the stored format, and the screen shows what fits.
struct EstimateTotals {
  uint64_t total_bytes = 0;  // `TotalBytes`: original sizes of the selected files + the index
  uint64_t total_files = 0;  // `TotalFiles`: selected files + 1 for the index
  uint64_t disks = 0;
  double minutes = 0;
};

// How the last backup run of this program ended; an unattended start turns it into the exit
// status and the line on standard error.
enum class BackupOutcome : uint8_t {
  kNotRun,           // no backup was started (an invalid destination, or never chosen)
  kCompleted,        // "Backup completed - store disks in a safe place"
  kNothingSelected,  // "No files found matching backup configuration"
  kDeclined,         // no at the CAUTION question, or too little memory to start
  kFailed,           // "Backup was not completed - A full backup should be performed"
  kCompletedWithOmissions,  // completed, but files the configuration names were left out
};

struct BackupState {
  int current_configuration = 1;  // `CurrentConfiguration`, 1..10
  int destination_unit = 0;       // the BIOS unit `CheckDestination` found for `DestDrive`
  EstimateTotals estimate;
  BackupOutcome last_run = BackupOutcome::kNotRun;
  std::string last_run_reason;  // for kFailed and kDeclined: the message that ended the run
};

}  // namespace tavik::backup
