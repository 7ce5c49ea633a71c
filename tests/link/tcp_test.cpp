/*
 * Drives a Link against a FakeService on loopback: the service's handler gets the accepted socket
 * and scripts the server's side byte by byte, while a Recorder captures every event the link
 * reports. Each test builds a LinkConfig with config_for, constructs the Link and calls
 * connect_tcp_link to run the handshake. It then exercises sending, receiving or get_data.
 * Messages on the wire start with a length byte that counts the whole message, then a type byte,
 * as in {3, 0, 4} for the server's accept. Received frames come back as records of the payload
 * length followed by the payload, so {5, 1, 0x17, 0, 4} becomes {3, 0x17, 0, 4}.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "fake_service.h"
#include "link/link.h"

namespace murivel::link {
namespace {

using namespace murivel::link::testing;

// Keeps each event so tests can check order and count; armed counts only calls whose interval
// equals kKeepaliveMs, so a rearm with any other value leaves it unchanged.
struct Recorder : LinkEvents {
  std::vector<std::string> messages;
  std::vector<int> reported;
  std::vector<bool> closed;
  int armed = 0, transmitted = 0, received = 0;
  void message_line(std::string_view t) override { messages.emplace_back(t); }
  void unit_reported(int u) override { reported.push_back(u); }
  void link_closed(bool was_set) override { closed.push_back(was_set); }
  void arm_keepalive(int ms) override { armed += ms == kKeepaliveMs; }
  void transmit_activity() override { ++transmitted; }
  void receive_activity() override { ++received; }
};

// Points the link at the service's loopback port with unit 2; the empty default key means no
// shared secret, which the "secret needed" case relies on.
LinkConfig config_for(const FakeService& s, std::string key = {}) {
  LinkConfig c;
  c.address = htonl(INADDR_LOOPBACK);
  c.port = s.port;
  c.key = std::move(key);
  c.current_unit = 2;
  return c;
}

// Accepts at once and reads the program's unit message.
bool accept_plain(int fd) {
  // The program answers the accept with its unit message, whose last byte 2 is the current_unit
  // set by config_for.
  send_bytes(fd, {3, 0, 4});
  return recv_n(fd, 4) == Bytes{4, 0, 6, 2};
}

// Polls receive_frame until the deadline, waiting up to 10 ms for input between tries, so a late
// frame is still returned and a silent link gives nullopt after about ms milliseconds.
std::optional<FrameRecord> receive_within(Link& link, int ms) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < until) {
    if (auto r = link.receive_frame()) return r;
    link.wait_for_input(10);
  }
  return std::nullopt;
}

TEST(TcpHandshake, AcceptedWithoutSecret) {
  std::atomic<bool> told_unit{false};
  // told_unit is written by the handler and read by the test, hence atomic.
  FakeService service([&](int fd) { return told_unit = accept_plain(fd); });
  Recorder events;
  Link link(config_for(service), &events);
  ASSERT_TRUE(link.connect_tcp_link());
  EXPECT_TRUE(link.tcp_mode());
  // Gives the handler time to read the unit message before told_unit is checked.
  pause(50);
  EXPECT_TRUE(told_unit);
  ASSERT_EQ(events.messages.size(), 2u);
  EXPECT_EQ(events.messages[0], "Connecting to 127.0.0.1:" + std::to_string(service.port));
  // A successful handshake ends with an empty status line.
  EXPECT_EQ(events.messages[1], "");
}

TEST(TcpHandshake, AnswersTheChallengeWithTheDigestOfNonceAndSecret) {
  Bytes response;
  FakeService service([&](int fd) {
    // Type 2 carries the four-byte nonce 01 02 03 04; the 19-byte reply read back is three header
    // bytes, 0x13 counting the whole message, then a 16-byte digest.
    send_bytes(fd, {7, 0, 2, 1, 2, 3, 4});
    response = recv_n(fd, 19);
    // Accepting afterwards lets connect_tcp_link succeed, so the test can inspect what was sent.
    send_bytes(fd, {3, 0, 4});
    return true;
  });
  Recorder events;
  Link link(config_for(service, "secret"), &events);
  ASSERT_TRUE(link.connect_tcp_link());
  // MD5 of 01 02 03 04 followed by "secret", nothing else.
  EXPECT_EQ(response, (Bytes{0x13, 0x00, 0x03, 0x38, 0x24, 0xf5, 0xc8, 0xbc, 0x2d, 0xf8, 0x7a, 0x08,
                             0xa1, 0x3d, 0x63, 0x40, 0x14, 0x7e, 0x65}));
  EXPECT_NE(std::find(events.messages.begin(), events.messages.end(), "Authenticating"),
            events.messages.end());
}

TEST(TcpHandshake, FailuresDisconnectWithTheirText) {
  // Each case scripts what the server sends first, whether it then reads the 19-byte digest and
  // answers, and the result and last status line the link must end with.
  struct Case {
    const char* name;
    std::string key;
    std::vector<Bytes> first;  // sent one after the other, 30 ms apart
    bool answer;               // read the digest, then send `second`
    Bytes second;
    bool close;  // close after the first answer
    bool ok;
    const char* text;
  } cases[] = {
      // clang-format off
      {"no accept", "", {{3, 0, 5}}, false, {}, false, false, "Authentication protocol error"},
      {"odd length", "", {{5, 0, 2, 1, 2}}, false, {}, false, false, "Authentication protocol error"},
      {"short challenge", "", {{7, 0, 2, 1, 2}}, false, {}, false, false, "Authentication protocol error"},
      {"accept and a stray byte", "", {{3, 0, 4, 0}}, false, {}, false, false, "Authentication protocol error"},
      {"long challenge", "k", {{7, 0, 2, 1, 2, 3, 4, 5}}, false, {}, false, false, "Authentication protocol error"},
      {"second with a stray byte", "k", {{7, 0, 2, 1, 2, 3, 4}}, true, {3, 0, 4, 9}, false, false, "Authentication protocol error"},
      {"secret needed", "", {{7, 0, 2, 1, 2, 3, 4}}, false, {}, false, false, "A shared secret is required"},
      {"wrong digest", "k", {{7, 0, 2, 1, 2, 3, 4}}, true, {3, 0, 5}, false, false, "Authentication failure"},
      {"bad second", "k", {{7, 0, 2, 1, 2, 3, 4}}, true, {4, 0, 4, 0}, false, false, "Authentication protocol error"},
      {"first byte unread", "k", {{7, 0, 2, 1, 2, 3, 4}}, true, {9, 0, 4}, false, true, ""},
      {"closed", "", {}, false, {}, true, false, "Server disconnected"},
      {"split challenge", "k", {{7, 0}, {2, 9, 9}, {9, 9}}, true, {3, 0, 4}, false, true, ""},
      {"silent after digest", "k", {{7, 0, 2, 1, 2, 3, 4}}, true, {}, false, false, "Authentication timeout"},
      // clang-format on
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeService service([&](int fd) {
      // Pauses between parts so the "split challenge" case reaches the link over several reads.
      for (const auto& part : c.first) {
        send_bytes(fd, part);
        pause(30);
      }
      // Returning before sending anything gives the "closed" case, which must report "Server
      // disconnected".
      if (c.close) return false;
      // A short digest read or an empty second leaves the server silent, which "silent after
      // digest" expects to end in "Authentication timeout".
      if (c.answer && recv_n(fd, 19).size() == 19 && !c.second.empty()) send_bytes(fd, c.second);
      return true;
    });
    Recorder events;
    Link link(config_for(service, c.key), &events);
    // A failed handshake must also leave TCP mode and drop the connection, so all three checks
    // follow c.ok.
    EXPECT_EQ(link.connect_tcp_link(), c.ok);
    EXPECT_EQ(link.tcp_mode(), c.ok);
    EXPECT_EQ(link.tcp_connected(), c.ok);
    ASSERT_FALSE(events.messages.empty());
    // Successful cases expect the empty status line that ends a good handshake.
    EXPECT_EQ(events.messages.back(), c.text);
  }
}

TEST(TcpMessages, UnitReportAndFrameInOneReceive) {
  FakeService service([&](int fd) {
    // Accept and a unit report of 1 share one segment; later a report of 2 and a frame share
    // another, so the link must split messages inside a single read.
    send_bytes(fd, {3, 0, 4, 4, 0, 6, 1});  // accept and a report together
    recv_n(fd, 4);
    send_bytes(fd, {4, 0, 6, 2, 5, 1, 0x17, 2, 4});
    return true;
  });
  Recorder events;
  Link link(config_for(service), &events);
  ASSERT_TRUE(link.connect_tcp_link());
  auto record = receive_within(link, 1000);
  ASSERT_TRUE(record);
  // The frame {5, 1, 0x17, 2, 4} becomes its three payload bytes prefixed by 3.
  EXPECT_EQ(*record, (Bytes{3, 0x17, 2, 4}));
  // Both reports reach unit_reported in arrival order, while current_unit stays at the configured
  // 2.
  EXPECT_EQ(events.reported, (std::vector<int>{1, 2}));
  EXPECT_EQ(link.config().current_unit, 2);
  EXPECT_EQ(link.config().master, 2);
  EXPECT_EQ(link.config().installed[1], 16);
  // Only the frame counts as receive activity, not the unit reports.
  EXPECT_EQ(events.received, 1);
}

TEST(TcpMessages, MessageSplitAcrossReceives) {
  FakeService service([&](int fd) {
    accept_plain(fd);
    // The first message {6, 1, 0x17, 0, 4, 0xAA} is two bytes short here; the second send
    // completes it and carries a whole second message.
    send_bytes(fd, {6, 1, 0x17, 0});
    pause(100);
    send_bytes(fd, {4, 0xAA, 5, 1, 0x17, 0, 5});
    return true;
  });
  Link link(config_for(service));
  ASSERT_TRUE(link.connect_tcp_link());
  // Within 50 ms only the partial message has arrived, because the rest follows a 100 ms pause.
  EXPECT_EQ(receive_within(link, 50), std::nullopt) << "half a message is no message";
  EXPECT_EQ(receive_within(link, 1000), (Bytes{4, 0x17, 0, 4, 0xAA}));
  EXPECT_EQ(receive_within(link, 1000), (Bytes{3, 0x17, 0, 5}));
}

TEST(TcpMessages, BytesOutOfStepAreDiscarded) {
  FakeService service([&](int fd) {
    accept_plain(fd);
    // Each piece goes out 30 ms apart, so each is handled in its own read before the valid message
    // follows.
    for (const Bytes& junk : {Bytes{1, 9, 9}, Bytes{200, 1, 0x17, 0, 4}, Bytes{3, 7, 0}}) {
      send_bytes(fd, junk);
      pause(30);
    }
    send_bytes(fd, {5, 1, 0x17, 0, 4});
    return true;
  });
  Link link(config_for(service));
  ASSERT_TRUE(link.connect_tcp_link());
  // A length below 3 or above one message drops what was received; type 7 is skipped.
  EXPECT_EQ(receive_within(link, 1000), (Bytes{3, 0x17, 0, 4}));
  EXPECT_TRUE(link.tcp_connected());
}

TEST(TcpMessages, WhatTheProgramSends) {
  Bytes seen;
  FakeService service([&](int fd) {
    accept_plain(fd);
    // The count is the sum of the messages below: two keep-alives of 7, commands of 6 and 5, a
    // poll of 4, the short raw message of 5 and the two parts of the long one, 124 and 10.
    seen = recv_n(fd, 7 + 7 + 6 + 5 + 4 + 5 + 124 + 10, 2000);
    return true;
  });
  Recorder events;
  Link link(config_for(service), &events);
  ASSERT_TRUE(link.connect_tcp_link());
  EXPECT_TRUE(link.send_keepalive());
  EXPECT_TRUE(link.send_keepalive());
  EXPECT_TRUE(link.send_command(7, 255, 6, Bytes{2}));
  EXPECT_TRUE(link.send_command(0x2F, 1, 4));
  link.send_poll(7, 2);
  link.send_raw(Bytes{'h', 'i', '\r'});
  link.send_raw(Bytes(130, 'r'));  // more than a message holds: two messages
  pause(100);
  // Unit 255 goes out as address 0x87 with unit byte 0, that is 0x80 added to address 7; the poll
  // adds 0x40 to address 7, giving 0x47; raw text uses type 2.
  Bytes expected{7, 0, 1,    0,   0,   0, 0,  // first keep-alive carries 0
                 7, 0, 1,    1,   0,   0, 0,  //
                 6, 1, 0x87, 0,   6,   2,     // all units
                 5, 1, 0x0F, 1,   4,          // only the low four bits travel
                 4, 1, 0x47, 2,               // poll
                 5, 2, 'h',  'i', '\r'};
  // 130 raw bytes split as 122 + 8, each part behind its own length and type byte, so the lengths
  // are 124 and 10.
  expected.insert(expected.end(), {124, 2});
  expected.insert(expected.end(), 122, 'r');
  expected.insert(expected.end(), {10, 2});
  expected.insert(expected.end(), 8, 'r');
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(events.transmitted, 6);
  EXPECT_EQ(events.armed, 1 + 8);  // the unit message and every later send
  EXPECT_FALSE(link.send_command(7, 0, 1, Bytes(118, 'x'))) << "more than one message holds";
}

TEST(TcpMessages, ServerClosingDisconnects) {
  FakeService service([&](int fd) {
    accept_plain(fd);
    return false;
  });
  Recorder events;
  Link link(config_for(service), &events);
  ASSERT_TRUE(link.connect_tcp_link());
  // Once the server closes, receive yields nothing and the link leaves TCP mode.
  EXPECT_EQ(receive_within(link, 1000), std::nullopt);
  EXPECT_FALSE(link.tcp_connected());
  EXPECT_FALSE(link.tcp_mode());
  EXPECT_EQ(events.messages.back(), "Server disconnected");
  // link_closed is reported once, with true.
  EXPECT_EQ(events.closed, std::vector<bool>{true});
}

TEST(GetData, IgnoresAnotherFunctionCode) {
  FakeService service([&](int fd) {
    accept_plain(fd);
    // get_data first sends the command for address 7, unit 0, function 4 and then a poll; the
    // handler checks both before answering.
    if (recv_n(fd, 5) != Bytes{5, 1, 7, 0, 4}) return false;
    if (recv_n(fd, 4) != Bytes{4, 1, 0x47, 0}) return false;
    send_bytes(fd, {5, 1, 0x17, 0, 5});        // another request's answer
    send_bytes(fd, {5, 1, 0x17, 1, 4});        // another unit's
    send_bytes(fd, {6, 1, 0x17, 0, 4, 0x42});  // ours
    return true;
  });
  Link link(config_for(service));
  ASSERT_TRUE(link.connect_tcp_link());
  // Of the three replies, only the one matching both unit and function code is returned.
  EXPECT_EQ(link.get_data(7, 0, 4), (Bytes{4, 0x17, 0, 4, 0x42}));
}

TEST(GetData, ThreePollsWithGrowingWaitsThenNone) {
  Bytes seen;
  FakeService service([&](int fd) {
    accept_plain(fd);
    // 17 bytes is the five-byte command plus three four-byte polls.
    seen = recv_n(fd, 17, 1000);
    return true;
  });
  auto folder = std::filesystem::temp_directory_path() / "link_tcp_test";
  // Starting from a removed folder means the log read below holds only this run's lines.
  std::filesystem::remove_all(folder);
  LinkConfig config = config_for(service);
  // With a 50 ms timeout the three polls wait 50, 100 and 150 ms, about 300 ms in all, which the
  // bounds below bracket.
  config.tcp_timeout_ms = 50;
  config.log_path = folder / kTrafficLogName;
  Link link(config);
  // Turns on the traffic log at log_path, which is read back below.
  link.log_open(true);
  ASSERT_TRUE(link.connect_tcp_link());
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(link.get_data(7, 0, 4), std::nullopt);
  auto spent = std::chrono::steady_clock::now() - start;
  EXPECT_GE(spent, std::chrono::milliseconds(300));
  EXPECT_LT(spent, std::chrono::milliseconds(600));
  pause(100);
  EXPECT_EQ(seen, (Bytes{5, 1, 7, 0, 4, 4, 1, 0x47, 0, 4, 1, 0x47, 0, 4, 1, 0x47, 0}));
  std::ifstream in(config.log_path);
  std::vector<std::string> notes;
  // Note lines start with eight blanks and their text begins at column 32; all other log lines are
  // skipped.
  for (std::string line; std::getline(in, line);)
    if (line.rfind("        ", 0) == 0) notes.push_back(line.substr(32));
  EXPECT_EQ(notes,
            (std::vector<std::string>{"Get data, fn = 4...", "Timeout (50 ms)", "Timeout (100 ms)",
                                      "Timeout (150 ms)", "Get failed"}));
}

}  // namespace
}  // namespace murivel::link
