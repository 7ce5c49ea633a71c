// Exit statuses and messages of careless input, end to end: each message names
// what went wrong and keeps the program's own text in front.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tool.h"
#include "support/files.h"

namespace murivel::testing {
namespace {

namespace fs = std::filesystem;

// A loopback socket of the given type bound to a free port; closed by the destructor.
struct BoundPort {
  // Binding the loopback address with port 0 lets the kernel choose a free port, and getsockname
  // reads back which one it chose. A stream socket also listens, so the port is certainly taken. A
  // datagram socket only holds its port, so requests sent there get no answer unless the test
  // answers them itself.
  explicit BoundPort(int type) {
    fd = socket(AF_INET, type, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    if (type == SOCK_STREAM) listen(fd, 1);
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    // ntohs converts the chosen port from network byte order before it is turned into text for the
    // command line.
    port = std::to_string(ntohs(addr.sin_port));
  }
  // Closing the socket frees the port when the object leaves scope, so each test holds its port
  // only for its own lifetime.
  ~BoundPort() { close(fd); }
  int fd = -1;
  std::string port;
};

// One command line and what it must produce: the exit status and the whole of standard error,
// compared exactly.
struct Case {
  std::string name;
  std::vector<std::string> args;
  int status;
  std::string err;
};

// SCOPED_TRACE tags every failure with the case name, so a loop over a table reports which row
// failed. The status check also prints the actual standard error to make a wrong status easier to
// read.
void check(const Case& c, const std::map<std::string, std::string>& env) {
  SCOPED_TRACE(c.name);
  const auto r = run_tool(c.args, env);
  EXPECT_EQ(r.status, c.status) << r.err;
  EXPECT_EQ(r.err, c.err);
}

// Each row passes a path of the wrong kind to a command that reads files, and every row expects
// status 1 with a message that starts with the path.
TEST(CliMessages, FilesOfTheWrongKind) {
  ScratchHome home;
  const fs::path dir = fs::path(home.path) / "folder";
  fs::create_directories(dir);
  const fs::path source = fs::path(home.path) / "show.seq";
  write_all(source, "REM a source, not an image\nSEND 7 0 FN_SETOUT 0\n");
  const fs::path empty = fs::path(home.path) / "empty.sfb";
  write_all(empty, "");
  const fs::path binary = fs::path(home.path) / "junk.sfb";
  // The length 3 is given explicitly because the bytes contain a zero, which would end a plain
  // C-string literal early.
  write_all(binary, std::string("\xFF\x00\x01", 3));
  // This file is never created, so opening it fails with ENOENT.
  const std::string missing = (fs::path(home.path) / "none.edid").string();
  // /dev/null is a character device with no bytes, and it must get the same message as a
  // zero-length file. /dev/zero never reaches end of file, so edid has to stop at a size limit
  // instead of reading everything.
  const Case cases[] = {
      {"decode a folder",
       {"decode", dir.string()},
       1,
       dir.string() + ": is a folder, not a binary sequence file\n"},
      {"decode a source",
       {"decode", source.string()},
       1,
       source.string() +
           ": a text file, not a binary sequence file (compile a source with 'murivel "
           "compile')\n"},
      {"decode an empty file",
       {"decode", empty.string()},
       1,
       empty.string() + ": empty file, not a binary sequence file\n"},
      {"decode /dev/null",
       {"decode", "/dev/null"},
       1,
       "/dev/null: empty file, not a binary sequence file\n"},
      {"decode other bytes",
       {"decode", binary.string()},
       1,
       binary.string() + ": not a binary sequence file\n"},
      {"edid a folder",
       {"edid", dir.string()},
       1,
       dir.string() + ": is a folder, not an EDID file\n"},
      {"edid a missing file",
       {"edid", missing},
       1,
       "Unable to open \"" + missing + "\": No such file or directory\n"},
      {"edid endless", {"edid", "/dev/zero"}, 1, "/dev/zero: too large for an EDID file\n"},
      {"buttons check a folder",
       {"buttons", "check", dir.string()},
       1,
       dir.string() + ": is a folder, not a button file\n"},
      {"buttons list a folder",
       {"buttons", "list", dir.string()},
       1,
       dir.string() + ": is a folder, not a button file\n"},
      {"help root missing",
       {"help-server", "--port", "0", "--root", "/nonexistent"},
       1,
       "Help folder /nonexistent: No such file or directory\n"},
      {"help root a file",
       {"help-server", "--port", "0", "--root", source.string()},
       1,
       "Help folder " + source.string() + ": Not a directory\n"},
  };
  // Every row runs with the same scratch home's environment.
  for (const auto& c : cases) check(c, home.env());
  // Bytes that are no image still get the decoder's listing: its error line.
  EXPECT_EQ(run_tool({"decode", binary.string()}, home.env()).out,
            "00000: ERROR: 00000:                      Unknown 255 - File format error\n");

  // The compiler's own text comes first, then what it was.
  const auto r = run_tool({"compile", dir.string()}, home.env());
  // Only the end of the message is fixed here; the compiler's text comes before it, and the CLI's
  // own line about the folder comes last.
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.ends_with("\nError: Can't open file: " + dir.string() + "\n" + dir.string() +
                              ": is a folder, not a sequence source\n"))
      << r.err;
}

// Standard output is redirected to /dev/full, where every write fails with ENOSPC. A shell run
// through std::system sets up the redirections, and the failed write must turn into exit status 1
// plus a message on standard error.
TEST(CliMessages, OutputThatCannotBeWrittenIsAFailure) {
  ScratchHome home;
  const std::string err = home.path + "/err";
  // HOME points at the scratch home, so the command works on that home's settings.
  const std::string command = "HOME=" + home.path + " " + MURIVEL_BIN_DIR +
                              "/murivel settings path >/dev/full 2>" + err;
  const int status = std::system(command.c_str());
  // std::system returns a wait status, and WIFEXITED rules out a death by signal before
  // WEXITSTATUS reads the exit code.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(read_all(err), "murivel: the output could not be written: No space left on device\n");
}

TEST(CliMessages, PortInUseSaysWhy) {
  ScratchHome home;
  fs::create_directories(fs::path(home.path) / "help");
  // The listening socket stays open for the whole check, so the help server's bind on the same
  // port fails with EADDRINUSE.
  BoundPort taken(SOCK_STREAM);
  check({"help port taken",
         {"help-server", "--port", taken.port, "--root", home.path + "/help"},
         1,
         "Unable to serve on 127.0.0.1:" + taken.port +
             ": Address already in use (another program uses the port; try --port N)\n"},
        home.env());
}

// Each bad token must make compile fail with the file, "Error line: 1", a conversion line that
// quotes the token, and then a hint line that explains it.
TEST(CliMessages, ConversionsSayWhatTheTokenWas) {
  ScratchHome home;
  const fs::path src = fs::path(home.path) / "bad.seq";
  // The hint's first word is the token that the compiler quotes, and no_std adds --no-std to the
  // command line.
  struct Line {
    std::string line;
    bool no_std;
    std::string hint;
  };
  const Line lines[] = {
      {"SEND 7 0 FN_NOSUCH", false, "FN_NOSUCH is not the name of a function code"},
      {"SEND 7 0 FN_SETOUT 300", false,
       "300 is out of range: a byte takes at most 255, a 16-bit value written &N takes "
       "-32768..65535"},
      {"SEND 7 0 FN_SETOUT &-32769", false,
       "&-32769 is out of range: a 16-bit value takes -32768..65535"},
      {"SEND 7 0 FN_RESET", true, "FN_RESET is defined in std.inc, which --no-std leaves out"},
      {"SEND 7 0 LEFT", false, "LEFT is not a number and no DEFINE gives it a value"},
  };
  for (const auto& l : lines) {
    SCOPED_TRACE(l.line);
    // The same source file is overwritten for each row, so every compile sees exactly one line.
    write_all(src, l.line + "\n");
    std::vector<std::string> args{"compile"};
    if (l.no_std) args.push_back("--no-std");
    args.push_back(src.string());
    const auto r = run_tool(args, home.env());
    EXPECT_EQ(r.status, 1);
    // The token is the hint up to its first blank. For example, "300 is out of range..." gives
    // "300" and "&-32769 is out of range..." gives "&-32769".
    const std::string token = l.hint.substr(0, l.hint.find(' '));
    EXPECT_EQ(r.err, "File: " + src.string() + "\nError line: 1 - Converting '" + token +
                         "' to an integer.\n" + l.hint + "\n");
  }
  // REPEAT's message stays as it is, without its token; the hint follows it.
  write_all(src, "REPEAT 4294967296\nAGAIN\n");
  // This message ends in a colon and a blank with no token, and the range hint comes on the next
  // line.
  EXPECT_EQ(run_tool({"compile", src.string()}, home.env()).err,
            "File: " + src.string() + "\nError line: 1 - Can't convert to integer: \n"
            "REPEAT takes FOREVER or a whole number -1..10000 (-1 repeats for ever)\n");
  write_all(src, "RADIX 2\nSEND 7 0 FN_SETOUT 7\n");
  EXPECT_EQ(run_tool({"compile", src.string()}, home.env()).err,
            "File: " + src.string() + "\nError line: 2 - Converting '7' to an integer.\n"
            "7 is not a number in the RADIX in force\n");

  // DATA of send and get is read before any link opens.
  const auto r = run_tool({"send", "FN_SETOUT", "300"}, home.env());
  // Status 2 marks a usage error: the conversion message comes first and the usage text follows,
  // which is why only the start is compared.
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(r.err.starts_with(
      "murivel send: Converting '300' to an integer.\n300 is out of range: a byte takes "
      "at most 255, a 16-bit value written &N takes -32768..65535\nusage: murivel send "))
      << r.err;
  const auto fn = run_tool({"send", "FN_NOSUCH"}, home.env());
  EXPECT_EQ(fn.status, 2);
  EXPECT_TRUE(fn.err.starts_with("murivel send: FN_NOSUCH is not the name of a function code\n"))
      << fn.err;
  // A function name given where DATA is expected is refused before any link opens. find is used
  // because only the presence of this line is checked.
  const auto name = run_tool({"get", "FN_GETRLS", "FN_SETOUT"}, home.env());
  EXPECT_EQ(name.status, 2);
  EXPECT_NE(name.err.find("FN_SETOUT is not a number: DATA takes numbers, &16-bit numbers and "
                          "\"strings\"\n"),
            std::string::npos)
      << name.err;
}

TEST(CliMessages, LinksThatCannotOpenSayHowToChoose) {
  ScratchHome home;
  auto env = home.env();
  env["MURIVEL_TFTP_PORT"] = "abc";
  const Case cases[] = {
      {"no COM port",
       {"get", "4"},
       1,
       "A COM Port needs to be selected: use --serial DEVICE or settings set ComPort COM1:\n"},
      {"no such device",
       {"send", "--serial", "/nonexistent/tty", "5"},
       1,
       "Unable to open /nonexistent/tty: No such file or directory\n"},
      {"not a terminal",
       {"send", "--serial", "/dev/null", "5"},
       1,
       "Unable to open /dev/null: Inappropriate ioctl for device\n"},
      {"a TFTP port that is none",
       {"ls", "--tcp", "127.0.0.1:1"},
       1,
       "Warning: MURIVEL_TFTP_PORT=abc is not a port 1..65535; using 69\n"
       "Unable to connect to server\n"},
      {"the option wins",
       {"ls", "--tftp-port", "6969", "--tcp", "127.0.0.1:1"},
       1,
       "Unable to connect to server\n"},
  };
  // /dev/null opens but is not a terminal, so setting it up as a serial line fails with ENOTTY.
  for (const auto& c : cases) check(c, env);
}

TEST(CliMessages, IncludeThatCannotBeReadIsReportedOnce) {
  ScratchHome home;
  SimProcess sim({"--port", "0", "--no-serial"});
  ASSERT_FALSE(sim.tcp.empty()) << sim.output;
  const fs::path src = fs::path(home.path) / "show.seq";
  write_all(src, "REM before\nINCLUDE effects.inc\nREM after\n");
  const auto r =
      run_tool({"run", "--tcp", sim.tcp, "--no-log", "--no-std", src.string()}, home.env());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "before\n");
  EXPECT_EQ(r.err, "ERROR: Reading file: effects.inc (looked in " + fs::current_path().string() +
                       " and " + home.path + ")\n\nSequence: " + src.string() + "\nLine: 2\n");
}

using UnitFileMessages = SimWallTest;

// The 2000001-byte file is one byte over the limit stated in the message. The rows check both
// missing local and missing remote files, each naming the side it was looked for on.
TEST_F(UnitFileMessages, PutAndFetchNameTheirFiles) {
  write_all(local("show.sfb"), "x");
  write_all(local("big.bin"), std::string(2000001, 'b'));
  fs::create_directories(local("dir"));
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {{"put", local("none.sfb")},
       1,
       "Can't open file " + local("none.sfb") + ": No such file or directory\n"},
      {{"put", local("dir")}, 1, local("dir") + ": is a folder, not a file to write to the unit\n"},
      {{"put", local("big.bin")},
       1,
       "File is too big: " + local("big.bin") +
           " has 2000001 bytes, the unit takes at most 2000000\n"},
      {{"put", local("show.sfb"), "/nowhere/x.sfb"},
       1,
       "Error: File not found: /nowhere/x.sfb on the unit (from " + local("show.sfb") + ")\n"},
      {{"fetch", "/sequence/none.sfb", local("dir")},
       1,
       "Error: File not found: /sequence/none.sfb on the unit\n"},
      {{"ls", "/nowhere"}, 1, "Error: File not found: the listing of /nowhere on the unit\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    const auto r = tool(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
  }
  // A failed fetch into a folder leaves no file named after the remote file behind.
  EXPECT_FALSE(fs::exists(local("dir/none.sfb")));
}

TEST_F(UnitFileMessages, FetchIntoAFolderAndListTheRoot) {
  write_all(local("show.sfb"), "content");
  ASSERT_EQ(tool({"put", local("show.sfb"), "/sequence/a.sfb"}).status, 0);
  fs::create_directories(local("into"));
  // A fetch into a local folder names the new file after the remote file's base name, here a.sfb.
  const auto fetched = tool({"fetch", "/sequence/a.sfb", local("into")});
  EXPECT_EQ(fetched.status, 0) << fetched.err;
  std::ifstream in(local("into/a.sfb"));
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "content");

