// tavik-disk verify: a set checked as a restore would need it, the files' data read through
// and expanded, one line for each problem and a summary; the images are only read.
#include <iostream>

#include "box_commands.h"
#include "restore/set_file_reader.h"

namespace tavik::disk_tool {

namespace {

// Takes the bytes and keeps nothing.
class NullSink final : public compress::ByteSink {
 public:
  int16_t Write(std::span<const uint8_t>) override { return compress::codec_result::kOk; }
};

}  // namespace

int VerifyCommand(const std::vector<std::string>& args) {
  BoxArguments arguments;
  std::string error;
  if (!ParseBoxArguments(args, {}, arguments, error)) return UsageError(error);
  if (!arguments.operands.empty()) return UsageError("verify takes one BOX");
  HostBox box(arguments.box);
  Progress progress;
  ChosenSet chosen;
  if (!ReadChosenSet(box, arguments, progress, chosen, error)) return Fail(error);
  const restore::BackupSet& set = chosen.set();

  size_t problems = 0;
  auto report = [&](const std::string& where, const std::string& text) {
    progress.Clear();
    std::cout << restore::Printable(where) << ": " << restore::Printable(text) << "\n";
    ++problems;
  };
  for (const restore::SetProblem& p : set.problems) report(p.where, p.text);

  restore::DisketteCache diskettes(box, set);
  NullSink sink;
  for (size_t i = 0; i < set.files.size(); ++i) {
    const restore::SetFile& file = set.files[i];
    // A file with a fault has been named above; its data cannot come back whole.
    if (!file.fault.empty()) continue;
    progress.Show("verifying " + file.DosPath(), i, set.files.size());
    const restore::FileOutcome outcome = restore::ReadSetFile(diskettes, file, sink);
    if (!outcome.whole) report(file.DosPath(), outcome.problem);
  }
  progress.Show("checking the other files' FAT chains", 0, 0);
  for (const restore::SetProblem& p : restore::CheckOtherEntries(diskettes, set)) {
    report(p.where, p.text);
  }
  progress.Clear();

  std::cout << "tavik-disk verify: " << chosen.Describe() << ", " << set.diskettes.size()
            << (set.diskettes.size() == 1 ? " diskette, " : " diskettes, ") << set.files.size()
            << (set.files.size() == 1 ? " file: " : " files: ");
  if (problems == 0) {
    std::cout << "the set is sound\n";
  } else {
    std::cout << problems << (problems == 1 ? " problem" : " problems") << ": the set is damaged\n";
  }
  std::cout.flush();
  return problems == 0 && std::cout ? 0 : 1;
}

}  // namespace tavik::disk_tool
