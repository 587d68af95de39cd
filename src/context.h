// The program's context: the machine it runs on and the state of every module, reached by
// all operations through one object instead of scattered globals.
#pragma once

#include "platform/machine.h"
#include "settings/installation_area.h"
#include "shell/shell_state.h"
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
};

}  // namespace tavik
