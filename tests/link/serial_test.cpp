/*
 * Tests the serial side of Link against a pseudo-terminal whose master end the test reads and
 * writes as the remote unit. It covers reopening without losing unread output, behaviour with no
 * device or one that cannot be opened, writes that have to wait, the wire bytes and log lines of
 * commands and polls, an extended answer preceded by console text, and probing a looped line and a
 * silent one.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "link/exchanges.h"
#include "link/link.h"

namespace murivel::link {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A pseudo-terminal whose far end the test plays.
struct Pty {
  // Opens a pseudo-terminal master, grants and unlocks its slave, and keeps the slave's path for
  // Link to open as its serial device.
  Pty() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    grantpt(master);
    unlockpt(master);
    path = ptsname(master);
  }
  ~Pty() {
    // The echo thread reads the master, so it is stopped and joined before the master is closed.
    stop = true;
    if (echo.joinable()) echo.join();
    close(master);
  }
  // Always waits the full time, polling in 10 ms slices, and returns every byte that arrived
  // meanwhile, so it also serves as a delay.
  Bytes read_for(int ms) {
    Bytes out;
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 10) > 0 && (p.revents & POLLIN)) {
        std::uint8_t buf[256];
        ssize_t n = ::read(master, buf, sizeof buf);
        if (n > 0) out.insert(out.end(), buf, buf + n);
      }
    }
    return out;
  }
  void write_bytes(const Bytes& b) {
    [[maybe_unused]] auto n = ::write(master, b.data(), b.size());
  }
  // Everything the program writes comes straight back: a looped line.
  void loop_back() {
    // Every 20 ms, whatever arrived is written back, so Link reads its own output.
    echo = std::thread([this] {
      while (!stop) {
        Bytes b = read_for(20);
        if (!b.empty()) write_bytes(b);
      }
    });
  }
  int master = -1;
  std::string path;
  std::atomic<bool> stop{false};
  std::thread echo;
};

LinkConfig serial_config(const std::string& device) {
  LinkConfig c;
  c.serial_device = device;
  return c;
}

// A frame the unit has not read yet survives the next program opening the line
// (on a pseudo-terminal the output purge empties the far end's input).
TEST(SerialLink, OpeningKeepsAFrameTheUnitHasNotReadYet) {
  Pty pty;
  {
    Link first(serial_config(pty.path));
    ASSERT_TRUE(first.open_serial_link());
    // The frame is left unread on the line; reopening must not purge it, so the master still reads
    // exactly this frame.
    ASSERT_TRUE(first.send_command(kDeviceAddress, 1, FN_SETOUT, Bytes{5}));
    first.close_serial_link();
  }
  Link next(serial_config(pty.path));
  ASSERT_TRUE(next.open_serial_link());
  const Bytes frame{kDeviceAddress, 1, FN_SETOUT, 5};
  EXPECT_EQ(pty.read_for(200), encode_serial_frame(frame));
}

TEST(SerialLink, WithoutAPortNothingHappens) {
  Link link;
  // With no device, opening fails, a read gives -1, a write still reports true, a probe finds no
  // answer and get_data returns nothing; a path that cannot be opened leaves com_port at -1.
  EXPECT_FALSE(link.open_serial_link());
  EXPECT_EQ(link.serial_read_byte(), -1);
  EXPECT_TRUE(link.serial_write_byte(0x55));
  EXPECT_EQ(link.probe_link(3), ProbeResult::kNoAnswer);
  EXPECT_EQ(link.get_data(7, 0, 4), std::nullopt);
  Link missing(serial_config("/nonexistent/tty"));
  EXPECT_FALSE(missing.open_serial_link());
  EXPECT_EQ(missing.config().com_port, -1);
}

TEST(SerialLink, AByteThatHasToWaitStillCountsAsWritten) {
  Pty pty;  // nobody reads: the line's queue fills up
  Link link(serial_config(pty.path));
  ASSERT_TRUE(link.open_serial_link());
  // Writes until a single call takes over 50 ms, meaning it had to wait for room in the queue;
  // that write must still report success. The test is skipped if a million bytes never block.
  for (int i = 0; i < 1'000'000; ++i) {
    auto start = std::chrono::steady_clock::now();
    bool written = link.serial_write_byte(0x55);
    if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(50)) {
      EXPECT_TRUE(written) << "only a write refused at once answers false";
      return;
    }
    ASSERT_TRUE(written);
  }
  GTEST_SKIP() << "the line never made a write wait";
}

TEST(SerialLink, FramesOnTheWireAndInTheLog) {
  Pty pty;
  auto folder = std::filesystem::temp_directory_path() / "link_serial_test";
  std::filesystem::remove_all(folder);
  LinkConfig config = serial_config(pty.path);
  config.log_path = folder / kTrafficLogName;
  Link link(config);
  link.log_open(true);
  ASSERT_TRUE(link.open_serial_link());
  ASSERT_TRUE(link.send_command(7, 1, 6, Bytes{2}));
  ASSERT_TRUE(link.send_command(7, -1, 6));
  link.send_poll(0x27, 1, 0xAA, 0xBB);
  link.send_poll(7, 255);
  Bytes poll_ext = {0x67, 0x01, 0xAA, 0xBB};
  std::uint8_t sum = 0;
  for (auto b : poll_ext) sum = static_cast<std::uint8_t>(sum + b);
  // As sent, command 7 with -1 goes out as 87 00, poll 0x27 with two extra bytes as 67 01 AA BB
  // with the checksum computed above, and poll 7 with 255 as C7 00.
  Bytes expected = {0x7E, 0x07, 0x01, 0x06, 0x02, 0xF0,
                    0x7D,                                //
                    0x7E, 0x87, 0x00, 0x06, 0x73, 0x7D,  // all units
                    0x7E, 0x67, 0x01, 0xAA, 0xBB, static_cast<std::uint8_t>(-sum),
                    0x7D, 0x7E, 0xC7, 0x00, 0x39, 0x7D};
  EXPECT_EQ(pty.read_for(200), expected);
  std::ifstream in(config.log_path);
  std::vector<std::string> bodies;
  // Each log line is cut to its 8-character kind prefix plus the text after the 32-character head.
  for (std::string line; std::getline(in, line);)
    bodies.push_back(line.substr(0, 8) + line.substr(32));
  EXPECT_EQ(bodies, (std::vector<std::string>{"Ser Tx> {0701 0602}", "Ser Tx> {8700 06}",
                                              "Ser Tx> {6701AABB}", "Ser Tx> {C700}"}));
}

TEST(SerialLink, GetDataTakesAnExtendedAnswer) {
  Pty pty;
  Link link(serial_config(pty.path));
  ASSERT_TRUE(link.open_serial_link());
  // Plays the unit: it swallows the request and poll for 100 ms, then sends console text and an
  // extended frame; get_data skips the text and returns the record with the extension removed.
  std::thread unit([&] {
    pty.read_for(100);  // request and poll
    Bytes answer = {0x37, 0x00, 0x11, 0x22, 0x04, 0x09};
    std::uint8_t sum = 0;
    for (auto b : answer) sum = static_cast<std::uint8_t>(sum + b);
    Bytes wire = {'b', 'o', 'o', 't', '\n', 0x7E};
    wire.insert(wire.end(), answer.begin(), answer.end());
    wire.push_back(static_cast<std::uint8_t>(-sum));
    wire.push_back(0x7D);
    pty.write_bytes(wire);
  });
  EXPECT_EQ(link.get_data(7, 0, 4), (Bytes{4, 0x17, 0x00, 0x04, 0x09}));
  unit.join();
}

TEST(SerialLink, ProbeSeesALoopedLine) {
  Pty pty;
  pty.loop_back();
  Link link(serial_config(pty.path));
  ASSERT_TRUE(link.open_serial_link());
  // On a looped line the probe reads back its own bytes and reports that the line is looped.
  EXPECT_EQ(link.probe_link(2), ProbeResult::kLooped);
  EXPECT_EQ(probe_text(ProbeResult::kLooped), "Connection to remote unit is looped");
}

TEST(SerialLink, ProbeOfASilentLineTakesASecondPerAttempt) {
  Pty pty;
  Link link(serial_config(pty.path));
  ASSERT_TRUE(link.open_serial_link());
  auto start = std::chrono::steady_clock::now();
  // A single attempt on a line nobody answers takes about a second: at least 990 ms and under 1300
  // ms.
  EXPECT_EQ(link.probe_link(1), ProbeResult::kNoAnswer);
  auto spent = std::chrono::steady_clock::now() - start;
  EXPECT_GE(spent, std::chrono::milliseconds(990));
  EXPECT_LT(spent, std::chrono::milliseconds(1300));
  EXPECT_EQ(probe_text(ProbeResult::kNoAnswer), "Connection to remote unit unavailable");
}

}  // namespace
}  // namespace murivel::link
