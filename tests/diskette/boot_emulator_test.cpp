// Boots diskette images carrying the program's boot sector in a PC emulator (qemu-system-i386
// with its SeaBIOS) and reads what the loader left on the text screen. The system file on the
// images is a small test system (boot_test_system.asm) that reports how it was started.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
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

#include "diskette/boot_sector.h"
#include "diskette/boot_test_system_code.h"
#include "diskette/disk_geometry.h"
#include "platform/disk/fat12_layout.h"

namespace tavik::diskette {
namespace {

namespace fs = std::filesystem;
namespace fat12 = platform::fat12;
using Clock = std::chrono::steady_clock;

constexpr const char* kEmulator = "qemu-system-i386";
constexpr auto kScreenWait = std::chrono::seconds(20);
constexpr auto kMonitorWait = std::chrono::seconds(10);
constexpr uint32_t kTextScreen = 0xB8000;
constexpr int kColumns = 80;
constexpr int kRows = 25;

constexpr const char* kNonSystem = "Non-System disk or disk error";
constexpr const char* kStrikeAKey = "Replace and strike any key when ready";
constexpr const char* kBootFailure = "Disk Boot failure";
constexpr const char* kTestSystem = "TAVIK TEST SYSTEM";
constexpr const char* kBiosBooting = "Booting from Floppy...";

bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (!dir.empty() && ::access((fs::path(dir) / program).c_str(), X_OK) == 0) return true;
  }
  return false;
}

std::vector<uint8_t> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

using Screen = std::vector<std::string>;

int CountRows(const Screen& screen, const std::string& text) {
  return static_cast<int>(std::count(screen.begin(), screen.end(), text));
}

bool ShowsAny(const Screen& screen, const std::vector<std::string>& texts) {
  for (const auto& row : screen) {
    for (const auto& text : texts) {
      if (row.find(text) != std::string::npos) return true;
    }
  }
  return false;
}

std::string Printed(const Screen& screen) {
  std::string text;
  for (const auto& row : screen) {
    if (!row.empty()) text += "  | " + row + "\n";
  }
  return text;
}

// One emulator booting one image file. The emulator is a process group of its own and ends
// with this object (or with the test program, through the parent-death signal).
class Emulator {
 public:
  Emulator(const fs::path& image, const fs::path& work_dir)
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
    fs::remove(dump_path_);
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

  fs::path socket_path_, dump_path_, log_path_;
  pid_t pid_ = -1;
  int monitor_ = -1;
  Clock::time_point started_;
};

// What a test diskette holds. The first root entry, when it is IO.SYS, gets the test system
// in its clusters (those that lie on the image).
struct Diskette {
  DriveType type = 4;
  std::vector<std::string> root_names{};  // the first root directory entries, in order
  uint16_t system_cluster = 2;            // first cluster of the first entry
  uint32_t system_bytes = kBootTestSystem.size();
  uint16_t reserved_sectors = 1;
  uint32_t image_sectors = 0;  // 0: the whole volume; fewer: a smaller medium in the drive
};

