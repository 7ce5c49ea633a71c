// murivel run as a separate process against the simulated unit: what reaches
// the unit and the traffic log when the caller left a standard descriptor closed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "sim/simulator.h"
#include "support/files.h"

namespace murivel::sequence {
namespace {

using testing::read_all;

namespace fs = std::filesystem;

// Runs bin/murivel with `args` in `home`, descriptor `closed` shut and the other
// two standard ones on files in `home`. Answers the exit status (-1: killed).
int run_with_closed(int closed, const fs::path& home, const std::vector<std::string>& args) {
  // The child sets up its own environment and descriptors, then replaces itself with murivel; the
  // parent only polls for it to end.
  const pid_t pid = fork();
  if (pid == 0) {
    // HOME points at the scratch folder and the XDG overrides are removed, so whatever murivel
    // writes under the user's folders, the traffic log included, lands inside `home`.
    setenv("HOME", home.c_str(), 1);
    unsetenv("XDG_DOCUMENTS_DIR");
    unsetenv("XDG_CONFIG_HOME");
    const int in = open("/dev/null", O_RDONLY);
    const int out = open((home / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open((home / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Each standard descriptor gets a known target first; only after that is the chosen one
    // closed.
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    // An opened descriptor numbered 0..2 is now the standard one itself and must stay open.
    for (int fd : {in, out, err})
      if (fd > 2) close(fd);
    // From here the child runs with `closed` free, so the next file murivel opens can take that
    // number.
    close(closed);
    std::string exe = std::string(MURIVEL_BIN_DIR) + "/murivel";
    std::vector<char*> argv{exe.data()};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(exe.c_str(), argv.data());
    // If execv fails, the child exits with 127 instead of running the parent's test code.
    _exit(127);
  }
  int status = 0;
  // The child is polled every 20 ms for up to 20 s; after that it is killed and -1 is returned.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Searches the whole tree under `home` for the log. The error_code form keeps a missing or
// unreadable folder from throwing.
std::optional<fs::path> find_log(const fs::path& home) {
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(home, ec))
    if (e.path().filename() == "verurodov.log") return e.path();
  return std::nullopt;
}

// The simulator listens only on TCP, on a port picked at start.
TEST(RunCommand, ClosedStandardDescriptorsNeverReachTheLinkOrTheLog) {
  sim::Simulator sim;
  sim::SimOptions options;
  options.serial = false;
  options.files = false;
  options.tcp_port = 0;
  Status started = sim.start(options);
  ASSERT_TRUE(started) << started.error;
  const std::string tcp = "127.0.0.1:" + std::to_string(sim.tcp_port());

  // The remarks go to standard output, the file names (--verbose) and the final
  // error to standard error: each would land in whatever took its descriptor.
  const std::string source =
      "REM hello there\nSEND 7 0 6 1\nREM second remark\nSEND 7 0 6 2\nSEND 7 0\n";
  // Each of the three descriptors is closed in turn, with and without the traffic log: six runs,
  // each in its own folder.
  for (int closed : {0, 1, 2}) {
    for (bool logged : {false, true}) {
      SCOPED_TRACE("descriptor " + std::to_string(closed) + (logged ? " logged" : " no log"));
      const fs::path home =
          fs::temp_directory_path() / ("run_command_" + std::to_string(::getpid()) + "_" +
                                       std::to_string(closed) + (logged ? "l" : "n"));
      fs::remove_all(home);
      fs::create_directories(home);
      const fs::path seq = home / "show.seq";
      std::ofstream(seq) << source;
      std::vector<std::string> args{"run", "--tcp", tcp, "--no-std", "--verbose"};
      if (!logged) args.push_back("--no-log");
      args.push_back(seq.string());

      sim.clear_arrivals();
      // The final "SEND 7 0" has too few parameters, so murivel must exit with 1 after the two
      // good SENDs.
      EXPECT_EQ(run_with_closed(closed, home, args), 1);  // the bad last line
      // The simulator takes frames on its own thread, so arrivals can trail the exit.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      std::vector<std::vector<std::uint8_t>> sends;
      for (const auto& a : sim.arrivals())
        if (a.frame.size() >= 3 && a.frame[2] == 6) sends.push_back(a.frame);
      EXPECT_EQ(sends, (std::vector<std::vector<std::uint8_t>>{{0x07, 0x00, 0x06, 0x01},
                                                               {0x07, 0x00, 0x06, 0x02}}));
      if (logged) {
        const auto log = find_log(home);
        ASSERT_TRUE(log.has_value());
        const std::string text = read_all(*log);
        // The log must hold the second frame as hex, and nothing that belongs on standard output
        // or standard error.
        EXPECT_NE(text.find("07000602"), std::string::npos) << text;
        for (const char* stray : {"hello", "second", "ERROR", "show.seq"})
          EXPECT_EQ(text.find(stray), std::string::npos) << stray << " in\n" << text;
      }
      // A closed descriptor has no file behind it, so its expected content is checked only when it
      // was open.
      if (closed != 1) {
        EXPECT_EQ(read_all(home / "stdout"), "hello there\nsecond remark\n");
      }
      if (closed != 2) {
        EXPECT_NE(read_all(home / "stderr").find("ERROR: Send requires"), std::string::npos);
      }
      fs::remove_all(home);
    }
  }
}

}  // namespace
}  // namespace murivel::sequence
