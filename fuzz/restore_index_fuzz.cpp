/*
 * Entry point that hands each fuzzed input to the backup-index target.
 */
#include "restore_fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return tavik::restore::fuzz::FuzzBackupIndex(data, size);
}
