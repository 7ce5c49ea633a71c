/*
 * Drives `Runner` through sequence files against a simulated unit reached over a TCP link. Each
 * fixture starts the simulator, builds a `Link` from its configuration, and builds a `Runner` on
 * that link and a `ManualClock`. A test writes its source into a per-test folder, starts the run
 * with a `TestHost`, and calls run_step repeatedly. At each wait it moves the clock to the wake
 * time, so no real time passes. `TestHost` records output stamped with the manual time, along with
 * error boxes, start and end notices, skip and pause state, and the current unit. frames() then
 * reads what the unit received. The tests on real timing and keep-alives use `LinkClock` with
 * run_headless instead.
 */
#include "sequence/runner.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <thread>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>

#include "link/exchanges.h"
#include "link/link.h"
#include "sim/simulator.h"

namespace murivel::sequence {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// A run clock the test moves by hand, so long waits take no real time.
class ManualClock : public RunClock {
 public:
  // Milliseconds of run time, set directly by the tests. moment(ms) places ms on the steady clock
  // at the same distance from the real present as ms is from `now`.
  std::uint32_t now = 0;
  std::uint32_t now_ms() const override { return now; }
  void reset() override { now = 0; }
  std::chrono::steady_clock::time_point moment(std::uint32_t ms) const override {
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(ms - now);
  }
};

// Records every host call so that tests can check what the runner reported, and when.
class TestHost : public RunHost {
 public:
  explicit TestHost(const ManualClock* clock) : clock_(clock) {}
  struct Text {
    std::uint32_t at;
    std::string text;
  };
  std::vector<Text> texts;
  std::vector<RunError> errors;
  int unit = 0;
  int started = 0, ended = 0;
  bool skip_enabled = false;
  std::string pause_text = "Pause";
  std::string message = "unset";
  std::function<void(std::string_view)> on_output;
  std::function<void()> on_ended;

  std::vector<std::string> outputs() const {
    std::vector<std::string> out;
    for (const auto& t : texts) out.push_back(t.text);
    return out;
  }
  void run_started() override { ++started; }
  void sequence_ended() override {
    ++ended;
    if (on_ended) on_ended();
  }
  void set_skip_enabled(bool on) override { skip_enabled = on; }
  void set_pause_text(std::string_view text) override { pause_text = text; }
  void output(std::string_view text) override {
    // Each text is stamped with the manual time it was output at, or 0 when there is no clock.
    texts.push_back({clock_ ? clock_->now : 0, std::string(text)});
    // Lets a test act in the middle of a run, for example by moving the clock or reopening the
    // link.
    if (on_output) on_output(text);
  }
  void message_line(std::string_view text) override { message = text; }
  void error_box(const RunError& error) override { errors.push_back(error); }
  int current_unit() const override { return unit; }
  void set_current_unit(int u) override { unit = u; }

 private:
  const ManualClock* clock_;
};

class RunnerTest : public ::testing::Test {
 protected:
  // The simulator's start result is kept and asserted in SetUp. `link` is built from the running
  // simulator, and `run` holds the link and the clock. Because members are destroyed in reverse
  // order, the Runner goes before the host, clock, link and simulator.
  RunnerTest() {
    sim::SimOptions options;
    options.serial = false;
    options.tcp_port = 0;
    started_sim = sim.start(options);
    link::LinkConfig c = sim.link_config();
    link = std::make_unique<link::Link>(c);
    run = std::make_unique<Runner>(*link, clock);
  }
  void SetUp() override {
    ASSERT_TRUE(started_sim) << started_sim.error;
    ASSERT_TRUE(link->connect_tcp_link());
    // The folder name includes the process id and the test name, so concurrent or leftover runs do
    // not collide.
    dir = fs::temp_directory_path() /
          ("runner_test_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    // Starts each test with an empty arrival list, so frames() sees only this test's traffic.
    sim.clear_arrivals();
  }
  void TearDown() override { fs::remove_all(dir); }

  fs::path write(const std::string& name, const std::string& text) {
    const fs::path p = dir / name;
    std::ofstream(p) << text;
    return p;
  }

  bool start(const std::string& source, StartOptions options = {}) {
    // The source is always written as test.seq, which the error texts in
    // FailuresStopTheRunWithFileAndLine rely on.
    return run->start_run(host, write("test.seq", source), options);
  }

  // Steps the run to its end; every wait ends when the clock is moved to its
  // wake time. Answers the wake times of the waits.
  std::vector<std::uint32_t> drive() {
    std::vector<std::uint32_t> waits;
    // The cap of 10000 steps ends a run that never finishes instead of hanging the test.
    for (int i = 0; i < 10000 && run->active(); ++i) {
      run->run_step();
      if (run->state() == RunState::kWaiting) {
        waits.push_back(run->wake_time());
        clock.now = run->wake_time();
      }
    }
    return waits;
  }

  // Frames the simulated unit received, polls for the event state left out.
  std::vector<Bytes> frames(bool with_event_tests = false) {
    // The simulated unit takes frames on its own thread: wait until it has seen
    // everything sent (no new arrival for 50 ms, 2 s at most).
    std::size_t seen = sim.arrivals().size();
    // Counts 10 ms sleeps: five in a row without a new arrival end the wait, and `spent` stops it
    // after 200 sleeps.
    for (int quiet = 0, spent = 0; quiet < 5 && spent < 200; ++spent) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      const std::size_t now = sim.arrivals().size();
      quiet = now == seen ? quiet + 1 : 0;
      seen = now;
    }
    std::vector<Bytes> out;
    for (const auto& a : sim.arrivals())
      if (with_event_tests || a.frame.size() < 3 || a.frame[2] != link::kFnSyncState)
        out.push_back(a.frame);
    return out;
  }

