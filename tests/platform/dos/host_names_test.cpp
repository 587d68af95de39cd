// 8.3 names of host files, seen through the DOS services.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "dos_test_support.h"
#include "platform/dos/names.h"

namespace tavik::platform {
namespace {

using namespace testing;
constexpr uint8_t kAll = dos_attr::kHidden | dos_attr::kSystem | dos_attr::kDirectory;

TEST(HostNames, ValidNamesShowUpperCasedInHostNameOrder) {
  ScratchFolder c;
  WriteHostFile(c.path() / "readme.txt", "r");
  WriteHostFile(c.path() / "Data.Bin", "d");
  WriteHostFile(c.path() / "NOEXT", "n");
  fs::create_directories(c.path() / "docs");
  auto dos = MakeDos({{'C', c.path().string()}});
  EXPECT_EQ(FindNames(*dos, "C:\\*.*", kAll),
            (std::vector<std::string>{"DATA.BIN", "NOEXT", "DOCS", "README.TXT"}));
  EXPECT_EQ(ReadDos(*dos, "C:\\README.TXT"), "r");
  EXPECT_EQ(ReadDos(*dos, "c:\\readme.txt"), "r");
  EXPECT_EQ(ReadDos(*dos, "C:\\ReadMe.Txt"), "r");
  EXPECT_EQ(ReadDos(*dos, "c:/data.bin"), "d");
  EXPECT_EQ(dos->TakeIoResult(), 0);
}

TEST(HostNames, OddNamesGetStableAliasesInAnyDirectoryOrder) {
  const std::vector<std::string> odd = {"LongFileName.txt", "my documents.doc",  "archive.tar.gz",
                                        "x y.txt",          "M\xc3\xbcller.doc", "semi;colon",
                                        "plus+sign.c",      "readme.markdown"};
  ScratchFolder first, second;
  for (const std::string& name : odd) WriteHostFile(first.path() / name, name);
  std::vector<std::string> reversed(odd.rbegin(), odd.rend());
  for (const std::string& name : reversed) WriteHostFile(second.path() / name, name);
  WriteHostFile(second.path() / "OTHER.TXT", "u");  // what else it holds does not matter

  auto a = MakeDos({{'C', first.path().string()}});
  auto b = MakeDos({{'C', second.path().string()}});
  std::vector<std::string> names_a = FindNames(*a, "C:\\*.*", kAll);
  std::vector<std::string> names_b = FindNames(*b, "C:\\*.*", kAll);
  const auto other = std::find(names_b.begin(), names_b.end(), "OTHER.TXT");
  ASSERT_NE(other, names_b.end());
  names_b.erase(other);
  EXPECT_EQ(names_a, names_b);
  ASSERT_EQ(names_a.size(), odd.size());
  EXPECT_NE(std::find(names_a.begin(), names_a.end(), "LONG~494.TXT"), names_a.end());
  EXPECT_NE(std::find(names_a.begin(), names_a.end(), "MLLE~XD4.DOC"), names_a.end());
  for (const std::string& name : names_a) EXPECT_TRUE(IsValidShortName(name)) << name;

  // Another run sees the same names, and each alias finds its file, in any case.
  auto again = MakeDos({{'C', first.path().string()}});
  EXPECT_EQ(FindNames(*again, "C:\\*.*", kAll), names_a);
  EXPECT_EQ(ReadDos(*again, "C:\\LONG~494.TXT"), "LongFileName.txt");
  EXPECT_EQ(ReadDos(*again, "c:\\long~494.txt"), "LongFileName.txt");
  EXPECT_EQ(ReadDos(*again, "C:\\MLLE~XD4.DOC"), "M\xc3\xbcller.doc");
  // The long name itself is not a DOS name: cut to 8.3 it names nothing here.
  EXPECT_EQ(ReadDos(*again, "C:\\LongFileName.txt"), "<error 2>");
}

TEST(HostNames, NamesDifferingInCaseOneKeepsTheName) {
  ScratchFolder c;
  WriteHostFile(c.path() / "a.txt", "lower");
  WriteHostFile(c.path() / "A.TXT", "upper");
  auto dos = MakeDos({{'C', c.path().string()}});
  const std::vector<std::string> names = FindNames(*dos, "C:\\*.*", 0);
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0], "A.TXT");  // "A.TXT" comes first in byte order and keeps its name
  EXPECT_EQ(names[1], MakeDosAlias("a.txt", 0));
  EXPECT_EQ(ReadDos(*dos, "C:\\a.txt"), "upper");
  EXPECT_EQ(ReadDos(*dos, "C:\\" + names[1]), "lower");
}

