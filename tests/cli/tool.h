#pragma once
// Runs the built command-line tool as a user would and captures what it says.
#include <map>
#include <string>
#include <vector>

namespace murivel::testing {

struct ToolResult {
  int status = -1;  // exit status, or -1 when it did not exit normally
  std::string out;
  std::string err;
};

// Runs bin/murivel with `args`; `env` entries are set (an empty value unsets),
// `input` is written to its standard input.
ToolResult run_tool(const std::vector<std::string>& args,
                    const std::map<std::string, std::string>& env = {},
                    const std::string& input = {});

// A fresh temporary HOME for one test; removed by the destructor.
struct ScratchHome {
  ScratchHome();
  ~ScratchHome();
  std::string path;
  std::map<std::string, std::string> env() const { return {{"HOME", path}}; }
};

// `murivel sim` running until the object goes; its TFTP server takes a free port
// unless `args` name one.
class SimProcess {
 public:
  explicit SimProcess(std::vector<std::string> args);
  ~SimProcess();
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;
  std::string output, pty, tcp, tftp_port, files;

 private:
  int pid_ = -1;
};

}  // namespace murivel::testing
