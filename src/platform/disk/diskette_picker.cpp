/*
 * Draws a text-mode chooser in video memory and lets the keyboard pick which image goes into a
 * BIOS diskette unit; it also answers which unit to change and what each drive holds. PickDiskette
 * saves the whole video buffer and the cursor, and builds the choice list with ChoicesOf for the
 * current unit. It redraws the frame with Draw after every key and restores screen and cursor when
 * it leaves. Left and Right move to another unit and rebuild the list.
 */
#include "platform/disk/diskette_picker.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace tavik::platform {

namespace {

// The frame spans columns 18 to 62 and rows 5 to 19: title row, "Now:" row, a gap, ten choice
// rows, a gap, and the bottom edge.
constexpr int kLeft = 18, kRight = 62, kTop = 5;
constexpr int kVisibleChoices = 10;
constexpr uint8_t kFrameAttr = 0x70;  // black on light grey: apart from any program colours
constexpr uint8_t kChosenAttr = 0x0F;

struct Choice {
  std::string label;
  std::string image;  // the image to insert; "" for the empty drive
  bool blank = false;
};

// Order: the box's images as ListBox gives them, then the blank diskette if there is one, and "(no
// diskette)" always last.
std::vector<Choice> ChoicesOf(const ImageBiosDisk& bios, int unit) {
  std::vector<Choice> choices;
  const std::vector<std::string> images = bios.ListBox(static_cast<uint8_t>(unit));
  for (const auto& image : images) choices.push_back({image, image, false});
  // A real drive has no blank diskettes to add: its one choice reads the drive anew.
  const std::string blank = bios.NextBlankName(static_cast<uint8_t>(unit));
  // An empty name from NextBlankName means there is no blank diskette to offer.
  if (!blank.empty()) choices.push_back({"(new blank diskette " + blank + ")", blank, true});
  choices.push_back({"(no diskette)", "", false});
  return choices;
}

void Put(VideoMemory& video, int row, int column, uint8_t attr, const std::string& text) {
  // Text is cut at kRight, inclusive.
  for (size_t i = 0; i < text.size() && column + static_cast<int>(i) <= kRight; ++i) {
    video.SetCell(row, column + static_cast<int>(i), static_cast<uint8_t>(text[i]), attr);
  }
}

void Draw(VideoMemory& video, char letter, const std::vector<Choice>& choices, int chosen,
          int first, const std::string& inserted) {
  // kTop + 3 + 10 + 1 = 19.
  const int bottom = kTop + 3 + kVisibleChoices + 1;
  for (int row = kTop; row <= bottom; ++row) {
    for (int column = kLeft; column <= kRight; ++column) {
      uint8_t ch = ' ';
      // Later tests override earlier ones, so corners replace the edge characters set before them.
      if (row == kTop || row == bottom) ch = 0xC4;
      if (column == kLeft || column == kRight) ch = 0xB3;
      if (row == kTop && column == kLeft) ch = 0xDA;
      if (row == kTop && column == kRight) ch = 0xBF;
      if (row == bottom && column == kLeft) ch = 0xC0;
      if (row == bottom && column == kRight) ch = 0xD9;
      video.SetCell(row, column, ch, kFrameAttr);
    }
  }
  Put(video, kTop, kLeft + 2, kFrameAttr, std::string(" Diskette in drive ") + letter + ": ");
  Put(video, kTop + 1, kLeft + 2, kFrameAttr,
      "Now: " + (inserted.empty() ? std::string("(no diskette)") : inserted));
  Put(video, bottom, kLeft + 2, kFrameAttr, " \x18\x19 choose  \x1B\x1A drive  Enter  Esc ");
  for (int line = 0; line < kVisibleChoices; ++line) {
    const int index = first + line;
    if (index >= static_cast<int>(choices.size())) break;
    const uint8_t attr = index == chosen ? kChosenAttr : kFrameAttr;
    std::string text = " " + choices[static_cast<size_t>(index)].label;
    // Padded or cut to 41 characters, so a highlighted line always has the same width and a long
    // label never reaches the right edge.
    text.resize(static_cast<size_t>(kRight - kLeft - 3), ' ');
    Put(video, kTop + 3 + line, kLeft + 2, attr, text);
  }
}

}  // namespace

