// The installation area: every setting that survives from one run to the next, kept as one
// block of initialised data inside the program file, behind a marker text by which the save
// finds it again. The block's bytes are the stored format; the accessors below read and write
// them in place.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tavik::settings {

inline constexpr size_t kMarkerFieldBytes = 24;
inline constexpr size_t kInstallationAreaBytes = 7355;
inline constexpr std::string_view kInstallationMarkerText = "ULVO INSTALLATION AREA";
inline constexpr size_t kConfigurationBytes = 731;
inline constexpr size_t kConfigurationCount = 10;

// Offsets inside the area.
inline constexpr size_t kColorSetOffset = 0;
inline constexpr size_t kBeeperOnOffset = 7;
inline constexpr size_t kHourlyChimeOffset = 8;
inline constexpr size_t kDriveUsageOffset = 9;
inline constexpr size_t kFloppyLettersOffset = 35;
inline constexpr size_t kRestoreSourceDriveOffset = 39;
inline constexpr size_t kRestoreToOrigPathOffset = 40;
inline constexpr size_t kPromptOnDuplicatesOffset = 41;
inline constexpr size_t kPromptOnModFilesOffset = 42;
inline constexpr size_t kRestoreSelectivelyOffset = 43;
inline constexpr size_t kConfigurationsOffset = 44;

// `ColorSet` indices.
enum ColorIndex : uint8_t {
  kBackground = 0,
  kLowText = 1,
  kNormText = 2,
  kInvText = 3,
  kHeadline = 4,
  kErrorText = 5,
  kHelpLine = 6,
};

inline constexpr std::array<uint8_t, 7> kDeliveredColorSet = {1, 0x13, 0x1F, 0x31, 0x1E, 0x4F, 0x3E};
inline constexpr std::array<uint8_t, 7> kMonochromeColorSet = {0, 7, 15, 112, 15, 15, 112};

// The marker field followed by the area, exactly as they stand in the program file.
using InstallationImage = std::array<uint8_t, kMarkerFieldBytes + kInstallationAreaBytes>;

// The delivered contents, byte for byte.
InstallationImage DefaultInstallationImage();

// The image inside this program's own data; it is what SaveDefaults writes back.
InstallationImage& ProgramInstallationImage();

class InstallationArea {
 public:
  explicit InstallationArea(InstallationImage& image) : image_(image) {}

  std::span<uint8_t, kInstallationAreaBytes> bytes() {
    return std::span<uint8_t, kInstallationAreaBytes>(image_.data() + kMarkerFieldBytes,
                                                      kInstallationAreaBytes);
  }
  // The marker as the program holds it: a length byte and the text.
  std::string_view marker() const {
    return std::string_view(reinterpret_cast<const char*>(image_.data() + 1), image_[0]);
  }

  uint8_t color(int index) const { return at(kColorSetOffset + index); }
  void set_color(int index, uint8_t value) { at(kColorSetOffset + index) = value; }
  bool beeper_on() const { return at(kBeeperOnOffset) != 0; }
  void set_beeper_on(bool on) { at(kBeeperOnOffset) = on ? 1 : 0; }
  bool hourly_chime() const { return at(kHourlyChimeOffset) != 0; }
  void set_hourly_chime(bool on) { at(kHourlyChimeOffset) = on ? 1 : 0; }
  bool drive_usage(char letter) const;
  void set_drive_usage(char letter, bool used);
  // The DOS letter of BIOS diskette unit 0..3, a space where there is none.
  char floppy_letter(int unit) const { return static_cast<char>(at(kFloppyLettersOffset + unit)); }
  void set_floppy_letter(int unit, char letter) {
    at(kFloppyLettersOffset + unit) = static_cast<uint8_t>(letter);
  }
  // The record of configuration 1..10.
  std::span<uint8_t, kConfigurationBytes> configuration(int number);

  uint8_t& at(size_t offset) { return image_[kMarkerFieldBytes + offset]; }
  uint8_t at(size_t offset) const { return image_[kMarkerFieldBytes + offset]; }

 private:
  InstallationImage& image_;
};

}  // namespace tavik::settings
