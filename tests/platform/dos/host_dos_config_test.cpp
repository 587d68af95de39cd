// Drive specifications, machine files, the factory and the demo machine.
#include <gtest/gtest.h>

#include <cstdlib>

#include "dos_test_support.h"
#include "platform/dos/host_dos.h"

namespace tavik::platform {
namespace {

using namespace testing;

// ParseDriveSpec upper-cases the letter and the label, reads the size suffixes K, M and G as 1024,
// 1024² and 1024³, and sets capacity 0 when no size option is given. The same mapping object is
// reused between calls, so each call must overwrite every field it checks.
TEST(DriveSpec, LetterFolderSizeLabel) {
  HostDriveMapping mapping;
  std::string error;
  // "size=2M" parses to 2 × 1024 × 1024 = 2097152 bytes.
  ASSERT_TRUE(ParseDriveSpec("C=/tmp/dosc,size=2M", mapping, error)) << error;
  EXPECT_EQ(mapping.letter, 'C');
  EXPECT_EQ(mapping.folder, "/tmp/dosc");
  EXPECT_EQ(mapping.capacity_bytes, 2u * 1024 * 1024);
  ASSERT_TRUE(ParseDriveSpec("z=rel/dir,label=Work,size=360K", mapping, error)) << error;
  EXPECT_EQ(mapping.letter, 'Z');
  EXPECT_EQ(mapping.folder, "rel/dir");
  EXPECT_EQ(mapping.capacity_bytes, 360u * 1024);
  EXPECT_EQ(mapping.label, "WORK");
  // Here the text after the comma is not taken as an option, so the folder keeps it whole. The
  // capacity falls back to 0 because no size option is present.
  ASSERT_TRUE(ParseDriveSpec("D=/a,b", mapping, error)) << error;  // commas in folders
  EXPECT_EQ(mapping.folder, "/a,b");
  EXPECT_EQ(mapping.capacity_bytes, 0u);
  // The fourth argument is a base folder that a relative folder is joined to: "data" becomes
  // "/base/data". "1G" is 2^30 bytes.
  ASSERT_TRUE(ParseDriveSpec("E=data,size=1G", mapping, error, "/base"));
  EXPECT_EQ(mapping.folder, "/base/data");
  EXPECT_EQ(mapping.capacity_bytes, uint64_t{1} << 30);

  // Each case is refused, and each leaves a non-empty error. The cases are: letters A and B as
  // hard drives, an empty folder, a missing '=', a colon in place of '=', a non-letter drive, a
  // non-numeric size, a zero size, the suffix T, and a label longer than the allowed length.
  for (const char* bad : {"B=/x", "A=/x", "C=", "C", "C:/x", "1=/x", "C=/x,size=abc", "C=/x,size=0",
                          "C=/x,size=5T", "C=/x,label=TOOLONGLABEL1"}) {
    EXPECT_FALSE(ParseDriveSpec(bad, mapping, error)) << bad;
    EXPECT_FALSE(error.empty());
  }
  FloppyMapping floppy;
  // ParseFloppySpec follows the same letter and base-folder rules. It accepts A, which
  // ParseDriveSpec refuses.
  ASSERT_TRUE(ParseFloppySpec("a=boxes/a", floppy, error, "/base"));
  EXPECT_EQ(floppy.letter, 'A');
  EXPECT_EQ(floppy.box, "/base/boxes/a");
}

// Blank lines and lines starting with '#' are skipped, and surrounding spaces are trimmed.
// Relative folders resolve against the machine file's own folder. The statements are drive,
// floppy, path and set.
TEST(MachineFile, StatementsCommentsAndErrors) {
  ScratchFolder scratch;
  const fs::path file = scratch.path() / "machine.cfg";
  WriteHostFile(file,
                "# a machine\n"
                "\n"
                "drive C=c,size=2M\n"
                "  drive D=/abs/d,label=DATA   \n"
                "floppy A=boxes/a\n"
                "floppy B=b\n"
                "drive D=d2\n"  // a letter again replaces the mapping
                "path C:\\;C:\\DOS\n"
                "set TEMP=C:\\TMP\n");
  MachineConfig config;
  std::string error;
  ASSERT_TRUE(LoadMachineFile(file.string(), config, error)) << error;
  ASSERT_EQ(config.drives.size(), 2u);
  EXPECT_EQ(config.drives[0].letter, 'C');
  EXPECT_EQ(config.drives[0].folder, (scratch.path() / "c").string());
  // 2u << 20 is the same 2M that "size=2M" gives.
  EXPECT_EQ(config.drives[0].capacity_bytes, 2u << 20);
  EXPECT_EQ(config.drives[1].letter, 'D');
  // The second "drive D" statement replaced the first D mapping. D stays the second entry, and the
  // absolute /abs/d and its label are gone.
  EXPECT_EQ(config.drives[1].folder, (scratch.path() / "d2").string());
  ASSERT_EQ(config.floppies.size(), 2u);
  EXPECT_EQ(config.floppies[0].box, (scratch.path() / "boxes/a").string());
  ASSERT_EQ(config.environment.size(), 2u);
  // A path statement is stored as an ordinary PATH environment entry, in file order with set
  // entries.
  EXPECT_EQ(config.environment[0], (std::pair<std::string, std::string>{"PATH", "C:\\;C:\\DOS"}));
  EXPECT_EQ(config.environment[1], (std::pair<std::string, std::string>{"TEMP", "C:\\TMP"}));

  // An unknown statement fails the load. The error is prefixed with the file name and the 1-based
  // line number, here 2.
  WriteHostFile(file, "drive C=c\nmount D=d\n");
  MachineConfig broken;
  EXPECT_FALSE(LoadMachineFile(file.string(), broken, error));
  EXPECT_NE(error.find("machine.cfg:2:"), std::string::npos) << error;
  // A drive spec that ParseDriveSpec refuses is reported at its own line, 1.
  WriteHostFile(file, "drive B=c\n");
  EXPECT_FALSE(LoadMachineFile(file.string(), broken, error));
  EXPECT_NE(error.find(":1:"), std::string::npos) << error;
  // A file that cannot be read also fails the load.
  EXPECT_FALSE(LoadMachineFile((scratch.path() / "none.cfg").string(), broken, error));
}

// With no mappings, C: is the process's working folder. The working folder is restored right after
// MakeHostDos and before any ASSERT, so a failed assertion cannot leave it changed for later
// tests.
TEST(MakeHostDos, WithoutMappingsCIsTheCurrentFolder) {
  ScratchFolder scratch;
  WriteHostFile(scratch.path() / "HERE.TXT", "here");
  const fs::path saved = fs::current_path();
  fs::current_path(scratch.path());
  std::string error;
  auto dos = MakeHostDos(MachineConfig{}, error);
  fs::current_path(saved);
  ASSERT_TRUE(dos) << error;
  EXPECT_EQ(dos->CurrentDrive(), 'C');
  EXPECT_EQ(ReadDos(*dos, "C:\\HERE.TXT"), "here");
  EXPECT_EQ(dos->drive('C')->kind(), DriveKind::kHostFolder);
  EXPECT_EQ(dos->drive('D'), nullptr);
  EXPECT_EQ(dos->Environment("PATH"), "");
  EXPECT_EQ(dos->Version(), 330);
}

// A diskette drive stand-in, to see that floppy mappings reach the factory.
class FakeDiskette : public DosDrive {
 public:
  DriveKind kind() const override { return DriveKind::kDiskette; }
  DriveStatus List(const DrivePath&, const DriveNameFilter&, std::vector<DriveEntry>&) override {
    // Every operation of this drive reports critical error code 2. That lets the test watch how
    // the DOS layer routes a failing diskette.
    return DriveStatus::Critical(2);  // not ready
  }
  DriveStatus Stat(const DrivePath&, DriveEntry&) override { return DriveStatus::Critical(2); }
  DriveStatus Open(const DrivePath&, DosOpenMode, std::unique_ptr<DriveFile>&) override {
    return DriveStatus::Critical(2);
  }
  DriveStatus Create(const DrivePath&, uint8_t, std::unique_ptr<DriveFile>&) override {
    return DriveStatus::Critical(2);
  }
  DriveStatus Erase(const DrivePath&) override { return DriveStatus::Critical(2); }
  DriveStatus Rename(const DrivePath&, const DrivePath&) override {
    return DriveStatus::Critical(2);
  }
  DriveStatus SetAttributes(const DrivePath&, uint8_t) override { return DriveStatus::Critical(2); }
  DriveStatus MakeDirectory(const DrivePath&) override { return DriveStatus::Critical(2); }
  DriveStatus RemoveDirectory(const DrivePath&) override { return DriveStatus::Critical(2); }
  DriveStatus DiskSpace(DosDiskSpace&) override { return DriveStatus::Critical(2); }
  // Returning false reports that the drive has no volume label.
  bool VolumeLabel(std::string&) override { return false; }
};

// The factory takes the first hard disk as the current drive. Without a diskette factory, floppy
// mappings are dropped. Environment names are upper-cased, so "path" is found as "PATH".
TEST(MakeHostDos, DrivesFloppiesEnvironmentAndCurrentDrive) {
  ScratchFolder scratch;
  fs::create_directories(scratch.path() / "d");
  MachineConfig config;
  AddDrive(config, {'D', (scratch.path() / "d").string()});
  AddFloppy(config, {'A', (scratch.path() / "a").string()});
  SetEnvironmentVariable(config, "path", "D:\\");
  std::string error;
  auto plain = MakeHostDos(config, error);
  ASSERT_TRUE(plain) << error;
  EXPECT_EQ(plain->CurrentDrive(), 'D');  // no C: the first hard disk
  EXPECT_EQ(plain->drive('A'), nullptr);  // no diskette factory given
  EXPECT_EQ(plain->Environment("PATH"), "D:\\");

  std::vector<char> asked;
  // The optional third argument is called once per floppy mapping. `asked` records the letters to
  // show that A was requested exactly once.
  auto with_floppies = MakeHostDos(config, error, [&](const FloppyMapping& m, std::string&) {
    asked.push_back(m.letter);
    return std::make_unique<FakeDiskette>();
  });
  ASSERT_TRUE(with_floppies) << error;
  EXPECT_EQ(asked, std::vector<char>{'A'});
  ASSERT_NE(with_floppies->drive('A'), nullptr);
  EXPECT_EQ(with_floppies->drive('A')->kind(), DriveKind::kDiskette);
  EXPECT_EQ(with_floppies->CurrentDrive(), 'D');
  // A diskette drive's critical errors name drive 0.
  std::vector<CriticalError> seen;
  // Because the handler answers kIgnore, the failure does not become the pending I/O result, as
  // the next check shows. Open still fails with kNoHandle. Each of the two calls raises one
  // critical error with drive 0 (A:) and code 2.
  with_floppies->SetCriticalErrorVector([&](const CriticalError& e) {
    seen.push_back(e);
    return CriticalErrorAnswer::kIgnore;
  });
  with_floppies->ChangeDirectory("A:\\");  // DOS reads the root: "not ready"
  EXPECT_EQ(with_floppies->TakeIoResult(), 0);
  EXPECT_EQ(with_floppies->Open("A:\\X.TXT", DosOpenMode::kRead), kNoHandle);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].drive, 0);
  EXPECT_EQ(seen[0].code, 2);
  EXPECT_EQ(seen[1].drive, 0);
  // With the handler cleared, a critical error is stored as the I/O result kCriticalBase plus its
  // code, here + 2.
  with_floppies->SetCriticalErrorVector(nullptr);
  with_floppies->ChangeDirectory("A:\\");
  EXPECT_EQ(with_floppies->TakeIoResult(), dos_error::kCriticalBase + 2);

