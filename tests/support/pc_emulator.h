// A PC emulator (qemu-system-i386 with its SeaBIOS) booting one diskette image, for tests that
// judge a boot sector by what it leaves on the text screen. The emulator runs as a process
// group of its own, driven through its monitor socket, and ends with the Emulator object (or
// with the test program, through the parent-death signal).
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace tavik::testing {

inline constexpr const char* kEmulator = "qemu-system-i386";
// What SeaBIOS says before it hands over to a diskette's boot sector.
inline constexpr const char* kBiosBooting = "Booting from Floppy...";

inline bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (!dir.empty() && ::access((std::filesystem::path(dir) / program).c_str(), X_OK) == 0) {
      return true;
    }
  }
  return false;
}

inline std::vector<uint8_t> ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The 25 rows of the text screen, each without its trailing blanks.
using Screen = std::vector<std::string>;

inline int CountRows(const Screen& screen, const std::string& text) {
  return static_cast<int>(std::count(screen.begin(), screen.end(), text));
}

inline bool ShowsAny(const Screen& screen, const std::vector<std::string>& texts) {
  for (const auto& row : screen) {
    for (const auto& text : texts) {
      if (row.find(text) != std::string::npos) return true;
    }
  }
  return false;
}

// The rows that are not blank, for a failure message.
inline std::string Printed(const Screen& screen) {
  std::string text;
  for (const auto& row : screen) {
    if (!row.empty()) text += "  | " + row + "\n";
  }
  return text;
}

class Emulator {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr auto kScreenWait = std::chrono::seconds(20);
  static constexpr auto kMonitorWait = std::chrono::seconds(10);
  static constexpr uint32_t kTextScreen = 0xB8000;
  static constexpr int kColumns = 80;
  static constexpr int kRows = 25;

  // Boots `image` (the emulator locks it: boot a copy of anything still needed); the monitor
  // socket, memory dumps and the emulator's log go into work_dir.
  Emulator(const std::filesystem::path& image, const std::filesystem::path& work_dir)
      : socket_path_(work_dir / "monitor"),
        dump_path_(work_dir / "memory"),
        log_path_(work_dir / "emulator.log") {
    const std::string drive = "if=floppy,format=raw,file=" + image.string();
    const std::string monitor = "unix:" + socket_path_.string() + ",server,nowait";
    std::vector<std::string> args = {kEmulator, "-display", "none",     "-nodefaults",
                                     "-vga",    "std",      "-drive",   drive,
                                     "-boot",   "a",        "-monitor", monitor};
    started_ = Clock::now();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setpgid(0, 0);
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      const int log = ::open(log_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int null = ::open("/dev/null", O_RDONLY);
      if (log >= 0) {
        ::dup2(log, STDOUT_FILENO);
        ::dup2(log, STDERR_FILENO);
      }
      if (null >= 0) ::dup2(null, STDIN_FILENO);
      std::vector<char*> argv;
      for (auto& arg : args) argv.push_back(arg.data());
      argv.push_back(nullptr);
      ::execvp(kEmulator, argv.data());
      ::_exit(127);
    }
    if (pid_ > 0) {
      ::setpgid(pid_, pid_);
      Connect();
    }
  }

  // Asks the emulator to quit (the monitor must stay connected until it has), and kills it
  // when it has not ended after a while.
  ~Emulator() {
    if (monitor_ >= 0) {
      const std::string quit = "quit\n";
      (void)!::write(monitor_, quit.data(), quit.size());
    }
    if (pid_ > 0) {
      const auto deadline = Clock::now() + std::chrono::seconds(3);
      bool ended = false;
      while (!ended && Clock::now() < deadline) {
        ended = ::waitpid(pid_, nullptr, WNOHANG) == pid_;
        if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      if (!ended) {
        ::kill(-pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
      }
    }
    if (monitor_ >= 0) ::close(monitor_);
  }

  Emulator(const Emulator&) = delete;
  Emulator& operator=(const Emulator&) = delete;

  bool Running() const { return monitor_ >= 0; }
  std::string Log() const {
    const auto bytes = ReadBytes(log_path_);
    return std::string(bytes.begin(), bytes.end());
  }
  double SecondsSinceStart() const {
    return std::chrono::duration<double>(Clock::now() - started_).count();
  }

  std::optional<std::vector<uint8_t>> Memory(uint32_t address, uint32_t length) {
    std::filesystem::remove(dump_path_);
    if (!Command("pmemsave " + std::to_string(address) + " " + std::to_string(length) + " \"" +
                 dump_path_.string() + "\"")) {
      return std::nullopt;
    }
    auto bytes = ReadBytes(dump_path_);
    if (bytes.size() != length) return std::nullopt;
    return bytes;
  }

  // The text screen, one row a string without its trailing blanks.
  Screen ReadScreen() {
    Screen screen;
    const auto memory = Memory(kTextScreen, kColumns * kRows * 2);
    if (!memory) return screen;
    for (int row = 0; row < kRows; ++row) {
      std::string text;
      for (int column = 0; column < kColumns; ++column) {
        const char c = static_cast<char>((*memory)[(row * kColumns + column) * 2]);
        text += (c == '\0') ? ' ' : c;
      }
      text.erase(text.find_last_not_of(' ') + 1);
      screen.push_back(text);
    }
    return screen;
  }

  // Reads the screen until `done` holds for it or the wait is over; returns the last screen.
  Screen WaitForScreen(const std::function<bool(const Screen&)>& done) {
    const auto deadline = Clock::now() + kScreenWait;
    Screen screen;
    while (Running()) {
      screen = ReadScreen();
      if (done(screen) || Clock::now() > deadline) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return screen;
  }

  bool SendKey(const std::string& key) { return Command("sendkey " + key); }

 private:
  void Connect() {
    const auto deadline = Clock::now() + kMonitorWait;
    while (Clock::now() < deadline) {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        return;
      }
      const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::strncpy(address.sun_path, socket_path_.c_str(), sizeof(address.sun_path) - 1);
      if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
        monitor_ = fd;
        if (!ReadPrompt()) {
          ::close(monitor_);
          monitor_ = -1;
        }
        return;
      }
      ::close(fd);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  // Reads the monitor's output up to its next prompt.
  bool ReadPrompt() {
    static const std::string prompt = "(qemu) ";
    std::string output;
    const auto deadline = Clock::now() + kMonitorWait;
    while (output.size() < prompt.size() ||
           output.compare(output.size() - prompt.size(), prompt.size(), prompt) != 0) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return false;
      pollfd ready{monitor_, POLLIN, 0};
      if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) return false;
      char buffer[512];
      const ssize_t got = ::read(monitor_, buffer, sizeof(buffer));
      if (got <= 0) return false;
      output.append(buffer, static_cast<size_t>(got));
    }
    return true;
  }

  bool Command(const std::string& command) {
    if (monitor_ < 0) return false;
    const std::string line = command + "\n";
    if (::write(monitor_, line.data(), line.size()) != static_cast<ssize_t>(line.size()) ||
        !ReadPrompt()) {
      ::close(monitor_);
      monitor_ = -1;
      return false;
    }
    return true;
  }

  std::filesystem::path socket_path_, dump_path_, log_path_;
  pid_t pid_ = -1;
  int monitor_ = -1;
  Clock::time_point started_;
};

}  // namespace tavik::testing
