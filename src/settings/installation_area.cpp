#include "settings/installation_area.h"

#include <algorithm>

namespace tavik::settings {

namespace {

constexpr void PutText(InstallationImage& image, size_t offset, std::string_view text,
                       size_t padded_length, uint8_t length_byte) {
  image[offset] = length_byte;
  for (size_t i = 0; i < padded_length; ++i) {
    image[offset + 1 + i] = i < text.size() ? static_cast<uint8_t>(text[i]) : ' ';
  }
}

// The delivered block with an empty marker field. The marker text must stand in the program
// file only once, in front of the block, or the save would find another copy of it first; so
// only the compile-time MakeProgramImage below ever names it.
constexpr InstallationImage MakeDefaultImage() {
  InstallationImage image{};
  constexpr size_t base = kMarkerFieldBytes;
  for (size_t i = 0; i < kDeliveredColorSet.size(); ++i) image[base + i] = kDeliveredColorSet[i];
  image[base + kBeeperOnOffset] = 1;
  image[base + kHourlyChimeOffset] = 1;
  for (int d = 0; d < 26; ++d) image[base + kDriveUsageOffset + d] = d < 3 ? 1 : 0;
  image[base + kFloppyLettersOffset + 0] = 'A';
  image[base + kFloppyLettersOffset + 1] = 'B';
  image[base + kFloppyLettersOffset + 2] = ' ';
  image[base + kFloppyLettersOffset + 3] = ' ';
  image[base + kRestoreSourceDriveOffset] = 'A';
  image[base + kRestoreToOrigPathOffset] = 1;
  for (size_t n = 1; n <= kConfigurationCount; ++n) {
    const size_t record = base + kConfigurationsOffset + (n - 1) * kConfigurationBytes;
    char description[20] = "Configuration #";
    size_t length = 15;
    if (n >= 10) description[length++] = static_cast<char>('0' + n / 10);
    description[length++] = static_cast<char>('0' + n % 10);
    PutText(image, record, std::string_view(description, length), 35, 35);
    image[record + 36] = 'A';
    image[record + 37] = 1;
    for (size_t line = 0; line < 10; ++line) {
      const size_t at = record + 41 + line * 69;
      PutText(image, at, n == 1 && line == 0 ? "C:\\" : "", 54, 54);
      // "*.*" and seven blanks under a length of 10; the two bytes behind them stay 0.
      PutText(image, at + 55, "*.*", 10, 10);
      image[at + 68] = 1;
    }
  }
  image[base + kInstallationAreaBytes - 1] = 0x20;
  return image;
}

// Initialised data, so that the marker and the area lie in the program file as one run of bytes
// for the save to find and rewrite.
consteval InstallationImage MakeProgramImage() {
  InstallationImage image = MakeDefaultImage();
  PutText(image, 0, kInstallationMarkerText, kInstallationMarkerText.size() + 1,
          static_cast<uint8_t>(kInstallationMarkerText.size()));
  return image;
}

constinit InstallationImage g_program_image = MakeProgramImage();

}  // namespace

InstallationImage DefaultInstallationImage() {
  InstallationImage image = MakeDefaultImage();
  std::copy_n(g_program_image.begin(), kMarkerFieldBytes, image.begin());
  return image;
}

InstallationImage& ProgramInstallationImage() { return g_program_image; }

bool InstallationArea::drive_usage(char letter) const {
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 32);
  if (letter < 'A' || letter > 'Z') return false;
  return at(kDriveUsageOffset + (letter - 'A')) != 0;
}

void InstallationArea::set_drive_usage(char letter, bool used) {
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 32);
  if (letter < 'A' || letter > 'Z') return;
  at(kDriveUsageOffset + (letter - 'A')) = used ? 1 : 0;
}

std::span<uint8_t, kConfigurationBytes> InstallationArea::configuration(int number) {
  return std::span<uint8_t, kConfigurationBytes>(
      image_.data() + kMarkerFieldBytes + kConfigurationsOffset +
          (static_cast<size_t>(number) - 1) * kConfigurationBytes,
      kConfigurationBytes);
}

}  // namespace tavik::settings