  sim::Simulator sim;
  std::unique_ptr<link::Link> link;
  ManualClock clock;
  TestHost host{&clock};
  std::unique_ptr<Runner> run;
  fs::path dir;
  Status started_sim;
};

// Trace: the first wait wakes at 5000 and prints "a", and the second wakes at 10000. "slow" jumps
// the clock to 17000, which is past the third wake time of 15000, so "b" follows at once. The
// fourth wait counts 5 s from 17000, ending at 22000. An UNTIL of 3 s is already past, so the
// recorded wakes are 5000, 10000 and 22000.
TEST_F(RunnerTest, RelativeWaitsCountFromThePreviousWakeTime) {
  // Between the second and third wait a line takes 7 s: the run is late by more
  // than the interval, goes on at once and measures the next wait from there.
  host.on_output = [&](std::string_view text) {
    if (text == "slow") clock.now += 7000;
  };
  ASSERT_TRUE(
      start("WAIT FOR 00:00:05\nREM a\nWAIT FOR 00:00:05\nREM slow\nWAIT FOR 00:00:05\nREM b\n"
            "WAIT FOR 00:00:05\nREM c\nWAIT UNTIL 00:00:03\nREM past\n"));
  EXPECT_EQ(host.started, 1);
  EXPECT_EQ(drive(), (std::vector<std::uint32_t>{5000, 10000, 22000}));
  // The five outputs are a, slow, b, c and past.
  ASSERT_EQ(host.texts.size(), 5u);
  EXPECT_EQ(host.texts[0].at, 5000u);
  EXPECT_EQ(host.texts[2].at, 17000u);  // "b": no wait after the late line
  EXPECT_EQ(host.texts[3].at, 22000u);
  EXPECT_EQ(host.texts[4].text, "past");  // an UNTIL in the past does not wait
  EXPECT_EQ(host.texts[4].at, 22000u);
  EXPECT_EQ(host.ended, 1);
  EXPECT_EQ(host.message, "");
  EXPECT_TRUE(host.errors.empty());
}

// Each wait counts from the previous wake time, not from when the frame went out or the GET
// returned. The fourth wait is 15 frames, which at rate 50 is the same 300 ms. The four SENDs
// should therefore arrive 300, 600, 900 and 1200 ms after run time 0.
TEST_F(RunnerTest, WaitsEndAtTheirArrivalTimesOnTheRealClock) {
  LinkClock real(*link);
  Runner runner(*link, real);
  const std::string source =
      "WAIT FOR 00:00:00.30\nSEND 7 0 6 1\nWAIT FOR 00:00:00.30\nSEND 7 0 6 2\nGET 7 0 4\n"
      "WAIT FOR 00:00:00.30\nSEND 7 0 6 3\nWAIT FOR 00:00:00:15\nSEND 7 0 6 4\n";
  ASSERT_TRUE(runner.start_run(host, write("real.seq", source), {}));
  // Run time 0 on the steady clock, taken right after the start.
  const auto zero = real.moment(0);
  std::atomic<bool> stop{false};
  // `stop` is never set: run_headless returns when the run ends.
  run_headless(runner, stop);
  std::vector<double> at_ms;
  for (const auto& a : sim.arrivals())
    if (a.frame.size() == 4 && a.frame[2] == 6)
      at_ms.push_back(std::chrono::duration<double, std::milli>(a.when - zero).count());
  ASSERT_EQ(at_ms.size(), 4u);
  const double expected[] = {300, 600, 900, 1200};  // 15 frames at rate 50 = 300 ms
  // Never early; late only by what a loaded machine takes to wake a thread, and a
  // late frame does not shift the ones after it.
  for (int i = 0; i < 4; ++i) {
    EXPECT_GE(at_ms[i], expected[i] - 0.5) << "frame " << i;
    EXPECT_LE(at_ms[i], expected[i] + 150.0) << "frame " << i;
  }
  EXPECT_FALSE(host.texts.empty());  // the GET answer was rendered
}

// The first @S output sleeps 60 ms and reopens the link. The second @S must then read at least 59
// ms later, and the third must match the second, so @S follows the link's opening and not the
// moment of output.
TEST_F(RunnerTest, StartTimeFollowsALaterOpeningOfTheLink) {
  LinkClock real(*link);
  Runner runner(*link, real);
  host.on_output = [&](std::string_view) {
    if (host.texts.size() != 1) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    link->disconnect_tcp_link();
    EXPECT_TRUE(link->connect_tcp_link());
  };
  ASSERT_TRUE(runner.start_run(host, write("s.seq", "REM @S\nREM @S\nREM @S\n"), {}));
  std::atomic<bool> stop{false};
  run_headless(runner, stop);
  const auto out = host.outputs();
  ASSERT_EQ(out.size(), 3u);
  // "dd-Mon-yy hh:mm:ss.mmm": the milliseconds of the day.
  const auto day_ms = [](const std::string& text) {
    int h = 0, m = 0, sec = 0, ms = 0;
    // The time starts after the 10 characters "dd-Mon-yy ".
    EXPECT_EQ(std::sscanf(text.c_str() + 10, "%d:%d:%d.%d", &h, &m, &sec, &ms), 4) << text;
    return ((h * 60 + m) * 60 + sec) * 1000 + ms;
  };
  const int moved = day_ms(out[1]) - day_ms(out[0]);
  EXPECT_TRUE(moved >= 59 || moved < 0) << out[0] << " / " << out[1];  // < 0: past midnight
  EXPECT_EQ(out[1], out[2]);
}

// The link's keep-alive timer, ten times faster: every message re-arms it.
class FastKeepAlive : public link::LinkEvents {
 public:
  // Records when the link asks for its next keep-alive, a tenth of the requested delay later.
  void arm_keepalive(int ms) override {
    due = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms / 10);
  }
  std::optional<std::chrono::steady_clock::time_point> due;
};

