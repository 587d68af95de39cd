// Faults of one diskette image, kept in a small text file beside it (DISK001.IMG.faults):
//
//   # a comment runs to the end of the line
//   protect          the diskette is write-protected
//   bad 12           every sector of cylinder 12 (both heads)
//   bad 12/1         every sector of cylinder 12, head 1
//   bad 12/1/7       sector 7 of cylinder 12, head 1
//
// Items are separated by new lines, commas or semicolons, so a whole set fits on one line
// ("protect, bad 3/0/1"), which is how the `faults` key-script command takes it. Reading,
// writing or verifying a bad sector fails with a CRC error; formatting it succeeds.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavik::platform {

struct DisketteFaults {
  struct BadArea {
    int cylinder = 0;
    int head = -1;    // -1: both heads
    int sector = -1;  // -1: the whole track
  };

  bool write_protected = false;
  std::vector<BadArea> bad;

  bool IsBad(int cylinder, int head, int sector) const;
  bool empty() const { return !write_protected && bad.empty(); }
};

// False with a message naming the item on a malformed list; "" and "none" are no faults.
bool ParseDisketteFaults(std::string_view text, DisketteFaults& faults, std::string& error);
// The file form (one item a line), which ParseDisketteFaults reads back.
std::string FormatDisketteFaults(const DisketteFaults& faults);

}  // namespace tavik::platform
