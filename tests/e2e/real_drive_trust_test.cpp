// Real diskette drives (loop devices here) and the mistakes a user makes with them: a diskette
// changed by hand without telling the program, a write-protected one, one of another size than
// the configuration's. Skipped where loop devices cannot be made.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "e2e/backup_fixture.h"
#include "e2e/tmux_session.h"
#include "platform/disk/loop_device.h"

namespace tavik::e2e {
namespace {

using testing::DiskDevice;

class RealDriveTrustTest : public BackupRunTest {
 protected:
  void SetUp() override {
    if (!DiskDevice::LoopDevicesWork()) {
      GTEST_SKIP() << "no loop devices here (needs root and losetup)";
    }
    BackupRunTest::SetUp();
  }
  // An image formatted by mkfs.fat, as the bytes of a diskette.
  std::vector<uint8_t> Formatted(int kilobytes) const {
    const fs::path image = dir_ / "formatted.img";
    fs::remove(image);
    int status = 0;
    Command("mkfs.fat -C " + ShellQuote(image.string()) + " " + std::to_string(kilobytes), status);
    const std::string bytes = ReadFile(image);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
  }
  RunResult RunOn(const DiskDevice& device, const std::string& script) const {
    return RunTavikProgram(program().string(), script,
                           {"--drive", "C=" + C().string(), "--floppy", "A=" + device.path()},
                           dir_.string());
  }
  static std::string Prelude() {
    return "key B\nexpect BACKUP:\nkey B\nexpect CAUTION - BACKUP DELETES ALL FILES ON BACKUP "
           "DISKS, Ok to continue? (Y/N)\nkey Y\nexpect Insert backup disk #1 in drive A\n"
           "key Enter\n";
  }
  static std::string Abandon() {
    return "expect Insert backup disk #1 in drive A\nkey Esc\n"
           "expect Are you sure you want to abandon backup?\nkey Y\n"
           "expect Backup was not completed\nkey Enter\nkey Q\nkey Esc\n";
  }
};

// A reused diskette whose tab is set: the drive's own text, and the diskette left as it was.
TEST_F(RealDriveTrustTest, AWriteProtectedReusedDisketteSaysWriteProtect) {
  const std::vector<uint8_t> bytes = Formatted(1440);
  DiskDevice diskette(bytes, bytes.size(), testing::MediumAccess::kReadOnly);
  ASSERT_FALSE(diskette.path().empty());
  Write("A.TXT", TextOf(3000));
  Configure({.disk_type = 4, .force_format = false});
  const RunResult r = RunOn(diskette, Prelude() + "expect Write protect\nkey Esc\n" + Abandon());
  EXPECT_EQ(r.exit_code, 0) << r.output << r.errors;
  EXPECT_EQ(r.output.find("System area is bad"), std::string::npos);
  EXPECT_EQ(diskette.Contents(), bytes);
}

// A 1.44 MB diskette for a 720 KB backup: the drive cannot lay it out anew, so it is refused
// with a message that says so, and left as it was.
TEST_F(RealDriveTrustTest, ADisketteOfAnotherSizeIsRefused) {
  const std::vector<uint8_t> bytes = Formatted(1440);
  DiskDevice diskette(bytes, bytes.size());
  ASSERT_FALSE(diskette.path().empty());
  Write("A.TXT", TextOf(3000));
  Configure({.disk_type = 3, .force_format = false});
  const RunResult r =
      RunOn(diskette, Prelude() +
                          "expect The disk in drive A cannot be formatted as 720K - insert "
                          "another disk\nkey Enter\n" +
                          Abandon());
  EXPECT_EQ(r.exit_code, 0) << r.output << r.errors;
  EXPECT_EQ(diskette.Contents(), bytes);
}

// The user changes the diskette by hand at "Insert backup disk #2" and presses Enter without
// F12: the drive is read anew, and the file split over both diskettes comes back whole.
TEST_F(RealDriveTrustTest, ADisketteChangedWithoutF12IsReadAnew) {
  if (!testing::TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  const std::vector<Original> files = {{"BIG.BIN", NoiseOf(2'000'000)}, {"A.TXT", TextOf(4000)}};
  WriteAll(files);
  ASSERT_EQ(BackUp({.disk_type = 4}, 2), 2);
  const std::string first = ReadFile(Box() / "DISK001.IMG");
  const std::string second = ReadFile(Box() / "DISK002.IMG");
  DeleteAll(files);
  ConfigureRestore({});
  DiskDevice diskette(std::vector<uint8_t>(first.begin(), first.end()), first.size());
  ASSERT_FALSE(diskette.path().empty());

  testing::TmuxSession session;
  const std::string command = ShellQuote(program().string()) +
                              " --drive C=" + ShellQuote(C().string()) +
                              " --floppy A=" + diskette.path();
  ASSERT_TRUE(session.Start(
      testing::ProgramScript(session, "TERM=tmux-256color LC_ALL=C.UTF-8", command), 80, 25));
  ASSERT_TRUE(session.WaitScreenContains("MAIN MENU", 20000)) << session.Capture();
  session.SendKeys({"R"});
  ASSERT_TRUE(session.WaitScreenContains("RESTORATION OPTIONS")) << session.Capture();
  session.SendKeys({"R"});
  ASSERT_TRUE(session.WaitScreenContains("Insert backup disk #1")) << session.Capture();
  session.SendKeys({"Enter"});
  ASSERT_TRUE(session.WaitScreenContains("Insert backup disk #2")) << session.Capture();
  // The other diskette, put in behind the program's back.
  {
    std::ofstream out(diskette.image(), std::ios::binary | std::ios::in | std::ios::out);
    out.write(second.data(), static_cast<std::streamsize>(second.size()));
  }
  session.SendKeys({"Enter"});
  ASSERT_TRUE(session.WaitScreenContains("Restoration completed")) << session.Capture();
  session.SendKeys({"Enter", "Q", "Escape"});
  ASSERT_TRUE(session.WaitFile("status", 20000)) << session.Capture();
  ExpectRestored(files);
}

}  // namespace
}  // namespace tavik::e2e
