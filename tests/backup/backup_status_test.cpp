// The backup status area: its figures as printf would lay them out, and the file name field,
// which is made again only when the run moves to another file.
#include "backup/backup_status.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "backup/backup_run_state.h"
#include "support/fake_machine.h"

namespace tavik::backup {
namespace {

// The field as "%5.1f" and "%" give it, stars when it is wider than five columns.
std::string PrintfPercent(double percent) {
  char text[512];
  std::snprintf(text, sizeof text, "%5.1f", percent);
  const std::string digits = text;
  return (digits.size() > 5 ? std::string("*****") : digits) + "%";
}

TEST(BackupStatus, PercentFieldRoundsAndOverflowsAsPrintf) {
  // Ties and near-ties in binary, the widest values that fit and the first that do not.
  const double values[] = {0.0,         0.04999, 0.05,    0.15,
                           0.25,        2.675,   9.95,    55.0,
                           99.94,       99.95,   99.9999, 100.0,
                           999.9,       999.94,  999.95,  1000.0,
                           1234.5,      1e30,    1e300,   std::numeric_limits<double>::infinity(),
                           std::nan("")};
  for (const double value : values) {
    EXPECT_EQ(PercentField(value), PrintfPercent(value)) << value;
  }
}

class BackupStatusScreen : public ::testing::Test {
 protected:
  BackupStatusScreen()
      : run_(*machine_.ctx, BackupConfiguration{}, DisketteBuffers{id_, data_, root_}) {}

  static std::string Padded(const std::string& text, size_t width) {
    return text + std::string(width - text.size(), ' ');
  }
  void SetFile(const std::string& path, const std::string& name) {
    run_.record.path = Padded(path, 54);
    run_.record.name = Padded(name, 12);
    run_.record.name_length = 12;
  }
  std::string NameField() const { return machine_.Text(13, 18, 66); }

  testing::FakeMachine machine_;
  std::array<uint8_t, kIdFileBytes> id_{};
  std::array<uint8_t, kTrackBufferBytes> data_{};
  std::array<uint8_t, kRootBufferBytes> root_{};
  RunState run_;
};

TEST_F(BackupStatusScreen, NumbersFillTheirFieldsOrStars) {
  run_.disk.disk_number = 12;
  run_.disk.write_position = {79, 1, 3};
  run_.comp_size = 123'456'789;  // nine digits in a field of eight
  run_.comp_total = 987'654'321;
  run_.disk.free_bytes = -512;
  run_.total_files = 301;
  ShowBackupStatus(run_, StatusFrame::kDraw);
  EXPECT_EQ(machine_.Text(56, 16, 3), " 12");
  EXPECT_EQ(machine_.Text(68, 16, 2), "79");
  EXPECT_EQ(machine_.Text(78, 16, 1), "1");
  EXPECT_EQ(machine_.Text(13, 20, 8), "********");
  EXPECT_EQ(machine_.Text(35, 20, 9), "987654321");
  EXPECT_EQ(machine_.Text(54, 22, 5), "  301");
  EXPECT_EQ(machine_.Text(72, 22, 7), "   -512");
}

TEST_F(BackupStatusScreen, FileNameFollowsEveryChangeOfFileOrDirectory) {
  SetFile("C:\\WORK\\", "REPORT.TXT");
  ShowBackupStatus(run_, StatusFrame::kDraw);
  EXPECT_EQ(NameField(), Padded("C:\\WORK\\REPORT.TXT", 66));

  SetFile("C:\\WORK\\", "A.C");  // a shorter name leaves nothing of the longer one
  ShowBackupStatus(run_, StatusFrame::kValuesOnly);
  EXPECT_EQ(NameField(), Padded("C:\\WORK\\A.C", 66));

  SetFile("C:\\WORK\\OLD\\", "A.C");  // the same name in another directory
  ShowBackupStatus(run_, StatusFrame::kValuesOnly);
  EXPECT_EQ(NameField(), Padded("C:\\WORK\\OLD\\A.C", 66));

  run_.record.name_length = 0;  // the index's own record: the directory alone
  ShowBackupStatus(run_, StatusFrame::kValuesOnly);
  EXPECT_EQ(NameField(), Padded("C:\\WORK\\OLD\\", 66));

  // A full path of 54 characters gets its backslash; with a name of 12 that is cut at 66.
  const std::string long_path = "C:\\" + std::string(51, 'D');
  SetFile(long_path, "ABCDEFGH.XYZ");
  ShowBackupStatus(run_, StatusFrame::kValuesOnly);
  EXPECT_EQ(NameField(), long_path + "\\ABCDEFGH.XY");
}

}  // namespace
}  // namespace tavik::backup
