// The real program with a real diskette drive: --floppy A=/dev/… and `floppy A=/dev/…` in a
// machine file. These need a block device, so they run on loop devices and are skipped where
// none can be made (not root, or no losetup); the same checks then run on image files in
// tests/platform/disk/block_device_test.cpp.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "e2e/backup_fixture.h"
#include "e2e/run_tavik.h"
#include "platform/disk/loop_device.h"

namespace tavik::e2e {
namespace {

using testing::DiskDevice;

class RealDrive : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!DiskDevice::LoopDevicesWork()) {
      GTEST_SKIP() << "no loop devices here (needs root and losetup)";
    }
    dir_ = fs::temp_directory_path() /
           ("tavik-realdrive-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "c");
    // A copy of its own: the format below saves the configuration into the program file.
    fs::copy_file(TAVIK_BINARY, dir_ / "tavik");
    fs::permissions(dir_ / "tavik", fs::perms::owner_all);
  }
  void TearDown() override { fs::remove_all(dir_); }

  RunResult Run(const std::string& script, std::vector<std::string> args) {
    args.insert(args.begin(), {"--drive", "C=" + (dir_ / "c").string()});
    return RunTavikProgram((dir_ / "tavik").string(), script, args, dir_.string());
  }
  std::string MachineFile(const std::string& device) {
    const fs::path path = dir_ / "real.machine";
    std::ofstream(path) << "# a real diskette drive\nfloppy A=" << device << "\n";
    return path.string();
  }

  fs::path dir_;
};

TEST_F(RealDrive, ADeviceOfAnotherSizeIsRefusedBeforeTheProgramStarts) {
  const std::vector<uint8_t> first(4096, 0x6B);
  DiskDevice stick(first, 64 * 1024 * 1024);
  ASSERT_FALSE(stick.path().empty());
  for (const bool from_machine_file : {false, true}) {
    SCOPED_TRACE(from_machine_file ? "machine file" : "--floppy");
    const std::vector<std::string> args =
        from_machine_file ? std::vector<std::string>{"--machine", MachineFile(stick.path())}
                          : std::vector<std::string>{"--floppy", "A=" + stick.path()};
    const RunResult r = Run("key Esc\n", args);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.errors.find(stick.path() + " is no diskette: its size, 67,108,864 bytes, is none"),
              std::string::npos)
        << r.errors;
    EXPECT_EQ(r.output, "");  // no screen: the program never started
    EXPECT_EQ(stick.FirstBytes(first.size()), first);
  }
}

TEST_F(RealDrive, FormatsTheDisketteInTheDrive) {
  DiskDevice diskette({}, 1'474'560);
  ASSERT_FALSE(diskette.path().empty());
  // Backup menu, Update: the type 4 (1.44 MB), F10; Format, Enter at the prompt.
  const RunResult r =
      Run("key B\nexpect BACKUP:\nkey U\nkey Enter\nkey Enter\ntype 4\nkey F10\nkey F\n"
          "expect Insert disk in drive A\nkey Enter\nexpect 1457664 bytes total\n"
          "expect       0 marked as bad\nkey x\nkey Q\nkey Esc\n",
          {"--machine", MachineFile(diskette.path())});
  ASSERT_EQ(r.exit_code, 0) << r.output << r.errors;
  int status = 0;
  const std::string listing =
      Command("MTOOLS_SKIP_CHECK=1 mdir -i " + ShellQuote(diskette.image()) + " ::", status);
  EXPECT_EQ(status, 0) << listing;
  EXPECT_NE(listing.find("1 457 664 bytes free"), std::string::npos) << listing;
  EXPECT_EQ(FsckComplaints(diskette.image()), "");
}

TEST_F(RealDrive, AWriteProtectedDisketteGetsTheBiosWriteProtectError) {
  const std::vector<uint8_t> blank(1'474'560, 0xF6);
  DiskDevice diskette(blank, blank.size(), testing::MediumAccess::kReadOnly);
  ASSERT_FALSE(diskette.path().empty());
  const RunResult r =
      Run("key B\nexpect BACKUP:\nkey U\nkey Enter\nkey Enter\ntype 4\nkey F10\nkey F\n"
          "expect Insert disk in drive A\nkey Enter\nexpect Write protect error\nscreen\n",
          {"--floppy", "A=" + diskette.path()});
  // The script ends at the error, which waits for a key (status 4); the diskette is untouched.
  EXPECT_EQ(r.exit_code, 4) << r.output << r.errors;
  EXPECT_EQ(diskette.Contents(), blank);
}

}  // namespace
}  // namespace tavik::e2e
