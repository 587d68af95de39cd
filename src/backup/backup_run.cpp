#include "backup/backup_run.h"

#include <string>

#include "backup/backup_file.h"
#include "backup/backup_run_state.h"
#include "backup/backup_status.h"
#include "backup/configuration.h"
#include "backup/disk_layout.h"
#include "backup/estimate.h"
#include "diskette/disk_access.h"
#include "tree/dir_tree.h"
#include "tree/file_list.h"
#include "ui/drive_checks.h"
#include "ui/errors.h"
#include "ui/format.h"
#include "ui/keys.h"
#include "ui/screen.h"

namespace tavik::backup {
namespace {

// The largest free block must exceed this before the run takes its buffers.
constexpr uint32_t kMemoryThresholdBytes = 37768;
constexpr const char* kCaution =
    "CAUTION - BACKUP DELETES ALL FILES ON BACKUP DISKS, Ok to continue?";
constexpr const char* kNotCompleted =
    "Backup was not completed - A full backup should be performed";
constexpr const char* kNoIndex = "Unable to create backup index on hard disk";

enum class RunEnd : uint8_t { kCompleted, kNothingSelected, kFailed };

// The buffers the run takes from the heap, released on every way out.
struct RunBuffers {
  platform::HeapBlock id_file;
  platform::HeapBlock track;
  platform::HeapBlock root;

