// The commands of tavik-disk that read whole backup sets from a diskette box (set, verify,
// extract), and what they share: the box's images read from the host without ever being
// opened for writing, the arguments, the choice of a set and the progress line.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "restore/backup_set.h"
#include "restore/set_box.h"

namespace tavik::disk_tool {

// The images of a box folder, read-only, in the order the drive's F12 takes them.
class HostBox final : public restore::BoxSource {
 public:
  explicit HostBox(std::string folder) : folder_(std::move(folder)) {}
  // False with the reason when the folder is no box.
  bool Check(std::string& error) const;
  std::vector<std::string> Names() override;
  bool Read(const std::string& name, restore::BoxImage& image, std::string& error) override;
  const std::string& folder() const { return folder_; }

 private:
  std::string folder_;
};

// What extract gives its files besides their data and time.
enum class DosAttributes : uint8_t {
  kKept,     // as the program's own drives keep them on a host folder
  kLeftOut,  // --no-attributes: plain copies
};

struct BoxArguments {
  std::string box;
  std::vector<std::string> operands;  // what follows BOX
  bool json = false;
  bool force = false;
  bool partial = false;
  DosAttributes attributes = DosAttributes::kKept;
  size_t set_number = 0;  // 1-based; 0 for the box's last set
};

// Reads "BOX [OPERAND...]" with the options named in `options` ("--json", "--force",
// "--partial", "--no-attributes"; "--set N" always) anywhere among them; "--" ends the
// options. False with the message for a usage error.
bool ParseBoxArguments(const std::vector<std::string>& args,
                       const std::vector<std::string>& options, BoxArguments& parsed,
                       std::string& error);

// A line on standard error that says how far a long operation is, only when it is a terminal.
class Progress {
 public:
  Progress();
  ~Progress() { Clear(); }
  void Show(std::string_view what, size_t done, size_t total);
  void Clear();
  restore::ProgressFunction Function() {
    return [this](std::string_view what, size_t done, size_t total) { Show(what, done, total); };
  }

 private:
  bool terminal_ = false;
  bool shown_ = false;
  std::chrono::steady_clock::time_point last_{};
};

// The box read and the set chosen: false with the message (exit status 1).
struct ChosenSet {
  std::vector<restore::BackupSet> sets;
  size_t index = 0;  // into sets
  restore::BackupSet& set() { return sets[index]; }
  // "set 2 of 3 (DISK04.IMG to DISK06.IMG)"
  std::string Describe() const;
};
bool ReadChosenSet(HostBox& box, const BoxArguments& arguments, Progress& progress,
                   ChosenSet& chosen, std::string& error);

int SetCommand(const std::vector<std::string>& args);
int VerifyCommand(const std::vector<std::string>& args);
int ExtractCommand(const std::vector<std::string>& args);

// Shared with the single-image commands.
int Fail(const std::string& message);
int UsageError(const std::string& message);
std::string AttributeLetters(uint8_t attributes);
// "02-03-2001 04:05:06" of a packed DOS time, as list shows it.
std::string DosDateTime(uint32_t packed_time);

}  // namespace tavik::disk_tool
