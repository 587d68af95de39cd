// Runs the restore's fuzz corpora through the fuzz targets' own entry points, so every build
// (and the sanitizer build in particular) replays the sets the fuzzers found interesting.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "../../fuzz/restore_fuzz_targets.h"

namespace tavik::restore {
namespace {

std::vector<uint8_t> ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(RestoreFuzzCorpusReplayTest, IdFileAndIndexCorpora) {
  struct Target {
    const char* name;
    int (*run)(const uint8_t*, size_t);
  };
  for (const Target& target : {Target{"restore_idfile", fuzz::FuzzIdFile},
                               Target{"restore_index", fuzz::FuzzBackupIndex}}) {
    const auto dir = std::filesystem::path(TAVIK_SOURCE_DIR) / "fuzz" / "corpus" / target.name;
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      if (!entry.is_regular_file()) continue;
      SCOPED_TRACE(entry.path().string());
      const std::vector<uint8_t> data = ReadBytes(entry.path());
      EXPECT_EQ(target.run(data.data(), data.size()), 0);
      ++files;
    }
    EXPECT_GT(files, 0u) << target.name;
  }
}

}  // namespace
}  // namespace tavik::restore
