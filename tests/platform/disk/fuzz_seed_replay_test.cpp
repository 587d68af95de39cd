// The FAT12 fuzzer's seed images, run through the same exercise as the fuzzer on every build.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "disk_test_support.h"
#include "platform/disk/image_exercise.h"

namespace tavik::platform {
namespace {

TEST(Fat12FuzzSeeds, ReplayReadsTheIntactFiles) {
  // Files read whole per seed; the 1.2 MB seed holds a file whose chain loops, which is refused.
  const std::map<std::string, int> expected = {
      {"s360.seed", 3}, {"s1200.seed", 1}, {"s720.seed", 2}, {"s1440.seed", 2}};
  const std::filesystem::path folder = std::filesystem::path(TAVIK_SOURCE_DIR) / "fuzz/disk/seeds";
  int replayed = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    const std::vector<uint8_t> input = testing::ReadHostFile(entry.path().string());
    const int files_read = ExerciseFat12Image(input);
    if (expected.count(name)) {
      EXPECT_EQ(files_read, expected.at(name)) << name;
    }
    ++replayed;
  }
  EXPECT_GE(replayed, 4);
  // Degenerate inputs.
  EXPECT_EQ(ExerciseFat12Image({}), 0);
  const uint8_t one[] = {3};
  EXPECT_EQ(ExerciseFat12Image(one), 0);
}

}  // namespace
}  // namespace tavik::platform
