// Backing up files: the selected files of one directory, each compressed if asked, named for
// the diskette and written track by track across as many diskettes as it needs.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "backup/backup_run_state.h"
#include "tree/tree_state.h"

namespace tavik::backup {

// `BackupDirectory`: the files of the run's current directory that the configuration selects
// (during the index pass: the index file alone). False ends the run.
bool BackupDirectory(RunState& run);
// Backs up one listed file; false ends the run.
bool BackupFile(RunState& run, const tree::FileEntry& file);
// `CompressForBackup`: compresses the source into the work file and keeps the compressed form
// when it is smaller. False ends the run.
bool CompressForBackup(RunState& run);
// `ChooseStoredName`: the name a new file part gets on the diskette whose root directory is
// `root_image`: its own name, or "XXXXn.DUP" ("XXXXn.APK" when compressed) when a part of that
// name is already there. Returns the name blank-padded to 12.
std::string ChooseStoredName(std::span<const uint8_t> root_image, std::string_view stored_name,
                             bool compressed, uint16_t& dup_counter);
// The 11 characters of a directory entry's name for "NAME.EXT".
std::string EntryName(std::string_view stored_name);
// `MakeRootEntry`: the current file part's root directory entry, without data yet.
void MakeRootEntry(RunState& run);
// `CloseSourceFile`: closes the source, puts its attributes back and erases the work file.
void CloseSourceFile(RunState& run);

}  // namespace tavik::backup
