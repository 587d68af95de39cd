/*
 * Decides for each record of a backup diskette whether and where it may be restored, then copies
 * its piece from the diskette to the target. PrepareTarget runs first: it checks the record's
 * names, its stored file on the source drive and its place in a chain of pieces, then settles the
 * target directory, creates it and asks the replace questions. CopyPiece then writes the piece,
 * appending when the record is continued, and writes a compressed record into the work file
 * instead of the real name. Both share piece_file, piece_target and piece_outcome in RestoreState,
 * which tie each continuation to how its first piece fared.
 */
#include "restore/restore_piece.h"

#include <algorithm>

#include "restore/choose_target_path.h"
#include "restore/restore_disk.h"
#include "restore/restore_status.h"
#include "restore/target_directories.h"
#include "tree/dir_tree.h"
#include "ui/drive_checks.h"
#include "ui/errors.h"
#include "ui/format.h"
#include "ui/keys.h"

namespace tavik::restore {

namespace {

using platform::dos_attr::kArchive;
using platform::dos_attr::kHidden;
using platform::dos_attr::kReadOnly;
using platform::dos_attr::kSystem;

// The mask for finding the stored file and for copying the record's attributes onto the restored
// file, so no other bits of record.attributes reach SetAttributes.
constexpr uint8_t kFileAttributes = kReadOnly | kHidden | kSystem | kArchive;

// A text from a record as it may be shown: bytes below a blank become "?".
std::string Shown(std::string text) {
  for (char& c : text) {
    // E.g. a name "A\tB" is shown as "A?B".
    if (static_cast<unsigned char>(c) < 0x20) c = '?';
  }
  return text;
}

// A refused record: the reason and the file, counted as an error.
bool Refuse(Context& ctx, RestoreState& state, std::string_view reason) {
  // The stored name on the diskette stands in when the original name is empty.
  std::string name = Shown(RecordName(state.current_record));
  if (name.empty()) name = Shown(RecordStoredName(state.current_record));
  ui::ShowMessage(ctx, std::string(reason) + ": " + name.substr(0, 12));
  state.errors = true;
  // Later parts of this file must not be appended to what is there.
  state.piece_outcome = PieceOutcome::kFailed;
  // Always false, so a caller can return the refusal directly as its own result.
  return false;
}

// The same path plus name on two records marks them as pieces of one file.
std::string FileKey(const backup::DiskFileRecord& record) {
  return RecordPath(record) + RecordName(record);
}

std::string SourcePath(Context& ctx, std::string_view stored_name) {
  // E.g. source drive A and stored name "X.001" give "A:\X.001": stored files are looked for in
  // the diskette's root.
  return std::string(1, RestoreSourceDrive(ctx)) + ":\\" + std::string(stored_name);
}

// The record as the diskette and the run see it: names and drive usable, the stored file
// there with the size the record gives, a continuation right after its first piece.
bool CheckRecord(Context& ctx, RestoreState& state) {
  const backup::DiskFileRecord& record = state.current_record;
  const RecordFault fault = CheckRecordNames(record, state.allowed_drives);
  if (fault != RecordFault::kNone) return Refuse(ctx, state, RecordFaultText(fault));
  const bool continued = (record.flags & backup::record_flag::kContinued) != 0;
  if (continued) {
    // A continuation is accepted only as record 1 of its diskette, for the same file key as the
    // last piece, and only after that piece got an outcome; record_number is 1-based here because
    // RestoreRecord raises it before loading the record.
    const bool follows = state.record_number == 1 && state.piece_file == FileKey(record) &&
                         state.piece_outcome != PieceOutcome::kNone;
    if (!follows) return Refuse(ctx, state, "Continued file without first part, skipped");
    // The first part was declined or failed: appending to what is there would spoil it.
    if (state.piece_outcome != PieceOutcome::kRestored) return false;
  } else {
    // A first or only piece starts a new chain: its key is remembered and its outcome reset, to be
    // set by PrepareTarget or CopyPiece.
    state.piece_file = FileKey(record);
    state.piece_outcome = PieceOutcome::kNone;
  }
  platform::DosServices& dos = ctx.machine.dos();
  platform::DosFindData found;
  const bool there =
      dos.FindFirst(SourcePath(ctx, RecordStoredName(record)), kFileAttributes, found);
  // The pending result of the search is taken whatever it is; a missing file is reported by the
  // refusal below.
  dos.TakeIoResult();
  if (!there) return Refuse(ctx, state, "File not on backup disk, skipped");
  if (found.size_bytes != record.size_bytes) {
    return Refuse(ctx, state, "Size differs from backup disk, file skipped");
  }
  return true;
}

// The directory the files go to: a drive they may go to, and never the program's own folder.
bool CheckTargetDirectory(Context& ctx, RestoreState& state) {
  const std::string& dir = state.target_directory;
  // dir[0] is read as the drive letter only after the empty test.
  if (dir.empty() || !IsValidDirectoryPath(ui::SetTrailingBackslash(dir, 1)) ||
      !state.allowed_drives.Allows(dir[0])) {
    return Refuse(ctx, state, "Drive not allowed for restoration, file skipped");
  }
  // Whether the folder is the program's own is asked of the host once per target directory.
  if (state.program_folder_checked != dir) {
    state.program_folder_checked = dir;
    state.target_is_program_folder =
        ctx.machine.dos().IsProgramFolder(ui::SetTrailingBackslash(dir, 1));
  }
  // Either test refuses: the program file present in the target, or the host naming the folder as
  // the program's own.
  if (ui::FileExists(ctx, InTarget(state, ctx.program_file_name)) ||
      state.target_is_program_folder) {
    return Refuse(ctx, state, "Directory holds the program, file skipped");
  }
  return true;
}

bool SameDirectory(std::string_view a, std::string_view b) {
  // Trailing blanks, then trailing backslashes, are dropped before comparing, so "C:\DATA  " and
  // "C:\DATA\" both become "C:\DATA" and count as one directory.
  return ui::TrimRight(ui::TrimRight(a, ' '), '\\') == ui::TrimRight(ui::TrimRight(b, ' '), '\\');
}

}  // namespace

AllowedDrives RestoreDrives(Context& ctx) {
  AllowedDrives drives;
  // A letter counts only when the installation marks it in use and FloppyIndex gives 4 for it.
  for (char letter = 'C'; letter <= 'Z'; ++letter) {
    if (ctx.install.drive_usage(letter) && ui::FloppyIndex(ctx, letter) == 4) {
      drives.letters.set(static_cast<size_t>(letter - 'A'));
    }
  }
  // The drive the program file is found on (its own folder, on the PATH) is never written.
  const std::string program = tree::FindOnPath(ctx, ctx.program_file_name);
  // Only a result beginning with a drive letter and a colon removes a drive; any other form leaves
  // the set as it is.
  if (program.size() >= 2 && program[1] == ':' && program[0] >= 'A' && program[0] <= 'Z') {
    drives.letters.reset(static_cast<size_t>(program[0] - 'A'));
  }
  return drives;
}

std::string InTarget(const RestoreState& state, std::string_view name) {
  // E.g. target "C:\DATA" and name "A.TXT" give "C:\DATA\A.TXT".
  return ui::SetTrailingBackslash(state.target_directory, 1) + std::string(name);
}

bool PrepareTarget(Context& ctx, RestoreState& state) {
  // CheckRecord comes first because it also starts or checks the piece chain that the test for
  // continuations below relies on.
  if (!CheckRecord(ctx, state)) return false;
  const backup::DiskFileRecord& record = state.current_record;
  const std::string source_directory = RecordPath(record);
  const bool continued = (record.flags & backup::record_flag::kContinued) != 0;
  // With the restore-to-original-path setting at 1 the target is the record's own path every time;
  // otherwise the user is asked only when the source directory differs from the previous record's,
  // and the target settled before is kept for the same directory.
  if (ctx.install.bytes()[settings::kRestoreToOrigPathOffset] == 1) {
    state.target_directory = ui::SetTrailingBackslash(source_directory, 0);
  } else if (!SameDirectory(source_directory, state.last_source_directory)) {
    state.target_directory = ui::SetTrailingBackslash(source_directory, 0);
    ShowRestoreStatus(ctx, state);
    ChooseTargetPath(ctx, state);
  }
  // Remembered even when a later check refuses the record, so the next record from the same
  // directory does not ask again.
  state.last_source_directory = source_directory;
  if (!CheckTargetDirectory(ctx, state)) return false;
  // A continuation must land where its first piece went; a different target chosen for it is
  // refused rather than appended to a file elsewhere.
  if (continued && state.piece_target != state.target_directory) {
    return Refuse(ctx, state, "Continued file without first part, skipped");
  }

  platform::DosDiskSpace space;
  state.disk_space = 0;
  if (ctx.machine.dos().DiskSpace(state.target_directory[0], space)) {
    // Capped at UINT32_MAX to fit the 32-bit field; 0 stays when the query fails.
    state.disk_space = static_cast<uint32_t>(std::min<uint64_t>(space.free_bytes, UINT32_MAX));
  }
  ctx.machine.dos().TakeIoResult();
  ShowRestoreStatus(ctx, state);

  // A missing directory is made as a whole path; a failure counts as an error without a refusal
  // message here.
  if (!DirectoryExists(ctx, state.target_directory) &&
      !MakeTargetPath(ctx, ui::SetTrailingBackslash(state.target_directory, 1))) {
    state.errors = true;
    state.piece_outcome = PieceOutcome::kFailed;
    return false;
  }
  const std::string target = InTarget(state, RecordName(record));
  if (ui::FileExists(ctx, target)) {
    // The replace questions are asked only for a first piece, since a continuation appends to what
    // its first piece wrote; a "no" marks the chain declined, so no error is counted.
    if (!continued && ctx.install.bytes()[settings::kPromptOnDuplicatesOffset] == 1 &&
        !ui::AskYesNo(ctx, "Target file exists, Ok to replace?")) {
      state.piece_outcome = PieceOutcome::kDeclined;
      return false;
    }
    if (!continued && ctx.install.bytes()[settings::kPromptOnModFilesOffset] == 1) {
      const uint8_t attributes = ctx.machine.dos().GetAttributes(target);
      // The modified-file question is asked only when the attributes were read without an I/O
      // error.
      const bool read = !ui::CheckIoResult(ctx, false);
      if (read && (attributes & kArchive) != 0 &&
          !ui::AskYesNo(ctx, "Target file has been modified, Ok to replace?")) {
        state.piece_outcome = PieceOutcome::kDeclined;
        return false;
      }
    }
    // Attributes are cleared before the file is overwritten or appended to, as DOS does not let a
    // read-only file be opened for writing.
    ctx.machine.dos().SetAttributes(target, 0);
    ui::CheckIoResult(ctx, false);
  }
  // Set only for an accepted record: continuations compare against it, and RunRestore uses it to
  // find a work file left over.
  state.piece_target = state.target_directory;
  return true;
}

bool CopyPiece(Context& ctx, RestoreState& state, uint32_t& bytes) {
  bytes = 0;
  platform::DosServices& dos = ctx.machine.dos();
  const backup::DiskFileRecord& record = state.current_record;
  const bool compressed = (record.flags & backup::record_flag::kCompressed) != 0;
  const bool continued = (record.flags & backup::record_flag::kContinued) != 0;
  // A compressed piece goes into the work file in the target directory, which the run expands
  // under the real name afterwards; a plain piece goes straight to the record's name.
  const std::string destination = InTarget(state, compressed ? kWorkFileName : RecordName(record));
  auto fail = [&] {
    state.piece_outcome = PieceOutcome::kFailed;
    return false;
  };

  platform::DosHandle output = platform::kNoHandle;
  // The work file goes with the run however it ends, also when it is ended from outside.
  if (compressed) dos.MarkWorkFile(destination, platform::DosServices::WorkFile::kMade);
  // A continuation opens the existing file and seeks to its end so the piece is appended; a first
  // piece is created anew, replacing any earlier contents.
  if (continued) {
    output = dos.Open(destination, platform::DosOpenMode::kReadWrite);
    if (output != platform::kNoHandle) dos.Seek(output, 0, platform::DosSeekOrigin::kEnd);
  } else {
    output = dos.Create(destination, 0);
  }
  // Either a reported I/O error or a missing handle fails the piece; a handle that was obtained is
  // closed first.
  if (ui::CheckIoResult(ctx, true) || output == platform::kNoHandle) {
    if (output != platform::kNoHandle) dos.Close(output);
    dos.TakeIoResult();
    return fail();
  }
  const platform::DosHandle input =
      dos.Open(SourcePath(ctx, RecordStoredName(record)), platform::DosOpenMode::kRead);
  if (ui::CheckIoResult(ctx, true) || input == platform::kNoHandle) {
    dos.Close(output);
    dos.TakeIoResult();
    return fail();
  }
  auto close_both = [&] {
    dos.Close(input);
    dos.Close(output);
  };
  std::span<uint8_t> buffer(state.copy_buffer.data(), state.copy_buffer.size());
  for (;;) {
    // The piece is read in blocks the size of copy_buffer; a read of 0 bytes ends the copy.
    const uint32_t read = dos.Read(input, buffer);
    if (ui::CheckIoResult(ctx, true)) {
      close_both();
      dos.TakeIoResult();
      return fail();
    }
    if (read == 0) break;
    const uint32_t written = dos.Write(output, buffer.first(read));
    if (written < read) {
      // The target disk is full: the question that follows says so, DOS's text would not.
      dos.TakeIoResult();
      close_both();
      dos.TakeIoResult();
      // The part of the block that fit still counts: e.g. 1000 of a 32768-byte block adds 1000.
      bytes += written;
      return fail();
    }
    if (ui::CheckIoResult(ctx, true)) {
      close_both();
      dos.TakeIoResult();
      // After a write error the count is dropped to 0, unlike the full-disk case above.
      bytes = 0;
      return fail();
    }
    bytes += written;
  }
  close_both();
  if (ui::CheckIoResult(ctx, true)) return fail();
  // Only a plain file gets the record's time stamp and attributes here; a compressed piece's work
  // file is left as it is.
  if (!compressed) {
    const platform::DosHandle again = dos.Open(destination, platform::DosOpenMode::kReadWrite);
    if (again != platform::kNoHandle) {
      // The file is reopened for the time stamp because its handle was closed; a failed open skips
      // the stamp and the I/O check below decides.
      dos.SetFileTime(again, record.time_stamp);
      dos.Close(again);
    }
    if (ui::CheckIoResult(ctx, true)) return fail();
    dos.SetAttributes(destination, record.attributes & kFileAttributes);
    if (ui::CheckIoResult(ctx, true)) return fail();
  }
  // Marks the chain so that a continuation on a later diskette may be appended.
  state.piece_outcome = PieceOutcome::kRestored;
  return true;
}

}  // namespace tavik::restore