TEST_F(RunnerTest, KeepAliveFollowsTheSilenceAcrossShortWaits) {
  // Three waits of 400 ms each are 1200 ms of silence: two keep-alives at the
  // 500 ms rule, although no single wait is that long.
  FastKeepAlive events;
  link::LinkConfig c = link->config();
  link::Link quiet_link(c, &events);
  ASSERT_TRUE(quiet_link.connect_tcp_link());
  LinkClock real(quiet_link);
  Runner runner(quiet_link, real);
  ASSERT_TRUE(runner.start_run(
      host,
      write("quiet.seq", "WAIT FOR 00:00:00.40\nWAIT FOR 00:00:00.40\nWAIT FOR 00:00:00.40\n"),
      {}));
  std::atomic<bool> stop{false};
  // The callbacks let run_headless read the keep-alive due time and send the keep-alive while it
  // waits.
  run_headless(runner, stop, {[&] { return events.due; }, [&] { quiet_link.send_keepalive(); }});
  EXPECT_EQ(quiet_link.keepalive_counter(), 2u);

  // A SEND is a message too: it moves the keep-alive back.
  const std::uint32_t before = quiet_link.keepalive_counter();
  ASSERT_TRUE(runner.start_run(
      host,
      write("busy.seq", "SEND 7 0 6 1\nREPEAT 4\nWAIT FOR 00:00:00.30\nSEND 7 0 6 1\nAGAIN\n"),
      {}));
  // The first SEND and then one every 300 ms re-arm the keep-alive before it comes due.
  run_headless(runner, stop, {[&] { return events.due; }, [&] { quiet_link.send_keepalive(); }});
  EXPECT_EQ(quiet_link.keepalive_counter(), before);
}

