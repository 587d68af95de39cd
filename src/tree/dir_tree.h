// The directory tree of the hard disks: scanned once, sorted, looked up by path, and stored as
// a 6,375-byte image inside the backup index.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "context.h"

namespace tavik::tree {

void ScanDirectories(Context& ctx);
void SortDirTree(Context& ctx);
std::string NodePath(const Context& ctx, int index);
bool FindNodeByPath(const Context& ctx, std::string_view path, uint8_t& index);
char LargestFreeDrive(Context& ctx);
void DeleteTreeFiles(Context& ctx);

// Empties every node: no name, zeros and no links.
void ResetDirTree(DirTree& nodes);

// The tree's image as the index file stores it: 25 bytes a node, little-endian links.
std::array<uint8_t, kDirTreeBytes> EncodeDirTree(const DirTree& nodes);
DirTree DecodeDirTree(std::span<const uint8_t, kDirTreeBytes> image);

// Looks for a file in the current directory and then along the PATH variable; the full path
// of the first hit, or empty. Used for the program file and the tree files.
std::string FindOnPath(Context& ctx, std::string_view file_name);

}  // namespace tavik::tree
