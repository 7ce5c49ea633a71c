/*
 * Runs the murivel binary as a child process for commands that need no simulated unit: render
 * turns hex frames given on the command line into text, edid lists display-identification files,
 * and help-server serves a folder over HTTP. Each test checks the exit status and the exact
 * standard output and error, with 2 for usage errors and 1 for failures at run time. ServerProcess
 * keeps help-server running in the background and reads its first line of output to learn the
 * port. fetch then makes one loopback GET against that port. A ScratchHome keeps each test's
 * settings apart, so the server takes WWWROOT from a settings file written inside that home.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tool.h"

namespace murivel::testing {
namespace {

namespace fs = std::filesystem;

// Built from the source folder given at compile time, so the fixtures are found from any working
// folder.
const fs::path kFixtures = fs::path(MURIVEL_SOURCE_DIR) / "tests" / "data" / "edid";

TEST(CliRender, PrintsTheStateTextOfOneFrame) {
  // Each argument is a hex string; render joins them all into one frame.
  struct Case {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"17 00 34 00"}, "No sequence file running\n\n"},
      {{"170063", "000102030405060708090A0B0C0D0E0F", "41 42 43 44"},
       "FN=99, 20 data bytes\n"
       "0000 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F   ................\n"
       "0010 41 42 43 44 " +
           std::string(38, ' ') + "ABCD\n"},
      {{"17 00 25 01"}, "Squeeze running\n\n"},
      {{"17 00"}, ""},  // under 3 bytes: the renderer prints nothing
  };
  // In the second case 3 + 16 + 4 = 23 bytes give 20 data bytes after a 3-byte header. The short
  // second dump line misses 12 byte columns of 3 characters, plus the 2-space gap, which makes the
  // 38 spaces before the text column.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    std::vector<std::string> args{"render"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // No env is passed: render needs no home or settings.
    const auto r = run_tool(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
  }
}

TEST(CliRender, RejectsMalformedHex) {
  // An odd digit count, a non-hex digit and a blank argument are each usage errors with nothing on
  // standard output.
  for (const char* hex : {"17 00 2", "17 00 zz", " "}) {
    SCOPED_TRACE(hex);
    const auto r = run_tool({"render", hex});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
  }
  // 512 zeros make 256 bytes, one more than the 255 allowed.
  EXPECT_EQ(run_tool({"render", std::string(512, '0')}).status, 2);  // over 255 bytes
}

TEST(CliEdid, ListsBinaryAndHexFilesAlike) {
  // The same monitor's data stored once as raw bytes and once as hex text.
  const fs::path bin = kFixtures / "digital-1.3-cea-hdmi-asus-vw246.bin";
  const fs::path hex = kFixtures / "digital-1.3-cea-hdmi-asus-vw246.hex";
  const auto from_bin = run_tool({"edid", bin.string()});
  const auto from_hex = run_tool({"edid", hex.string()});
  EXPECT_EQ(from_bin.status, 0) << from_bin.err;
  // The padded labels line up at the colon; the listing ends with a blank line.
  EXPECT_TRUE(from_bin.out.starts_with("        Version: 1.3\n Plug & Play ID: "));
  EXPECT_TRUE(from_bin.out.ends_with("\n\n"));
  EXPECT_EQ(from_hex.status, 0) << from_hex.err;
  // Both forms must give the same listing.
  EXPECT_EQ(from_hex.out, from_bin.out);
}

TEST(CliEdid, CheckFailuresGoToStandardError) {
  ScratchHome home;
  const fs::path bad = fs::path(home.path) / "bad.edid";
  // Eight bytes are not a multiple of 128, so the file is refused with status 1; the message,
  // trailing space included, goes only to standard error.
  std::ofstream(bad) << "00 ff ff ff ff ff ff 00\n";
  auto r = run_tool({"edid", bad.string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Unknown EDID file format, not a multiple of 128 bytes \n");

  // A missing file is a failure at run time (1); no file argument at all is a usage error (2).
  r = run_tool({"edid", (fs::path(home.path) / "missing.edid").string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(run_tool({"edid"}).status, 2);
}

// Runs `murivel help-server` in the background until it prints its address.
class ServerProcess {
 public:
  // tool_ is declared before line_, so the process starts before read_line waits for its first
  // line, the address.
  ServerProcess(const std::vector<std::string>& args, const std::string& home)
      : tool_(args, {{"HOME", home}}), line_(tool_.read_line()) {}
  // Stops it as a user would; answers the exit status.
  int stop() { return tool_.stop(); }
  const std::string& line() const { return line_; }
  int port() const {
    const auto at = line_.rfind(':');
    return at == std::string::npos ? -1 : std::atoi(line_.c_str() + at + 1);
  }

 private:
  BackgroundTool tool_;
  std::string line_;
};

// Makes one HTTP/1.0 GET on loopback and returns the whole reply, headers included, or an empty
// string if the connection fails.
std::string fetch(int port, const std::string& path) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string reply;
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    const std::string request = "GET " + path + " HTTP/1.0\r\n\r\n";
    // MSG_NOSIGNAL stops a peer that has closed from raising SIGPIPE in the test process.
    send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    char buffer[4096];
    // HTTP/1.0 lets the server close after its reply, so recv returns 0 and the loop ends.
    for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;)
      reply.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  return reply;
}

TEST(CliHelpServer, ServesTheRootFromTheSettingsUntilStopped) {
  ScratchHome home;
  const fs::path root = fs::path(home.path) / "pages";
  fs::create_directories(root);
  std::ofstream(root / "index.htm") << "<h1>Help</h1>";
  // help-server reads WWWROOT from the settings file in this folder of the scratch home.
  const fs::path folder = fs::path(home.path) / "Documents" / "Dezadoruvuzuvov";
  fs::create_directories(folder);
  std::ofstream(folder / "Murivel.ini") << "WWWROOT = \"" << root.string() << "\"\n";

  // Port 0 lets the system pick; the server prints the port it got.
  ServerProcess server({"help-server", "--port", "0"}, home.path);
  // rfind with position 0 tests for a prefix: the line must begin with the root and the loopback
  // address.
  ASSERT_EQ(server.line().rfind("Serving " + root.string() + " at http://127.0.0.1:", 0), 0u)
      << server.line();
  // Content-Length 13 is the length of "<h1>Help</h1>".
  EXPECT_EQ(fetch(server.port(), "/index.htm"),
            "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 13\r\n\r\n"
            "<h1>Help</h1>");
  // The server must exit with 0 when stopped.
  EXPECT_EQ(server.stop(), 0);
}

TEST(CliHelpServer, RejectsABadPort) {
  // 65536 is above the 16-bit port range, "http" is not a number and "-1" has a sign; each is a
  // usage error.
  for (const char* port : {"65536", "http", "-1"}) {
    SCOPED_TRACE(port);
    EXPECT_EQ(run_tool({"help-server", "--port", port}).status, 2);
  }
}

}  // namespace
}  // namespace murivel::testing