int DisketteUnitToChange(const ImageBiosDisk& bios) {
  // Negative means no unit was used yet; the unit must also still have a drive.
  const int last = bios.last_used_unit();
  if (last >= 0 && bios.HasDrive(static_cast<uint8_t>(last))) return last;
  for (int unit = 0; unit < kBiosDisketteUnits; ++unit) {
    if (bios.HasDrive(static_cast<uint8_t>(unit))) return unit;
  }
  return -1;
}

std::vector<std::string> DisketteStatus(const ImageBiosDisk& bios, const DisketteLetters& letters) {
  std::vector<std::string> lines;
  for (int unit = 0; unit < kBiosDisketteUnits; ++unit) {
    // Units without a letter have no status line.
    if (!bios.HasDrive(static_cast<uint8_t>(unit)) || letters[unit] == '\0') continue;
    const std::string inserted = bios.InsertedName(static_cast<uint8_t>(unit));
    lines.push_back(std::string(1, letters[unit]) + ": " +
                    (inserted.empty() ? std::string("(empty)") : inserted));
  }
  return lines;
}

std::string PickDiskette(VideoMemory& video, Keyboard& keyboard, ImageBiosDisk& bios,
                         const DisketteLetters& letters, int unit) {
  if (unit < 0 || !bios.HasDrive(static_cast<uint8_t>(unit))) return "no diskette drive";
  // The whole screen is copied here and put back on leaving, so the program's screen is unchanged
  // whatever the chooser drew.
  std::array<uint8_t, kVideoBytes> saved;
  std::memcpy(saved.data(), video.Bytes(), kVideoBytes);
  const uint16_t saved_cursor = video.cursor_type();
  video.set_cursor_type(kCursorHidden);
  std::vector<Choice> choices = ChoicesOf(bios, unit);
  // Starts on the first entry. Only after a drive switch sets -1 does the highlight move to the
  // inserted image.
  int chosen = 0;
  int first = 0;
  std::string message;
  for (;;) {
    const std::string inserted = bios.InsertedName(static_cast<uint8_t>(unit));
    const auto now = std::find_if(choices.begin(), choices.end(),
                                  [&](const Choice& c) { return !c.image.empty() && c.image == inserted; });
    if (chosen < 0) chosen = now != choices.end() ? static_cast<int>(now - choices.begin()) : 0;
    // Keeps the chosen line in the ten visible rows: with chosen 12 and first 0, first becomes 3
    // and rows 3 to 12 show.
    first = std::clamp(first, std::max(0, chosen - kVisibleChoices + 1), chosen);
    Draw(video, letters[unit] != '\0' ? letters[unit] : '?', choices, chosen, first, inserted);
    const BiosKey key = keyboard.ReadKey();
    const int count = static_cast<int>(choices.size());
    if (key.character == 27) break;
    if (key.character == 13) {
      const Choice& choice = choices[static_cast<size_t>(chosen)];
      // An empty image is the "(no diskette)" entry. A failed insert leaves its reason in message,
      // and the chooser closes either way.
      if (choice.image.empty()) {
        bios.Eject(static_cast<uint8_t>(unit));
      } else if (!bios.Insert(static_cast<uint8_t>(unit), choice.image, message)) {
        break;
      }
      break;
    }
    // Only extended keys, whose character is 0, move the highlight; other characters are ignored.
    if (key.character != 0) continue;
    // Wraps around: Up from the first entry goes to the last.
    if (key.scan_code == 72) chosen = (chosen + count - 1) % count;  // Up
    if (key.scan_code == 80) chosen = (chosen + 1) % count;          // Down
    if (key.scan_code == 75 || key.scan_code == 77) {                // Left, Right: next drive
      // Left steps by units - 1, which is one unit back modulo the count while keeping the sum
      // non-negative; with four units, left from unit 0 tries 3, 2, then 1.
      const int step = key.scan_code == 75 ? kBiosDisketteUnits - 1 : 1;
      // The current unit is never tried again; with no other drive nothing changes.
      for (int i = 1; i < kBiosDisketteUnits; ++i) {
        const int candidate = (unit + step * i) % kBiosDisketteUnits;
        if (bios.HasDrive(static_cast<uint8_t>(candidate))) {
          unit = candidate;
          choices = ChoicesOf(bios, unit);
          chosen = -1;
          break;
        }
      }
    }
  }
  std::memcpy(video.Bytes(), saved.data(), kVideoBytes);
  video.set_cursor_type(saved_cursor);
  return message;
}

}  // namespace tavik::platform
