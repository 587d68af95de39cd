// The file list: the files of one directory (or of another source), sorted by name.
#pragma once

#include <cstdint>
#include <string_view>

#include "context.h"

namespace tavik::tree {

// `ReadFiles`: the files the path and wildcard match, sorted. False (the list empty, error 8
// reported) when the memory does not hold a list of them all.
bool ReadFiles(Context& ctx, std::string_view path_specification);
void SortFiles(Context& ctx);
void FreeFiles(Context& ctx);
// Appends an entry (for lists built from other sources); false when memory ran out.
bool AppendFile(Context& ctx, const FileEntry& entry);
bool SetFileAttributes(Context& ctx, std::string_view path, uint8_t attributes);

}  // namespace tavik::tree
