// A backup diskette started in a PC: the boot sector the program wrote refuses to boot it.
// The set is made by the real program; the emulator is qemu with SeaBIOS.
#include <string>
#include <vector>

#include "e2e/backup_fixture.h"
#include "support/pc_emulator.h"

namespace tavik::e2e {
namespace {

using tavik::testing::Emulator;
using tavik::testing::kBiosBooting;
using tavik::testing::kEmulator;
using tavik::testing::Printed;
using tavik::testing::Screen;

constexpr const char* kNonSystem = "Non-System disk or disk error";
constexpr const char* kStrikeAKey = "Replace and strike any key when ready";

// Files named like the system files come first on the diskette after TAVIKID.DAT; the
// loader wants them as the first two root entries, so even they do not make it a system disk.
TEST_F(BackupRunTest, FirstDisketteOfASetBootsToNonSystemDisk) {
  ASSERT_TRUE(tavik::testing::OnPath(kEmulator))
      << kEmulator << " is not installed (scripts/test.sh installs qemu-system-x86)";
  Write("IO.SYS", TextOf(4000, 1));
  Write("MSDOS.SYS", TextOf(3000, 2));
  Write("ZBIG.DAT", NoiseOf(1'600'000));
  Configure({});
  const RunResult r = Run(BackupScript(2));
  ASSERT_EQ(r.exit_code, 0) << r.output << r.errors;
  const std::vector<fs::path> images = Images();
  ASSERT_EQ(images.size(), 2u);
  ASSERT_EQ(MdirNames(images[0]),
            (std::vector<std::string>{"TAVIKID.DAT", "IO.SYS", "MSDOS.SYS", "ZBIG.DAT"}));

  // The emulator locks the image it boots: it gets a copy.
  const fs::path boot_dir = dir_ / "boot";
  fs::create_directories(boot_dir);
  const fs::path image = boot_dir / "first.img";
  fs::copy_file(images[0], image);
  Emulator emulator(image, boot_dir);
  ASSERT_TRUE(emulator.Running()) << "the emulator did not start:\n" << emulator.Log();
  const Screen screen = emulator.WaitForScreen([](const Screen& shown) {
    return std::find(shown.begin(), shown.end(), kStrikeAKey) != shown.end();
  });

  const auto booting = std::find(screen.begin(), screen.end(), kBiosBooting);
  ASSERT_NE(booting, screen.end()) << Printed(screen);
  // The loader's two lines, and nothing else, follow the BIOS's.
  const std::vector<std::string> after(booting + 1, screen.end());
  std::vector<std::string> said;
  for (const std::string& row : after) {
    if (!row.empty()) said.push_back(row);
  }
  EXPECT_EQ(said, (std::vector<std::string>{kNonSystem, kStrikeAKey}))
      << "after " << emulator.SecondsSinceStart() << " s:\n"
      << Printed(screen);
}

}  // namespace
}  // namespace tavik::e2e