std::vector<uint8_t> BuildImage(const Diskette& diskette) {
  const DiskGeometry& geometry = GeometryOf(diskette.type);
  std::vector<uint8_t> image(size_t{geometry.TotalSectors()} * kSectorBytes, 0);

  BootSector boot = MakeBootSector(diskette.type);
  fat12::PutLe16(&boot[14], diskette.reserved_sectors);
  std::copy(boot.begin(), boot.end(), image.begin());

  const uint32_t fat_start = diskette.reserved_sectors;
  const uint32_t root_start = fat_start + 2u * geometry.FatSectors();
  const uint32_t data_start = root_start + geometry.RootSectors();
  const uint32_t sectors_per_cluster = geometry.SectorsPerCluster();
  std::vector<uint8_t> fat(size_t{geometry.FatSectors()} * kSectorBytes, 0);
  fat[0] = geometry.MediaByte();
  fat[1] = fat[2] = 0xFF;

  uint8_t* root = &image[size_t{root_start} * kSectorBytes];
  for (size_t i = 0; i < diskette.root_names.size(); ++i) {
    fat12::PutEntryName(root + i * fat12::kDirEntryBytes, diskette.root_names[i]);
    root[i * fat12::kDirEntryBytes + fat12::dir::kAttributes] = 0x07;  // read-only system hidden
  }
  if (!diskette.root_names.empty() && diskette.root_names[0] == "IO.SYS") {
    fat12::PutLe16(root + fat12::dir::kFirstCluster, diskette.system_cluster);
    fat12::PutLe32(root + fat12::dir::kSize, diskette.system_bytes);
    const size_t at =
        (data_start + (size_t{diskette.system_cluster} - 2) * sectors_per_cluster) * kSectorBytes;
    if (diskette.system_cluster >= 2 && at + kBootTestSystem.size() <= image.size()) {
      std::copy(kBootTestSystem.begin(), kBootTestSystem.end(), image.begin() + at);
      const uint32_t cluster_bytes = sectors_per_cluster * kSectorBytes;
      const uint32_t clusters = (diskette.system_bytes + cluster_bytes - 1) / cluster_bytes;
      for (uint32_t i = 0; i < clusters; ++i) {
        const uint32_t cluster = diskette.system_cluster + i;
        fat12::SetFatEntry(
            fat, cluster,
            i + 1 == clusters ? fat12::kFatEndOfChain : static_cast<uint16_t>(cluster + 1));
      }
    }
  }
  for (uint32_t copy = 0; copy < 2; ++copy) {
    std::copy(fat.begin(), fat.end(),
              image.begin() + (fat_start + copy * geometry.FatSectors()) * kSectorBytes);
  }
  if (diskette.image_sectors != 0) image.resize(size_t{diskette.image_sectors} * kSectorBytes);
  return image;
}

std::string Hex(uint32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof(text), "%0*X", digits, value);
  return text;
}

// The line the test system writes when it was loaded whole: drive 0, the media byte and the
// first data sector, as the loader handed them over.
std::string LoadedLine(DriveType type) {
  return std::string(kTestSystem) + " LOADED DL=00 CH=" + Hex(GeometryOf(type).MediaByte(), 2) +
         " BX=" + Hex(kSystemSectors[type], 4);
}

struct BootFixture : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(OnPath(kEmulator))
        << kEmulator << " is not installed; the boot sector is tested by booting it "
        << "(scripts/test.sh installs the Debian package qemu-system-x86)";
    static int counter = 0;
    dir = fs::temp_directory_path() /
          ("tavik-boot-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    fs::create_directories(dir);
  }
  void TearDown() override {
    if (!dir.empty()) fs::remove_all(dir);
  }

  fs::path WriteImage(const Diskette& diskette) {
    const fs::path image = dir / "diskette.img";
    const auto bytes = BuildImage(diskette);
    std::ofstream(image, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return image;
  }

  fs::path dir;
};

// Waits until the loader or the test system has had its say.
Screen WaitForTheLoader(Emulator& emulator) {
  return emulator.WaitForScreen([](const Screen& screen) {
    return ShowsAny(screen, {kStrikeAKey, kBootFailure, kTestSystem});
  });
}

struct BootCase {
  std::string name;
  Diskette diskette;
  std::vector<std::string> expected_rows;  // consecutive rows of the screen
};

void PrintTo(const BootCase& boot_case, std::ostream* out) {
  *out << boot_case.name;
}

std::string TypeName(DriveType type) {
  static const char* const names[] = {"", "360K", "1200K", "720K", "1440K"};
  return names[type];
}

std::vector<BootCase> BootCases() {
  const std::vector<std::string> system = {"IO.SYS", "MSDOS.SYS"};
  const std::vector<std::string> non_system = {kNonSystem, kStrikeAKey};
  std::vector<BootCase> cases;
  for (DriveType type = kFirstDriveType; type <= kLastDriveType; ++type) {
    cases.push_back({"EmptyRoot" + TypeName(type), {.type = type}, non_system});
    cases.push_back(
        {"System" + TypeName(type), {.type = type, .root_names = system}, {LoadedLine(type)}});
  }
  cases.push_back({"SystemNamesSwapped", {.root_names = {"MSDOS.SYS", "IO.SYS"}}, non_system});
  cases.push_back({"SecondEntryNotMsdos", {.root_names = {"IO.SYS", "COMMAND.COM"}}, non_system});
  // A 720 KB volume in a drive holding a 360 KB medium: cylinders 40 and up cannot be read.
  cases.push_back({"RootDirectoryUnreadable",
                   {.type = 3, .root_names = system, .reserved_sectors = 900, .image_sectors = 720},
                   non_system});
  cases.push_back({"SystemOnAnUnreadableCylinder",
                   {.type = 3, .root_names = system, .system_cluster = 445, .image_sectors = 720},
                   {kBootFailure}});
  cases.push_back(
      {"SystemBeyondTheVolume", {.root_names = system, .system_cluster = 3000}, {kBootFailure}});
  cases.push_back({"EmptySystemFile", {.root_names = system, .system_bytes = 0}, {kBootFailure}});
  // IO.SYS further on, across a track and a head: the cluster size and the CHS conversion.
  cases.push_back({"SystemInALaterCluster",
                   {.type = 3, .root_names = system, .system_cluster = 30},
                   {LoadedLine(3)}});
  // Only the part that fits below the loader is loaded; the loader survives to jump to it.
  for (const uint32_t size_bytes : {60000u, 200000u}) {
    cases.push_back({"SystemLargerThanTheMemoryBelowTheLoader" + std::to_string(size_bytes),
                     {.root_names = system, .system_bytes = size_bytes},
                     {LoadedLine(4)}});
  }
  return cases;
}