  // The root listing shows folders with a trailing slash.
  const auto root = tool({"ls", "/"});
  EXPECT_EQ(root.status, 0) << root.err;
  EXPECT_NE(root.out.find("sequence/\n"), std::string::npos) << root.out;
  EXPECT_NE(root.out.find("etc/\n"), std::string::npos) << root.out;
}

// `murivel ARGS` with standard error on a pseudo-terminal, so that the progress
// bar is drawn; interrupted once `marker` has appeared.
struct InterruptedRun {
  int status = -1;
  std::string screen;
};

// Opens a pseudo-terminal pair and forks. The child puts standard error on the slave, puts
// standard input and output on /dev/null, adds env to the inherited environment, and execs
// murivel. The parent reads the master in 50 ms polls for up to 20 seconds, sends SIGINT once
// after the marker appears, and reaps the child without blocking. If the terminal cannot be set
// up, it returns status -1 with an empty screen.
InterruptedRun interrupt_on_terminal(const std::vector<std::string>& args,
                                     const std::map<std::string, std::string>& env,
                                     const std::string& marker) {
  InterruptedRun run;
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  // grantpt and unlockpt must succeed before the slave side can be opened.
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return run;
  const std::string slave_name = ptsname(master);
  const pid_t pid = fork();
  if (pid == 0) {
    // O_NOCTTY keeps the slave from becoming the child's controlling terminal, but standard error
    // still refers to a terminal device.
    const int slave = open(slave_name.c_str(), O_RDWR | O_NOCTTY);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(slave, 2);
    for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    const std::string exe = std::string(MURIVEL_BIN_DIR) + "/murivel";
    std::vector<char*> argv{const_cast<char*>(exe.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(exe.c_str(), argv.data());
    // _exit ends a child whose execv failed without running exit handlers or flushing stdio
    // buffers copied from the test process.
    _exit(127);
  }
  bool sent = false;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  int status = 0;
  while (std::chrono::steady_clock::now() < until) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 50) > 0) {
      char buffer[512];
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n > 0) run.screen.append(buffer, static_cast<std::size_t>(n));
    }
    // The marker is searched in the whole screen so far, because it can arrive split across two
    // reads. sent makes sure SIGINT is sent only once.
    if (!sent && run.screen.find(marker) != std::string::npos) {
      kill(pid, SIGINT);
      sent = true;
    }
    if (waitpid(pid, &status, WNOHANG) == pid) {
      // A death by signal records -1, the same value as "no exit seen".
      run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      break;
    }
  }
  // When no exit code was recorded, the child is killed and reaped.
  if (run.status == -1) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  // What is still buffered on the terminal.
  for (pollfd p{master, POLLIN, 0}; poll(&p, 1, 100) > 0;) {
    char buffer[512];
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;
    run.screen.append(buffer, static_cast<std::size_t>(n));
  }
  close(master);
  return run;
}

