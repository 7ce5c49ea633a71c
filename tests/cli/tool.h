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

}  // namespace murivel::testing
