#include "restore/restore_run.h"

#include "compress/codec.h"
#include "restore/restore_activity.h"
#include "restore/restore_disk.h"
#include "restore/restore_options.h"
#include "restore/restore_piece.h"
#include "restore/restore_selection.h"
#include "restore/restore_status.h"
#include "tree/dir_tree.h"
#include "tree/file_list.h"
#include "ui/drive_checks.h"
#include "ui/errors.h"
#include "ui/format.h"
#include "ui/keys.h"

namespace tavik::restore {

namespace {

// The largest free block must be larger than this for the run to start.
constexpr uint32_t kRunMemoryBytes = 33768;

enum class RunEnd : uint8_t { kGoOn, kStop };

bool IsSelective(Context& ctx) {
  return ctx.install.bytes()[settings::kRestoreSelectivelyOffset] == 1;
}

// Step S of the selective run: moves the current index entry to the next tagged file and
// works out the record before it on its diskette, jumping to a later diskette when it starts
// there. kStop when no tagged file is left.
RunEnd NextSelectedFile(Context& ctx, RestoreState& state) {
  const std::vector<tree::FileEntry>& files = ctx.tree.files;
  int& current = state.current_index_entry;
  if (current < 0 || current >= static_cast<int>(files.size())) return RunEnd::kStop;
  while (!files[static_cast<size_t>(current)].tagged) {
    if (current + 1 >= static_cast<int>(files.size())) return RunEnd::kStop;
    const tree::FileEntry& previous = files[static_cast<size_t>(current)];
    ++current;
    const tree::FileEntry& entry = files[static_cast<size_t>(current)];
    ++state.record_number;
    if (previous.extra3 != entry.extra2) {
      state.record_number = 0;  // the file starts a new diskette
    } else if (previous.extra2 != entry.extra2) {
      state.record_number = 1;  // the previous file's last part is record 1 there
    }
    if (entry.tagged && entry.extra2 > state.disk_number) {
      state.jumping = true;
      state.disk_number = static_cast<uint16_t>(entry.extra2 - 1);
    }
  }
  return RunEnd::kGoOn;
}

// Selective run: the record must be the file the index put there; a set whose index and
// diskettes disagree would otherwise restore one file in place of another.
bool MatchesIndex(Context& ctx, RestoreState& state) {
  if (!state.selective) return true;
  const tree::FileEntry& entry = ctx.tree.files[static_cast<size_t>(state.current_index_entry)];
  if (ui::TrimRight(entry.name, ' ') == RecordName(state.current_record)) return true;
  ui::ShowMessage(ctx,
                  "Backup index does not match disk, file skipped: " + entry.name.substr(0, 12));
  state.errors = true;
  state.piece_outcome = PieceOutcome::kFailed;
  return false;
}

// A compressed record's work file expanded into the file; kStop when the user ends the run.
RunEnd Decompress(Context& ctx, RestoreState& state) {
  ShowRestoreActivity(ctx, RestoreActivity::kDecompressing);
  const std::string work = InTarget(state, kWorkFileName);
  const int16_t result = compress::DecompressFile(
      ctx.machine.dos(), ctx.machine.heap, work, InTarget(state, RecordName(state.current_record)));
  ctx.machine.dos().TakeIoResult();
  if (result == compress::codec_result::kIncomplete) return RunEnd::kGoOn;  // more parts follow
  ctx.machine.dos().Erase(work);
  ui::CheckIoResult(ctx, false);
  ctx.machine.dos().MarkWorkFile(work, platform::DosServices::WorkFile::kDone);
  if (result == compress::codec_result::kOk) return RunEnd::kGoOn;
  state.errors = true;
  state.piece_outcome = PieceOutcome::kFailed;
  if (ui::AskContinue(ctx, compress::CompressionErrorText(result))) return RunEnd::kGoOn;
  state.run_ended = true;
  return RunEnd::kStop;
}

// One record of the current diskette (steps 2.1 to 2.5 of the record loop).
RunEnd RestoreRecord(Context& ctx, RestoreState& state) {
  ++state.record_number;
  state.current_record = state.disk_records[state.record_number - 1u];
  ShowRestoreStatus(ctx, state);
  if (MatchesIndex(ctx, state) && PrepareTarget(ctx, state)) {
    ShowRestoreActivity(ctx, RestoreActivity::kRestoring);
    uint32_t bytes = 0;
    if (CopyPiece(ctx, state, bytes)) {
      state.total_bytes += bytes;
      if ((state.current_record.flags & backup::record_flag::kCompressed) != 0 &&
          Decompress(ctx, state) == RunEnd::kStop) {
        return RunEnd::kStop;
      }
    } else {
      state.errors = true;
      if (!ui::AskYesNo(ctx, "Error occurred, Continue with restoration?")) {
        state.run_ended = true;
        return RunEnd::kStop;
      }
    }
    ShowRestoreActivity(ctx, RestoreActivity::kNone);
  }
  ++state.files;
  if (state.selective) {
    tree::FileEntry& entry = ctx.tree.files[static_cast<size_t>(state.current_index_entry)];
    if (entry.extra3 == state.disk_number) {
      entry.tagged = 0;
      --state.record_number;
      if (NextSelectedFile(ctx, state) == RunEnd::kStop) return RunEnd::kStop;
    }
  }
  ShowRestoreStatus(ctx, state);
  return RunEnd::kGoOn;
}

void DisketteLoop(Context& ctx, RestoreState& state) {
  state.jumping = false;
  state.record_number = 0;
  if (state.selective) {
    state.jumping = true;
    if (NextSelectedFile(ctx, state) == RunEnd::kStop) return;
  }
  while (NextBackupDisk(ctx, state)) {
    state.jumping = false;
    while (!state.jumping && state.record_number < state.disk_records.size() &&
           state.record_number < kIdFileFileRecords) {
      if (RestoreRecord(ctx, state) == RunEnd::kStop) return;
    }
  }
}

}  // namespace

void RunRestore(Context& ctx) {
  tree::FreeFiles(ctx);
  if (ctx.machine.heap.LargestFreeBlock() <= kRunMemoryBytes) {
    ui::ShowMessage(ctx, "Insufficient memory for restoration");
    return;
  }
  RestoreState state;
  if (!state.copy_buffer.Allocate(ctx.machine.heap, kCopyBufferBytes)) {
    ui::ShowMessage(ctx, "Insufficient memory for restoration");
    return;
  }
  state.allowed_drives = RestoreDrives(ctx);
  state.selective = IsSelective(ctx);
  if (state.selective) {
    if (!SelectFilesToRestore(
            ctx, std::span<uint8_t>(state.copy_buffer.data(), state.copy_buffer.size()))) {
      return;
    }
    ShowRestoreOptions(ctx, OptionsDraw::kInitialise);
  }
  if (!ctx.tree.tree_valid) tree::ScanDirectories(ctx);
  ShowRestoreStatus(ctx, state, StatusDraw::kInitialise);
  state.current_index_entry = ctx.tree.files.empty() ? -1 : 0;

  DisketteLoop(ctx, state);

  // The work file of a compressed file whose last part never came.
  if (!state.piece_target.empty()) {
    const std::string work = ui::SetTrailingBackslash(state.piece_target, 1) + kWorkFileName;
    if (ui::FileExists(ctx, work)) {
      // Unless the user stopped the run, a set whose compressed file never ended is damaged.
      if (!state.run_ended) state.errors = true;
      ctx.machine.dos().Erase(work);
      ui::CheckIoResult(ctx, false);
    }
    ctx.machine.dos().MarkWorkFile(work, platform::DosServices::WorkFile::kDone);
  }
  if (state.errors) {
    ui::ShowMessage(ctx, "Restoration had errors - some files may be incomplete");
  } else if (state.last_disk_accepted) {
    ui::ShowMessage(ctx, "Restoration completed");
  }
  tree::FreeFiles(ctx);
}

}  // namespace tavik::restore
