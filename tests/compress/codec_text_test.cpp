/*
 * Checks the codec's fixed result-code texts and how SplitExpandedName divides an expanded path
 * into the name and directory fields of the compressed-file header.
 */
#include <gtest/gtest.h>

#include <string>

#include "compress/codec.h"

namespace tavik::compress {
namespace {

// 0 maps to an empty text. -4095, -3840 through -3833 and -1 each have their own text. Any other
// code, here -2 and 1, gives "Unknown error".
TEST(CompressionErrorTextTest, EveryCodeHasItsText) {
  const struct {
    int16_t code;
    const char* text;
  } cases[] = {
      {0, ""},
      {-4095, "Insufficient disk space for compression"},
      {-3840, "Error opening input file"},
      {-3839, "Error opening output file"},
      {-3838, "Insufficient memory"},
      {-3837, "File is already an archived type"},
      {-3836, "Input and output files are the same"},
      {-3835, "Input file is not an ULVO compressed file"},
      {-3834, "Compressed file is incomplete"},
      {-3833, "CRC error on decompression"},
      {-1, "Fatal disk error during compression"},
      {-2, "Unknown error"},
      {1, "Unknown error"},
  };
  for (const auto& c : cases) EXPECT_EQ(CompressionErrorText(c.code), c.text) << c.code;
}

TEST(ExpandFileNameTest, SplitsIntoTheHeaderFields) {
  std::string name, dir;
  SplitExpandedName("C:\\DATA\\REPORT.TXT", name, dir);
  EXPECT_EQ(name, "REPORT.TXT");
  EXPECT_EQ(dir, "C:\\DATA\\");
  SplitExpandedName("C:\\" + std::string(70, 'D') + "\\" + std::string(20, 'N'), name, dir);
  // The expanded name is 3 + 70 + 1 + 20 = 94 characters and is cut to 79, leaving "C:\", 70 D's,
  // "\" and 5 N's. The 74-character directory is then cut to 67.
  EXPECT_EQ(dir.size(), 67u);  // the expanded name is cut to 79 first, then each part
  EXPECT_EQ(name, std::string(79 - 74, 'N'));
}

}  // namespace
}  // namespace tavik::compress
