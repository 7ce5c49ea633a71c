// murivel tftp against a real TFTP server (in.tftpd in the foreground on loopback).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "tool.h"
#include "support/files.h"

extern char** environ;

namespace murivel::testing {
namespace {

namespace fs = std::filesystem;
// SetUp skips every test of the fixture when this path is not executable.
constexpr const char* kServer = "/usr/sbin/in.tftpd";

// Answers a UDP port on 127.0.0.1 that is free now, or 0.
int free_udp_port() {
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof sa;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) == 0)
    port = ntohs(sa.sin_port);
  close(fd);
  return port;
}

// A failed bind on the loopback port is taken to mean another socket holds it; SetUp uses this to
// see that in.tftpd is listening.
bool port_in_use(int port) {
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  sa.sin_port = htons(static_cast<std::uint16_t>(port));
  bool used = bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0;
  close(fd);
  return used;
}

// Starts a separate in.tftpd for each test on a fresh loopback port; local files live in root_,
// and the server serves served_ beneath it.
class RealTftpServer : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access(kServer, X_OK) != 0) GTEST_SKIP() << "in.tftpd is not installed";
    char pattern[] = "/tmp/murivel-tftp-XXXXXX";
    root_ = mkdtemp(pattern);
    served_ = root_ / "served";
    fs::create_directory(served_);
    // The server drops its rights to the user named with -u.
    fs::permissions(served_, fs::perms::all);
    port_ = free_udp_port();
    ASSERT_NE(port_, 0);
    std::string address = "127.0.0.1:" + std::to_string(port_);
    // The server runs as the test's own effective user, so the test can read the files it writes.
    std::string user = getpwuid(geteuid())->pw_name;
    std::vector<std::string> args{kServer,         "-L", "-s", "-c", "-u", user, "-a", address,
                                  served_.string()};
    std::vector<char*> argv;
    // posix_spawn wants mutable char pointers ending in a null; they point into args, which
    // outlives the call.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ASSERT_EQ(posix_spawn(&pid_, kServer, nullptr, nullptr, argv.data(), environ), 0);
    // Up to 100 checks 20 ms apart, about 2 s, for the server to take the port.
    for (int i = 0; i < 100 && !port_in_use(port_); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(port_in_use(port_)) << "in.tftpd did not start";
  }

  void TearDown() override {
    // pid_ stays -1 and root_ stays empty when SetUp skipped early, so teardown then does nothing.
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (!root_.empty()) fs::remove_all(root_);
  }

  ToolResult tftp(const std::string& action, const std::string& remote, const fs::path& local) {
    return run_tool(
        {"tftp", action, "--port", std::to_string(port_), "127.0.0.1", remote, local.string()});
  }

  fs::path root_, served_;
  int port_ = 0;
  pid_t pid_ = -1;
};

TEST_F(RealTftpServer, FilesTravelBothWaysByteIdentical) {
  std::mt19937 rng(7);
  // Sizes chosen around the 512-byte TFTP block: empty, one byte short of a block, exactly one and
  // two blocks (each ending with an empty final packet), one byte over two blocks, and a large
  // file of many blocks.
  for (std::size_t size : {0u, 511u, 512u, 1024u, 1025u, 2000000u}) {
    SCOPED_TRACE(size);
    std::string content(size, '\0');
    for (auto& c : content) c = static_cast<char>(rng());
    const std::string name = "f" + std::to_string(size) + ".bin";
    write_all(root_ / name, content);

    auto put = tftp("put", name, root_ / name);
    ASSERT_EQ(put.status, 0) << put.err;
    EXPECT_EQ(read_all(served_ / name), content);

    auto get = tftp("get", name, root_ / ("back-" + name));
    ASSERT_EQ(get.status, 0) << get.err;
    EXPECT_EQ(read_all(root_ / ("back-" + name)), content);
  }
}

TEST_F(RealTftpServer, FailedGetReportsServerTextAndLeavesNoFile) {
  auto r = tftp("get", "missing.bin", root_ / "out.bin");
  EXPECT_EQ(r.status, 1);
  // The expected text, leading space included, must match exactly.
  EXPECT_EQ(r.err, " Error: File not found\n");
  EXPECT_FALSE(fs::exists(root_ / "out.bin"));
}

TEST(CliTftp, UsageAndLocalErrors) {
  EXPECT_EQ(run_tool({"tftp", "fetch", "127.0.0.1", "a", "b"}).status, 2);
  // Port 0 is a usage error (2); an unopenable local file is a runtime error (1) reported in the
  // tool's own words.
  EXPECT_EQ(run_tool({"tftp", "get", "--port", "0", "127.0.0.1", "a", "b"}).status, 2);
  auto r = run_tool({"tftp", "put", "--port", "9", "127.0.0.1", "a", "/nonexistent/file"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Can't open file /nonexistent/file\n");
}

TEST(CliTftp, NobodyListeningIsDisconnected) {
  // Nothing listens on this port, so the get fails, reports a disconnection and leaves no local
  // file.
  int port = free_udp_port();
  auto r = run_tool(
      {"tftp", "get", "--port", std::to_string(port), "127.0.0.1", "a", "/tmp/murivel-never"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, " Error: Disconnected\n");
  EXPECT_FALSE(fs::exists("/tmp/murivel-never"));
}

}  // namespace
}  // namespace murivel::testing
