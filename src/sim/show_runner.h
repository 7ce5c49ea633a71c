#pragma once
// Plays the stored sequences of the simulated units: one player per unit, started
// by FN_RUNSEQ, a mapped keypad character, a reset with a startup sequence or the
// simulator's start, stopped by FN_STOPSEQ. Every step runs under the lock that
// guards the unit model; SEND records go to the model as frames from the PC do.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "sim/player.h"
#include "sim/unit_model.h"
#include "transfer/unit_store.h"

namespace murivel::sim {

struct ShowOptions {
  // A stored image by the name a run command or a CALL gives; none when missing.
  std::function<std::optional<std::vector<std::uint8_t>>(std::string_view name)> load;
  // The unit's log: why a show stopped, what it could not find, OUTPUT bytes.
  std::function<void(std::string_view text)> log;
  // Microseconds on a steady time line; empty: the steady clock. The thread
  // (start_thread) needs the steady clock.
  std::function<std::int64_t()> clock;
  // Each frame a show sends, with the time it was due and the time it went.
  std::function<void(int unit, std::span<const std::uint8_t> frame, std::int64_t due_us,
                     std::int64_t sent_us)>
      sent;
};

class ShowRunner {
 public:
  // Hooks itself into `model`, which must outlive it.
  ShowRunner(WallModel& model, ShowOptions options);
  ~ShowRunner();  // stops the thread
  ShowRunner(const ShowRunner&) = delete;
  ShowRunner& operator=(const ShowRunner&) = delete;

  // The calls below are made under the model's lock (or with no thread running).
  // Start (or, with an empty name, stop) the show of `unit`.
  void play(int unit, std::string_view name);
  // Runs what is due now; answers when something is next due (none: nothing plays).
  std::optional<std::int64_t> run_due();
  std::optional<std::int64_t> next_due() const;
  std::int64_t now_us() const;
  const Player* player(int unit) const;

  // Runs the shows on time from a thread of its own, taking `mutex` for each step.
  void start_thread(std::mutex& mutex);
  void stop_thread();

 private:
  class Host;
  void apply(int unit, const std::string& name, std::int64_t now);
  void publish(int unit);

  WallModel& model_;
  ShowOptions options_;
  std::chrono::steady_clock::time_point epoch_ = std::chrono::steady_clock::now();
  std::map<int, Player> players_;
  // Start (name) or stop (empty) requests, with when they take effect.
  struct Request {
    std::string name;
    std::int64_t due_us = 0;
  };
  std::map<int, Request> requests_;
  int stepping_ = -1;  // the unit whose show is running records, -1 none
  std::int64_t due_us_ = 0;  // when the record being run was due

  std::mutex* mutex_ = nullptr;
  std::condition_variable wake_;
  bool quit_ = false;
  std::thread thread_;
};

// Copies the compiled sample shows (examples/*.sfb beside the program) into the
// store's "/sequence/" folder.
void stock_sequence_folder(transfer::UnitStore& store);

}  // namespace murivel::sim
