// A private tmux server for terminal tests (the recipe of shared/notes/terminal.md): one pane of
// a given size running a shell script, keys sent by tmux name or as raw bytes, the screen read
// back with capture-pane, and waits on the pane title that the program sets in its test mode
// (TAVIK_TITLE_IDLE=1: "idle-K" each time it waits for a key, K keys handed out so far).
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace tavik::testing {

struct CommandResult {
  int status = -1;  // exit code, or -1 when it did not exit normally
  std::string output;
};

// Runs argv (no shell), with its standard output captured and standard error discarded.
inline CommandResult RunCommand(const std::vector<std::string>& argv) {
  CommandResult result;
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return result;
  const pid_t pid = fork();
  if (pid < 0) {
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    return result;
  }
  if (pid == 0) {
    dup2(pipe_fds[1], STDOUT_FILENO);
    const int null_fd = open("/dev/null", O_RDWR);
    if (null_fd >= 0) {
      dup2(null_fd, STDERR_FILENO);
      dup2(null_fd, STDIN_FILENO);
    }
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  close(pipe_fds[1]);
  char buffer[4096];
  ssize_t n;
  while ((n = read(pipe_fds[0], buffer, sizeof buffer)) > 0) {
    result.output.append(buffer, static_cast<size_t>(n));
  }
  close(pipe_fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

inline bool TmuxAvailable() {
  return RunCommand({"tmux", "-V"}).status == 0;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline std::string Trim(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.pop_back();
  }
  return text;
}

// Single-quotes a word for sh.
inline std::string ShellQuote(const std::string& word) {
  std::string out = "'";
  for (const char c : word) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

class TmuxSession {
 public:
  TmuxSession() {
    char pattern[] = "/tmp/tavik-tmux-XXXXXX";
    const char* dir = mkdtemp(pattern);
    dir_ = dir != nullptr ? dir : "/tmp";
    socket_ = dir_ + "/socket";
    unsetenv("TMUX");
  }
  ~TmuxSession() {
    Tmux({"kill-server"});
    RunCommand({"rm", "-rf", dir_});
  }
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  // A scratch folder for the test's files; removed with the session.
  const std::string& dir() const { return dir_; }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  // Starts the server with one pane of width × height running `script` under /bin/sh.
  bool Start(const std::string& script, int width = 80, int height = 25) {
    const std::string script_path = Path("pane.sh");
    {
      std::ofstream out(script_path);
      out << script;
    }
    const CommandResult r = Tmux({"-f",
                                  "/dev/null",
                                  "new-session",
                                  "-d",
                                  "-s",
                                  "t",
                                  "-x",
                                  std::to_string(width),
                                  "-y",
                                  std::to_string(height),
                                  "/bin/sh " + ShellQuote(script_path),
                                  ";",
                                  "set",
                                  "-g",
                                  "window-size",
                                  "manual",
                                  ";",
                                  "set",
                                  "-g",
                                  "escape-time",
                                  "0",
                                  ";",
                                  "set",
                                  "-g",
                                  "remain-on-exit",
                                  "on"});
    return r.status == 0;
  }

  CommandResult Tmux(std::vector<std::string> args) const {
    std::vector<std::string> argv = {"tmux", "-S", socket_};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunCommand(argv);
  }

  std::string Format(const std::string& format) const {
    return Trim(Tmux({"display-message", "-p", "-t", "t", format}).output);
  }
  std::string Title() const { return Format("#{pane_title}"); }

  // Sends keys by tmux name ("Right", "Escape", "C-Left", "M-x", "F1") or literal text (-l).
  void SendKeys(const std::vector<std::string>& keys) const {
    std::vector<std::string> args = {"send-keys", "-t", "t"};
    args.insert(args.end(), keys.begin(), keys.end());
    Tmux(args);
  }
  void SendLiteral(const std::string& text) const { Tmux({"send-keys", "-t", "t", "-l", text}); }
  // Raw bytes, written as hex ("1b 5b 41").
  void SendHex(const std::string& hex) const {
    std::vector<std::string> args = {"send-keys", "-t", "t", "-H"};
    std::istringstream in(hex);
    std::string byte;
    while (in >> byte) args.push_back(byte);
    Tmux(args);
  }

  // The screen as text, one line per row (trailing blanks kept when keep_blanks).
  std::string Capture(bool escapes = false, bool keep_blanks = false) const {
    std::vector<std::string> args = {"capture-pane", "-p", "-t", "t"};
    if (escapes) args.push_back("-e");
    if (keep_blanks) args.push_back("-N");
    return Tmux(args).output;
  }
  std::vector<std::string> Lines(bool escapes = false) const {
    std::vector<std::string> lines;
    std::istringstream in(Capture(escapes, true));
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
  }
  // Row `row` (1-based) as text, or "" past the end.
  std::string Row(int row) const {
    const std::vector<std::string> lines = Lines();
    return row >= 1 && row <= static_cast<int>(lines.size()) ? lines[row - 1] : std::string();
  }

  void Resize(int width, int height) const {
    Tmux({"resize-window", "-t", "t", "-x", std::to_string(width), "-y", std::to_string(height)});
  }

  // Polls until predicate() holds, up to timeout_ms.
  template <typename Predicate>
  static bool WaitFor(Predicate predicate, int timeout_ms = 10000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < deadline) {
      if (predicate()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return predicate();
  }

  bool WaitTitle(const std::string& title, int timeout_ms = 10000) const {
    return WaitFor([&] { return Title() == title; }, timeout_ms);
  }
  bool WaitScreenContains(const std::string& text, int timeout_ms = 10000) const {
    return WaitFor([&] { return Capture().find(text) != std::string::npos; }, timeout_ms);
  }
  bool WaitFile(const std::string& name, int timeout_ms = 10000) const {
    return WaitFor(
        [&] {
          struct stat st;
          return stat(Path(name).c_str(), &st) == 0 && st.st_size > 0;
        },
        timeout_ms);
  }

 private:
  std::string dir_;
  std::string socket_;
};

// Writes the scripts for a pane that runs `command` (a shell command line, with `environment`
// as NAME=VALUE words before it) the way a user's shell would, recording in the session folder:
// stty.before, pid (of the program itself, through exec), status (its exit status, written
// last) and stty.after; then the pane stays alive so that its state can be read. Returns the
// pane's script.
inline std::string ProgramScript(const TmuxSession& session, const std::string& environment,
                                 const std::string& command) {
  const std::string d = ShellQuote(session.dir());
  {
    std::ofstream run(session.Path("run.sh"));
    run << "echo $$ > " << d << "/pid\n"
        << "exec env " << environment << " " << command << "\n";
  }
  return "ulimit -c 0\n"
         "stty -g > " +
         d +
         "/stty.before\n"
         "/bin/sh " +
         d +
         "/run.sh\n"
         "echo $? > " +
         d +
         "/status.tmp\n"
         "stty -g > " +
         d +
         "/stty.after\n"
         "mv " +
         d + "/status.tmp " + d +
         "/status\n"
         "exec sleep 600\n";
}

}  // namespace tavik::testing