TEST(HostNames, DeviceNamesNeverNameFiles) {
  ScratchFolder c;
  WriteHostFile(c.path() / "con.txt", "c");
  WriteHostFile(c.path() / "NUL", "n");
  WriteHostFile(c.path() / "lpt1.doc", "l");
  auto dos = MakeDos({{'C', c.path().string()}});
  const std::vector<std::string> names = FindNames(*dos, "C:\\*.*", 0);
  ASSERT_EQ(names.size(), 3u);
  for (const std::string& name : names) {
    EXPECT_FALSE(IsDeviceName(name)) << name;
    EXPECT_NE(name.find('~'), std::string::npos) << name;
  }
  EXPECT_EQ(ReadDos(*dos, "C:\\" + MakeDosAlias("con.txt", 0)), "c");
  EXPECT_EQ(dos->Open("C:\\CON.TXT", DosOpenMode::kRead), kNoHandle);
  EXPECT_EQ(dos->TakeIoResult(), dos_error::kAccessDenied);
  EXPECT_EQ(dos->Create("C:\\NUL", 0), kNoHandle);
  EXPECT_EQ(dos->TakeIoResult(), dos_error::kAccessDenied);
  EXPECT_EQ(dos->Create("C:\\AUX.DAT", 0), kNoHandle);
  EXPECT_EQ(dos->TakeIoResult(), dos_error::kAccessDenied);
  dos->MakeDirectory("C:\\PRN");
  EXPECT_EQ(dos->TakeIoResult(), dos_error::kAccessDenied);
  EXPECT_EQ(ReadHostFile(c.path() / "NUL"), "n");
}

TEST(HostNames, CreatedNamesAreUpperCase) {
  ScratchFolder c;
  fs::create_directories(c.path() / "docs");
  auto dos = MakeDos({{'C', c.path().string()}});
  EXPECT_EQ(WriteDos(*dos, "c:\\docs\\new.txt", "hello"), 5u);
  dos->MakeDirectory("c:\\docs\\sub");
  EXPECT_EQ(dos->TakeIoResult(), 0);
  EXPECT_EQ(WriteDos(*dos, "c:\\docs\\sub\\longfilename.text", "x"), 1u);
  EXPECT_EQ(ReadHostFile(c.path() / "docs" / "NEW.TXT"), "hello");
  EXPECT_TRUE(fs::is_directory(c.path() / "docs" / "SUB"));
  EXPECT_EQ(ReadHostFile(c.path() / "docs" / "SUB" / "LONGFILE.TEX"), "x");
  dos->Rename("C:\\DOCS\\NEW.TXT", "c:\\docs\\renamed.txt");
  EXPECT_EQ(dos->TakeIoResult(), 0);
  EXPECT_EQ(ReadHostFile(c.path() / "docs" / "RENAMED.TXT"), "hello");
}

TEST(HostNames, DotFilesAreTheHostsOwnAndInvisible) {
  ScratchFolder c;
  fs::create_directories(c.path() / ".git" / "objects");
  WriteHostFile(c.path() / ".profile", "p");
  WriteHostFile(c.path() / "SEEN.TXT", "s");
  auto dos = MakeDos({{'C', c.path().string()}});
  EXPECT_EQ(FindNames(*dos, "C:\\*.*", kAll), (std::vector<std::string>{"SEEN.TXT"}));
  EXPECT_EQ(ReadDos(*dos, "C:\\.profile"), "<error 3>");
  dos->ChangeDirectory("C:\\.git");
  EXPECT_NE(dos->TakeIoResult(), 0);
}

