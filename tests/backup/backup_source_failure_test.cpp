// A backup run whose source file disappears between the listing of its directory and its
// reading: the run ends with DOS's text, and only files written whole lose their archive bit.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "backup/backup_run.h"
#include "backup/configuration.h"
#include "platform/disk/fat12_drive.h"
#include "platform/disk/memory_bios_disk.h"
#include "platform/dos/host_dos.h"
#include "support/host_drives.h"
#include "tree/dir_tree.h"

namespace tavik::backup {
namespace {

using testing::TempFolder;

// Keys from a queue (none discarded as type-ahead); an action runs before the n-th key is
// read, at a moment the run waits for the user.
class KeyboardWithAction : public testing::QueueKeyboard {
 public:
  platform::BiosKey ReadKey() override {
    if (++reads_ == action_at && action) action();
    return QueueKeyboard::ReadKey();
  }
  int action_at = 0;
  std::function<void()> action;

 private:
  int reads_ = 0;
};

// C: on a host folder, A: a 1.44 MB diskette held in memory.
struct BackupMachine {
  explicit BackupMachine(const std::filesystem::path& folder)
      : bios(3, {}), image(settings::DefaultInstallationImage()) {
    platform::MachineConfig config;
    platform::AddDrive(config, testing::Drive('C', folder));
    std::string error;
    auto dos = platform::MakeHostDos(config, error);
    if (!dos) throw std::runtime_error(error);
    dos->Mount('A', std::make_unique<platform::Fat12Drive>(bios, 0));
    auto keys = std::make_unique<KeyboardWithAction>();
    keys->keys_after_flush = 1000;
    keyboard = keys.get();
    machine = std::make_unique<platform::Machine>(
        std::move(keys), std::make_unique<testing::FixedClock>(),
        std::make_unique<testing::RecordingSpeaker>(), std::move(dos), 500'000);
    machine->AttachBiosDisk(bios);
    ctx = std::make_unique<Context>(*machine, image);
    ctx->shell.startup_drive = 'C';
    ctx->shell.startup_directory = "C:\\";
  }

  void Type(const std::string& text) {
    for (const char c : text) keyboard->keys.push_back({static_cast<uint8_t>(c), 0});
  }

  platform::MemoryBiosDisk bios;
  settings::InstallationImage image;
  KeyboardWithAction* keyboard = nullptr;
  std::unique_ptr<platform::Machine> machine;
  std::unique_ptr<Context> ctx;
};

TEST(BackupRunSource, AFileGoneBeforeItIsReadEndsTheRunWithDosText) {
  TempFolder c;
  c.File("A.TXT", std::string(3000, 'a'));
  c.File("B.TXT", std::string(3000, 'b'));
  c.File("C.TXT", std::string(3000, 'c'));
  BackupMachine m(c.path());
  Context& ctx = *m.ctx;
  BackupConfiguration config = DecodeConfiguration(ctx.install.configuration(1));
  config.disk_type = 4;
  config.source_lines[0] = {"C:\\", "*.*", 0};
  EncodeConfiguration(config, ctx.install.configuration(1));
  ctx.backup.current_configuration = 1;
  ctx.backup.destination_unit = 0;
  tree::ScanDirectories(ctx);

  // Y to the CAUTION question; B.TXT goes while "Insert backup disk #1" waits for Enter; then
  // a key for "Error: File not found" and one for "Backup was not completed".
  m.Type("Y\r  ");
  m.keyboard->action_at = 2;
  m.keyboard->action = [&] { std::filesystem::remove(c.path() / "B.TXT"); };
  BackupRun(ctx);

  EXPECT_EQ(ctx.backup.last_run, BackupOutcome::kFailed);
  EXPECT_EQ(ctx.backup.last_run_reason, "Error: File not found");
  EXPECT_TRUE(m.keyboard->keys.empty());
  EXPECT_FALSE(std::filesystem::exists(c.path() / "TAVIKID.IDX"));
  platform::DosServices& dos = ctx.machine.dos();
  EXPECT_EQ(dos.GetAttributes("C:\\A.TXT") & platform::dos_attr::kArchive, 0) << "written whole";
  EXPECT_NE(dos.GetAttributes("C:\\C.TXT") & platform::dos_attr::kArchive, 0) << "never reached";
  // The parameter table is the BIOS's own again.
  EXPECT_TRUE(m.bios.vector_is_default());
}

}  // namespace
}  // namespace tavik::backup