TEST_F(RunnerTest, FieldRateOutsideTheRangeOnlyHoldsUpFrameCounts) {
  std::vector<std::string> notices;
  class NoticeHost : public TestHost {
   public:
    using TestHost::TestHost;
    std::vector<std::string>* notices = nullptr;
    void notice(std::string_view text) override { notices->emplace_back(text); }
  } h(&clock);
  h.notices = &notices;
  ASSERT_TRUE(run->start_run(
      h, write("rate.seq", "WAIT FOR 00:00:00.10\nWAIT FOR 00:00:01\nWAIT FOR 00:00:00:05\n"),
      {0, std::nullopt}));
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_NE(notices[0].find("FieldRate 0 is outside 25..100"), std::string::npos) << notices[0];
  for (int i = 0; i < 20 && run->active(); ++i) {
    run->run_step();
    if (run->state() == RunState::kWaiting) clock.now = run->wake_time();
  }
  ASSERT_EQ(h.errors.size(), 1u);
  EXPECT_EQ(h.errors[0].message, "Converting time: 00:00:00:05");
  EXPECT_EQ(h.errors[0].line, 3);
  EXPECT_EQ(clock.now, 1100u);
  EXPECT_EQ(notices.size(), 1u);  // said once, not per WAIT

  // A RATE line makes frame counts usable again; a rate in range says nothing.
  notices.clear();
  // Rate 200 draws the start notice, but the RATE 50 line makes the five-frame wait 5×20 = 100 ms,
  // with no new error.
  ASSERT_TRUE(run->start_run(h, write("rate2.seq", "RATE 50\nWAIT FOR 00:00:00:05\n"), {200, {}}));
  EXPECT_EQ(notices.size(), 1u);
  for (int i = 0; i < 20 && run->active(); ++i) {
    run->run_step();
    if (run->state() == RunState::kWaiting) clock.now = run->wake_time();
  }
  EXPECT_EQ(h.errors.size(), 1u);
  EXPECT_EQ(clock.now, 100u);
  ASSERT_TRUE(run->start_run(h, write("rate3.seq", "WAIT FOR 00:00:00:05\n"), {50, {}}));
  EXPECT_EQ(notices.size(), 1u);
  // The runner holds a reference to `h`, which is destroyed at the end of this test.
  run->stop_run();  // before the host goes
}

// Trace: the wait wakes at 10000, and a pause at 2000 flips the button text to "Run". A step at
// 12000 does nothing while paused. After resuming, the wake time is already past, so "after" is
// output at once. The next wait counts from 10000, not from 12000, so it wakes at 20000. Skip ends
// it immediately, and "skipped" is stamped at 12000.
TEST_F(RunnerTest, PauseKeepsTheWakeTimeAndSkipEndsTheWait) {
  ASSERT_TRUE(start("WAIT FOR 00:00:10\nREM after\nWAIT FOR 00:00:10\nREM skipped\n"));
  run->run_step();
  ASSERT_EQ(run->state(), RunState::kWaiting);
  EXPECT_TRUE(host.skip_enabled);
  clock.now = 2000;
  run->run_control(RunControl::kPause);
  EXPECT_EQ(run->state(), RunState::kPaused);
  EXPECT_EQ(host.pause_text, "Run");
  clock.now = 12000;
  run->run_step();
  EXPECT_TRUE(host.texts.empty());  // nothing happens while paused
  run->run_control(RunControl::kPause);
  EXPECT_EQ(host.pause_text, "Pause");
  run->run_step();  // the pause outlasted the wait: straight on
  ASSERT_EQ(host.outputs(), (std::vector<std::string>{"after"}));
  ASSERT_EQ(run->state(), RunState::kWaiting);
  EXPECT_EQ(run->wake_time(), 20000u);
  run->run_control(RunControl::kSkip);
  run->run_step();
  EXPECT_EQ(host.outputs(), (std::vector<std::string>{"after", "skipped"}));
  EXPECT_EQ(host.texts[1].at, 12000u);
  EXPECT_FALSE(run->active());
}

