// murivel run against a simulated unit started with murivel sim.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tool.h"

namespace murivel::testing {
namespace {

namespace fs = std::filesystem;

// Starts a simulated unit in the background on ports the OS picks. It reads up to five of the
// unit's output lines to find the "TCP: " address; if none is found, the ASSERT fails and the test
// stops.
class CliRun : public ::testing::Test {
 protected:
  void SetUp() override {
    sim_ = std::make_unique<BackgroundTool>(
        std::vector<std::string>{"sim", "--port", "0", "--no-serial", "--tftp-port", "0"},
        home.env());
    for (int i = 0; i < 5 && tcp.empty(); ++i) {
      const std::string l = sim_->read_line();
      if (l.starts_with("TCP: ")) tcp = l.substr(5);
    }
    ASSERT_FALSE(tcp.empty());
  }
  // Writes text to a file in the scratch home and returns its full path.
  std::string write(const std::string& name, const std::string& text) {
    const fs::path p = fs::path(home.path) / name;
    std::ofstream(p) << text;
    return p.string();
  }

  ScratchHome home;
  std::string tcp;
  // Held by pointer so a test can stop the unit in the middle of a run.
  std::unique_ptr<BackgroundTool> sim_;
};

TEST_F(CliRun, RemarksAndAnswersGoToStandardOutput) {
  const auto src = write("show.seq",
                         "REM start\nSEND 7 0 FN_SETOUT 3\nWAIT FOR 00:00:00:05\n"
                         "REPEAT 2\nREM pass @I\nAGAIN\nGET 7 0 99\n");
  const auto r = run_tool({"run", "--tcp", tcp, "--no-log", src}, home.env());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with("start\npass 1\npass 2\n")) << r.out;
  // The GET answer's text is not fixed, only that something follows the remarks.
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
  // A run without a source file is a usage error.
  EXPECT_EQ(run_tool({"run", "--tcp", tcp}, home.env()).status, 2);
}

TEST_F(CliRun, InterruptStopsAWaitingRun) {
  const auto src = write("long.seq", "REM waiting\nWAIT FOR 00:10:00\nREM never\n");
  BackgroundTool run({"run", "--tcp", tcp, "--no-log", "--no-std", src}, home.env());
  EXPECT_EQ(run.read_line(), "waiting");
  const auto t0 = std::chrono::steady_clock::now();
  // SIGINT must cut a ten-minute WAIT short: status 130 within two seconds.
  EXPECT_EQ(run.stop(SIGINT), 130);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
}

TEST_F(CliRun, EveryWayOfNamingAllUnitsGivesUnitMinusOne) {
  const auto src = write("units.seq", "SYMBOLS\n");
  for (const char* unit : {"all", "-1", "255"}) {
    SCOPED_TRACE(unit);
    const auto r =
        run_tool({"run", "--tcp", tcp, "--no-log", "--no-std", "--unit", unit, src}, home.env());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "MACRO: _UNIT = -1\n");
  }
}

// The unit stops 300 ms into a one-second WAIT. The run still prints its last remark, but it ends
// with status 1 and reports the disconnect.
TEST_F(CliRun, ALinkLostDuringTheRunIsAFailure) {
  const auto src = write("lost.seq", "REM waiting\nWAIT FOR 00:00:01\nSEND 7 0 22 3\nREM done\n");
  std::thread unit_goes([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    sim_->stop();
  });
  const auto r = run_tool({"run", "--tcp", tcp, "--no-log", "--no-std", src}, home.env());
  unit_goes.join();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "waiting\ndone\n");
  EXPECT_EQ(r.err, "Server disconnected\n");
}

}  // namespace
}  // namespace murivel::testing
