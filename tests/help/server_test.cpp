/*
 * Exercises the help web server end to end over loopback sockets. Each test builds a throwaway
 * folder tree holding files, a nested folder, a look-alike sibling folder and symlinks pointing
 * inward, outward and at themselves. It then starts the server on a port the system picks and
 * compares whole raw replies byte for byte. The helpers open a connection, send one raw request
 * and collect everything until the server closes, so every expected string spells out the status
 * line, headers and body. Further tests cover time-outs for stalled and idle clients, stopping,
 * port conflicts, the request hook and the rule that turns a topic into a help address.
 */
#include "help/server.h"
#include "support/files.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

namespace murivel::help {
namespace {

using testing::write_all;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

int connect_to(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Everything the server sends until it closes (at most 5 s).
std::string read_all(int fd) {
  std::string out;
  // Polls in 100 ms slices so the 5 s deadline is rechecked even while nothing arrives; recv
  // returning 0 (the server closed) or an error ends the loop, so a peer that never closes yields
  // whatever arrived within 5 s.
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  char buffer[4096];
  while (Clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

// Gives "<no connection>" when connecting fails, so a comparison with an expected reply fails
// visibly; the send uses MSG_NOSIGNAL so a server that already closed cannot raise SIGPIPE in the
// test process.
std::string send_request(std::uint16_t port, std::string_view request) {
  const int fd = connect_to(port);
  if (fd < 0) return "<no connection>";
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string reply = read_all(fd);
  ::close(fd);
  return reply;
}

std::string get(std::uint16_t port, std::string_view path) {
  // A minimal HTTP/1.0 GET with a single Host header; the path is passed through untouched, so
  // query strings and .. segments reach the server as written.
  return send_request(port, "GET " + std::string(path) + " HTTP/1.0\r\nHost: x\r\n\r\n");
}

// Expected success reply: an HTTP/1.1 status line, the type, and a Content-Length counting the
// body's bytes, e.g. "hello\n" gives 6.
std::string ok_reply(std::string_view type, std::string_view body) {
  return "HTTP/1.1 200 OK\r\nContent-Type: " + std::string(type) +
         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

// Expected error reply: an HTTP/1.0 status line with the bare code and no reason phrase; the fixed
// length 45 is 23 bytes before the code, 3 for a three-digit code and 19 after it.
std::string error(int code) {
  return "HTTP/1.0 " + std::to_string(code) +
         "\r\nContent-Type: text/html\r\nContent-Length: 45\r\n\r\n<html><body><h2>Error: " +
         std::to_string(code) + "</h2></body></html>";
}

// A help folder with a sibling whose name starts like it, and links out of it.
class HelpServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder name carries the process id and the current test's name so runs never share a
    // tree, and any leftover from an earlier run is removed before building.
    base_ = fs::temp_directory_path() /
            ("murivel-help-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(base_);
    root_ = base_ / "help";
    fs::create_directories(root_ / "sub");
    // helpers sits beside help and begins with the same letters, so refusing it needs a check on
    // whole path components rather than a string prefix.
    fs::create_directories(base_ / "helpers");
    write_all(root_ / "readme", "hello\n");
    write_all(root_ / "index.htm", "<p>index</p>");
    // The GIF content holds a NUL byte, so it is built with an explicit length of 8; the
    // upper-case extension checks that typing ignores case.
    write_all(root_ / "pic.GIF", std::string("GIF89a\0\1", 8));
    write_all(root_ / "sub" / "notes.txt", "notes");
    write_all(base_ / "secret.txt", "secret");
    write_all(base_ / "helpers" / "secret.txt", "secret");
    // out.txt and outdir lead outside the root, in.txt and page.htm lead to a file inside it, and
    // loop points at itself so it can never be resolved.
    fs::create_symlink(base_ / "secret.txt", root_ / "out.txt");
    fs::create_symlink(base_ / "helpers", root_ / "outdir");
    fs::create_symlink(root_ / "sub" / "notes.txt", root_ / "in.txt");
    fs::create_symlink(root_ / "sub" / "notes.txt", root_ / "page.htm");
    fs::create_symlink(root_ / "loop", root_ / "loop");
  }
  void TearDown() override {
    // Stops the server before deleting the tree it serves; StopClosesListenerAndOpenConnections
    // has already stopped it once, so a second stop here must be harmless.
    server_.stop();
    fs::remove_all(base_);
  }
  std::uint16_t start(ServerLimits limits = {}) {
    // Port 0 lets the system choose a free port, which port() then reports; EXPECT is used because
    // ASSERT cannot appear in a function returning a value.
    EXPECT_TRUE(server_.start(root_, 0, limits));
    return server_.port();
  }

  fs::path base_, root_;
  HelpServer server_;
};

// The query string is dropped before lookup, a .. that stays inside the root is resolved, and the
// type follows the requested name rather than the link target, so page.htm linking to notes.txt is
// served as text/html.
TEST_F(HelpServerTest, ServesFilesWithTheirContentType) {
  const auto port = start();
  struct Case {
    const char* path;
    std::string reply;
  } cases[] = {
      {"/readme", ok_reply("text/plain", "hello\n")},
      {"/index.htm", ok_reply("text/html", "<p>index</p>")},
      {"/pic.GIF", ok_reply("image/gif", std::string("GIF89a\0\1", 8))},
      {"/sub/notes.txt?topic=a%20b", ok_reply("text/plain", "notes")},
      {"/in.txt", ok_reply("text/plain", "notes")},  // a link that stays inside
      {"/page.htm", ok_reply("text/html", "notes")},  // typed by the name asked for
      {"/sub/../readme", ok_reply("text/plain", "hello\n")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(get(port, c.path), c.reply);
  }
}

// A method other than GET gives 501; a request line lacking a path or version, or containing a
// control byte, gives 400; a missing file gives 404; anything resolving outside the root, by .. or
// through a symlink, gives 403.
TEST_F(HelpServerTest, ErrorReplies) {
  const auto port = start();
  struct Case {
    const char* request;
    int code;
  } cases[] = {
      {"POST /readme HTTP/1.0\r\n\r\n", 501},
      {"GET\r\n\r\n", 400},
      {"GET /readme\r\n\r\n", 400},
      {"GET /a\x01 HTTP/1.0\r\n\r\n", 400},
      {"GET /missing.htm HTTP/1.0\r\n\r\n", 404},
      {"GET /../secret.txt HTTP/1.0\r\n\r\n", 403},
      {"GET /../helpers/secret.txt HTTP/1.0\r\n\r\n", 403},  // sibling named like the root
      {"GET /out.txt HTTP/1.0\r\n\r\n", 403},                // link to a file outside
      {"GET /outdir/secret.txt HTTP/1.0\r\n\r\n", 403},      // link to a folder outside
      // Inside the root but not resolvable: no file to open.
      {"GET /loop HTTP/1.0\r\n\r\n", 404},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    EXPECT_EQ(send_request(port, c.request), error(c.code));
  }
  // A name longer than a folder entry may be.
  EXPECT_EQ(send_request(port, "GET /" + std::string(256, 'a') + " HTTP/1.0\r\n\r\n"),
            error(404));
}

TEST_F(HelpServerTest, DirectoryRedirectsToItsIndex) {
  const auto port = start();
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  for (const char* path : {"/", "/sub", "/sub/"}) {
    SCOPED_TRACE(path);
    std::string location = base + path;
    // Adds the slash only when it is missing, so "/" and "/sub/" do not end up with a double
    // slash.
    if (!location.ends_with('/')) location += '/';
    location += "index.html";
    const std::string body =
        "<html><body><a href=\"" + location + "\">" + location + "</a></body></html>";
    EXPECT_EQ(get(port, path), "HTTP/1.0 301\r\nContent-Type: text/html\r\nContent-Length: " +
                                   std::to_string(body.size()) + "\r\nLocation: " + location +
                                   "\r\n\r\n" + body);
  }
}

TEST_F(HelpServerTest, OversizedHeadGetsNoReply) {
  const auto port = start();
  // This head never ends with a blank line and exceeds the limit, so read_all sees only the close
  // and returns an empty string.
  EXPECT_EQ(send_request(port, "GET /readme HTTP/1.0\r\nX: " + std::string(1100, 'a')), "");
  // A head that fits in 1024 bytes is still served.
  EXPECT_EQ(send_request(port, "GET /readme HTTP/1.0\r\nX: " + std::string(900, 'a') + "\r\n\r\n"),
            ok_reply("text/plain", "hello\n"));
}

TEST_F(HelpServerTest, StalledClientIsClosedAndOthersAreServed) {
  // The first limit, 300 ms, is what the timing checks measure against: the third client is served
  // in under 200 ms, and the stalled ones are closed after at least 250 ms.
  const auto port = start({std::chrono::milliseconds(300), 2});
  // Two stalled clients hold no reply slot: a third is served at once.
  const int a = connect_to(port), b = connect_to(port);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  ::send(a, "GET /rea", 8, MSG_NOSIGNAL);
  const auto begin = Clock::now();
  EXPECT_EQ(get(port, "/readme"), ok_reply("text/plain", "hello\n"));
  // Finishing under 200 ms, before the 300 ms time-out could free anything, shows that the
  // half-sent request on a and the silent b do not hold up other clients.
  EXPECT_LT(Clock::now() - begin, std::chrono::milliseconds(200));
  EXPECT_EQ(read_all(a), "");  // closed at the head time-out without a reply
  EXPECT_EQ(read_all(b), "");
  // At least 250 ms, a margin below 300, shows that the stalled sockets were closed by the
  // time-out and not straight away.
  EXPECT_GE(Clock::now() - begin, std::chrono::milliseconds(250));
  ::close(a);
  ::close(b);
}

TEST_F(HelpServerTest, ThousandIdleConnectionsDoNotDelayARequest) {
  // Each idle connection costs a descriptor at both ends.
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  // Raises the soft descriptor limit toward 4096 as far as the hard limit allows, never lowering
  // it.
  files.rlim_cur = std::max<rlim_t>(files.rlim_cur, std::min<rlim_t>(files.rlim_max, 4096));
  setrlimit(RLIMIT_NOFILE, &files);
  // With 2200 or more descriptors it opens 1000 idle connections; otherwise half the limit minus
  // 100, so both ends plus the server's own descriptors fit, e.g. a limit of 1024 gives 412.
  const int idle_count = files.rlim_cur >= 2200 ? 1000 : static_cast<int>(files.rlim_cur / 2) - 100;
  const auto port = start({std::chrono::milliseconds(1500), 64});
  // Connections opened without waiting for the server to take them.
  std::vector<int> idle;
  for (int i = 0; i < idle_count; ++i) {
    // A non-blocking connect avoids waiting for each accept; EINPROGRESS counts as started, and
    // the POLLOUT wait below confirms that every connection completed.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int r = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ASSERT_TRUE(r == 0 || errno == EINPROGRESS);
    idle.push_back(fd);
  }
  for (int fd : idle) {
    pollfd p{fd, POLLOUT, 0};
    ASSERT_EQ(::poll(&p, 1, 2000), 1);  // connected
  }
  ::send(idle[0], "GET /re", 7, MSG_NOSIGNAL);  // and one slow client
  // The best of three, so that a busy test machine does not decide.
  auto best = std::chrono::steady_clock::duration::max();
  // idle[0] has just sent half a request line; timing three GETs and keeping the fastest checks
  // that neither it nor the idle crowd delays a real request.
  for (int round = 0; round < 3; ++round) {
    const auto begin = Clock::now();
    EXPECT_EQ(get(port, "/readme"), ok_reply("text/plain", "hello\n"));
    best = std::min(best, Clock::now() - begin);
  }
  EXPECT_LT(best, std::chrono::milliseconds(100));
  // The head time-out still closes them all.
  std::this_thread::sleep_for(std::chrono::milliseconds(1700));
  int closed = 0;
  for (int fd : idle) {
    pollfd p{fd, POLLIN, 0};
    char c;
    if (::poll(&p, 1, 100) == 1 && ::recv(fd, &c, 1, MSG_DONTWAIT) == 0) ++closed;
    ::close(fd);
  }
  EXPECT_EQ(closed, idle_count);
}

// stop must return within 2 s even while a client holds a connection open, after which the port
// accepts nothing; root() reports the canonical form of the folder passed to start.
TEST_F(HelpServerTest, StopClosesListenerAndOpenConnections) {
  const auto port = start();
  EXPECT_TRUE(server_.running());
  EXPECT_EQ(server_.root(), fs::canonical(root_));
  const int idle = connect_to(port);
  ASSERT_GE(idle, 0);
  const auto begin = Clock::now();
  server_.stop();
  EXPECT_LT(Clock::now() - begin, std::chrono::seconds(2));
  EXPECT_FALSE(server_.running());
  EXPECT_EQ(connect_to(port), -1);
  ::close(idle);
}

TEST_F(HelpServerTest, StartFailsOnAPortInUse) {
  const auto port = start();
  HelpServer second;
  // The second server cannot bind the port the first holds, so start reports failure and it stays
  // not running.
  EXPECT_FALSE(second.start(root_, port));
  EXPECT_FALSE(second.running());
}

TEST_F(HelpServerTest, RequestHookRunsForGetRequests) {
  std::atomic<int> calls{0};
  // The hook is installed before start; the GET triggers it, but the POST, which is answered 501,
  // does not, so the count ends at 1.
  server_.set_request_hook([&calls] { ++calls; });
  const auto port = start();
  get(port, "/readme");
  send_request(port, "POST / HTTP/1.0\r\n\r\n");
  EXPECT_EQ(calls.load(), 1);
}

// An address is given only while the server is running and the topic, if any, is not blank. The
// fragment keeps the topic's text before the colon, drops leading spaces and turns inner spaces
// into underscores, e.g. "Monitor Alignment: step 2" gives #Monitor_Alignment.
TEST(HelpAddress, OpenHelpRule) {
  struct Case {
    bool running;
    std::optional<std::string_view> topic;
    std::optional<std::string> address;
  } cases[] = {
      {true, std::nullopt, "http://127.0.0.1:8080/index.htm"},
      {true, "Monitor Alignment: step 2", "http://127.0.0.1:8080/index.htm#Monitor_Alignment"},
      {true, "  Edit", "http://127.0.0.1:8080/index.htm#Edit"},
      {true, "   ", std::nullopt},
      {false, std::nullopt, std::nullopt},
      {false, "Edit", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.topic.value_or("(none)")));
    EXPECT_EQ(help_address(c.running, 8080, "index", c.topic), c.address);
  }
  // help_file joins the folder and the page name and appends .htm.
  EXPECT_EQ(help_file("/opt/murivel/help", "index"), fs::path("/opt/murivel/help/index.htm"));
}

}  // namespace
}  // namespace murivel::help
