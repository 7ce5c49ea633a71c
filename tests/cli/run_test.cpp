// murivel run against a simulated unit started with murivel sim.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tool.h"

namespace murivel::testing {
namespace {

namespace fs = std::filesystem;
const std::string kTool = std::string(MURIVEL_BIN_DIR) + "/murivel";

// Starts `murivel ARGS` in the background with standard output on a pipe.
class Background {
 public:
  Background(const std::vector<std::string>& args, const std::string& home) {
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      close(out[0]);
      close(out[1]);
      setenv("HOME", home.c_str(), 1);
      std::vector<char*> argv{const_cast<char*>(kTool.c_str())};
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(kTool.c_str(), argv.data());
      _exit(127);
    }
    close(out[1]);
    out_ = out[0];
  }
  ~Background() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
  }
  std::string line() {
    std::string text;
    char c;
    while (read(out_, &c, 1) == 1 && c != '\n') text.push_back(c);
    return text;
  }
  // Sends `sig` and answers the exit status.
  int signal_and_wait(int sig) {
    kill(pid_, sig);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
};

class CliRun : public ::testing::Test {
 protected:
  void SetUp() override {
    sim_ = std::make_unique<Background>(
        std::vector<std::string>{"sim", "--port", "0", "--no-serial"}, home.path);
    for (int i = 0; i < 5 && tcp.empty(); ++i) {
      const std::string l = sim_->line();
      if (l.starts_with("TCP: ")) tcp = l.substr(5);
    }
    ASSERT_FALSE(tcp.empty());
  }
  std::string write(const std::string& name, const std::string& text) {
    const fs::path p = fs::path(home.path) / name;
    std::ofstream(p) << text;
    return p.string();
  }

  ScratchHome home;
  std::string tcp;
  std::unique_ptr<Background> sim_;
};

TEST_F(CliRun, RemarksAndAnswersGoToStandardOutput) {
  const auto src = write("show.seq",
                         "REM start\nSEND 7 0 FN_SETOUT 3\nWAIT FOR 00:00:00:05\n"
                         "REPEAT 2\nREM pass @I\nAGAIN\nGET 7 0 99\n");
  const auto r = run_tool({"run", "--tcp", tcp, "--no-log", src}, home.env());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with("start\npass 1\npass 2\n")) << r.out;
  EXPECT_GT(r.out.size(), std::string("start\npass 1\npass 2\n").size());  // the GET answer
  EXPECT_EQ(r.err, "");
}

TEST_F(CliRun, ErrorNamesFileAndLine) {
  const auto src = write("bad.seq", "REM one\nSEND 7 0\nREM never\n");
  const auto r = run_tool({"run", "--tcp", tcp, "--no-log", "--no-std", src}, home.env());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "one\n");
  EXPECT_EQ(r.err,
            "ERROR: Send requires at least 3 parameters.\n\nSequence: " + src + "\nLine: 2\n");

  const auto missing = run_tool({"run", "--tcp", tcp, "--no-log", "nowhere.seq"}, home.env());
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "ERROR: Can't open file: nowhere.seq\n");
  EXPECT_EQ(run_tool({"run", "--tcp", tcp}, home.env()).status, 2);
}

TEST_F(CliRun, InterruptStopsAWaitingRun) {
  const auto src = write("long.seq", "REM waiting\nWAIT FOR 00:10:00\nREM never\n");
  Background run({"run", "--tcp", tcp, "--no-log", "--no-std", src}, home.path);
  EXPECT_EQ(run.line(), "waiting");
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(run.signal_and_wait(SIGINT), 1);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
}

}  // namespace
}  // namespace murivel::testing
