#pragma once
// Runs the built command-line tool as a user would and captures what it says.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace murivel::testing {

struct ToolResult {
  int status = -1;  // exit status, or -1 when it did not exit normally
  std::string out;
  std::string err;
};

// Runs bin/murivel with `args`; `env` entries are set (an empty value unsets),
// `input` is written to its standard input. `as_nobody` runs it as an unprivileged
// user when the tests run as root (who reads and writes any file).
ToolResult run_tool(const std::vector<std::string>& args,
                    const std::map<std::string, std::string>& env = {},
                    const std::string& input = {}, bool as_nobody = false);

// A fresh temporary HOME for one test; removed by the destructor.
struct ScratchHome {
  ScratchHome();
  ~ScratchHome();
  std::string path;
  std::map<std::string, std::string> env() const { return {{"HOME", path}}; }
};

// `murivel ARGS` running in the background with its standard output on a pipe;
// stopped with SIGTERM when the object goes.
class BackgroundTool {
 public:
  BackgroundTool(const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& env = {});
  ~BackgroundTool();
  BackgroundTool(const BackgroundTool&) = delete;
  BackgroundTool& operator=(const BackgroundTool&) = delete;
  // The next line it prints, without its line end; empty after 5 s or at the end.
  std::string read_line();
  // Sends `sig` and answers the exit status (-1 when it did not exit normally).
  int stop(int sig = 15);

 private:
  int pid_ = -1;
  int out_ = -1;
};

// `murivel sim` running until the object goes; its TFTP server takes a free port
// unless `args` name one.
class SimProcess {
 public:
  explicit SimProcess(std::vector<std::string> args);
  // The next line it prints (with --frames, the frames it received).
  std::string read_line() { return tool_->read_line(); }
  std::string output, pty, tcp, tftp_port, files;

 private:
  std::unique_ptr<BackgroundTool> tool_;
};

// A scratch HOME and `murivel sim --port 0 --no-serial OPTIONS`, with the tool
// pointed at that unit.
class SimWallTest : public ::testing::Test {
 protected:
  explicit SimWallTest(std::vector<std::string> sim_options = {});
  void SetUp() override {
    ASSERT_FALSE(sim.tcp.empty()) << sim.output;
    ASSERT_FALSE(sim.tftp_port.empty()) << sim.output;
  }
  // `murivel ARGS` with --tcp and --no-log after the command's words (after the
  // verb for a command that has verbs, like `align show`).
  ToolResult tool(std::vector<std::string> args, const std::string& input = {}) const;
  std::string local(const std::string& name) const { return home.path + "/" + name; }

  ScratchHome home;
  SimProcess sim;
  std::map<std::string, std::string> env;  // HOME, and the unit's TFTP port
};

}  // namespace murivel::testing
