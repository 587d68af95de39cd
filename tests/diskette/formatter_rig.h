// A machine with one diskette drive on an image box for the formatter tests: DOS sees the
// drive as A:, and the formatter reaches it through a BIOS that notes, at every call, what the
// disk box shows, so the texts of each step can be checked where they stood at that moment.
#pragma once

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "diskette/disk_access.h"
#include "platform/disk/disk_test_support.h"
#include "platform/disk/diskette_commands.h"
#include "platform/disk/image_bios_disk.h"
#include "platform/dos/host_dos.h"
#include "support/fake_machine.h"

namespace tavik::testing {

// Screen position of a disk box position (box column 1, row 1 is the frame's top-left corner
// at screen column 27, row 9).
inline int BoxColumn(int column) {
  return 26 + column;
}
inline int BoxRow(int row) {
  return 8 + row;
}

// One BIOS call as the formatter made it, with the box rows 2, 4 and 5 of that moment.
struct NotedCall {
  std::string call;  // "format 3/1", "verify 3/1", "write 0/0/2"
  const uint8_t* vector = nullptr;
  std::string title;     // box row 2 from column 5
  std::string progress;  // box row 4 from column 5
  std::string bad_line;  // box row 5 from column 5
};

// Passes every call on to the image BIOS and notes the transfers.
class NotingBios : public platform::BiosDisk {
 public:
  NotingBios(platform::ImageBiosDisk& inner, const FakeMachine*& machine)
      : inner_(inner), machine_(machine) {}

  platform::BiosDiskResult Reset(uint8_t drive) override { return Pass().Reset(drive); }
  platform::BiosDiskResult Read(uint8_t drive, uint8_t c, uint8_t h, uint8_t s, uint8_t n,
                                std::span<uint8_t> buffer) override {
    Note("read " + Chs(c, h, s));
    return Pass().Read(drive, c, h, s, n, buffer);
  }
  platform::BiosDiskResult Write(uint8_t drive, uint8_t c, uint8_t h, uint8_t s, uint8_t n,
                                 std::span<const uint8_t> data) override {
    Note("write " + Chs(c, h, s));
    return Pass().Write(drive, c, h, s, n, data);
  }
  platform::BiosDiskResult Verify(uint8_t drive, uint8_t c, uint8_t h, uint8_t s,
                                  uint8_t n) override {
    Note("verify " + std::to_string(c) + "/" + std::to_string(h));
    return Pass().Verify(drive, c, h, s, n);
  }
  platform::BiosDiskResult FormatTrack(uint8_t drive, uint8_t c, uint8_t h, uint8_t n,
                                       std::span<const platform::FormatAddress> fields) override {
    Note("format " + std::to_string(c) + "/" + std::to_string(h));
    return Pass().FormatTrack(drive, c, h, n, fields);
  }
  platform::BiosDiskResult ReadDasdType(uint8_t drive) override {
    return Pass().ReadDasdType(drive);
  }
  platform::BiosDiskResult SetDasdType(uint8_t drive, uint8_t type) override {
    return Pass().SetDasdType(drive, type);
  }
  platform::BiosDiskResult SetMediaType(uint8_t drive, uint8_t last_cylinder,
                                        uint8_t sectors) override {
    return Pass().SetMediaType(drive, last_cylinder, sectors);
  }
  uint64_t MediaVersion(uint8_t drive) const override { return inner_.MediaVersion(drive); }

  std::vector<NotedCall> calls;
  // Runs before each transfer is passed on (to change the diskette's faults mid-way).
  std::function<void(const NotedCall&)> before_transfer;

 private:
  static std::string Chs(uint8_t c, uint8_t h, uint8_t s) {
    return std::to_string(c) + "/" + std::to_string(h) + "/" + std::to_string(s);
  }
  // The image BIOS takes the format fill byte from the table the program installed.
  platform::ImageBiosDisk& Pass() {
    inner_.set_param_table_vector(param_table_vector());
    return inner_;
  }
  void Note(std::string call) {
    NotedCall noted{std::move(call), param_table_vector(), BoxText(5, 2, 19), BoxText(5, 4, 19),
                    BoxText(5, 5, 19)};
    calls.push_back(noted);
    if (before_transfer) before_transfer(noted);
  }
  std::string BoxText(int column, int row, int length) const {
    return machine_->Text(BoxColumn(column), BoxRow(row), length);
  }

  platform::ImageBiosDisk& inner_;
  const FakeMachine*& machine_;
};

// The machine: C: on a host folder, A: a diskette drive of the given BIOS drive type whose box
// holds DISK001.IMG (not there yet: a blank diskette), with the faults given for it.
struct FormatRig {
  explicit FormatRig(int bios_drive_type = 4, const std::string& faults = "") {
    std::filesystem::create_directories(box.path + "/c");
    std::filesystem::create_directories(box.path + "/a");
    if (!faults.empty()) std::ofstream(image_path() + ".faults") << faults << "\n";
    platform::MachineConfig config;
    platform::AddDrive(config, platform::HostDriveMapping('C', box.path + "/c"));
    platform::AddFloppy(config, platform::FloppyMapping(
                                    'A', box.path + "/a,type=" + std::to_string(bios_drive_type)));
    std::string error;
    auto dos =
        platform::MakeHostDos(config, error, platform::MakeFloppyDriveFactory(image_bios, letters));
    if (!dos) throw std::runtime_error(error);
    m = std::make_unique<FakeMachine>(std::move(dos));
    machine_view = m.get();
    m->ctx->machine.AttachBiosDisk(bios);
    m->machine->console.set_text_attr(kStartupAttr);
    diskette::InitDisketteUnit(*m->ctx);
  }

  std::string image_path() const { return box.path + "/a/DISK001.IMG"; }
  std::vector<uint8_t> Image() const { return ReadHostFile(image_path()); }
  std::vector<std::string> Calls(const std::string& prefix) const {
    std::vector<std::string> found;
    for (const NotedCall& c : bios.calls) {
      if (c.call.rfind(prefix, 0) == 0) found.push_back(c.call);
    }
    return found;
  }

  // Fills the screen with a pattern and puts cursor, window and attribute somewhere odd, so
  // that anything the formatter does not put back shows.
  std::vector<uint8_t> ScribbleScreen() {
    for (int i = 0; i < platform::kVideoBytes; ++i) {
      m->machine->video.Bytes()[i] = static_cast<uint8_t>(i * 13 + 5);
    }
    m->machine->console.SetWindow(5, 3, 70, 20);
    m->machine->console.GotoXY(7, 4);
    m->machine->console.set_text_attr(0x4F);
    return Screen();
  }
  std::vector<uint8_t> Screen() const {
    return std::vector<uint8_t>(m->machine->video.Bytes(),
                                m->machine->video.Bytes() + platform::kVideoBytes);
  }
  bool ScribbleIsBack(const std::vector<uint8_t>& screen) const {
    const platform::Console& console = m->machine->console;
    return Screen() == screen && console.window_left() == 5 && console.window_top() == 3 &&
           console.window_right() == 70 && console.window_bottom() == 20 && console.WhereX() == 7 &&
           console.WhereY() == 4 && console.text_attr() == 0x4F;
  }

  static constexpr uint8_t kStartupAttr = 0x1E;

  TempBox box;
  platform::ImageBiosDisk image_bios;
  platform::DisketteLetters letters{};
  const FakeMachine* machine_view = nullptr;
  NotingBios bios{image_bios, machine_view};
  std::unique_ptr<FakeMachine> m;
};

}  // namespace tavik::testing
