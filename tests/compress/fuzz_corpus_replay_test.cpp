// Runs the fuzz corpus through the fuzz targets' own entry points, so every build (and the
// sanitizer build in particular) replays the inputs the fuzzers found interesting.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "../../fuzz/codec_fuzz_targets.h"

namespace tavik::compress {
namespace {

std::vector<std::filesystem::path> CorpusFiles(const char* target) {
  std::vector<std::filesystem::path> files;
  const auto dir = std::filesystem::path(TAVIK_SOURCE_DIR) / "fuzz" / "corpus" / target;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  return files;
}

std::vector<uint8_t> ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(FuzzCorpusReplayTest, DecodeAndRoundTripCorpora) {
  struct Target {
    const char* name;
    int (*run)(const uint8_t*, size_t);
  };
  for (const Target& target : {Target{"decode", fuzz::FuzzDecode}, Target{"roundtrip", fuzz::FuzzRoundTrip}}) {
    const auto files = CorpusFiles(target.name);
    EXPECT_FALSE(files.empty()) << target.name;
    for (const auto& file : files) {
      SCOPED_TRACE(file.string());
      const std::vector<uint8_t> data = ReadFile(file);
      EXPECT_EQ(target.run(data.data(), data.size()), 0);
    }
  }
}

}  // namespace
}  // namespace tavik::compress
