// The program's context: the machine it runs on and the state of every module, reached by
// all operations through one object instead of scattered globals.
#pragma once

#include <string>

#include "backup/backup_state.h"
#include "compress/compression_state.h"
#include "diskette/diskette_state.h"
#include "forms/forms_state.h"
#include "platform/machine.h"
#include "settings/installation_area.h"
#include "shell/shell_state.h"
#include "tree/tree_state.h"
#include "ui/ui_state.h"

namespace tavik {

struct Context {
  Context(platform::Machine& machine_in, settings::InstallationImage& image)
      : machine(machine_in), install(image) {}

  platform::Machine& machine;
  settings::InstallationArea install;
  ui::ScreenState screen;
  ui::ClockState clock;
  ui::ErrorState errors;
  shell::ShellState shell;
  diskette::DisketteState diskette;
  tree::TreeState tree;
  forms::FormsState forms;
  compress::CompressionState compression;
  backup::BackupState backup;
  // The program file's DOS name, which the save of the settings looks for.
  std::string program_file_name = "TAVIK.EXE";

  // Whether diskette unit 0..3 holds a readable diskette (a silent verify); set by the
  // diskette module, which the checks here must not depend on.
  bool (*diskette_ready)(Context& ctx, int unit) = nullptr;
};

}  // namespace tavik
