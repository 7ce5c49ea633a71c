// Opening the video dialogs' models against the simulated unit over TCP: the
// read that fills the dialog, median per dialog.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "config/video_input.h"
#include "config/video_output.h"
#include "link/link_port.h"
#include "sim_link.h"

namespace {

using namespace murivel;

struct SteadyClock final : config::PollClock {
  std::uint32_t now_ms() const override {
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
  }
};

// Times each call of open on one simulated unit and link shared by every iteration; open reports
// whether the dialog's model got its answer.
template <class Open>
void openings(benchmark::State& state, Open open) {
  bench::SimLink unit;
  sim::SimOptions options;
  options.record_arrivals = false;
  // A unit or link that fails to come up skips the whole benchmark with the reason SimLink::open
  // gave.
  if (std::string failed = unit.open(options); !failed.empty()) {
    state.SkipWithError(failed.c_str());
    return;
  }
  link::LinkPort port(*unit.link);
  std::vector<double> ms;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    // An opening without an answer still has its time recorded below, so it counts toward the
    // median.
    if (!open(port)) state.SkipWithError("no answer");
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                     .count());
  }
  // Median by sorting: with 200 iterations, index 100 is the upper of the two middle values.
  std::sort(ms.begin(), ms.end());
  if (ms.empty()) return;
  state.counters["median_ms"] = ms[ms.size() / 2];
}

void BM_OpenVideoOutput(benchmark::State& state) {
  openings(state, [](UnitPort& port) {
    config::VideoOutput model(port, 0);
    return model.read() == config::ReadOutcome::kRead;
  });
}
void BM_OpenVideoInput(benchmark::State& state) {
  openings(state, [](UnitPort& port) {
    SteadyClock clock;
    config::VideoInput model(port, clock, 0);
    return model.open() == config::PollOutcome::kApplied;
  });
}

// Fixed 200 iterations measured in wall-clock time, since an opening waits on the link's answers.
BENCHMARK(BM_OpenVideoOutput)->Iterations(200)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenVideoInput)->Iterations(200)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