  bool Allocate(platform::HeapBudget& heap) {
    return id_file.Allocate(heap, kIdFileBytes) && track.Allocate(heap, kTrackBufferBytes) &&
           root.Allocate(heap, kRootBufferBytes);
  }
};

// Makes a tree node the current directory: its full path for reading, and as much of it as the
// records hold.
void EnterDirectory(RunState& run, int node) {
  run.directory = ui::SetTrailingBackslash(tree::NodePath(run.ctx, node), 1);
  run.directory_number = static_cast<uint8_t>(node);
  run.record.path = BlankPadded(run.directory, kRecordPathChars);
  run.directory_too_long = run.directory.size() > kRecordPathChars;
}

// The directories below a source line that the tree had no room for: named and counted, as
// their files are not in the set.
void NoteDirectoriesLeftOut(RunState& run, std::string_view line_path) {
  const std::string prefix = ui::SetTrailingBackslash(std::string(line_path), 1);
  for (const std::string& left_out : run.ctx.tree.left_out_directories) {
    if (left_out.size() <= prefix.size() || left_out.compare(0, prefix.size(), prefix) != 0) {
      continue;
    }
    ++run.directories_left_out;
    ShowNote(run, "Not backed up, more than 255 directories: " + left_out);
  }
}

bool CreateIndex(RunState& run) {
  platform::DosServices& dos = run.ctx.machine.dos();
  // Both work files of the run go with it however it ends, also when it is ended from outside.
  dos.MarkWorkFile(IndexFilePath(run), platform::DosServices::WorkFile::kMade);
  dos.MarkWorkFile(TempFilePath(run), platform::DosServices::WorkFile::kMade);
  run.index_file = dos.Create(IndexFilePath(run), 0);
  if (IoFailed(run, false)) {
    run.index_file = platform::kNoHandle;
    ShowFailure(run, kNoIndex);
    return false;
  }
  const auto tree_image = tree::EncodeDirTree(run.ctx.tree.nodes);
  const uint32_t written = dos.Write(run.index_file, tree_image);
  if (IoFailed(run, false) || written != tree_image.size()) {
    ShowFailure(run, kNoIndex);
    return false;
  }
  return true;
}

// Step 4: every source line, its directory and, with `Trails`, the directories below it.
bool BackupSourceLines(RunState& run) {
  const tree::DirTree& nodes = run.ctx.tree.nodes;
  for (int line = 1; line <= kSourceLineCount; ++line) {
    const SourcePathLine& source = run.config.source_lines[static_cast<size_t>(line - 1)];
    if (source.path.empty()) continue;
    run.line_number = line;
    uint8_t start = 0;
    if (!tree::FindNodeByPath(run.ctx, ui::SetTrailingBackslash(source.path, 1), start)) {
      ShowFailure(run, "Backup path on line #" + std::to_string(line) + " not found");
      return false;
    }
    EnterDirectory(run, start);
    if (!BackupDirectory(run)) return false;
    if (source.trails == 0) continue;
    NoteDirectoriesLeftOut(run, ui::SetTrailingBackslash(source.path, 1));
    const int16_t level = nodes[start].level;
    for (int node = nodes[start].next; node != tree::kNoNode && node < tree::kDirNodeCount &&
                                       nodes[static_cast<size_t>(node)].level > level;
         node = nodes[static_cast<size_t>(node)].next) {
      EnterDirectory(run, node);
      if (!BackupDirectory(run)) return false;
    }
  }
  return true;
}

// Step 5: the index's size, and the index closed for its own backup.
bool CloseIndex(RunState& run, int64_t& index_bytes) {
  platform::DosServices& dos = run.ctx.machine.dos();
  index_bytes = dos.Seek(run.index_file, 0, platform::DosSeekOrigin::kEnd);
  dos.Close(run.index_file);
  run.index_file = platform::kNoHandle;
  if (IoFailed(run, false)) {
    NoteFailure(run, "The backup index on the hard disk could not be closed");
    return false;
  }
  return true;
}

// What the run left out or took as it found it, said once more before the end.
void SummarizeChanges(RunState& run) {
  if (run.directories_left_out > 0) {
    ui::ShowMessage(run.ctx, std::to_string(run.directories_left_out) +
                                 " directories not backed up (named before)");
  }
  if (run.files_left_out > 0) {
    ui::ShowMessage(run.ctx, std::to_string(run.files_left_out) +
                                 " files not backed up: directory path longer than 54 characters");
  }
  if (run.files_unlisted > 0) {
    ui::ShowMessage(
        run.ctx, std::to_string(run.files_unlisted) + " files not backed up: DOS cannot read them");
  }
  if (run.files_resized > 0) {
    ui::ShowMessage(run.ctx, std::to_string(run.files_resized) +
                                 " files changed size while they were backed up");
  }
}

RunEnd RunBackup(RunState& run) {
  DisketteState& disk = run.disk;
  run.work_drive = tree::LargestFreeDrive(run.ctx);
  if (!CreateIndex(run)) return RunEnd::kFailed;
  ShowBackupStatus(run, StatusFrame::kDraw);
  if (!BackupSourceLines(run)) return RunEnd::kFailed;
  int64_t index_bytes = 0;
  if (!CloseIndex(run, index_bytes)) return RunEnd::kFailed;
  if (disk.disk_number == 0) {
    SummarizeChanges(run);
    ui::ShowMessage(run.ctx, "No files found matching backup configuration");
    ShowStatusWord(run.ctx, StatusWord::kClear);
    return RunEnd::kNothingSelected;
  }
  // The index goes on a diskette of its own when the last one is full; that one is then the
  // last diskette with a TAVIKID.DAT.
  if (disk.files_on_disk >= diskette::kMaxFiles[disk.type] || index_bytes > disk.free_bytes) {
    SetTrailerLastDisk(disk.id_buffer, kLastDiskMark);
    disk.free_bytes = 0;
  }
  run.index_pass = true;
  run.directory = std::string(1, run.work_drive) + ":\\";
  run.record.path = BlankPadded(run.directory, kRecordPathChars);
  if (!BackupDirectory(run)) return RunEnd::kFailed;
  SetTrailerLastDisk(disk.id_buffer, kLastDiskMark);
  if (!FinishDiskette(run)) return RunEnd::kFailed;
  SummarizeChanges(run);
  ui::ShowMessage(run.ctx, "Backup completed - store disks in a safe place");
  ShowStatusWord(run.ctx, StatusWord::kClear);
  return RunEnd::kCompleted;
}

// Every way out: open files closed, the work files erased, the drive's parameters put back.
void CleanUp(RunState& run) {
  platform::DosServices& dos = run.ctx.machine.dos();
  if (run.source_file != platform::kNoHandle) CloseSourceFile(run);
  if (run.index_file != platform::kNoHandle) {
    dos.Close(run.index_file);
    dos.TakeIoResult();
    run.index_file = platform::kNoHandle;
  }
  if (diskette::DisketteStateOf(run.ctx).saved_vector != nullptr) {
    diskette::ReleaseDrive(run.ctx, run.disk.drive);
  }
  dos.Erase(IndexFilePath(run));
  ui::CheckIoResult(run.ctx, false);
  if (ui::FileExists(run.ctx, TempFilePath(run))) {
    dos.Erase(TempFilePath(run));
    ui::CheckIoResult(run.ctx, false);
  }
  dos.MarkWorkFile(IndexFilePath(run), platform::DosServices::WorkFile::kDone);
  dos.MarkWorkFile(TempFilePath(run), platform::DosServices::WorkFile::kDone);
}

}  // namespace

std::string TempFilePath(const RunState& run) {
  return std::string(1, run.work_drive) + ":\\TAVIKTMP.$$$";
}

std::string IndexFilePath(const RunState& run) {
  return std::string(1, run.work_drive) + ":\\TAVIKID.IDX";
}

void NoteFailure(RunState& run, std::string_view reason) {
  run.failure_reason = reason;
}

void ShowFailure(RunState& run, std::string_view text) {
  NoteFailure(run, text);
  ui::ShowMessage(run.ctx, text);
}

bool IoFailed(RunState& run, bool show) {
  ui::ErrorState& errors = run.ctx.errors;
  const uint16_t result = run.ctx.machine.dos().TakeIoResult();
  // Handed to `CheckIoResult` as a forced code, so that the number is known here as well.
  if (errors.forced_error_code == 0) errors.forced_error_code = result;
  const uint16_t error = errors.forced_error_code;
  const bool critical = errors.critical_pending;
  const uint8_t critical_code = errors.critical_error_number;
  if (!ui::CheckIoResult(run.ctx, show)) return false;
  NoteFailure(run, critical ? ui::CriticalErrorText(critical_code) + " error"
                            : "Error: " + ui::ErrorText(error));
  return true;
}

void ShowNote(RunState& run, std::string_view text) {
  ui::LogMessage(run.ctx, text);
  ui::ShowMessageLine(run.ctx, ui::ColorOf(run.ctx, settings::kErrorText),
                      std::string(text.substr(0, 79)));
}

void BackupRun(Context& ctx) {
  BackupState& state = ctx.backup;
  state.last_run = BackupOutcome::kNotRun;
  state.last_run_reason.clear();
  tree::FreeFiles(ctx);
  if (ctx.machine.heap.LargestFreeBlock() <= kMemoryThresholdBytes) {
    ui::ShowMessage(ctx, "Insufficient memory for backup");
    state.last_run = BackupOutcome::kDeclined;
    state.last_run_reason = "Insufficient memory for backup";
    return;
  }
  RunBuffers buffers;
  if (!buffers.Allocate(ctx.machine.heap)) {
    ui::ShowMessage(ctx, "Insufficient memory for backup");
    state.last_run = BackupOutcome::kDeclined;
    state.last_run_reason = "Insufficient memory for backup";
    return;
  }
  if (!ui::AskYesNo(ctx, kCaution)) {
    state.last_run = BackupOutcome::kDeclined;
    state.last_run_reason = kCaution;
    return;
  }
  Estimate(ctx, EstimateDisplay::kQuiet);
  const DisketteBuffers images{
      .id_buffer = std::span<uint8_t, kIdFileBytes>(buffers.id_file.data(), kIdFileBytes),
      .data_buffer = std::span<uint8_t, kTrackBufferBytes>(buffers.track.data(), kTrackBufferBytes),
      .root_image = std::span<uint8_t, kRootBufferBytes>(buffers.root.data(), kRootBufferBytes)};
  RunState run(ctx, DecodeConfiguration(ctx.install.configuration(state.current_configuration)),
               images);
  DisketteState& disk = run.disk;
  disk.type = run.config.disk_type;
  disk.drive = static_cast<uint8_t>(state.destination_unit);
  disk.drive_letter = run.config.dest_drive;
  run.work_drive = ctx.shell.startup_drive;
  run.total_bytes = state.estimate.total_bytes;
  run.total_files = state.estimate.total_files;
  run.record.path = BlankPadded("", kRecordPathChars);
  run.record.name = BlankPadded("", kRecordNameChars);
  run.record.stored_name = run.record.name;

  // A set numbers its diskettes in one byte: a backup that needs more is refused whole.
  if (state.estimate.disks > kMaxDisksInSet) {
    const std::string text = "This backup needs " + std::to_string(state.estimate.disks) +
                             " disks, a set can have " + std::to_string(kMaxDisksInSet);
    ui::ShowMessage(ctx, text);
    state.last_run = BackupOutcome::kFailed;
    state.last_run_reason = text;
    return;
  }
  const RunEnd end = RunBackup(run);
  if (end == RunEnd::kFailed) ui::ShowMessage(ctx, kNotCompleted);
  CleanUp(run);
  tree::FreeFiles(ctx);
  switch (end) {
    case RunEnd::kCompleted:
    case RunEnd::kNothingSelected:
      state.last_run = end == RunEnd::kCompleted ? BackupOutcome::kCompleted
                                                 : BackupOutcome::kNothingSelected;
      if (run.LeftOut()) {
        // Not everything the configuration names is in the set (or nothing of it): a report
        // of success, or of nothing to do, would be a lie.
        state.last_run = BackupOutcome::kCompletedWithOmissions;
        state.last_run_reason = std::to_string(run.files_unlisted + run.files_left_out) +
                                " files and " + std::to_string(run.directories_left_out) +
                                " directories were left out";
      }
      break;
    case RunEnd::kFailed:
      state.last_run = BackupOutcome::kFailed;
      state.last_run_reason = run.failure_reason.empty() ? kNotCompleted : run.failure_reason;
      break;
  }
}

}  // namespace tavik::backup
