// The main menu, driven through the real program.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "e2e/run_tavik.h"

namespace tavik::e2e {
namespace {

// Attribute bytes of row 22 from an `attrs 22` line: the columns painted InvText (0x31).
std::string HighlightedColumns(const std::string& attrs_line, const std::string& inv = "31") {
  // Collects the 1-based numbers of the columns whose attribute equals inv, joined by commas, so
  // the result compares directly with strings such as "13,14,15".
  std::string columns;
  for (int column = 1; column <= 80; ++column) {
    // Each attribute in the line takes three characters, two hex digits and a separator, so column
    // c starts at offset (c-1)*3; column 13, for example, reads characters 36 and 37.
    if (attrs_line.substr(static_cast<size_t>(column - 1) * 3, 2) == inv) {
      if (!columns.empty()) columns += ",";
      columns += std::to_string(column);
    }
  }
  return columns;
}

TEST(MainMenu, TitleScreenClockAndMenuBar) {
  // `screen` dumps the rows and `attrs 1` prints the attribute line of row 1. That attribute line
  // is the only text outside the screen, so it is Lines()[0].
  const RunResult r = RunTavik("screen\nattrs 1\nkey Esc\n");
  ASSERT_EQ(r.exit_code, 0) << r.errors;
  const auto rows = r.Screen();
  ASSERT_EQ(rows.size(), 25u);
  // No `clock` line is given, so this is the time a scripted run starts with.
  EXPECT_EQ(rows[0], "T&K BACKUP/RESTORE 2.0                             Wednesday  3/07/1990   1:45pm");
  // rfind(prefix, 0) == 0 is a starts-with check on the row.
  EXPECT_EQ(rows[1].rfind("╔══", 0), 0u);
  EXPECT_EQ(rows[2].rfind("║", 0), 0u);
  EXPECT_EQ(rows[18].rfind("╟──", 0), 0u);
  EXPECT_EQ(rows[20].rfind("╚══", 0), 0u);
  EXPECT_EQ(rows[21].substr(0, 55), " MAIN MENU:  Backup  Compression  Restore  Setup  Quit ");
  EXPECT_EQ(rows[24].substr(0, 47), " BACKUP - Backup hard disk to floppy diskettes ");
  // Builds "1E" followed by " 1E" 79 times: one attribute for each of the 80 columns of the
  // headline row.
  std::string headline = "1E";
  for (int column = 2; column <= 80; ++column) headline += " 1E";
  EXPECT_EQ(r.Lines()[0], headline);
}

TEST(MainMenu, HighlightMovesAndWraps) {
  struct {
    const char* keys;
    const char* columns;
    const char* help;
  } cases[] = {
      {"", "13,14,15,16,17,18,19,20", " BACKUP - Backup"},
      {"key Right\n", "21,22,23,24,25,26,27,28,29,30,31,32,33", " COMPRESSION - Compress"},
      {"key Left\n", "50,51,52,53,54,55", " QUIT - Quit the program"},
      {"key Backspace\n", "50,51,52,53,54,55", " QUIT - Quit"},
      {"key Left\nkey Right\n", "13,14,15,16,17,18,19,20", " BACKUP"},
      {"key Space x3\n", "43,44,45,46,47,48,49", " SETUP"},
      {"key r\nkey Esc\n", "34,35,36,37,38,39,40,41,42", " RESTORE - Restore hard disk files"},
  };
  // Each case starts a fresh program, so no highlight is carried over from an earlier case.
  for (const auto& c : cases) {
    // `attrs 22` comes before `screen`, so the attribute line of the menu bar is the first entry
    // of Lines().
    const RunResult r = RunTavik(std::string(c.keys) + "attrs 22\nscreen\nkey Esc\n");
    ASSERT_EQ(r.exit_code, 0) << c.keys << r.errors;
    EXPECT_EQ(HighlightedColumns(r.Lines().at(0)), c.columns) << c.keys;
    EXPECT_EQ(r.Screen()[24].substr(0, std::string(c.help).size()), c.help) << c.keys;
  }
}

// `sounds` prints one line per tone, such as "440 125", ahead of the attribute line. Two lines
// therefore mean a beep and one line means silence.
TEST(MainMenu, RefusedKeysBeepDigitsAndAltLettersAreSilent) {
  struct {
    const char* key;
    bool beeps;
  } cases[] = {{"X", true}, {"%", true}, {"F1", true}, {"Up", true}, {"PgDn", true},
               {"5", false}, {"0", false}, {"Alt-X", false}};
  for (const auto& c : cases) {
    const RunResult r =
        RunTavik(std::string("key ") + c.key + "\nsounds\nattrs 22\nkey Esc\n");
    ASSERT_EQ(r.exit_code, 0) << c.key << r.errors;
    const auto lines = r.Lines();
    if (c.beeps) {
      ASSERT_EQ(lines.size(), 2u) << c.key;
      EXPECT_EQ(lines[0], "440 125") << c.key;
    } else {
      ASSERT_EQ(lines.size(), 1u) << c.key;
    }
    // Whether or not a key beeps, the highlight stays on Backup, at columns 13 to 20.
    EXPECT_EQ(HighlightedColumns(lines.back()), "13,14,15,16,17,18,19,20") << c.key;
  }
}

TEST(MainMenu, QuitKeysEndWithStatusZero) {
  for (const char* key : {"Esc", "q", "Q", "Enter"}) {
    // Enter acts on the highlighted choice, so Left first wraps the highlight from Backup to Quit.
    const std::string prefix = std::string(key) == "Enter" ? "key Left\n" : "";
    const RunResult r = RunTavik(prefix + "key " + key + "\n");
    EXPECT_EQ(r.exit_code, 0) << key << r.errors;
  }
}

TEST(MainMenu, ReturningFromAChoiceHighlightsIt) {
  // Lines()[0] is taken after Setup is left and Lines()[1] after Compression is left; each shows
  // the choice just left as highlighted.
  const RunResult r = RunTavik("key S\nkey Esc\nattrs 22\nkey C\nkey Esc\nattrs 22\nkey Esc\n");
  ASSERT_EQ(r.exit_code, 0) << r.errors;
  EXPECT_EQ(HighlightedColumns(r.Lines()[0]), "43,44,45,46,47,48,49");
  EXPECT_EQ(HighlightedColumns(r.Lines()[1]), "21,22,23,24,25,26,27,28,29,30,31,32,33");
}

TEST(MainMenu, CommandLineArgument) {
  // A configuration number runs the backup at once and quits without a key; one that does
  // not complete (none can here) ends with a status and a line that say so.
  for (const char* arg : {"3", "10", "1"}) {
    // The `on` rule answers N to the confirmation, so the backup cannot complete and the program
    // must report it on standard error.
    const RunResult r = RunTavik("on Ok to continue?: key N\n", {arg});
    EXPECT_NE(r.exit_code, 0) << arg;
    EXPECT_NE(r.errors.find(std::string("tavik: backup of configuration ") + arg + " was not"),
              std::string::npos)
        << arg << r.errors;
  }
  // These numbers lie outside 1 to 10 or are not plain numbers. With them the program opens the
  // main menu as if no argument had been given.
  for (const char* arg : {"0", "11", "-2", "abc", "3x"}) {
    const RunResult r = RunTavik("expect MAIN MENU:\nkey Esc\n", {arg});
    EXPECT_EQ(r.exit_code, 0) << arg << r.errors;
  }
}

TEST(MainMenu, MonochromeDisplayUsesMonochromeColours) {
  // On a monochrome display the highlight attribute is 70 rather than 31, and the other attributes
  // also come from the monochrome set.
  const RunResult r = RunTavik("attrs 22\nattrs 1\nkey Esc\n", {"--mono"});
  ASSERT_EQ(r.exit_code, 0) << r.errors;
  const auto lines = r.Lines();
  EXPECT_EQ(HighlightedColumns(lines[0], "70"), "13,14,15,16,17,18,19,20");
  EXPECT_EQ(lines[0].substr(0, 8), "07 0F 0F");
  EXPECT_EQ(lines[1].substr(0, 2), "0F");
}

TEST(MainMenu, ClockRunsAndChimesOnTheHour) {
  // Setting the clock to 13:59:00 and waiting 60 seconds crosses an hour. The second `clock` line
  // crosses midnight, the year and the century, and the display shows 12:00am and the new weekday.
  const RunResult r = RunTavik(
      "clock 1990-03-07 13:59:00\nexpect-at 1 52 Wednesday  3/07/1990   1:59pm\n"
      "wait 60\nexpect-at 1 52 Wednesday  3/07/1990   2:00pm\nsounds\n"
      "clock 1999-12-31 23:59:59\nwait 1\nexpect-at 1 52  Saturday  1/01/2000  12:00am\n"
      "key Esc\n");
  ASSERT_EQ(r.exit_code, 0) << r.output << r.errors;
  EXPECT_EQ(r.Lines(), (std::vector<std::string>{"880 125", "880 125"}));
}

TEST(MainMenu, AltMShowsTheFreeMemory) {
  const RunResult r = RunTavik("key Alt-M\nscreen\nkey x\nkey Esc\n", {"--memory", "100000"});
  ASSERT_EQ(r.exit_code, 0) << r.errors;
  // `--memory` gives the program a total memory size; the figure shown is what remains free out of
  // that total.
  EXPECT_EQ(r.Screen()[23].substr(0, 45), " 93482 Bytes available memory (press any key)");
}

TEST(StartUp, TooLittleMemoryStopsWithAMessage) {
  // With only 4004 bytes the program shows the message, waits for a key and still ends with status
  // 0.
  const RunResult r = RunTavik("screen\nkey x\n", {"--memory", "4004"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.Screen()[11].substr(9, 51), "Insufficient memory to run program....press any key");
}

TEST(Script, ExitStatusesOfFailedExpectationsAndBadScripts) {
  // A failed expectation ends with status 3, and a script that runs out of lines ends with status
  // 4. Both still print the screen at that moment.
  const RunResult expect_failed = RunTavik("expect NOT THERE\nkey Esc\n");
  EXPECT_EQ(expect_failed.exit_code, 3);
  EXPECT_EQ(expect_failed.Screen().size(), 25u);
  const RunResult exhausted = RunTavik("key Right\n");
  EXPECT_EQ(exhausted.exit_code, 4);
  EXPECT_EQ(exhausted.Screen().size(), 25u);
  // An unknown key name is a script error, status 2, and the error text names the line of the
  // script.
  const RunResult bad = RunTavik("key Enter\nkey NoSuchKey\n");
  EXPECT_EQ(bad.exit_code, 2);
  EXPECT_NE(bad.errors.find("line 2"), std::string::npos) << bad.errors;
}

TEST(Script, DisketteCommandsChangeWhatTheDriveHolds) {
  const std::string box = std::filesystem::temp_directory_path() /
                          ("tavik-box-" + std::to_string(::getpid()));
  std::filesystem::create_directories(box);
  // `--floppy A=` gives the folder that drive A's diskette images live in. `next` puts a fresh
  // image into the drive; `protect` and `faults` are recorded beside that image.
  const RunResult r = RunTavik("next A:\nprotect A: on\nfaults A: bad 3/0/1\neject A:\n"
                               "insert A: DISK007.IMG\nkey Esc\n",
                               {"--floppy", "A=" + box});
  EXPECT_EQ(r.exit_code, 0) << r.errors;
  // The box was empty: the drive held a blank DISK001.IMG, and its faults went beside it.
  const std::string faults = ReadFile(std::filesystem::path(box) / "DISK001.IMG.faults");
  EXPECT_NE(faults.find("protect"), std::string::npos) << faults;
  EXPECT_NE(faults.find("bad 3/0/1"), std::string::npos) << faults;
  // Q: is not a configured drive, so the script is refused at its first line.
  const RunResult bad = RunTavik("eject Q:\nkey Esc\n", {"--floppy", "A=" + box});
  EXPECT_EQ(bad.exit_code, 2);
  EXPECT_NE(bad.errors.find("line 1"), std::string::npos) << bad.errors;
  std::filesystem::remove_all(box);
}

}  // namespace
}  // namespace tavik::e2e