// The dvi-sync wait first wakes at 100 ms and then polls every 2000 ms. Sync is switched on before
// the 4100 ms step, so @E shows 00:00:04.10, and three sync polls reach the unit in all.
TEST_F(RunnerTest, WaitEventPollsUntilTheUnitReportsSync) {
  sim.set_sync(0, false, false);
  ASSERT_TRUE(start("WAIT EVENT FOO\nWAIT EVENT dvi-sync\nREM synced @E\n"));
  run->run_step();  // an unknown event abandons its line, silently
  EXPECT_EQ(run->state(), RunState::kRunning);
  run->run_step();
  ASSERT_EQ(run->state(), RunState::kWaiting);
  EXPECT_EQ(run->wake_time(), 100u);
  for (std::uint32_t wake : {100u, 2100u}) {
    clock.now = wake;
    run->run_step();
    EXPECT_EQ(run->wake_time(), wake + 2000) << "no sync yet";
  }
  sim.set_sync(0, true, false);
  clock.now = 4100;
  run->run_step();
  EXPECT_EQ(host.outputs(), (std::vector<std::string>{"synced 00:00:04.10"}));
  int tests = 0;
  for (const auto& f : frames(true)) tests += f == Bytes{7, 0, link::kFnSyncState};
  EXPECT_EQ(tests, 3);
  EXPECT_TRUE(host.errors.empty());
}

// The procedure parameter u is replaced in the SEND by each call's argument.
TEST_F(RunnerTest, ProcedureSendsWithItsParameter) {
  ASSERT_TRUE(start("PROC SETUNIT u\n  SEND 7 u 6 2\nENDPROC\nSETUNIT 1\nSETUNIT 3\n"));
  drive();
  EXPECT_EQ(frames(), (std::vector<Bytes>{{7, 1, 6, 2}, {7, 3, 6, 2}}));
  EXPECT_TRUE(host.errors.empty());
}

// SET _UNIT sets the host's current unit for the run. A value that is not a number is ignored. The
// unit is still 2 when sequence_ended is called and goes back to the earlier unit afterward,
// unless keep_current_unit is called from that notification.
TEST_F(RunnerTest, SetUnitHoldsUntilTheRunEnds) {
  host.unit = 0;
  int unit_at_end = -1;
  host.on_ended = [&] { unit_at_end = host.unit; };
  ASSERT_TRUE(start("SET _UNIT 2\nSEND 7 _UNIT 6 1\nSET _UNIT x\n"));
  drive();
  EXPECT_EQ(frames(), (std::vector<Bytes>{{7, 2, 6, 1}}));
  EXPECT_EQ(unit_at_end, 2);
  EXPECT_EQ(host.unit, 0);           // the unit from before the run is current again
  EXPECT_TRUE(host.errors.empty());  // a value that is no number does nothing

  // A host that keeps the unit (the run window) asks for it on the notification.
  host.on_ended = [&] { run->keep_current_unit(); };
  ASSERT_TRUE(start("SET _UNIT 3\n"));
  drive();
  EXPECT_EQ(host.unit, 3);
}

// StartOptions {50, std_inc} runs the standard include before the source, shows its path on the
// message line, and makes its macros usable in the source.
TEST_F(RunnerTest, StandardIncludeFileRunsFirst) {
  const fs::path std_inc = write("std.inc", "REM from std\nDEFINE SIX 6\n");
  ASSERT_TRUE(start("REM from source\nSEND 7 0 SIX 1\n", {50, std_inc}));
  EXPECT_EQ(host.message, std_inc.string());
  drive();
  EXPECT_EQ(host.outputs(), (std::vector<std::string>{"from std", "from source"}));
  EXPECT_EQ(frames(), (std::vector<Bytes>{{7, 0, 6, 1}}));

  // A missing standard include fails the start with a box that offers no edit.
  EXPECT_FALSE(start("REM x\n", {50, dir / "missing.inc"}));
  ASSERT_EQ(host.errors.size(), 1u);
  EXPECT_EQ(host.errors[0].message, "Can't find file: " + (dir / "missing.inc").string());
  EXPECT_FALSE(host.errors[0].offer_edit);
}

TEST_F(RunnerTest, StartFailures) {
  // A failed start still calls sequence_ended.
  EXPECT_FALSE(run->start_run(host, dir / "none.seq", {}));
  ASSERT_EQ(host.errors.size(), 1u);
  EXPECT_EQ(host.errors[0].text(), "ERROR: Can't open file: " + (dir / "none.seq").string());
  EXPECT_EQ(host.ended, 1);

  // A source without any line starts nothing and says nothing.
  EXPECT_FALSE(start("  ; only a comment\n\n"));
  EXPECT_EQ(host.errors.size(), 1u);
  EXPECT_EQ(host.ended, 1);
  EXPECT_FALSE(run->active());
}

