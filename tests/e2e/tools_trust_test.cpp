// The companion tools on sets and files that only look sound: verify finds every link of the
// index that the restore would not follow, and tavik-apk takes the shortest empty stream.
#include "e2e/backup_fixture.h"

namespace tavik::e2e {
namespace {

class ToolsTrustTest : public BackupRunTest {
 protected:
  static fs::path Tool(const std::string& name) {
    return fs::path(TAVIK_BINARY).parent_path() / "tools" / name / name;
  }
};

// A directory of the index that is its own next sibling, or whose sibling lies before it.
TEST_F(ToolsTrustTest, VerifyNamesEveryBadDirectoryLink) {
  Write("A/ONE.TXT", TextOf(1000));
  Write("B/TWO.TXT", TextOf(1000, 1));
  ASSERT_EQ(BackUp({.disk_type = 4}, 1), 1);
  const fs::path image = Images()[0];
  bool ok = false;
  const std::string index = MtoolsRead(image, "TAVIKID.IDX", ok);
  ASSERT_TRUE(ok);
  constexpr size_t kNodeBytes = 25;
  constexpr size_t kNextSiblingAt = 19;
  const struct {
    const char* what;
    uint8_t node, sibling;
  } cases[] = {{"its own sibling", 1, 1}, {"a sibling before it", 2, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string patched = index;
    patched[c.node * kNodeBytes + kNextSiblingAt] = static_cast<char>(c.sibling);
    patched[c.node * kNodeBytes + kNextSiblingAt + 1] = 0;
    const fs::path file = dir_ / "TAVIKID.IDX";
    std::ofstream(file, std::ios::binary) << patched;
    int status = 0;
    Command("MTOOLS_SKIP_CHECK=1 mcopy -o -i " + ShellQuote(image.string()) + " " +
                ShellQuote(file.string()) + " ::TAVIKID.IDX",
            status);
    ASSERT_EQ(status, 0);
    const std::string out = Command(
        ShellQuote(Tool("tavik-disk").string()) + " verify " + ShellQuote(Box().string()), status);
    EXPECT_EQ(status, 1) << out;
    EXPECT_NE(out.find("sibling"), std::string::npos) << out;
  }
}

// The end code alone, without the clear code the encoder writes first, is an empty file.
TEST_F(ToolsTrustTest, TavikApkTakesAnEmptyStreamOfTheEndCodeAlone) {
  const fs::path empty = dir_ / "empty.txt";
  const fs::path packed = dir_ / "empty.apk";
  const fs::path back = dir_ / "back.txt";
  std::ofstream(empty).close();
  int status = 0;
  const std::string apk = ShellQuote(Tool("tavik-apk").string());
  Command(apk + " compress " + ShellQuote(empty.string()) + " " + ShellQuote(packed.string()),
          status);
  ASSERT_EQ(status, 0);
  std::string bytes = ReadFile(packed);
  ASSERT_EQ(bytes.size(), 108u);
  bytes.resize(105);
  bytes[12] = 2;  // compressed size, 32 bits little-endian
  bytes += std::string("\x01\x01", 2);
  std::ofstream(packed, std::ios::binary | std::ios::trunc) << bytes;
  const std::string out = Command(
      apk + " decompress " + ShellQuote(packed.string()) + " " + ShellQuote(back.string()), status);
  EXPECT_EQ(status, 0) << out;
  ASSERT_TRUE(fs::exists(back));
  EXPECT_EQ(fs::file_size(back), 0u);
}

}  // namespace
}  // namespace tavik::e2e