TEST(HostNames, SettledDirectoriesStillSeeEveryChange) {
  // Names of a directory unchanged for a few seconds are kept; any change shows at once.
  ScratchFolder c;
  WriteHostFile(c.path() / "DIR" / "OLD.TXT", "old");
  WriteHostFile(c.path() / "DIR" / "Long Name.txt", "long");
  auto dos = MakeDos({{'C', c.path().string()}});
  sleep(4);
  EXPECT_EQ(ReadDos(*dos, "C:\\DIR\\OLD.TXT"), "old");
  EXPECT_EQ(FindNames(*dos, "C:\\DIR\\*.*", 0).size(), 2u);
  fs::rename(c.path() / "DIR" / "OLD.TXT", c.path() / "DIR" / "NEW.TXT");
  EXPECT_EQ(ReadDos(*dos, "C:\\DIR\\OLD.TXT"), "<error 2>");
  EXPECT_EQ(ReadDos(*dos, "C:\\DIR\\NEW.TXT"), "old");
  WriteHostFile(c.path() / "DIR" / "ADDED.TXT", "added");
  EXPECT_EQ(ReadDos(*dos, "C:\\DIR\\ADDED.TXT"), "added");
  WriteHostFile(c.path() / "DIR" / "LONG NAME.TXT",
                "upper");  // another alias: the first keeps its own
  EXPECT_EQ(ReadDos(*dos, "C:\\DIR\\" + MakeDosAlias("Long Name.txt", 0)), "long");
  EXPECT_EQ(FindNames(*dos, "C:\\DIR\\*.*", 0).size(), 4u);
}


// The names a drive keeps of its directories follow every change, its own and other
// processes', and are always exactly what a fresh reading of the folder gives, aliases included.
TEST(HostNames, KeptNamesAlwaysMatchAFreshReading) {
  ScratchFolder c;
  fs::create_directories(c.path() / "D" / "SUB");
  WriteHostFile(c.path() / "D" / "SUB" / "IN.TXT", "in");
  auto dos = MakeDos({{'C', c.path().string()}});
  // Names that take their own DOS name, that alias, that differ only in case, and whose
  // 8.3 form an alias of another could take.
  const std::vector<std::string> pool = {"a.txt",   "A.TXT",        "Long Name.txt",
                                         "LONG NAME.TXT", "REPORT.TXT", "report.txt",
                                         "x y.doc", "M\xc3\xbcller.doc", "LONG~494.TXT",
                                         "B.BIN",   "archive.tar.gz", "NOTE"};
  uint32_t seed = 12345;
  auto next = [&seed](uint32_t bound) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % bound;
  };
  for (int step = 0; step < 300; ++step) {
    SCOPED_TRACE(step);
    const std::string name = pool[next(static_cast<uint32_t>(pool.size()))];
    const fs::path host = c.path() / "D" / name;
    switch (next(6)) {
      case 0:  // another process makes a file
        WriteHostFile(host, name);
        break;
      case 1:  // or removes one
        fs::remove(host);
        break;
      case 2: {  // the drive makes one under its DOS name
        std::string upper = name;
        for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        if (IsValidShortName(upper)) WriteDos(*dos, "C:\\D\\" + upper, "dos");
        dos->TakeIoResult();
        break;
      }
      case 3:  // the drive erases whatever a name stands for
        dos->Erase("C:\\D\\" + MakeDosAlias(name, 0));
        dos->TakeIoResult();
        break;
      case 4:  // another process moves a file within the directory
        if (fs::exists(host)) fs::rename(host, c.path() / "D" / pool[next(12)]);
        break;
      case 5:  // another process moves the subdirectory away and back under a new name
        if (fs::exists(c.path() / "D" / "SUB")) {
          fs::rename(c.path() / "D" / "SUB", c.path() / "D" / "MOVED");
          EXPECT_EQ(ReadDos(*dos, "C:\\D\\SUB\\IN.TXT"), "<error 3>");
          EXPECT_EQ(ReadDos(*dos, "C:\\D\\MOVED\\IN.TXT"), "in");
          fs::rename(c.path() / "D" / "MOVED", c.path() / "D" / "SUB");
        }
        break;
    }
    auto fresh = MakeDos({{'C', c.path().string()}});
    ASSERT_EQ(FindNames(*dos, "C:\\D\\*.*", kAll), FindNames(*fresh, "C:\\D\\*.*", kAll));
    for (const std::string& shown : FindNames(*fresh, "C:\\D\\*.*", 0)) {
      EXPECT_EQ(ReadDos(*dos, "C:\\D\\" + shown), ReadDos(*fresh, "C:\\D\\" + shown)) << shown;
    }
  }
}

}  // namespace
}  // namespace tavik::platform
