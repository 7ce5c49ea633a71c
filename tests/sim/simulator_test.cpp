/*
 * Exercises the simulated unit end to end through the real Link, over TCP and over the serial
 * line. SimFixture starts a two-unit simulator that needs a key, then opens a Link over the chosen
 * transport and writes the traffic log into a folder of its own per process. SimulatorTest runs
 * each case over both transports, while SerialSim and TcpSim fix one. The simulator's own controls
 * (dropped, corrupted or delayed answers, closed connections) inject faults, and its arrival list
 * shows what reached the unit. The last tests start their own simulators to check how TCP clients
 * are handled and how start fails.
 */
#include "sim/simulator.h"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <mutex>
#include <thread>

#include "link/exchanges.h"
#include "link/link.h"

namespace murivel::sim {
namespace {

using namespace murivel::link;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

// Keeps every message line the link reports, in order; tests mostly check the last one.
struct Messages : LinkEvents {
  std::vector<std::string> lines;
  void message_line(std::string_view t) override { lines.emplace_back(t); }
};

class SimFixture : public ::testing::Test {
 protected:
  // The transport is fixed when the fixture is built: SimulatorTest passes its test parameter, and
  // SerialSim and TcpSim pass a constant.
  explicit SimFixture(Via via) : via_(via) {}
  void SetUp() override {
    options.tcp_port = 0;
    options.units = 2;
    options.key = "open sesame";
    Status started = sim.start(options);
    ASSERT_TRUE(started) << started.error;
    // Tests run in parallel processes: one folder each.
    log_path = std::filesystem::temp_directory_path() / ("sim_test_" + std::to_string(::getpid())) /
               kTrafficLogName;
    // Removing the folder before any link opens means log_text sees only this test's traffic,
    // never a log left by an earlier run of the same process id.
    std::filesystem::remove_all(log_path.parent_path());
  }

  // One timeout is given to both transports, so a test's value holds whichever way it connects; a
  // failed open is reported but the link is still returned.
  std::unique_ptr<Link> connect(std::string key = "open sesame", int timeout_ms = 500) {
    LinkConfig c = sim.link_config(via_ == Via::kTcp);
    c.key = std::move(key);
    c.serial_timeout_ms = c.tcp_timeout_ms = timeout_ms;
    c.log_path = log_path;
    auto link = std::make_unique<Link>(c, &events);
    // The traffic log is opened here; without it log_text would read nothing.
    link->log_open(true);
    bool ok = via_ == Via::kTcp ? link->connect_tcp_link() : link->open_serial_link();
    EXPECT_TRUE(ok);
    return link;
  }

