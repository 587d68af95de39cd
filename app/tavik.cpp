// tavik: the program on the emulated PC, in a terminal or headless from a key script.
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "backup/backup_menu.h"
#include "backup/backup_state.h"
#include "compress/compression_screen.h"
#include "context.h"
#include "diskette/disk_access.h"
#include "diskette/diskette_ready.h"
#include "forms/forms.h"
#include "platform/disk/diskette_commands.h"
#include "platform/disk/diskette_picker.h"
#include "platform/dos/dos_time.h"
#include "platform/dos/host_dos.h"
#include "platform/dos/names.h"
#include "platform/headless/script.h"
#include "platform/host_info.h"
#include "platform/machine.h"
#include "platform/options.h"
#include "platform/work_files.h"
#include "platform/terminal/terminal.h"
#include "restore/restore_menu.h"
#include "settings/setup_screen.h"
#include "shell/shell.h"
#include "tree/dir_tree.h"
#include "ui/format.h"

namespace {

using namespace tavik;

// The diskette drives: the BIOS service on the image files of the boxes, and the letter of
// each unit. They outlive the machine, whose DOS drives use them.
struct Diskettes {
  platform::ImageBiosDisk bios;
  platform::DisketteLetters letters{};
  platform::Machine* machine = nullptr;  // for the time stamps of files written on diskettes
};

uint32_t PackedNow(platform::Machine& machine) {
  const platform::DosDateTime t = machine.clock().Now();
  const uint32_t date = static_cast<uint32_t>((t.year - 1980) << 9 | t.month << 5 | t.day);
  const uint32_t time = static_cast<uint32_t>(t.hour << 11 | t.minute << 5 | t.second / 2);
  return date << 16 | time;
}

bool StartDisketteUnit(Context& ctx) {
  diskette::InitDisketteUnit(ctx);
  return true;
}

// The backup run keeps how it ended; an unattended start turns that into its exit status.
shell::UnattendedOutcome UnattendedOutcomeOf(const Context& ctx) {
  const std::string& reason = ctx.backup.last_run_reason;
  auto or_else = [&reason](const char* text) {
    return reason.empty() ? std::string(text) : reason;
  };
  switch (ctx.backup.last_run) {
    case backup::BackupOutcome::kCompleted:
      return {0, ""};
    case backup::BackupOutcome::kCompletedWithOmissions:
      return {shell::kExitBackupLeftFilesOut, or_else("files were left out")};
    case backup::BackupOutcome::kNothingSelected:
      return {shell::kExitNothingToBackUp, "No files found matching backup configuration"};
    case backup::BackupOutcome::kDeclined:
      // The reason is the question answered no, or the message that kept the run from starting.
      if (!reason.empty() && reason.back() == '?') {
        return {shell::kExitBackupDeclined, "answered no to \"" + reason + "\""};
      }
      return {shell::kExitBackupDeclined, or_else("the backup was not confirmed")};
    case backup::BackupOutcome::kFailed:
      return {shell::kExitBackupFailed,
              or_else("Backup was not completed - A full backup should be performed")};
    case backup::BackupOutcome::kNotRun:
      break;
  }
  // The backup menu runs the backup only after `CheckDestination` accepted the drive.
  return {shell::kExitBackupNotStarted,
          "the destination drive was refused (Invalid drive request, refer to SETUP)"};
}

shell::Screens ProgramScreens() {
  shell::Screens screens;
  screens.backup_menu = backup::BackupMenu;
  screens.compression_screen = compress::RunCompressionScreen;
  screens.restore_menu = restore::RestoreMenu;
  screens.setup_screen = settings::SetupScreen;
  screens.end_of_run_cleanup = tree::DeleteTreeFiles;
  screens.unattended_outcome = UnattendedOutcomeOf;
  screens.startup_steps = {StartDisketteUnit, forms::AllocateForms};
  return screens;
}

// The DOS name the program file goes by: the name of the executable the kernel started (a
// build's "tavik" is TAVIK), not the name it was called by, which may be a symbolic link of
// another name in another folder; else the name it had on DOS.
std::string ProgramFileName(const char* argv0) {
  std::string name = platform::ExecutablePath();
  if (name.empty()) name = argv0 == nullptr ? "" : argv0;
  const size_t slash = name.rfind('/');
  if (slash != std::string::npos) name = name.substr(slash + 1);
  name = ui::ChangeCase(name, 'U');
  return platform::IsValidShortName(name) ? name : "TAVIK.EXE";
}

std::unique_ptr<platform::DosServices> MakeDos(const platform::PlatformOptions& options,
                                               Diskettes& diskettes, std::string& error) {
  platform::MachineConfig config;
  if (!platform::MachineConfigFromOptions(options, config, error)) return nullptr;
  bool z_mapped = false;
  for (const auto& d : config.drives) z_mapped = z_mapped || d.letter == 'Z';
  for (const auto& f : config.floppies) z_mapped = z_mapped || f.letter == 'Z';
  // The program's own folder is Z: and on the PATH, so that the settings can be saved into the
  // program file wherever the other drives are.
  const std::string folder = platform::ExecutableFolder();
  if (!z_mapped && !folder.empty()) {
    // Without a mapping of the user's, C: is the current folder, as it is without Z:.
    if (config.drives.empty()) platform::AddDrive(config, {'C', ".", 0, ""});
    platform::AddDrive(config, {'Z', folder, 0, "TAVIK"});
    std::string path;
    for (const auto& [name, value] : config.environment) {
      if (name == "PATH") path = value;
    }
    platform::SetEnvironmentVariable(config, "PATH", path.empty() ? "Z:\\" : path + ";Z:\\");
  }
  auto now = [&diskettes]() -> uint32_t {
    return diskettes.machine != nullptr ? PackedNow(*diskettes.machine) : platform::kDosTimeMin;
  };
  auto dos = platform::MakeHostDos(
      config, error, platform::MakeFloppyDriveFactory(diskettes.bios, diskettes.letters, now));
  // Nothing is ever restored into the program's own folder, whichever drive shows it.
  if (dos) dos->SetProgramFolder(folder);
  return dos;
}

shell::ProgramEnd Run(platform::Machine& machine, Diskettes& diskettes,
                      const platform::PlatformOptions& options, const char* argv0) {
  diskettes.machine = &machine;
  Context ctx(machine, settings::ProgramInstallationImage());
  ctx.program_file_name = ProgramFileName(argv0);
  ctx.diskette_ready = diskette::DisketteReady;
  machine.AttachBiosDisk(diskettes.bios);
  shell::ProgramEnd end = shell::RunProgram(ctx, ProgramScreens(), options.program_args);
  diskette::RestoreParamTableVector(ctx);
  diskettes.machine = nullptr;
  return end;
}

// Ends the program: the complaint of an unattended backup that did not complete goes to
// standard error only now, after the screen was given back, so that it stays readable.
int Finish(const shell::ProgramEnd& end, const std::vector<std::string>& logged = {}) {
  // A run ended by its key script leaves work files that the run itself did not get to erase.
  platform::RemoveWorkFiles();
  for (const std::string& line : logged) std::cerr << "tavik: " << line << '\n';
  if (!end.complaint.empty()) std::cerr << end.complaint << '\n';
  return end.exit_code;
}

int RunHeadless(const platform::PlatformOptions& options, const char* argv0) {
  std::string text;
  if (!options.script_path.empty()) {
    std::ifstream in(options.script_path, std::ios::binary);
    if (!in) {
      std::cerr << "tavik: cannot read script " << options.script_path << '\n';
      return platform::kExitScriptError;
    }
    std::ostringstream buffer;
    buffer << in.rdbuf();
    text = buffer.str();
  }
  std::vector<platform::ScriptStep> steps;
  std::string error;
  if (!platform::ParseScript(text, platform::DisketteCommandNames(), steps, error)) {
    std::cerr << "tavik: " << error << '\n';
    return platform::kExitScriptError;
  }
  Diskettes diskettes;
  auto dos = MakeDos(options, diskettes, error);
  if (!dos) {
    std::cerr << "tavik: " << error << '\n';
    return 2;
  }
  platform::InstallWorkFileSignalHandlers();
  platform::ScriptRunner runner(std::move(steps), std::cout);
  platform::RegisterDisketteCommands(runner, diskettes.bios, diskettes.letters);
  platform::Machine machine(runner.MakeKeyboard(), runner.MakeClock(), runner.MakeSpeaker(),
                            std::move(dos), options.memory_bytes);
  if (options.mono) machine.video.set_video_mode(7);
  machine.message_log = [](std::string_view line) { std::cerr << "tavik: " << line << '\n'; };
  runner.set_video(&machine.video);
  return Finish(Run(machine, diskettes, options, argv0));
}

int RunInTerminal(const platform::PlatformOptions& options, const char* argv0) {
  std::string error;
  Diskettes diskettes;
  auto dos = MakeDos(options, diskettes, error);
  if (!dos) {
    std::cerr << "tavik: " << error << '\n';
    return 2;
  }
  platform::VideoMemory startup_video;
  auto keyboard = platform::OpenTerminal(startup_video, {options.mono}, error);
  if (!keyboard) {
    std::cerr << "tavik: " << error << '\n';
    return 2;
  }
  shell::ProgramEnd end;
  // What an unattended run showed on its message line, told once the screen is given back.
  std::vector<std::string> logged;
  {
    platform::Machine machine(std::move(keyboard), platform::MakeHostClock(),
                              platform::MakeTerminalSpeaker(), std::move(dos),
                              options.memory_bytes);
    if (options.mono) machine.video.set_video_mode(7);
    machine.message_log = [&logged](std::string_view line) { logged.emplace_back(line); };
    platform::SetTerminalVideo(machine.video);
    auto show_status = [&] {
      platform::SetTerminalStatus(platform::DisketteStatus(diskettes.bios, diskettes.letters));
    };
    show_status();
    // An autoloader changes diskettes too; the status shows what each drive holds after it.
    diskettes.bios.set_change_listener([&](uint8_t) { show_status(); });
    platform::SetMachineKeyHandler([&](platform::MachineKey key) {
      const int unit = platform::DisketteUnitToChange(diskettes.bios);
      if (unit < 0) return;
      std::string message;
      if (key == platform::MachineKey::kNextDiskette) {
        diskettes.bios.InsertNext(static_cast<uint8_t>(unit), message);
      } else {
        platform::PickDiskette(machine.video, machine.keyboard(), diskettes.bios, diskettes.letters,
                               unit);
      }
      show_status();
    });
    end = Run(machine, diskettes, options, argv0);
    platform::SetMachineKeyHandler({});
    diskettes.bios.set_change_listener({});
    platform::CloseTerminal();
  }
  return Finish(end, logged);
}

}  // namespace

int main(int argc, char** argv) {
  platform::PlatformOptions options;
  std::string error;
  if (!platform::ParsePlatformOptions(argc, argv, options, error)) {
    std::cerr << "tavik: " << error << "\n\n" << platform::PlatformOptionsHelp();
    return 2;
  }
  if (options.help) {
    std::cout << platform::PlatformOptionsHelp();
    return 0;
  }
  if (options.headless) return RunHeadless(options, argv[0]);
  return RunInTerminal(options, argv[0]);
}