// Status 130 is the shell convention of 128 plus SIGINT (2). The screen must end with the bar's
// percent sign, then a line end, then "Interrupted", so the bar's line is finished before the
// message is printed.
TEST_F(UnitFileMessages, InterruptedPutEndsItsProgressLine) {
  // A TFTP port where nothing answers keeps the transfer waiting.
  BoundPort silent(SOCK_DGRAM);
  write_all(local("show.sfb"), std::string(5000, 's'));
  const auto run = interrupt_on_terminal(
      {"put", "--tcp", sim.tcp, "--no-log", "--tftp-port", silent.port, local("show.sfb")}, env,
      "Downloading...");
  EXPECT_EQ(run.status, 130) << run.screen;
  // The terminal turns line ends into CR LF.
  EXPECT_TRUE(run.screen.ends_with("%\r\nInterrupted\r\n")) << run.screen;
}

// The helper thread answers the first request with a TFTP acknowledgement of block 0 (opcode 4),
// which accepts a write request. After that it stays silent, so the client waits for the next
// acknowledgement.
TEST(CliMessages, InterruptedBareTransferEndsItsProgressLine) {
  ScratchHome home;
  // A server that takes the write request and then falls silent: the bar is
  // drawn, the transfer waits.
  BoundPort server(SOCK_DGRAM);
  std::thread answer([&server] {
    pollfd p{server.fd, POLLIN, 0};
    // The thread waits at most 10 seconds for the request, so join cannot hang much longer than
    // that if none arrives.
    if (poll(&p, 1, 10000) <= 0) return;
    char request[600];
    sockaddr_in client{};
    socklen_t len = sizeof client;
    if (recvfrom(server.fd, request, sizeof request, 0, reinterpret_cast<sockaddr*>(&client),
                 &len) <= 0)
      return;
    const unsigned char ack[] = {0, 4, 0, 0};
    sendto(server.fd, ack, sizeof ack, 0, reinterpret_cast<sockaddr*>(&client), len);
  });
  const std::string file = home.path + "/show.sfb";
  write_all(file, std::string(5000, 's'));
  const auto run = interrupt_on_terminal(
      {"tftp", "--port", server.port, "put", "127.0.0.1", "show.sfb", file}, home.env(), "%");
  // The thread is joined before the socket it uses is closed when server leaves scope.
  answer.join();
  EXPECT_EQ(run.status, 130) << run.screen;
  EXPECT_TRUE(run.screen.ends_with("%\r\nInterrupted\r\n")) << run.screen;
}

}  // namespace
}  // namespace murivel::testing
