// The backup's work files on the user's hard disk (its index TAVIKID.IDX, the compression's
// TAVIKTMP.$$$) go with the program however it ends: a signal in a terminal, or a key script
// that ends the run.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "e2e/tmux_session.h"

namespace tavik {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::ShellQuote;
using testing::TmuxSession;
using testing::Trim;

// Configuration 1 as it ships backs C:\ up onto 360 KB diskettes in A:.
class WorkFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  }
  // A session of its own for each run: a server that was just killed may still hold its socket.
  void NewSession() {
    session_ = std::make_unique<TmuxSession>();
    fs::create_directories(C());
    fs::create_directories(Box());
    std::ofstream(C() / "REPORT.TXT") << std::string(5000, 'r');
  }
  fs::path C() const { return fs::path(session_->dir()) / "c"; }
  fs::path Box() const { return fs::path(session_->dir()) / "a"; }

  // Starts `tavik 1` in the terminal and answers the CAUTION question: the index is made.
  void StartBackup() {
    const std::string environment = "TERM=tmux-256color LC_ALL=C.UTF-8 TAVIK_TITLE_IDLE=1";
    const std::string command = ShellQuote(TAVIK_BINARY) +
                                " --drive C=" + ShellQuote(C().string()) +
                                " --floppy A=" + ShellQuote(Box().string()) + ",type=1 1";
    ASSERT_TRUE(session_->Start(testing::ProgramScript(*session_, environment, command), 80, 25));
    ASSERT_TRUE(session_->WaitScreenContains("Ok to continue?", 20000)) << session_->Capture();
    session_->SendKeys({"Y"});
    ASSERT_TRUE(session_->WaitScreenContains("Insert backup disk #1", 20000))
        << session_->Capture();
  }

  std::unique_ptr<TmuxSession> session_;
};

TEST_F(WorkFilesTest, ASignalRemovesTheBackupIndex) {
  for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(sig);
    NewSession();
    StartBackup();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(fs::exists(C() / "TAVIKID.IDX")) << "the index is made before the first prompt";
    const pid_t pid = std::stoi(Trim(ReadFile(session_->Path("pid"))));
    ASSERT_EQ(::kill(pid, sig), 0);
    ASSERT_TRUE(session_->WaitFile("status", 20000)) << session_->Capture();
    EXPECT_FALSE(fs::exists(C() / "TAVIKID.IDX"));
    EXPECT_FALSE(fs::exists(C() / "TAVIKTMP.$$$"));
    EXPECT_TRUE(fs::exists(C() / "REPORT.TXT"));
  }
}

}  // namespace
}  // namespace tavik