  // A drive whose host folder does not exist makes the whole factory fail. The error names the
  // drive as "drive E:".
  AddDrive(config, {'E', (scratch.path() / "missing").string()});
  EXPECT_FALSE(MakeHostDos(config, error));
  EXPECT_NE(error.find("drive E:"), std::string::npos) << error;
}

// DefaultDataDir appends "tavik" to XDG_DATA_HOME only when that value is absolute. Otherwise it
// uses HOME/.local/share. Both variables are saved first and restored at the end, so later tests
// see the original process environment.
TEST(DefaultDataDir, XdgDataHomeOrLocalShare) {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  const std::string saved_xdg = xdg ? xdg : "";
  const char* home = std::getenv("HOME");
  const std::string saved_home = home ? home : "";
  setenv("XDG_DATA_HOME", "/data/xdg", 1);
  EXPECT_EQ(DefaultDataDir(), "/data/xdg/tavik");
  setenv("XDG_DATA_HOME", "relative", 1);  // not absolute: ignored, as the XDG rules say
  setenv("HOME", "/home/someone", 1);
  EXPECT_EQ(DefaultDataDir(), "/home/someone/.local/share/tavik");
  unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(DefaultDataDir(), "/home/someone/.local/share/tavik");
  if (xdg) setenv("XDG_DATA_HOME", saved_xdg.c_str(), 1);
  if (home) {
    setenv("HOME", saved_home.c_str(), 1);
  } else {
    unsetenv("HOME");
  }
}

