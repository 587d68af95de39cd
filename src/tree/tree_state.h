// State of the directory tree and the file list, kept for the whole run.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tavik::tree {

inline constexpr int kDirNodeCount = 255;
inline constexpr int kDirNodeBytes = 25;
inline constexpr int kDirTreeBytes = kDirNodeCount * kDirNodeBytes;  // 6,375
inline constexpr int16_t kNoNode = -1;

struct DirNode {
  std::string name;  // up to 12 characters; "C:" for a drive root
  uint8_t has_attributes = 0;
  int16_t level = 0;
  uint8_t marked = 0;
  int16_t parent = kNoNode;
  int16_t next_sibling = kNoNode;
  int16_t next = kNoNode;
  int16_t prev = kNoNode;
  bool operator==(const DirNode&) const = default;
};

using DirTree = std::array<DirNode, kDirNodeCount>;

struct FileEntry {
  std::string name;  // up to 12 characters
  uint8_t attributes = 0;
  uint32_t time_stamp = 0;
  int32_t size_bytes = 0;
  uint8_t tagged = 0;
  uint8_t extra1 = 0, extra2 = 0, extra3 = 0;
};

// The heap each entry costs, as one record with its two links.
inline constexpr uint32_t kFileEntryBytes = 34;

struct TreeState {
  DirTree nodes{};
  bool tree_valid = false;
  bool tree_changed = false;
  // Directories the last scan found but could not keep, the tree being full ("C:\DIR\"),
  // each with everything below it.
  std::vector<std::string> left_out_directories;
  // The tree panel: the selection screens' current directory (index into nodes), its row 1..13
  // in the panel and the node on the panel's first line.
  int16_t current_node = 0;
  int tree_row = 1;
  int16_t tree_top = 0;

  // `FileList`: the entries in list order; head is entry 0, none when empty.
  std::vector<FileEntry> files;
  int current_file = -1;  // -1: none
  int top_file = -1;      // first entry shown in the file panel
  int cursor_row = 1;     // 1..13
};

}  // namespace tavik::tree