  std::string log_text() {
    std::ifstream in(log_path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  SimOptions options;
  Simulator sim;
  Messages events;
  std::filesystem::path log_path;
  Via via_;
};

class SimulatorTest : public SimFixture, public ::testing::WithParamInterface<Via> {
 protected:
  SimulatorTest() : SimFixture(GetParam()) {}
};

struct SerialSim : SimFixture {
  SerialSim() : SimFixture(Via::kSerial) {}
};

struct TcpSim : SimFixture {
  TcpSim() : SimFixture(Via::kTcp) {}
};

TEST_P(SimulatorTest, AnswersRequestsOfEachUnitAndAppliesCommands) {
  auto link = connect();
  auto version = link->get_data(7, 0, FN_GETRLS);
  ASSERT_TRUE(version);
  // The first byte counts the bytes after it: three header bytes plus 20 data bytes. This is the
  // same record shape StoreLink builds in the transfer tests.
  EXPECT_EQ((*version)[0], 3 + 20);
  EXPECT_EQ((*version)[1], 0x17);
  // For unit 1 with argument 1 the reply holds its length byte, three header bytes and 40 data
  // bytes.
  EXPECT_EQ(link->get_data(7, 1, FN_GETCFG, Bytes{1})->size(), 1u + 3 + 40);
  EXPECT_EQ(link->probe_link(1), ProbeResult::kAnswered);

  ASSERT_TRUE(link->send_command(7, 1, FN_SETOUT, Bytes{1}));
  // Unit 255 is a broadcast, so the filter checked below reaches unit 0 as well as unit 1.
  ASSERT_TRUE(link->send_command(7, 255, FN_FILTER, Bytes{0xFF, 2}));
  auto out1 = link->get_data(7, 1, FN_READOUT);
  auto out0 = link->get_data(7, 0, FN_READOUT);
  ASSERT_TRUE(out1 && out0);
  EXPECT_EQ((*out1)[4], 1) << "mode of unit 1";
  EXPECT_EQ((*out0)[4], 0) << "unit 0 untouched";
  EXPECT_EQ((*out0)[5], 2) << "the broadcast filter reached every unit";

  sim.set_sync(0, false, true);
  // The length byte 6 counts the three header bytes plus three data bytes.
  EXPECT_EQ(*link->get_data(7, 0, kFnSyncState), (Bytes{6, 0x17, 0, kFnSyncState, 0, 1, 0}));

  // Every frame the unit received is recorded with its arrival time.
  auto arrivals = sim.arrivals();
  ASSERT_FALSE(arrivals.empty());
  // The first arrival is this test's version request, because every earlier frame went to another
  // simulator run.
  EXPECT_EQ(arrivals.front().via, GetParam());
  EXPECT_EQ(arrivals.front().frame, (Bytes{0x07, 0x00, FN_GETRLS}));
  EXPECT_TRUE(std::is_sorted(arrivals.begin(), arrivals.end(),
                             [](const Arrival& a, const Arrival& b) { return a.when < b.when; }));
}

// Two threads share one link and send 25 requests each. Every answer's fourth byte must echo the
// code that was asked, so a swapped or mixed answer would lower a count.
TEST_P(SimulatorTest, TwoThreadsNeverInterleaveOnTheWire) {
  auto link = connect();
  auto ask = [&](std::uint8_t fn, int* matched) {
    for (int i = 0; i < 25; ++i) {
      auto r = link->get_data(7, 0, fn);
      *matched += r && (*r)[3] == fn;
    }
  };
  int versions = 0, outputs = 0;
  std::thread worker(ask, FN_GETRLS, &versions);
  ask(FN_READOUT, &outputs);
  worker.join();
  EXPECT_EQ(versions, 25);
  EXPECT_EQ(outputs, 25);
}

TEST_P(SimulatorTest, AbsentUnitCostsThreeGrowingWaits) {
  // Unit 3 is not among the two simulated units, so every attempt goes unanswered. The short 100
  // ms timeout keeps the whole wait short, and the probe afterwards shows the link is still
  // usable.
  auto link = connect("open sesame", 100);
  auto start = Clock::now();
  EXPECT_FALSE(link->get_data(7, 3, FN_GETRLS));
  auto spent = Clock::now() - start;
  EXPECT_GE(spent, std::chrono::milliseconds(590));
  EXPECT_LT(spent, std::chrono::milliseconds(800));
  EXPECT_EQ(link->probe_link(1), ProbeResult::kAnswered) << "unit 0 answers";
}

TEST_P(SimulatorTest, AnswerDroppedOnceComesWithTheNextPoll) {
  auto link = connect();
  // One answer is lost, so the link waits out connect's 500 ms timeout and notes it in the log
  // before the request is answered after all.
  sim.drop_answers(1);
  auto start = Clock::now();
  EXPECT_TRUE(link->get_data(7, 0, FN_GETRLS));
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(490));
  EXPECT_NE(log_text().find("Timeout (500 ms)"), std::string::npos) << log_text();
}

TEST_P(SimulatorTest, SlowAnswerStillMatches) {
  auto link = connect();
  // 600 ms is longer than the 500 ms timeout, yet the late answer must still be matched to its
  // request.
  sim.set_answer_delay(600);
  EXPECT_TRUE(link->get_data(7, 0, FN_GETCFG));
  sim.set_answer_delay(0);
}

TEST_F(SerialSim, ConsoleTextAndBadChecksums) {
  auto link = connect("", 100);
  // The console text ends with a control byte. The log must keep the "OK" line just before the
  // next received frame and must not contain the control byte.
  sim.send_console_text("OK\n\x01");
  EXPECT_TRUE(link->get_data(7, 0, FN_GETRLS));
  // Only the next answer is spoilt: that request fails and is logged as an error, and the one
  // after it succeeds again.
  sim.corrupt_checksums(1);
  EXPECT_FALSE(link->get_data(7, 0, FN_GETRLS)) << "the answer was spoilt and is gone";
  EXPECT_TRUE(link->get_data(7, 0, FN_GETRLS));
  std::string log = log_text();
  EXPECT_NE(log.find("\nOK\n<Rx Ser "), std::string::npos) << log;
  EXPECT_NE(log.find("} Error\n"), std::string::npos);
  EXPECT_EQ(log.find('\x01'), std::string::npos);
}

TEST_F(TcpSim, ServiceChecksTheSecretAndCanDropTheLine) {
  {
    // A wrong key must be refused with the authentication message before a correct link is opened.
    LinkConfig c = sim.link_config();
    c.key = "wrong";
    Link wrong(c, &events);
    EXPECT_FALSE(wrong.connect_tcp_link());
    EXPECT_EQ(events.lines.back(), "Authentication failure");
  }
  auto link = connect();
  EXPECT_TRUE(link->get_data(7, 0, FN_GETRLS));
  EXPECT_EQ(link->config().current_unit, 0) << "the service reported its unit";
  // After the simulator drops every TCP connection, the next request fails and the link counts
  // itself disconnected.
  sim.close_tcp_connections();
  EXPECT_FALSE(link->get_data(7, 0, FN_GETRLS));
  EXPECT_FALSE(link->tcp_connected());
  // The request may still leave before the close is seen, and then fail to send.
  EXPECT_THAT(events.lines.back(),
              ::testing::AnyOf("Server disconnected", "TCP send failure"));
}

// Reads for all units go to the primary unit, which answers as itself; sends
// stay broadcasts. The frames watched are the commands, without the polls.
TEST_P(SimulatorTest, AllUnitsReadsGoToThePrimaryAndCommandsAreWatched) {
  std::mutex watched_mutex;
  std::vector<std::string> watched;
  // These options are changed after SetUp has already started the simulator, and start is then
  // called again with them.
  options.master = 1;
  // The watcher may be called on the simulator's thread, hence the mutex around the list.
  options.watch_frames = [&](std::span<const std::uint8_t> frame) {
    std::lock_guard lock(watched_mutex);
    watched.push_back(frame_text(frame));
  };
  ASSERT_TRUE(sim.start(options));
  auto link = connect();
  // Unit -1 stands for all units, both for the link's current unit and for the broadcast send
  // below.
  link->set_current_unit(-1);
  ASSERT_TRUE(link->send_command(7, 1, FN_SETOUT, Bytes{2}));
  ASSERT_TRUE(link->send_command(7, -1, FN_FILTER, Bytes{0xFF, 1}));

  link->set_master(1);  // the setting; over TCP the service reports the same
  auto all = link->get_data(7, -1, FN_READOUT);
  ASSERT_TRUE(all);
  // Byte 2 names the unit that answered: the primary unit 1, not a broadcast reply.
  EXPECT_EQ((*all)[2], 1) << "the primary unit answered";
  EXPECT_EQ((*all)[4], 2) << "with its own output mode";
  // Only the low two bits are compared, which is where the broadcast filter value shows.
  EXPECT_EQ((*all)[5] & 3, 1) << "and the broadcast filter";
  EXPECT_EQ(link->probe_link(1), ProbeResult::kAnswered);

  std::lock_guard lock(watched_mutex);
  // frame_text gives each frame as hex bytes separated by spaces; the commands and the read must
  // be among the watched frames.
  EXPECT_THAT(watched, ::testing::IsSupersetOf({"07 01 16 02", "87 00 1B FF 01", "07 01 17"}));
  for (const auto& line : watched) EXPECT_FALSE(line.starts_with("47")) << "a poll: " << line;
}

TEST_P(SimulatorTest, OverlongFramesAreRefusedNotSent) {
  auto link = connect();
  // The limit differs by one byte between the transports, as the two expected texts state: 117
  // over TCP and 116 over the serial line.
  const std::size_t most = GetParam() == Via::kTcp ? kMaxTcpCommandData : kMaxSerialCommandData;
  const std::string text = GetParam() == Via::kTcp
                               ? "A frame over TCP carries at most 117 data bytes"
                               : "A frame over the serial line carries at most 116 data bytes";
  // Arrivals are cleared so that the first one left is the longest allowed frame sent below.
  sim.clear_arrivals();
  // One byte over the limit is refused before anything is sent. The same text is returned and is
  // also reported as a message line.
  Status refused = link->send_command(7, 0, FN_SHELLCMD, Bytes(most + 1, 'x'));
  EXPECT_FALSE(refused);
  EXPECT_EQ(refused.error, text);
  EXPECT_THAT(events.lines, ::testing::Contains(text));
  ASSERT_TRUE(link->send_command(7, 0, FN_SHELLCMD, Bytes(most, 'x')));
  ASSERT_TRUE(link->get_data(7, 0, FN_GETRLS)) << "the line is still in step";
  auto arrived = sim.arrivals();
  ASSERT_FALSE(arrived.empty());
  // A frame holds three bytes ahead of its data, matching the address, unit and code of the
  // version request above.
  EXPECT_EQ(arrived.front().frame.size(), 3 + most) << "the longest frame arrived whole";
}

// A raw TCP client of the simulated unit (no secret needed).
int raw_client(int port, int receive_buffer = 0) {
  // A small receive buffer is set before connect so it applies to this connection; connect failure
  // closes the socket and returns -1.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (receive_buffer > 0)
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// A client that keeps sending polls and never reads its answers has to be dropped, while other
// clients are still served.
TEST(SimulatorClients, ClientThatNeverReadsIsDroppedAndOthersAreServed) {
  Simulator sim;
  SimOptions options;
  options.tcp_port = 0;
  options.serial = false;
  options.record_arrivals = false;
  ASSERT_TRUE(sim.start(options));
  // Polls, each answered, sent as fast as the socket takes them; never a read.
  const int greedy = raw_client(sim.tcp_port(), 4096);
  ASSERT_GE(greedy, 0);
  // Each burst repeats one poll 1000 times; every poll draws an answer that the greedy client
  // never reads.
  const Bytes poll = *encode_tcp_message(kTcpFrame, Bytes{kDeviceAddress | kPollBit, 0});
  Bytes burst;
  for (int i = 0; i < 1000; ++i) burst.insert(burst.end(), poll.begin(), poll.end());
  bool dropped = false;
  const auto until = Clock::now() + std::chrono::seconds(5);
  while (!dropped && Clock::now() < until) {
    // Sends never block. EAGAIN means the socket is full, so the loop waits 5 ms and tries again;
    // any other error means the simulator has dropped the client. The loop gives up after 5 s.
    const ssize_t n = ::send(greedy, burst.data(), burst.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno != EAGAIN) dropped = true;
    if (n < 0 && errno == EAGAIN) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(dropped) << "the simulated unit kept a client that never reads";

  // Meanwhile a well-behaved program is served as usual.
  LinkConfig c = sim.link_config();
  Messages events;
  Link link(c, &events);
  EXPECT_TRUE(link.connect_tcp_link());
  EXPECT_TRUE(link.get_data(7, 0, FN_GETRLS));
  ::close(greedy);
}

// Two connections ask the same unit at once, 50 times each; all 100 must be answered, so an answer
// never goes to the wrong connection.
TEST(SimulatorClients, AnswersAreHeldPerConnection) {
  Simulator sim;
  SimOptions options;
  options.tcp_port = 0;
  options.serial = false;
  ASSERT_TRUE(sim.start(options));
  LinkConfig c = sim.link_config();
  Link first(c), second(c);
  ASSERT_TRUE(first.connect_tcp_link());
  ASSERT_TRUE(second.connect_tcp_link());
  // Both ask the same unit at the same time; each gets its own answer.
  std::atomic<int> answered{0};
  auto ask = [&answered](Link& link, int times) {
    for (int i = 0; i < times; ++i)
      if (link.get_data(7, 0, FN_GETRLS)) ++answered;
  };
  std::thread a(ask, std::ref(first), 50), b(ask, std::ref(second), 50);
  a.join();
  b.join();
  EXPECT_EQ(answered.load(), 100);
}

// The suffix names each instantiated case Tcp or Serial.
INSTANTIATE_TEST_SUITE_P(BothTransports, SimulatorTest, ::testing::Values(Via::kTcp, Via::kSerial),
                         [](const auto& info) {
                           return info.param == Via::kTcp ? std::string("Tcp")
                                                          : std::string("Serial");
                         });

TEST(Simulator, NoSecretAcceptsAtOnceAndStopsCleanly) {
  Simulator sim;
  SimOptions options;
  options.tcp_port = 0;
  options.serial = false;
  ASSERT_TRUE(sim.start(options));
  // With the serial side off, no pseudo-terminal path is offered.
  EXPECT_TRUE(sim.pty_path().empty());
  LinkConfig c = sim.link_config();
  Link link(c);
  EXPECT_TRUE(link.connect_tcp_link());
  EXPECT_TRUE(link.get_data(7, 0, FN_GETRLS));
  sim.stop();
  // After stop the simulator reports port 0.
  EXPECT_EQ(sim.tcp_port(), 0);
  SimOptions taken = options;
  // The port freed by the earlier stop is taken by the first simulator, so the second must fail to
  // listen on it and say which address it tried.
  taken.tcp_port = c.port;
  Simulator first, second;
  ASSERT_TRUE(first.start(taken));
  Status started = second.start(taken);
  EXPECT_FALSE(started);
  EXPECT_EQ(started.error, "Unable to listen on 127.0.0.1:" + std::to_string(c.port));
  SimOptions bad = options;
  // An address with only three parts is rejected, and the error text quotes it.
  bad.tcp_address = "127.0.0";
  EXPECT_EQ(Simulator().start(bad).error, "Invalid address 127.0.0");
}

}  // namespace
}  // namespace murivel::sim
