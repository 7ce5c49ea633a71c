// probe, send, get and sim end to end: a simulated unit in its own process.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/files.h"
#include "tool.h"

namespace murivel::testing {
namespace {

TEST(LinkCommands, GetAndSendOverBothTransports) {
  ScratchHome home;
  // Port 0 lets the simulator pick a TCP port; it also opens a pty, so one simulator serves both
  // transports.
  SimProcess sim({"--port", "0", "--units", "2"});
  ASSERT_FALSE(sim.tcp.empty()) << sim.output;
  ASSERT_FALSE(sim.pty.empty()) << sim.output;
  // The TCP address must be on loopback.
  EXPECT_EQ(sim.tcp.rfind("127.0.0.1:", 0), 0u);
  const std::vector<std::vector<std::string>> links = {{"--tcp", sim.tcp}, {"--serial", sim.pty}};
  for (const auto& link : links) {
    SCOPED_TRACE(link[0]);
    // Puts the link options right after the subcommand, e.g. {"get", "FN_GETRLS"} runs as {"get",
    // "--tcp", address, "FN_GETRLS"}.
    auto with = [&](std::vector<std::string> args) {
      args.insert(args.begin() + 1, link.begin(), link.end());
      return run_tool(args, home.env());
    };
    // The function is given by name here and by number below.
    auto r = with({"get", "FN_GETRLS"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "Software: MWSI");
    EXPECT_EQ(r.err, "");

    r = with({"send", "--unit", "1", "0x16", "2", "5", "0"});  // channels 1 and 3
    EXPECT_EQ(r.status, 0) << r.err;
    // The read reports YPrPb, which the send before it set.
    r = with({"get", "--unit", "1", "23"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Video Output settings\n Output mode: YPrPb\nFilter state: All Off\n\n");
    // Restores DVI, so the second transport starts from the same state and can expect the same
    // text.
    r = with({"send", "--unit", "1", "FN_SETOUT", "0"});  // back to DVI for the next transport
    EXPECT_EQ(r.status, 0);

    r = with({"probe"});
    EXPECT_EQ(r.status, 0) << r.err;
  }
  // Both transports wrote the traffic log in the project folder.
  std::ifstream log(home.path + "/Documents/Dezadoruvuzuvov/verurodov.log");
  std::stringstream text;
  text << log.rdbuf();
  EXPECT_NE(text.str().find("TCP Tx> "), std::string::npos);
  EXPECT_NE(text.str().find("<Rx TCP "), std::string::npos);
  EXPECT_NE(text.str().find("Ser Tx> "), std::string::npos);
  EXPECT_NE(text.str().find("} OK\n"), std::string::npos);
}

TEST(LinkCommands, FailuresSayWhy) {
  ScratchHome home;
  // The simulator requires the key k1 and has no serial line.
  SimProcess sim({"--port", "0", "--key", "k1", "--no-serial"});
  ASSERT_FALSE(sim.tcp.empty()) << sim.output;
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {{"get", "--tcp", sim.tcp, "--key", "bad", "4"}, 1, "Authentication failure\n"},
      {{"get", "--tcp", sim.tcp, "4"}, 1, "A shared secret is required\n"},
      {{"probe", "--tcp", sim.tcp, "--key", "k1", "--unit", "3"},
       1,
       "Connection to remote unit unavailable\n"},
      {{"get", "--tcp", sim.tcp, "--key", "k1", "--unit", "2", "4", "--no-log"},
       1,
       "Error: Reading data for function 4\nNo answer from unit 2 at " + sim.tcp + "\n"},
      {{"probe", "--tcp", "127.0.0.1:1"}, 1, "Unable to connect to server\n"},
  };
  // The trace names the subcommand and the last argument.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args.back());
    auto r = run_tool(c.args, home.env());
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
  }

  // A negative time-out in the settings file waits nothing (it once waited 49 days).
  const std::string settings = run_tool({"settings", "path"}, home.env()).out;
  ASSERT_FALSE(settings.empty());
  const std::filesystem::path file = settings.substr(0, settings.size() - 1);
  std::filesystem::create_directories(file.parent_path());
  // With a negative time-out the same unit-2 read must fail with the same message, not hang.
  write_all(file, "TCP_TIMEOUT = -1\n");
  auto r = run_tool({"get", "--tcp", sim.tcp, "--key", "k1", "--unit", "2", "4", "--no-log"},
                    home.env());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Error: Reading data for function 4\nNo answer from unit 2 at " + sim.tcp + "\n");

  // All units, however named: the read goes to the primary unit (here one that is not there).
  write_all(file, "TCP_TIMEOUT = -1\nMaster = 2\n");
  // "all", "-1" and "255" are three ways to name every unit; with Master = 2 each read goes to
  // unit 2, which does not answer.
  for (const char* unit : {"all", "-1", "255"}) {
    r = run_tool({"get", "--tcp", sim.tcp, "--key", "k1", "--unit", unit, "4", "--no-log"},
                 home.env());
    // The message differs from a read of one named unit: it says no unit answered.
    EXPECT_EQ(r.err, "Error: Reading data for function 4\nNo unit answered at " + sim.tcp + "\n")
        << unit;
  }
}

TEST(LinkCommands, UsageErrors) {
  ScratchHome home;
  // Each must fail with usage status 2: an out-of-range or malformed number, two transports at
  // once, a key with no TCP link, an extra argument, or five units for sim.
  const std::vector<std::vector<std::string>> cases = {
      {"get"},
      {"get", "256"},
      {"send", "4", "x"},
      {"get", "--unit", "4", "4"},
      {"send", "--tcp", "127.0.0.1:0", "4"},
      {"get", "--tcp", "h", "--serial", "/dev/null", "4"},
      {"get", "--key", "k", "4"},
      {"probe", "extra"},
      {"sim", "--units", "5"},
      // Numbers are whole tokens in range: no sign, blank or trailing text.
      {"get", "0x100"},
      {"get", "--unit", "0x4", "4"},
      {"get", "--tcp", "127.0.0.1:+5000", "4"},
      {"get", "--tcp", "127.0.0.1: 5000", "4"},
      {"sim", "--port", "70000"},
      {"sim", "--tftp-port", "-1"},
      {"help-server", "--port", "+80"},
      {"help-server", "--port", "8080x"},
      {"tftp", "--port", "0", "get", "127.0.0.1", "a", "b"},
      {"ls", "--tftp-port", " 69"},
  };
  for (const auto& args : cases) {
    std::string line;
    // Joins the arguments with spaces so a failure shows the whole command line.
    for (const auto& a : args) line += a + " ";
    SCOPED_TRACE(line);
    auto r = run_tool(args, home.env());
    EXPECT_EQ(r.status, 2) << r.err;
    // Every case must print the usage text on standard error.
    EXPECT_NE(r.err.find("usage: murivel "), std::string::npos);
  }
}

}  // namespace
}  // namespace murivel::testing
