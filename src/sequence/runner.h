#pragma once
// The live runner: plays a sequence source from the PC, one line at a time,
// sending each command over the link as it comes and waiting on the run clock.
// A host (the run window, the buttons panel, the command line) shows the run
// and drives it: it calls run_step whenever it is idle and sleeps until
// wake_time() while the run waits.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "sequence/language.h"

namespace murivel::link {
class Link;
}

namespace murivel::sequence {

// The run clock: milliseconds since the start of the run.
class RunClock {
 public:
  virtual ~RunClock() = default;
  virtual std::uint32_t now_ms() const = 0;
  virtual void reset() = 0;
  // The steady-clock moment at which now_ms() reaches `ms`; hosts sleep until it.
  virtual std::chrono::steady_clock::time_point moment(std::uint32_t ms) const = 0;
};

// The link's millisecond clock, whose base a run resets.
class LinkClock : public RunClock {
 public:
  explicit LinkClock(link::Link& link) : link_(link) {}
  std::uint32_t now_ms() const override;
  void reset() override;
  std::chrono::steady_clock::time_point moment(std::uint32_t ms) const override;

 private:
  link::Link& link_;
};

// A failure shown to the user.
struct RunError {
  std::string message;      // the message with its argument
  std::string file;         // the executing file's path as written; empty when none was open
  int line = 0;             // the line being executed; 0 when none
  bool offer_edit = false;  // the box asks "Edit sequence file ?"
  // The box text: "ERROR: " and the message, the file and the line.
  std::string text() const;
};

// What the runner asks of its host window. Everything runs on the host's thread.
class RunHost {
 public:
  virtual ~RunHost() = default;
  // A run started: Stop and Pause enabled, Pause focused, the clock display running.
  virtual void run_started() {}
  // The run stopped: the clock display stopped and blanked, the output pane
  // hidden and emptied, the controls it covered shown again.
  virtual void run_finished() {}
  // Sent by stop_run after run_finished; the host may call keep_current_unit().
  virtual void sequence_ended() {}
  virtual void show_line(int /*number*/) {}
  virtual void set_skip_enabled(bool /*on*/) {}
  virtual void set_pause_text(std::string_view /*text*/) {}
  // One text for the output pane (the pane appears with the first one).
  virtual void output(std::string_view /*text*/) {}
  virtual void message_line(std::string_view /*text*/) {}
  // A remark about the run's set-up; by default it goes to the output pane.
  virtual void notice(std::string_view text) { output(text); }
  virtual void error_box(const RunError& /*error*/) {}
  virtual int current_unit() const = 0;
  virtual void set_current_unit(int unit) = 0;
  // True when run_step should return to the host (a window message waits).
  virtual bool yield() { return false; }
};

enum class RunState { kIdle, kRunning, kWaiting, kPaused };

struct StartOptions {
  int rate = 50;  // the FieldRate setting
  // The standard include file; none when the program option skips it.
  std::optional<std::filesystem::path> standard_include;
};

// The strip's buttons, as run_control takes them.
enum class RunControl { kStop, kSkip, kPause };

inline constexpr int kMaxOpenFiles = 10;
inline constexpr int kMaxProcedureDepth = 31;
inline constexpr std::uint32_t kEventFirstTestMs = 100;
inline constexpr std::uint32_t kEventRetestMs = 2000;

class Runner {
 public:
  Runner(link::Link& link, RunClock& clock);
  ~Runner();
  Runner(const Runner&) = delete;
  Runner& operator=(const Runner&) = delete;

  // Starts a run of `source` in `host`; false when it did not start (the
  // reason was shown through the host, except for a source without lines).
  bool start_run(RunHost& host, const std::filesystem::path& source, const StartOptions& options);
  // Executes lines until the run waits, pauses, ends or the host yields.
  // `menu` set: the idle time belongs to an open menu, nothing happens.
  void run_step(bool menu = false);
  void run_control(RunControl control);
  void stop_run();
  // From the host's sequence-ended handler: keep the current unit after the run.
  void keep_current_unit();

  RunState state() const { return state_; }
  bool active() const { return state_ != RunState::kIdle; }
  std::uint32_t wake_time() const { return wake_; }
  std::uint32_t clock_ms() const { return clock_.now_ms(); }
  const RunClock& clock() const { return clock_; }

 private:
  friend std::span<const CommandWord> runner_commands();
  struct Run;
  // What a line did: went through, was abandoned silently, or stopped the run.
  enum class Outcome { kOk, kAbandon, kStopped };
  bool fail(std::string message, bool offer_edit = true);
  Outcome execute(std::string_view text);
  bool event_test();

  link::Link& link_;
  RunClock& clock_;
  RunHost* host_ = nullptr;
  std::unique_ptr<Run> run_;  // every record of the run; dropped as a whole at its end
  RunState state_ = RunState::kIdle;
  std::uint32_t wake_ = 0;
  int saved_unit_ = 0;
  bool stopping_ = false;
};

// The four clock fields "Hrs", "Min", "Sec", "Frame" of a run-clock time.
std::array<std::string, 4> clock_fields(std::uint32_t ms);

// The TCP keep-alive for a host without a window timer: when it falls due
// (none while nothing is armed) and how to send it. Every message the link
// sends moves the due time, so it follows the silence, not the waits.
struct KeepAlive {
  std::function<std::optional<std::chrono::steady_clock::time_point>()> due;
  std::function<void()> send;
};

// Drives a started run on this thread until it ends, sleeping until each wake
// time or keep-alive; `stop` (set from a signal handler, for example) stops it
// cleanly.
void run_headless(Runner& runner, const std::atomic<bool>& stop, const KeepAlive& keepalive = {});

}  // namespace murivel::sequence
