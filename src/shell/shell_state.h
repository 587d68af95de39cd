// State of the shell: the menu bar now shown and the remembered items of every bar.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tavik::shell {

struct ShellState {
  std::string menu_line1;
  std::string menu_line2;
  std::vector<std::string> help_texts;
  int16_t menu_id = 1;
  std::array<uint8_t, 128> current_item{};  // indexed by menu id 1..127
  int16_t chosen_item = 0;
  int16_t start_configuration = 0;
  std::string startup_directory;
  char startup_drive = 'C';
};

}  // namespace tavik::shell
