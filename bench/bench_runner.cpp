// Timing of a live run: a minute of SENDs, one every 100 ms, against the
// simulated unit over TCP, which records when each frame arrives. Reports the
// error of the arrivals against the schedule, the drift over the run and the
// CPU the runner's thread used while it waited.
#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numeric>

#include "sequence/runner.h"
#include "sim_link.h"

namespace {

using namespace murivel;

class QuietHost : public sequence::RunHost {
 public:
  int current_unit() const override { return 0; }
  void set_current_unit(int) override {}
  void error_box(const sequence::RunError& e) override { error = e.text(); }
  std::string error;
};

double thread_cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Median, 99th percentile and maximum of |error|, and the drift: the mean
// error of the last 50 against the first 50.
void report(benchmark::State& state, const std::vector<double>& errors) {
  std::vector<double> abs_errors(errors.size());
  std::transform(errors.begin(), errors.end(), abs_errors.begin(),
                 [](double e) { return std::fabs(e); });
  std::sort(abs_errors.begin(), abs_errors.end());
  const std::size_t n = abs_errors.size();
  const auto edge = static_cast<std::ptrdiff_t>(std::min<std::size_t>(50, n / 2));
  auto mean = [](auto from, auto to) {
    return std::accumulate(from, to, 0.0) / static_cast<double>(std::distance(from, to));
  };
  state.counters["median_ms"] = abs_errors[n / 2];
  state.counters["p99_ms"] = abs_errors[std::min(n - 1, n * 99 / 100)];
  state.counters["max_ms"] = abs_errors.back();
  state.counters["drift_ms"] =
      mean(errors.end() - edge, errors.end()) - mean(errors.begin(), errors.begin() + edge);
}

void BM_TimedSends(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  bench::SimLink unit;
  sim::SimOptions so;
  so.serial = false;
  if (std::string failed = unit.open(so); !failed.empty()) {
    state.SkipWithError(failed.c_str());
    return;
  }
  sim::Simulator& sim = unit.simulator;
  link::Link& link = *unit.link;
  const auto source = std::filesystem::temp_directory_path() /
                      ("bench_runner_" + std::to_string(getpid()) + ".seq");
  std::ofstream(source) << "RATE 50\nREPEAT " << count
                        << "\nWAIT FOR 00:00:00:05\nSEND 7 0 6 1\nAGAIN\n";

  for (auto _ : state) {
    sim.clear_arrivals();
    sequence::LinkClock clock(link);
    sequence::Runner runner(link, clock);
    QuietHost host;
    if (!runner.start_run(host, source, {})) {
      state.SkipWithError(host.error.c_str());
      break;
    }
    const auto zero = clock.moment(0);
    const double cpu0 = thread_cpu_seconds();
    std::atomic<bool> stop{false};
    sequence::run_headless(runner, stop);
    const double cpu = thread_cpu_seconds() - cpu0;
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - zero).count();

    std::vector<double> errors;  // signed, ms
    int k = 0;
    for (const auto& a : sim.arrivals()) {
      if (a.frame.size() != 4 || a.frame[2] != 6) continue;
      ++k;
      const auto due = zero + std::chrono::milliseconds(100 * k);
      errors.push_back(std::chrono::duration<double, std::milli>(a.when - due).count());
    }
    if (errors.size() != static_cast<std::size_t>(count)) {
      state.SkipWithError("frames missing");
      break;
    }
    report(state, errors);
    state.counters["cpu_pct"] = 100.0 * cpu / wall;
    state.SetIterationTime(wall);
  }
  std::filesystem::remove(source);
}
// 600 sends = one minute; 150 for a quick look.
BENCHMARK(BM_TimedSends)
    ->Arg(150)
    ->Arg(600)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

// The machine's own floor: a bare thread sleeping to the same schedule, no link
// and no runner. The runner's figures cannot be better than these.
void BM_SleepBaseline(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  for (auto _ : state) {
    const auto zero = std::chrono::steady_clock::now();
    std::vector<double> errors;
    for (int k = 1; k <= count; ++k) {
      const auto due = zero + std::chrono::milliseconds(100 * k);
      const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(due.time_since_epoch());
      timespec ts{};
      ts.tv_sec = static_cast<time_t>(ns.count() / 1000000000);
      ts.tv_nsec = static_cast<long>(ns.count() % 1000000000);
      clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
      errors.push_back(
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - due)
              .count());
    }
    report(state, errors);
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - zero).count());
  }
}
BENCHMARK(BM_SleepBaseline)->Arg(600)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