struct BootsInEmulator : BootFixture, ::testing::WithParamInterface<BootCase> {};

TEST_P(BootsInEmulator, ScreenShowsTheOutcome) {
  const BootCase& boot_case = GetParam();
  Emulator emulator(WriteImage(boot_case.diskette), dir);
  ASSERT_TRUE(emulator.Running()) << "the emulator did not start:\n" << emulator.Log();
  const Screen screen = WaitForTheLoader(emulator);
  const auto first = std::find(screen.begin(), screen.end(), boot_case.expected_rows[0]);
  ASSERT_NE(first, screen.end()) << "after " << emulator.SecondsSinceStart() << " s:\n"
                                 << Printed(screen);
  ASSERT_LE(boot_case.expected_rows.size(), static_cast<size_t>(screen.end() - first));
  EXPECT_TRUE(std::equal(boot_case.expected_rows.begin(), boot_case.expected_rows.end(), first))
      << Printed(screen);
  // Nothing else was said after the BIOS handed over.
  EXPECT_EQ(CountRows(screen, kBiosBooting), 1) << Printed(screen);
  const auto said = std::count_if(screen.begin(), screen.end(), [](const std::string& row) {
    return ShowsAny({row}, {kNonSystem, kStrikeAKey, kBootFailure, kTestSystem});
  });
  EXPECT_EQ(static_cast<size_t>(said), boot_case.expected_rows.size()) << Printed(screen);
}

INSTANTIATE_TEST_SUITE_P(Diskettes, BootsInEmulator, ::testing::ValuesIn(BootCases()),
                         [](const auto& info) { return info.param.name; });

// After the message a key boots the PC again; the BIOS's diskette parameter table vector is
// back by then, so the second boot copies the BIOS's table again and not the first loader's
// leftovers.
TEST_F(BootFixture, AKeyRebootsWithTheBiosParameterTableRestored) {
  Emulator emulator(WriteImage({.type = 4}), dir);
  ASSERT_TRUE(emulator.Running()) << emulator.Log();
  Screen screen = WaitForTheLoader(emulator);
  ASSERT_EQ(CountRows(screen, kStrikeAKey), 1) << Printed(screen);

  const auto vector = emulator.Memory(0x1E * 4, 4);
  ASSERT_TRUE(vector);
  EXPECT_EQ(*vector, (std::vector<uint8_t>{0x2B, 0x7C, 0x00, 0x00})) << "points at offset 43";
  const auto first_table = emulator.Memory(0x7C00 + 43, 11);
  ASSERT_TRUE(first_table);
  EXPECT_EQ((*first_table)[3], 2) << "the BIOS's sector size code, copied";
  EXPECT_EQ((*first_table)[4], 18) << "the sector's last sector number";
  EXPECT_EQ((*first_table)[9], 1) << "the sector's head settle time";

  ASSERT_TRUE(emulator.SendKey("ret"));
  screen = emulator.WaitForScreen(
      [](const Screen& shown) { return CountRows(shown, kStrikeAKey) == 2; });
  ASSERT_EQ(CountRows(screen, kStrikeAKey), 2) << Printed(screen);
  EXPECT_EQ(CountRows(screen, kBiosBooting), 2) << Printed(screen);
  EXPECT_EQ(emulator.Memory(0x7C00 + 43, 11), first_table);
}

}  // namespace
}  // namespace tavik::diskette
