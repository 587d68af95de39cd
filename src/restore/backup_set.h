// A backup set as a whole, read from the images of a diskette box rather than one diskette at
// a time: its diskettes, the files their `TAVIKID.DAT` records make (pieces joined over
// diskettes), the set's index `TAVIKID.IDX`, and every way the set falls short of what a
// restore needs. The images come from outside, so nothing here trusts a byte of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backup/backup_index.h"
#include "compress/compressed_file.h"
#include "platform/dos/drive.h"
#include "restore/set_readers.h"

namespace tavik::restore {

enum class DisketteKind : uint8_t {
  kData,        // carries a TAVIKID.DAT: a numbered diskette of a set
  kIndexOnly,   // holds the set's index alone, after the set's last diskette
  kNoBackup,    // a diskette volume without either file
  kUnreadable,  // no diskette volume, or its TAVIKID.DAT cannot be read
};

// One image of the box as read.
struct SetDiskette {
  std::string image;  // the image's name in the box
  DisketteKind kind = DisketteKind::kUnreadable;
  std::string fault;   // kUnreadable: why
  std::string damage;  // a readable image that is not sound as a diskette (cut short, ...)
  uint64_t image_bytes = 0;
  uint32_t number = 0;  // the trailer's diskette number (kData)
  bool last_mark = false;
  std::vector<backup::DiskFileRecord> records;  // the file records in use, record 1 first
  // For each record, the header at the start of a compressed file's first piece (when it
  // could be read): the original size and time a compressed file comes back with.
  std::vector<std::optional<compress::CompressedFile>> headers;
  std::vector<platform::DriveEntry> root;  // the root directory's entries
  bool has_index = false;
  std::vector<uint8_t> index_image;  // TAVIKID.IDX when has_index
  std::string index_fault;           // why TAVIKID.IDX could not be read
  uint64_t free_bytes = 0;
  uint64_t total_bytes = 0;
};

// One piece of a file: record `record_number` (1-based) of a diskette.
struct SetPiece {
  size_t diskette = 0;  // index into BackupSet::diskettes
  size_t record_number = 0;
  backup::DiskFileRecord record;
};

struct SetFile {
  std::string directory;  // as the record gives it, "C:\DATA\"
  std::string name;       // "REPORT.TXT"
  uint32_t time_stamp = 0;
  uint8_t attributes = 0;
  bool compressed = false;
  std::vector<SetPiece> pieces;  // in order; none when the file is known from the index alone
  uint64_t stored_bytes = 0;     // the pieces' sizes added up
  std::optional<uint32_t> original_bytes;  // from the index, or what the diskettes tell
  std::vector<uint32_t> diskettes;         // the numbers of the diskettes it lies on
  int index_record = -1;                   // 0-based record of the index, -1 when not there
  // What keeps the file from coming back whole as the diskettes stand ("" when nothing).
  std::string fault;

  std::string DosPath() const { return directory + name; }
};

// One thing wrong with a set: where ("DISK02.IMG", "C:\DATA\BIG.BIN", "the set") and what.
struct SetProblem {
  std::string where;
  std::string text;
};

struct BackupSet {
  std::vector<SetDiskette> diskettes;  // the set's images by diskette number (AssembleSet)
  std::vector<SetFile> files;          // in the order of their pieces on the diskettes
  int index_diskette = -1;             // the diskette whose index is the set's, -1 when none
  IndexFault index_fault = IndexFault::kNone;
  BackupIndexContents index;
  bool index_usable = false;
  uint32_t last_number = 0;  // the number of the set's last diskette with a TAVIKID.DAT
  std::vector<SetProblem> problems;

  // The diskette with that number (the first image of it), -1 when the box lacks it.
  int DisketteNumbered(uint32_t number) const;
};

// Puts the diskettes (given in box order) in the order of their numbers, as a restore asks
// for them: an image without a number (the index alone, no backup, unreadable) stays after
// the diskette it followed in the box. Then puts the set's files together from the records,
// pairs them with the index and notes every problem of the set's make-up: diskettes missing,
// twice or after the last one, the last-diskette mark elsewhere, pieces missing or of another
// size, continuations without their first part, an index that is missing, damaged (by the
// restore's own check, and links of its directory table the restore does not follow) or
// disagrees. What needs the file data read (chains, CRCs) is ReadSetFile's.
void AssembleSet(BackupSet& set);

// The directory an index record names, "C:\DATA\", from the index's directory table.
std::string IndexDirectoryPath(const BackupIndexContents& index, uint8_t directory_number);

// A text from a set as it may be printed: bytes below a blank and above '~' as \xNN.
std::string Printable(std::string_view text);

}  // namespace tavik::restore
