// Runs the real program headlessly with a key script and collects what it printed.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tavik::e2e {

struct RunResult {
  int exit_code = -1;
  std::string output;  // standard output
  std::string errors;  // standard error

  // The 80-character rows of the n-th (0-based) printed screen; empty when there is none.
  std::vector<std::string> Screen(size_t n = 0) const;
  // The lines printed that are not part of a screen.
  std::vector<std::string> Lines() const;
};

inline std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// Runs a tavik program with the platform options and program arguments in `args` and the
// script text, in working_dir when it is given.
inline RunResult RunTavikProgram(const std::string& program, const std::string& script,
                                 const std::vector<std::string>& args,
                                 const std::string& working_dir) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() /
                       ("tavik-e2e-" + std::to_string(::getpid()) + "-" +
                        std::to_string(reinterpret_cast<uintptr_t>(&script)));
  fs::create_directories(dir);
  const fs::path script_path = dir / "keys.script";
  std::ofstream(script_path, std::ios::binary) << script;
  // Without a folder of the test's own, the program runs in an empty one: its current folder is
  // C:, and whatever folder the tests were started from must not change what they see.
  const fs::path empty_dir = dir / "cwd";
  if (working_dir.empty()) fs::create_directories(empty_dir);
  std::string command = "cd " + ShellQuote(working_dir.empty() ? empty_dir.string() : working_dir) +
                        " && ";
  command += ShellQuote(program) + " --script " + ShellQuote(script_path.string());
  for (const auto& arg : args) command += " " + ShellQuote(arg);
  command += " >" + ShellQuote((dir / "out").string()) + " 2>" + ShellQuote((dir / "err").string()) +
             " </dev/null";
  RunResult result;
  const int status = std::system(command.c_str());
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.output = ReadFile(dir / "out");
  result.errors = ReadFile(dir / "err");
  fs::remove_all(dir);
  return result;
}

inline RunResult RunTavik(const std::string& script, const std::vector<std::string>& args = {},
                          const std::string& working_dir = "") {
  return RunTavikProgram(TAVIK_BINARY, script, args, working_dir);
}

inline std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

inline std::vector<std::string> RunResult::Screen(size_t n) const {
  std::vector<std::string> rows;
  size_t seen = 0;
  bool inside = false;
  for (const auto& line : SplitLines(output)) {
    if (line == "--- screen ---") {
      inside = seen++ == n;
      continue;
    }
    if (line == "--- end ---") {
      if (inside) return rows;
      continue;
    }
    if (inside) rows.push_back(line);
  }
  return rows;
}

inline std::vector<std::string> RunResult::Lines() const {
  std::vector<std::string> lines;
  bool inside = false;
  for (const auto& line : SplitLines(output)) {
    if (line == "--- screen ---") inside = true;
    if (!inside) lines.push_back(line);
    if (line == "--- end ---") inside = false;
  }
  return lines;
}

}  // namespace tavik::e2e