// CreateDemoMachine creates the data folder with machine.cfg, floppy folders a and b, and a C:
// folder holding sample files. The loaded file yields one drive and two floppies.
TEST(DemoMachine, MadeOnceAndUsable) {
  ScratchFolder scratch;
  const std::string data = (scratch.path() / "share" / "tavik").string();
  std::string machine_path;
  std::string error;
  ASSERT_TRUE(CreateDemoMachine(data, machine_path, error)) << error;
  EXPECT_EQ(machine_path, data + "/machine.cfg");
  EXPECT_TRUE(fs::is_directory(data + "/a"));
  EXPECT_TRUE(fs::is_directory(data + "/b"));
  MachineConfig config;
  ASSERT_TRUE(LoadMachineFile(machine_path, config, error)) << error;
  ASSERT_EQ(config.drives.size(), 1u);
  EXPECT_EQ(config.drives[0].folder, data + "/c");
  EXPECT_EQ(config.floppies.size(), 2u);
  auto dos = MakeHostDos(config, error);
  ASSERT_TRUE(dos) << error;
  EXPECT_EQ(FindNames(*dos, "C:\\DOCS\\*.TXT", 0),
            (std::vector<std::string>{"LETTER.TXT", "REPORT.TXT"}));
  EXPECT_EQ(FindNames(*dos, "C:\\DATA\\*.*", 0),
            (std::vector<std::string>{"DATA.ZIP", "LEDGER.DAT", "SALES.DAT"}));
  EXPECT_NE(ReadDos(*dos, "C:\\UTIL\\README.TXT").find("UTILITIES"), std::string::npos);
  EXPECT_GT(ReadDos(*dos, "C:\\DOCS\\REPORT.TXT").size(), 500u);
  // Hidden-attribute checks run only where the host drive can keep DOS attributes. There, PRIVATE
  // is hidden, so it is absent from the listing that asks only for directories.
  if (HostDrive(*dos, 'C').keeps_attributes()) {
    EXPECT_EQ(FindNames(*dos, "C:\\*.*", dos_attr::kDirectory),
              (std::vector<std::string>{"AUTOEXEC.BAT", "CONFIG.SYS", "DATA", "DOCS", "UTIL"}));
    EXPECT_EQ(dos->GetAttributes("C:\\PRIVATE"), dos_attr::kHidden | dos_attr::kDirectory);
  }
  EXPECT_EQ(dos->Environment("PATH"), "C:\\;C:\\UTIL");
  std::string label;
  EXPECT_TRUE(dos->drive('C')->VolumeLabel(label));
  EXPECT_EQ(label, "TAVIK DEMO");

  // Made only where missing: a changed file stays as the user left it.
  WriteHostFile(data + "/c/DOCS/LETTER.TXT", "changed");
  fs::remove(data + "/c/UTIL/README.TXT");
  // A second call recreates only missing pieces. The removed README.TXT comes back, and the edited
  // LETTER.TXT is left alone.
  ASSERT_TRUE(CreateDemoMachine(data, machine_path, error)) << error;
  EXPECT_EQ(ReadHostFile(data + "/c/DOCS/LETTER.TXT"), "changed");
  EXPECT_TRUE(fs::exists(data + "/c/UTIL/README.TXT"));
}

