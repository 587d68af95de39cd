// Reading a file of a backup set outside the restore run: its pieces joined diskette after
// diskette and, for a compressed file, its header checked and its code stream expanded, as the
// restore would have it; and the FAT chains of what else the diskettes hold.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "compress/lzw_stream.h"
#include "restore/set_box.h"

namespace tavik::restore {

struct FileOutcome {
  bool whole = false;
  std::string problem;       // what is wrong with the file as the set holds it, "" when nothing
  bool sink_failed = false;  // the sink refused the data (the set is not to blame)
  uint64_t bytes = 0;        // bytes handed to the sink
  uint32_t time_stamp = 0;   // the date and time the file comes back with
  uint8_t attributes = 0;    // and its read-only, hidden, system and archive bits
};

// Hands the file's bytes to the sink in order: its pieces as stored, or what a compressed
// file expands to (checked against its header's sizes and CRC). A file the set holds only in
// part gives what there is of it, with the problem. A compressed file comes back with the
// date, time and attributes of its header, a stored one with those of its record.
FileOutcome ReadSetFile(DisketteCache& diskettes, const SetFile& file, compress::ByteSink& sink);

// The root entries of the set's diskettes besides the TAVIKID files (read with the set) and
// the pieces of its files without a fault (which ReadSetFile reads), each read whole: one
// problem for each whose FAT chain or sectors cannot be read.
std::vector<SetProblem> CheckOtherEntries(DisketteCache& diskettes, const BackupSet& set);

}  // namespace tavik::restore
