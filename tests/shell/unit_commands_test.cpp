/*
 * Checks the shell's commands to wall units against a simulator on a TCP link with two units, plus
 * the pure text and state helpers with no link. Keypad, stop and reset send frames that the
 * simulator records. begin_link_check decides whether an action may go ahead, refuse, or ask for a
 * unit. VersionPoll and PresencePoll advance one step per call so the shell never blocks on a
 * whole exchange. The observer registered in SetUp keeps the link's current unit in step with
 * AppState.
 */
#include "shell/unit_commands.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "sim/simulator.h"

namespace murivel::shell {
namespace {

class UnitCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::SimOptions options;
    // The simulator is set up for TCP only, and the link is then built from the configuration it
    // reports.
    options.tcp_port = 0;
    options.serial = false;
    options.units = 2;
    Status started = sim.start(options);
    ASSERT_TRUE(started) << started.error;
    link::LinkConfig c = sim.link_config();
    link_ = std::make_unique<link::Link>(c);
    ASSERT_TRUE(link_->connect_tcp_link());
    app.unit_observers.push_back([this](int unit) { link_->set_current_unit(unit); });
    // Arrivals recorded while connecting are cleared, so each test sees only its own frames.
    sim.clear_arrivals();
  }

  sim::Simulator sim;
  std::unique_ptr<link::Link> link_;
  AppState app;
};

TEST_F(UnitCommands, KeypadResetAndStopFrames) {
  EXPECT_TRUE(keypad_digit(*link_, 1, 7));
  EXPECT_TRUE(keypad_stop(*link_, 0));
  EXPECT_TRUE(reset_unit(*link_, -1));
  // Sending does not wait for the simulator, so the pause lets the frames arrive before they are
  // read.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  using Frame = std::vector<std::uint8_t>;
  EXPECT_EQ(sim.commands(), (std::vector<Frame>{{0x07, 1, 50, 0x37}, {0x07, 0, 53}, {0x87, 0, 0}}));
}

TEST(UnitCommandsNoLink, AttemptTextAndConnectionStateNameTheLink) {
  link::LinkConfig c;
  c.tcp_mode = true;
  // htonl puts 0x0A000005 into network order; the text shows it as 10.0.0.5.
  c.address = htonl(0x0A000005);
  c.port = 5000;
  EXPECT_EQ(link_attempt_text(0, c), "Tried unit 0 over TCP/IP at 10.0.0.5 port 5000.");
  c.tcp_mode = false;
  c.com_port = 1;
  c.serial_device = "/dev/ttyUSB0";
  // com_port 1 is shown as COM2:, and unit -1 reads as all units.
  EXPECT_EQ(link_attempt_text(-1, c), "Tried all units over COM2: (/dev/ttyUSB0).");

  struct Case {
    bool tcp;
    int com;
    bool simulated, open, answered;
    const char* text;
  };
  // Serial with com -1 is not configured; a configured link needs both open and answered to be
  // Connected; simulated counts only when open.
  const Case cases[] = {
      {false, -1, false, false, false, "Not configured"},
      {false, 0, false, false, true, "No response"},
      {false, 0, false, true, false, "No response"},
      {false, 0, false, true, true, "Connected"},
      {true, -1, false, true, true, "Connected"},
      {true, -1, true, true, true, "Simulated"},
      {true, -1, true, false, true, "No response"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.text);
    link::LinkConfig config;
    config.tcp_mode = k.tcp;
    config.com_port = k.com;
    EXPECT_EQ(connection_state_text(connection_state(config, k.simulated, k.open, k.answered)),
              k.text);
  }
}

TEST_F(UnitCommands, LinkCheckProceedsWhenTheUnitAnswers) {
  auto check = begin_link_check(*link_, app);
  EXPECT_EQ(check.outcome, LinkCheck::Outcome::kProceed);
}

