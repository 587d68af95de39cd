/*
 * Tests for the two codecs the DOS layer stores host metadata with: user.DOSATTRIB blobs and DOS
 * packed date and time. ParseDosAttrib fills a DosAttribInfo from a blob in any of several layouts
 * and returns false for a blob it refuses. EncodeDosAttrib writes one layout, and its output
 * parses back. The time tests pin TZ to UTC, because PackDosTime works in local time, and put the
 * old value back afterwards.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "dos_test_support.h"
#include "platform/dos/dos_time.h"
#include "platform/dos/dosattrib.h"

namespace tavik::platform {
namespace {

using testing::FromHex;

TEST(DosAttrib, ReadsSambaVersion5) {
  // Written by Samba's own encoder: archive, with a create time.
  DosAttribInfo info;
  ASSERT_TRUE(ParseDosAttrib(FromHex("000005000500000011000000200000000080209bcb82d801"), info));
  EXPECT_EQ(info.attributes, 0x20u);
  EXPECT_TRUE(info.has_create_time);
  EXPECT_EQ(info.create_time, 0x01d882cb9b208000ull);
}

TEST(DosAttrib, ReadsTheOldHexString) {
  DosAttribInfo info;
  // The length of 5 keeps the terminating NUL inside the span handed to the parser.
  const std::string text("0x22\0", 5);
  ASSERT_TRUE(ParseDosAttrib(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()), info));
  EXPECT_EQ(info.attributes, 0x22u);
  const std::string bare = "0x6";  // no NUL at all
  ASSERT_TRUE(ParseDosAttrib(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bare.data()), bare.size()), info));
  EXPECT_EQ(info.attributes, 0x6u);
}

TEST(DosAttrib, ReadsVersions3And4) {
  // Version 3 (Samba 3.5 - 4.10): "0x21\0", pad, 3, 3, pad to 12, then valid_flags, attrib,
  // ea_size, size, alloc_size, create_time, change_time: 56 bytes.
  std::vector<uint8_t> v3 = {'0', 'x', '2', '1', 0, 0, 3, 0, 3, 0, 0, 0};
  // These two words follow the 12-byte header at offsets 12 and 16. The flag word 0x11 yields a
  // create time, while version 4's 0x01 below yields none.
  const uint8_t v3_fields[] = {0x11, 0, 0, 0, 0x21, 0, 0, 0};
  v3.insert(v3.end(), v3_fields, v3_fields + 8);
  v3.resize(56, 0);
  // Offset 40 = 12 + 4 (valid_flags) + 4 (attrib) + 4 (ea_size) + 8 (size) + 8 (alloc_size), where
  // create_time starts.
  v3[12 + 28] = 0x42;  // create_time low byte
  DosAttribInfo info;
  ASSERT_TRUE(ParseDosAttrib(v3, info));
  EXPECT_EQ(info.attributes, 0x21u);
  EXPECT_TRUE(info.has_create_time);
  EXPECT_EQ(info.create_time, 0x42u);
  // Version 4 (Samba 4.11 - 4.16): "" , 4, 4, pad, valid_flags, attrib, itime, create_time.
  std::vector<uint8_t> v4 = {0, 0, 4, 0, 4, 0, 0, 0, 0x01, 0, 0, 0, 0x06, 0, 0, 0};
  v4.resize(32, 0);
  ASSERT_TRUE(ParseDosAttrib(v4, info));
  EXPECT_EQ(info.attributes, 0x06u);
  EXPECT_FALSE(info.has_create_time);
  // Attributes not marked valid: the hex string stands in.
  v3[12] = 0x10;
  ASSERT_TRUE(ParseDosAttrib(v3, info));
  EXPECT_EQ(info.attributes, 0x21u);
}

TEST(DosAttrib, RefusesWhatSambaDoesNotWrite) {
  DosAttribInfo info;
  EXPECT_FALSE(ParseDosAttrib({}, info));
  EXPECT_FALSE(ParseDosAttrib(FromHex("0000050005000000"), info));  // cut short
  // This blob and the next have the full length yet are refused, so length alone does not make a
  // blob acceptable.
  EXPECT_FALSE(ParseDosAttrib(FromHex("000009000900000001000000200000000000000000000000"), info));
  EXPECT_FALSE(ParseDosAttrib(FromHex("000005000400000001000000200000000000000000000000"), info));
  const std::string junk("zz\0", 3);
  EXPECT_FALSE(ParseDosAttrib(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(junk.data()), junk.size()), info));
}

TEST(DosAttrib, WritesVersion5AsSamba) {
  DosAttribInfo info;
  info.attributes = 0x20;
  info.has_create_time = true;
  info.create_time = 0x01d882cb9b208000ull;
  EXPECT_EQ(EncodeDosAttrib(info), FromHex("000005000500000011000000200000000080209bcb82d801"));
  DosAttribInfo plain;
  plain.attributes = 0x06;
  EXPECT_EQ(EncodeDosAttrib(plain), FromHex("000005000500000001000000060000000000000000000000"));
  DosAttribInfo back;
  // Round trip: what the encoder writes, the parser reads back.
  ASSERT_TRUE(ParseDosAttrib(EncodeDosAttrib(plain), back));
  EXPECT_EQ(back.attributes, 0x06u);
}

class DosTimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    saved_ = tz ? std::optional<std::string>(tz) : std::nullopt;
    // tzset makes the new TZ take effect for the local-time conversions; TearDown calls it again
    // after restoring.
    setenv("TZ", "UTC0", 1);
    tzset();
  }
  void TearDown() override {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  std::optional<std::string> saved_;
};

TEST_F(DosTimeTest, PacksLocalTimeInTwoSecondSteps) {
  // 1992-07-03 16:42:37 UTC
  const int64_t t = 710181757;
  // Date half: year 12 past the DOS base year, month 7, day 3. Time half: 16:42, and 37 seconds
  // stored as 37 / 2 = 18.
  const uint32_t packed = PackDosTime(t);
  EXPECT_EQ(packed >> 16, static_cast<uint32_t>((12 << 9) | (7 << 5) | 3));
  EXPECT_EQ(packed & 0xFFFF, static_cast<uint32_t>((16 << 11) | (42 << 5) | 18));
  int64_t back = 0;
  ASSERT_TRUE(UnpackDosTime(packed, back));
  // Unpacking gives back 18 × 2 = 36 seconds, one second before t.
  EXPECT_EQ(back, t - 1);
}

TEST_F(DosTimeTest, ClampsTo1980And2107) {
  // Every time at or before the first DOS time packs to kDosTimeMin, negative ones included.
  EXPECT_EQ(PackDosTime(0), kDosTimeMin);
  EXPECT_EQ(PackDosTime(-100000), kDosTimeMin);
  EXPECT_EQ(PackDosTime(315532800), kDosTimeMin);   // 1980-01-01 00:00:00 itself
  EXPECT_EQ(PackDosTime(4354819200), kDosTimeMax);  // 2108-01-01
  int64_t last = 0;
  ASSERT_TRUE(UnpackDosTime(kDosTimeMax, last));
  // The last representable second and anything after it pack to kDosTimeMax.
  EXPECT_EQ(PackDosTime(last), kDosTimeMax);
  EXPECT_EQ(PackDosTime(last + 1), kDosTimeMax);
}

}  // namespace
}  // namespace tavik::platform