struct OutputCase {
  const char* name;
  const char* source;
  std::vector<std::string> outputs;
};

TEST_F(RunnerTest, LoopsProceduresAndRemarks) {
  const OutputCase cases[] = {
      {"repeat numbers its passes",
       "REPEAT 3\nREM pass @I\nAGAIN\n",
       {"pass 1", "pass 2", "pass 3"}},
      {"repeat 0 runs once", "REPEAT 0\nREM once\nAGAIN\nREM after\n", {"once", "after"}},
      {"outer iteration",
       "REPEAT 2\nREPEAT 2\nREM @J.@I\nAGAIN\nAGAIN\n",
       {"1.1", "1.2", "2.1", "2.2"}},
      {"until elapsed ends once the time is reached",
       "REPEAT\nREM @I\nWAIT FOR 00:00:01\nUNTIL 00:00:03\nREM done\n",
       {"1", "2", "3", "done"}},
      {"until loop counts from the loop's start",
       "WAIT FOR 00:00:01\nREPEAT\nREM @I\nWAIT FOR 00:00:01\nUNTIL LOOP 00:00:02\n",
       {"1", "2"}},
      {"time offset times the iteration",
       "REPEAT 2\nWAIT UNTIL 00:00:00 + 00:00:10 @I\nREM @E\nAGAIN\n",
       {"00:00:10.00", "00:00:20.00"}},
      {"lower-case endproc inside a body",
       "PROC P\nREM in\nendproc\nENDPROC\nP\nREM after\n",
       {"in", "after"}},
      {"exit if defined ends the run", "REM a\nEXIT IF DEFINED _UNIT\nREM b\n", {"a"}},
      {"symbols newest first",
       "DEFINE A 1\nPROC P x y\nENDPROC\nSYMBOLS\n",
       {" PROC: P", "       x", "       y", "MACRO: A = 1 ", "MACRO: _UNIT = 0"}},
      {"set _unit keeps the value alone", "SET _UNIT 2\nSYMBOLS\n", {"MACRO: _UNIT = 2"}},
      {"no answer to GET", "GET 7 3 4\n", {"Error: Reading data for function 4"}},
      {"no answer to POLL",
       "POLL 7 3\nPOLL 7 3 1 2\n",
       {"Device: 7 Address: 3 failed poll. ", "Device: 39 Address: 3 failed poll. "}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host.texts.clear();
    host.errors.clear();
    ASSERT_TRUE(start(c.source));
    drive();
    EXPECT_EQ(host.outputs(), c.outputs);
    // An error box in any case fails the test and shows its full text.
    for (const auto& e : host.errors) ADD_FAILURE() << e.text();
  }
}

struct ErrorCase {
  const char* source;
  const char* message;
  int line;
};

// Each failure shows one box with the message, the line number, an edit offer and the formatted
// text. It ends the run with one more sequence_ended, and no line after it runs. A lower-case
// endproc inside a body does not close the PROC, so the PROC line is reported. A procedure that
// calls itself hits the nesting limit at its inner call.
TEST_F(RunnerTest, FailuresStopTheRunWithFileAndLine) {
  const ErrorCase cases[] = {
      {"PROC SETUNIT u\nSEND 7 u 6 2\nENDPROC\nSETUNIT 1 2\nREM not reached\n",
       "Too many parameters to SETUNIT", 4},
      {"PROC P\nREM body\nendproc\nREM after\n", "ENDPROC expected.", 1},
      {"REPEAT 2\nREM a\nEND\n", "End of file in loop from line: 2", 3},
      {"SET _UNIT 5\n", "Unit - value out of range", 1},
      {"SEND 7 0\n", "Send requires at least 3 parameters.", 1},
      {"POLL 7 0 1\n", "POLL requires two or four parameters.", 1},
      {"REM a\n\nENDPROC\n", "Unexpected procedure end.", 3},
      {"INCLUDE \"x.inc\n", "String termination missing", 1},
      {"CALL\n", "Filename expected", 1},
      {"WAIT FOR 00:00:01 +\n", "Time offset parameter expected.", 1},
      {"PROC P\nP\nENDPROC\nP\n", "Max procedure nesting depth exceded.", 2},
      {"REPEAT\nUNTIL LOOP\n", "Time parameter expected", 2},
      {"REPEAT\nUNTIL ELAPSED TIME\n", "Parameter expected", 2},
      {"FOO 1\n", "'FOO' is not a valid command.", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    host.texts.clear();
    host.errors.clear();
    const int ended = host.ended;
    ASSERT_TRUE(start(c.source));
    drive();
    ASSERT_FALSE(host.errors.empty());
    const RunError& e = host.errors.back();
    EXPECT_EQ(e.message, c.message);
    EXPECT_EQ(e.line, c.line);
    EXPECT_TRUE(e.offer_edit);
    EXPECT_EQ(e.text(), "ERROR: " + std::string(c.message) +
                            "\n\nSequence: " + (dir / "test.seq").string() +
                            "\nLine: " + std::to_string(c.line) + "\n\nEdit sequence file ?\n");
    EXPECT_TRUE(host.texts.empty() || host.texts.back().text != "not reached");
    EXPECT_EQ(host.ended, ended + 1);
    EXPECT_FALSE(run->active());
  }
}

// INCLUDE tries the working folder before the including file's folder, so both.inc comes from
// `dir`. CALL part finds show/part.seq and returns to the next line afterward. The WorkingFolder
// guard restores the working folder when the test ends.
TEST_F(RunnerTest, IncludeAndCallFallBackToTheIncludingFilesFolder) {
  struct WorkingFolder {
    fs::path saved = fs::current_path();
    explicit WorkingFolder(const fs::path& to) { fs::current_path(to); }
    ~WorkingFolder() { fs::current_path(saved); }
  } in_dir(dir);
  fs::create_directories(dir / "show");
  write("both.inc", "REM working folder\n");  // the working folder comes first
  write("show/both.inc", "REM own folder\n");
  write("show/only.inc", "REM only in own folder\n");
  write("show/part.seq", "REM called\n");
  ASSERT_TRUE(run->start_run(
      host, write("show/main.seq", "INCLUDE both.inc\nINCLUDE only.inc\nCALL part\nREM back\n"),
      {}));
  drive();
  EXPECT_EQ(host.outputs(),
            (std::vector<std::string>{"working folder", "only in own folder", "called", "back"}));
  EXPECT_TRUE(host.errors.empty());

  // Not found anywhere: one box, naming the folders searched, the file and the line.
  host.texts.clear();
  const fs::path main = write("show/main.seq", "REM a\nINCLUDE gone.inc\nREM not reached\n");
  ASSERT_TRUE(run->start_run(host, main, {}));
  drive();
  ASSERT_EQ(host.errors.size(), 1u);
  const std::string message =
      "Reading file: gone.inc (looked in " + dir.string() + " and " + (dir / "show").string() + ")";
  EXPECT_EQ(host.errors[0].text(), "ERROR: " + message + "\n\nSequence: " + main.string() +
                                       "\nLine: 2\n\nEdit sequence file ?\n");
  EXPECT_EQ(host.outputs(), std::vector<std::string>{"a"});
  EXPECT_FALSE(run->active());
}

// A file that includes itself ends with a nesting error naming the file, not by running out of
// memory.
TEST_F(RunnerTest, IncludeNestingIsBounded) {
  const fs::path self = dir / "self.seq";
  ASSERT_TRUE(run->start_run(host, write("self.seq", "INCLUDE " + self.string() + "\n"), {}));
  drive();
  ASSERT_EQ(host.errors.size(), 1u);
  EXPECT_EQ(host.errors[0].message, "Include file nested too deep: " + self.string());
}

// Fields are hours, minutes, seconds and 1/50-second frames, each at least two digits. 3723999 ms
// is 1 h 2 min 3 s and 999 ms, and 999/20 = 49 frames. Hours are not capped, so 100 h shows "100".
TEST(RunClock, FieldsShowTwoDigitsAndFiftyFramesASecond) {
  EXPECT_EQ(clock_fields(0), (std::array<std::string, 4>{"00", "00", "00", "00"}));
  EXPECT_EQ(clock_fields(3723999), (std::array<std::string, 4>{"01", "02", "03", "49"}));
  EXPECT_EQ(clock_fields(100u * 3600000), (std::array<std::string, 4>{"100", "00", "00", "00"}));
}

}  // namespace
}  // namespace murivel::sequence
