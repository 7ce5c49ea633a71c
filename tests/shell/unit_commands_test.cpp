#include "shell/unit_commands.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <thread>

#include "sim/simulator.h"

namespace murivel::shell {
namespace {

class UnitCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::SimOptions options;
    options.tcp_port = 0;
    options.serial = false;
    options.units = 2;
    Status started = sim.start(options);
    ASSERT_TRUE(started) << started.error;
    link::LinkConfig c;
    c.address = htonl(INADDR_LOOPBACK);
    c.port = static_cast<std::uint16_t>(sim.tcp_port());
    link_ = std::make_unique<link::Link>(c);
    ASSERT_TRUE(link_->connect_tcp_link());
    app.unit_observers.push_back([this](int unit) { link_->set_current_unit(unit); });
    sim.clear_arrivals();
  }

  // The frames the simulated unit received that were not polls.
  std::vector<std::vector<std::uint8_t>> commands() {
    std::vector<std::vector<std::uint8_t>> out;
    for (const auto& a : sim.arrivals())
      if (!a.frame.empty() && !(a.frame[0] & link::kPollBit)) out.push_back(a.frame);
    return out;
  }

  sim::Simulator sim;
  std::unique_ptr<link::Link> link_;
  AppState app;
};

TEST_F(UnitCommands, KeypadResetAndStopFrames) {
  keypad_digit(*link_, 1, 7);
  keypad_stop(*link_, 0);
  reset_unit(*link_, -1);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  using Frame = std::vector<std::uint8_t>;
  EXPECT_EQ(commands(), (std::vector<Frame>{{0x07, 1, 50, 0x37}, {0x07, 0, 53}, {0x87, 0, 0}}));
}

TEST_F(UnitCommands, LinkCheckProceedsWhenTheUnitAnswers) {
  auto check = begin_link_check(*link_, app);
  EXPECT_EQ(check.outcome, LinkCheck::Outcome::kProceed);
}

TEST(UnitCommandsNoLink, LinkCheckRefusesWithOneUnitAndOffersChoiceWithTwo) {
  link::Link closed;  // no port, no socket: the probe answers at once
  AppState app;
  auto check = begin_link_check(closed, app);
  EXPECT_EQ(check.outcome, LinkCheck::Outcome::kRefuse);
  EXPECT_EQ(check.text, "Connection to remote unit unavailable");

  app.settings.unit[2] = 16;
  check = begin_link_check(closed, app);
  EXPECT_EQ(check.outcome, LinkCheck::Outcome::kChooseUnit);

  app.options.skip_link_check = true;
  EXPECT_EQ(begin_link_check(closed, app).outcome, LinkCheck::Outcome::kProceed);

  std::string text;
  EXPECT_EQ(connection_try_unit(closed, app, 2, text), link::ProbeResult::kNoAnswer);
  EXPECT_EQ(app.current_unit(), 2);
}

TEST_F(UnitCommands, VersionPollCyclesThroughTheUnits) {
  sim.with_model([](sim::WallModel& m) { m.unit(1).short_version = true; });
  VersionPoll poll;
  poll.step(*link_);
  EXPECT_EQ(poll.next_unit(), 1);
  EXPECT_NE(poll.text().find("    Unit: 0\r\n"), std::string::npos);
  poll.step(*link_);
  EXPECT_NE(poll.text().find("    Unit: 1\r\n"), std::string::npos);
  // Unit 2 is absent from the simulated wall: it costs the full three waits.
  poll.step(*link_);
  EXPECT_NE(poll.text().find("    Unit: 2 - No response\r\n\r\n"), std::string::npos);
  EXPECT_EQ(poll.next_unit(), 3);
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
  EXPECT_EQ(app.settings.master, 0);
  EXPECT_EQ(app.current_unit(), 0);
  EXPECT_EQ(lines, (std::vector<std::string>{" Polling unit 0", " Polling unit 1",
                                             " Polling unit 2", " Polling unit 3", ""}));
}

}  // namespace
}  // namespace murivel::shell