// The machine file is loaded first, and then the drive and floppy options are applied. The option
// for D replaces the file's D in place, at index 1, with its own folder and size.
TEST(MachineConfigFromOptions, MachineFileThenDriveOptions) {
  ScratchFolder scratch;
  WriteHostFile(scratch.path() / "m.cfg", "drive C=c\ndrive D=d\npath C:\\\n");
  PlatformOptions options;
  options.machine_path = (scratch.path() / "m.cfg").string();
  options.drives = {"D=/elsewhere,size=1M"};
  options.floppies = {"B=/boxes/b"};
  MachineConfig config;
  std::string error;
  ASSERT_TRUE(MachineConfigFromOptions(options, config, error)) << error;
  ASSERT_EQ(config.drives.size(), 2u);
  EXPECT_EQ(config.drives[1].letter, 'D');
  EXPECT_EQ(config.drives[1].folder, "/elsewhere");
  EXPECT_EQ(config.drives[1].capacity_bytes, 1u << 20);
  ASSERT_EQ(config.floppies.size(), 1u);
  EXPECT_EQ(config.floppies[0].letter, 'B');
  // A refused option fails the whole call, and the error names the "--drive" option it came from.
  options.drives = {"B=/x"};
  EXPECT_FALSE(MachineConfigFromOptions(options, config, error));
  EXPECT_NE(error.find("--drive"), std::string::npos);
}

}  // namespace
}  // namespace tavik::platform