TEST(UnitCommandsNoLink, LinkCheckRefusesWithOneUnitAndOffersChoiceWithTwo) {
  // With nothing open the probe answers at once, so these checks never wait.
  link::Link closed;  // no port, no socket: the probe answers at once
  AppState app;
  auto check = begin_link_check(closed, app);
  EXPECT_EQ(check.outcome, LinkCheck::Outcome::kRefuse);
  EXPECT_EQ(check.text,
            "Connection to remote unit unavailable\n"
            "No serial port or TCP/IP link is set up (File > Setup).");

  // Defaults install only unit 0, which gives a refusal; a second installed unit turns it into a
  // choice of unit.
  app.settings.unit[2] = 16;
  check = begin_link_check(closed, app);
  EXPECT_EQ(check.outcome, LinkCheck::Outcome::kChooseUnit);

  // skip_link_check lets the action go ahead even on a closed link.
  app.options.skip_link_check = true;
  EXPECT_EQ(begin_link_check(closed, app).outcome, LinkCheck::Outcome::kProceed);

  // What the Keypad and Reset say after a key: done, or why not.
  EXPECT_EQ(keypad_outcome_text(0, 7, keypad_digit(closed, 0, 7)),
            "Key 7 not sent: Connection to remote unit unavailable");
  EXPECT_EQ(keypad_outcome_text(-1, -1, Status{}), "Sent Stop to all units");
  EXPECT_EQ(keypad_outcome_text(2, 0, Status{}), "Sent key 0 to unit 2");
  EXPECT_EQ(reset_outcome_text(1, Status{}), "Reset sent to unit 1");
  EXPECT_EQ(reset_outcome_text(-1, reset_unit(closed, -1)),
            "Reset not sent: Connection to remote unit unavailable");

  std::string text;
  EXPECT_EQ(connection_try_unit(closed, app, 2, text), link::ProbeResult::kNoAnswer);
  // Trying a unit makes it current even when the unit does not answer.
  EXPECT_EQ(app.current_unit(), 2);
}

TEST_F(UnitCommands, VersionPollAsksInstalledUnitsWithoutBlocking) {
  sim.with_model([](sim::WallModel& m) { m.unit(1).short_version = true; });
  Settings settings;
  settings.unit[0] = settings.unit[1] = settings.unit[2] = 16;  // unit 2 is absent from the wall
  // Unit 3 has a value of 0, so the poll cycles over units 0 to 2 only.
  settings.unit[3] = 0;                                         // not installed: never asked
  VersionPoll poll;
  long longest_ms = 0;
  int rounds = 0, steps = 0;
  std::string first_round;
  // A round ends when the next unit wraps from 2 back to 0; the step cap stops a broken poll from
  // looping for ever.
  for (; rounds < 2 && steps < 100000; ++steps) {
    const auto start = std::chrono::steady_clock::now();
    const int before = poll.next_unit();
    poll.step(*link_, settings);
    longest_ms = std::max<long>(longest_ms, std::chrono::duration_cast<std::chrono::milliseconds>(
                                                std::chrono::steady_clock::now() - start)
                                                .count());
    if (before == 2 && poll.next_unit() == 0) {
      if (++rounds == 1) first_round = poll.text();
    }
  }
  ASSERT_EQ(rounds, 2);
  EXPECT_LT(longest_ms, 200);  // one step never waits for the whole exchange
  EXPECT_EQ(first_round.find("    Unit: 0\r\n"), 0u);
  EXPECT_NE(first_round.find("    Unit: 1\r\n"), std::string::npos);
  // Unit 2 is installed but the simulated wall has only two units, so its entry says No response.
  EXPECT_NE(first_round.find("    Unit: 2 - No response\r\n\r\n"), std::string::npos);
  EXPECT_EQ(first_round.find("Unit: 3"), std::string::npos);
  int unit3_requests = 0;
  for (const auto& a : sim.arrivals())
    if (a.frame.size() >= 3 && a.frame[1] == 3) ++unit3_requests;
  EXPECT_EQ(unit3_requests, 0);
}

TEST_F(UnitCommands, PresencePollMarksTheAnsweringUnitsAndPicksThePrimary) {
  // A stale table and another current unit: the poll replaces both (the IP
  // setting is off, so the lowest answering unit becomes current).
  app.settings.unit[3] = 16;
  app.settings.id = 1;
  std::vector<std::string> lines;
  PresencePoll poll;
  int steps = 0;
  while (!poll.step(*link_, app, [&](const std::string& t) { lines.push_back(t); })) ++steps;
  EXPECT_EQ(steps, 3);
  EXPECT_TRUE(poll.finished());
  EXPECT_EQ(poll.marks(), (std::array<std::uint8_t, 4>{16, 16, 0, 0}));
  EXPECT_EQ(std::vector<std::uint8_t>(app.settings.unit, app.settings.unit + 4),
            (std::vector<std::uint8_t>{16, 16, 0, 0}));
  // With IP off the lowest answering unit becomes master and current, replacing the stale ID 1.
  EXPECT_EQ(app.settings.master, 0);
  EXPECT_EQ(app.current_unit(), 0);
  EXPECT_EQ(lines, (std::vector<std::string>{" Polling unit 0", " Polling unit 1",
                                             " Polling unit 2", " Polling unit 3", ""}));
}

}  // namespace
}  // namespace murivel::shell
