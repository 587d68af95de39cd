// tavik: the program on the emulated PC, in a terminal or headless from a key script.
#include <fstream>
#include <iostream>
#include <sstream>

#include "context.h"
#include "platform/headless/script.h"
#include "platform/machine.h"
#include "platform/null_dos.h"
#include "platform/options.h"
#include "shell/shell.h"

namespace {

using namespace tavik;

shell::Screens ProgramScreens() {
  shell::Screens screens;
  return screens;
}

int RunHeadless(const platform::PlatformOptions& options) {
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
  if (!platform::ParseScript(text, {}, steps, error)) {
    std::cerr << "tavik: " << error << '\n';
    return platform::kExitScriptError;
  }
  platform::ScriptRunner runner(std::move(steps), std::cout);
  platform::Machine machine(runner.MakeKeyboard(), runner.MakeClock(), runner.MakeSpeaker(),
                            std::make_unique<platform::NullDos>(), options.memory_bytes);
  if (options.mono) machine.video.set_video_mode(7);
  runner.set_video(&machine.video);
  Context ctx(machine, settings::ProgramInstallationImage());
  return shell::RunProgram(ctx, ProgramScreens(), options.program_args);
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
  if (options.headless) return RunHeadless(options);
  std::cerr << "tavik: the terminal front end is not built yet; use --script\n";
  return 2;
}
