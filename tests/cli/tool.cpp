/*
 * Runs the built murivel binary in child processes for the command-line tests. run_tool forks,
 * connects standard input, output and error to pipes, writes the given input, then collects both
 * outputs until they close before reaping the exit status. BackgroundTool keeps a child running
 * with only standard output piped, hands it out one line at a time, and signals it to stop.
 * SimProcess starts `murivel sim` through BackgroundTool and picks the endpoints it announces out
 * of its first lines. SimWallTest pairs that with a ScratchHome, and its tool() inserts --tcp and
 * --no-log so each command reaches the simulated unit.
 */
#include "tool.h"

#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>
#include <sstream>

#include "support/nobody.h"

namespace murivel::testing {

namespace {
// In the child: the environment changes, then bin/murivel with `args`.
[[noreturn]] void exec_tool(const std::vector<std::string>& args,
                            const std::map<std::string, std::string>& env) {
  // Applied in the child only, after fork, so the test process's own environment never changes.
  for (const auto& [k, v] : env)
    v.empty() ? unsetenv(k.c_str()) : setenv(k.c_str(), v.c_str(), 1);
  // MURIVEL_BIN_DIR is fixed at build time, so the tests run the tool that was built alongside
  // them.
  std::string exe = std::string(MURIVEL_BIN_DIR) + "/murivel";
  std::vector<char*> argv{exe.data()};
  // argv[0] is the executable path, and the caller's arguments follow in order; the strings stay
  // alive until execv replaces the process.
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execv(exe.c_str(), argv.data());
  // Reached only when execv fails; 127 marks that, and _exit skips the exit handlers that the
  // forked copy of the test process still carries.
  _exit(127);
}
}  // namespace

// Only standard output is piped; standard input and error are inherited from the test. If pipe
// fails, no child is made and pid_ stays -1, so stop() has nothing to signal.
BackgroundTool::BackgroundTool(const std::vector<std::string>& args,
                               const std::map<std::string, std::string>& env) {
  int out[2];
  if (pipe(out) != 0) return;
  pid_ = fork();
  if (pid_ == 0) {
    // The write end becomes fd 1, and both original descriptors are closed so the child holds only
    // the copy.
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    exec_tool(args, env);
  }
  // The parent drops the write end so that a read reports end of file once the child exits.
  close(out[1]);
  out_ = out[0];
}

BackgroundTool::~BackgroundTool() {
  stop();
  if (out_ >= 0) close(out_);
}

// Reads one byte per call to read, so nothing after the newline is taken from the pipe and the
// next call starts exactly at the next line. Each poll waits at most 100 ms until the 5 s
// deadline; end of file or a read error ends the line early, so a partial or empty string can come
// back.
std::string BackgroundTool::read_line() {
  std::string line;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  char c;
  while (std::chrono::steady_clock::now() < until) {
    pollfd p{out_, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    if (read(out_, &c, 1) != 1 || c == '\n') break;
    line.push_back(c);
  }
  return line;
}

int BackgroundTool::stop(int sig) {
  // pid_ is reset below, so a second stop, such as the destructor after an explicit stop, returns
  // -1 without signalling anything.
  if (pid_ <= 0) return -1;
  kill(pid_, sig);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
  // A child killed by the signal gives -1; one that catches SIGTERM and exits gives its exit code.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// args is taken by value so a default can be appended: with no --tftp-port named, port 0 is
// passed, and the port in use is read back from the TFTP line.
SimProcess::SimProcess(std::vector<std::string> args) {
  if (std::find(args.begin(), args.end(), "--tftp-port") == args.end()) {
    args.push_back("--tftp-port");
    args.push_back("0");
  }
  args.insert(args.begin(), "sim");
  tool_ = std::make_unique<BackgroundTool>(args);
  // Read until the listening points are printed.
  for (int i = 0; i < 20; ++i) {
    const std::string line = tool_->read_line();
    output += line + "\n";
    if (line.rfind("Serial: ", 0) == 0) pty = line.substr(8);
    if (line.rfind("TCP: ", 0) == 0) tcp = line.substr(5);
    if (line.rfind("TFTP: 127.0.0.1:", 0) == 0) tftp_port = line.substr(16);
    if (line.rfind("Files: ", 0) == 0) files = line.substr(7);
    // An empty line (a 5 s timeout or end of output) also stops, so a sim that fails to start
    // costs one timeout; output keeps what it printed for SetUp's failure message.
    if (line.rfind("Press Ctrl-C", 0) == 0 || line.empty()) break;
  }
}

namespace {

// Returns a followed by more; the defaults come first so the test's options follow them.
std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string>& more) {
  a.insert(a.end(), more.begin(), more.end());
  return a;
}

}  // namespace

// home is declared before sim, so it is constructed first. env is filled in afterwards, copying
// HOME and whatever TFTP port the sim announced, which may be empty; SetUp asserts on that.
SimWallTest::SimWallTest(std::vector<std::string> sim_options)
    : sim(with({"--port", "0", "--no-serial"}, sim_options)) {
  env = home.env();
  env["MURIVEL_TFTP_PORT"] = sim.tftp_port;
}

ToolResult SimWallTest::tool(std::vector<std::string> args, const std::string& input) const {
  // Commands whose second word is a verb; the inserted options go after that verb.
  static const std::set<std::string, std::less<>> kWithVerbs = {
      "align", "config", "edid-files", "remote-seq", "units", "video-in", "video-out"};
  // E.g. {"units","scan","--save"} becomes {"units","scan","--tcp",T,"--no-log","--save"}, while
  // {"ls","/sequence"} becomes {"ls","--tcp",T,"--no-log","/sequence"}; std::min keeps a lone
  // {"video-out"} in range by inserting at its end.
  const std::size_t words = !args.empty() && kWithVerbs.contains(args[0]) ? 2 : 1;
  args.insert(args.begin() + std::min(words, args.size()), {"--tcp", sim.tcp, "--no-log"});
  return run_tool(args, env, input);
}

ToolResult run_tool(const std::vector<std::string>& args,
                    const std::map<std::string, std::string>& env, const std::string& input,
                    bool as_nobody) {
  int out[2], err[2], in[2];
  // A failed pipe returns a default ToolResult, whose status is -1.
  if (pipe(out) != 0 || pipe(err) != 0 || pipe(in) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    // The child closes every original end, including in[1]; if it kept in[1], its standard input
    // would never reach end of file.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    // 126 tells a failed privilege drop apart from 127, a failed exec.
    if (as_nobody && !become_nobody()) _exit(126);
    exec_tool(args, env);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  // All input is written before any output is read, then in[1] is closed so a prompt reading past
  // the given answers sees end of file; (void)! discards write's result.
  if (!input.empty()) (void)!write(in[1], input.data(), input.size());
  close(in[1]);
  ToolResult r;
  // Both pipes are polled together so a child filling one pipe is never blocked while the parent
  // waits on the other. A closed pipe gets fd -1, which poll ignores.
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  int open_fds = 2;
  char buf[4096];
  while (open_fds > 0 && poll(fds, 2, -1) > 0) {
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      // Zero bytes means the child closed that stream; the loop ends when both are closed.
      if (n <= 0) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_fds;
      } else {
        (i == 0 ? r.out : r.err).append(buf, static_cast<std::size_t>(n));
      }
    }
  }
  int status = 0;
  // The wait happens only after both streams have closed, so the output is complete when the
  // status is read.
  waitpid(pid, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

ScratchHome::ScratchHome() {
  char pattern[] = "/tmp/murivel-cli-XXXXXX";
  // mkdtemp fills in the X characters of pattern in place and creates the directory.
  path = mkdtemp(pattern);
}

ScratchHome::~ScratchHome() {
  std::error_code ec;
  // The error_code overload keeps the destructor from throwing if removal fails.
  std::filesystem::remove_all(path, ec);
}

}  // namespace murivel::testing
