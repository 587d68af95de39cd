/*
 * Tests saving the defaults against real host files. FindTextInBuffer finds the first copy of a
 * text in a byte span. FindInstallationBlock searches a program file, read in pieces, and gives
 * the file position just past the marker. SaveDefaults writes the context's installation image
 * back at that position. A position of 0 means not found throughout, so a marker at byte 0 cannot
 * be told from a missing one. The failure cases read the message row after the call waits for a
 * key and the fake keyboard throws OutOfKeys.
 */
#include "settings/save_defaults.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/host_drives.h"

namespace tavik::settings {
namespace {

using testing::Drive;
using testing::MachineWithDrives;
using testing::TempFolder;

constexpr std::string_view kMarker = "ULVO INSTALLATION AREA";

// Builds size filler bytes with the 22-byte marker copied in at position, so position plus 22 must
// not pass size.
std::string MarkerAt(size_t size, size_t position) {
  std::string data(size, 'x');
  data.replace(position, kMarker.size(), kMarker);
  return data;
}

TEST(FindTextInBuffer, FirstMatchAndPositionZeroCountsAsNone) {
  const std::string text = "abcULVOxxULVO";
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  EXPECT_EQ(FindTextInBuffer(bytes, "ULVO"), 3);
  EXPECT_EQ(FindTextInBuffer(bytes, "abc"), 0);
  // An empty pattern gives 0, the same as no match, and so does a span too short to hold the
  // pattern.
  EXPECT_EQ(FindTextInBuffer(bytes, ""), 0);
  EXPECT_EQ(FindTextInBuffer(bytes.first(3), "ULVO"), 0);
  EXPECT_EQ(FindTextInBuffer(bytes, "ulvo"), 0);  // case counts
}

// The cases take 16'385 bytes as the search's first read, as their notes say: a marker at 16'375
// ends at 16'397 across that boundary, one at 16'363 ends exactly at 16'385, and one at 32'740
// crosses the second read's end at 32'770.
TEST(FindInstallationBlock, MarkerAnywhereInTheFile) {
  struct {
    std::string contents;
    uint32_t expected;  // file position of the byte after the marker text, 0 when not found
  } cases[] = {
      {MarkerAt(40'000, 100), 122},
      {MarkerAt(40'000, 16'385 - 10), 16'385 - 10 + 22},  // straddles the first read
      {MarkerAt(40'000, 16'385 - 22), 16'385},            // ends exactly at the first read's end
      {MarkerAt(50'000, 2 * 16'385 - 30), 2 * 16'385 - 30 + 22},  // straddles the second read
      {MarkerAt(40'000, 0), 0},                           // at byte 0 it counts as missing
      {MarkerAt(40'000, 300) + std::string(kMarker), 322},  // the first copy wins
      {std::string(40'000, 'x'), 0},
      {"short", 0},
      {"", 0},
  };
  // Each case gets its own folder and machine, and the size printed on failure tells the cases
  // apart.
  for (const auto& c : cases) {
    TempFolder folder;
    folder.File("TAVIK.EXE", c.contents);
    auto m = MachineWithDrives({Drive('C', folder.path())});
    EXPECT_EQ(FindInstallationBlock(*m->ctx, "C:\\TAVIK.EXE", kMarker), c.expected)
        << c.contents.size();
  }
}

TEST(SaveDefaults, WritesTheBlockAfterTheMarkerAndKeepsTheRest) {
  TempFolder folder;
  InstallationImage image = DefaultInstallationImage();
  const std::string head(1000, 'h');
  const std::string tail(500, 't');
  // The image sits after 1000 bytes of head, so the block after the marker field starts at 1000 +
  // kMarkerFieldBytes.
  std::string program = head + std::string(image.begin(), image.end()) + tail;
  folder.File("BIN/TAVIK.EXE", program);
  auto m = MachineWithDrives({Drive('C', folder.path())});
  auto& dos = static_cast<platform::DosMachineServices&>(m->machine->dos());
  dos.SetEnvironment("PATH", "C:\\NOPE;C:\\BIN");
  InstallationArea area(m->image);
  // These changes go into m->image, the image the context was built with, which SaveDefaults
  // writes out.
  area.set_color(kInvText, 0x70);
  area.set_beeper_on(false);
  ASSERT_TRUE(SaveDefaults(*m->ctx));
  std::ifstream in(folder.path() / "BIN/TAVIK.EXE", std::ios::binary);
  const std::string saved((std::istreambuf_iterator<char>(in)), {});
  ASSERT_EQ(saved.size(), program.size());
  EXPECT_EQ(saved.substr(0, 1000 + kMarkerFieldBytes), program.substr(0, 1000 + kMarkerFieldBytes));
  // Offset 3 after the marker field takes the colour set above, and offset 7 takes the beeper
  // flag, now 0.
  EXPECT_EQ(static_cast<uint8_t>(saved[1000 + kMarkerFieldBytes + 3]), 0x70);
  EXPECT_EQ(static_cast<uint8_t>(saved[1000 + kMarkerFieldBytes + 7]), 0);
  EXPECT_EQ(saved.substr(saved.size() - 500), tail);
}

TEST(SaveDefaults, FailuresSayWhyAndChangeNothing) {
  {
    TempFolder folder;
    auto m = MachineWithDrives({Drive('C', folder.path())});
    m->keyboard->keys.clear();
    // With no program file and no keys queued, the call shows its message and then throws when it
    // waits for a key.
    EXPECT_THROW(SaveDefaults(*m->ctx), testing::OutOfKeys);
    EXPECT_EQ(m->Text(1, 24, 43), " Program file not found, defaults not saved");
  }
  {
    TempFolder folder;
    const std::string contents(30'000, 'z');
    folder.File("TAVIK.EXE", contents);
    auto m = MachineWithDrives({Drive('C', folder.path())});
    EXPECT_THROW(SaveDefaults(*m->ctx), testing::OutOfKeys);
    EXPECT_EQ(m->Text(1, 24, 53), " Error saving defaults, possible corrupt program file");
    std::ifstream in(folder.path() / "TAVIK.EXE", std::ios::binary);
    // A file without the marker must come back byte for byte.
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), contents);
  }
  {
    // Too little memory for the search buffer counts as a damaged file, as the search says 0.
    TempFolder folder;
    InstallationImage image = DefaultInstallationImage();
    folder.File("TAVIK.EXE", "abc" + std::string(image.begin(), image.end()));
    // The marker sits at byte 3, so only the 16'000-byte heap makes this fail.
    auto m = MachineWithDrives({Drive('C', folder.path())}, 16'000);
    EXPECT_THROW(SaveDefaults(*m->ctx), testing::OutOfKeys);
    EXPECT_EQ(m->Text(1, 24, 53), " Error saving defaults, possible corrupt program file");
  }
}

}  // namespace
}  // namespace tavik::settings
