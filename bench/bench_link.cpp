// get_data round trips against the simulated unit, over TCP and over a
// pseudo-terminal: median and 99th percentile per transport.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "link/exchanges.h"
#include "sim_link.h"

namespace {

using namespace murivel;

// Each iteration times one get_data round trip to the simulated unit over the chosen transport; an
// open failure skips the benchmark.
void round_trips(benchmark::State& state, bool tcp) {
  bench::SimLink unit;
  sim::SimOptions options;
  options.record_arrivals = false;
  if (std::string failed = unit.open(options, tcp); !failed.empty()) {
    state.SkipWithError(failed.c_str());
    return;
  }
  link::Link& link = *unit.link;
  std::vector<double> ms;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    auto record = link.get_data(link::kDeviceAddress, 0, link::FN_GETRLS);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                     .count());
    if (!record) state.SkipWithError("no answer");
  }
  std::sort(ms.begin(), ms.end());
  if (ms.empty()) return;
  state.counters["median_ms"] = ms[ms.size() / 2];
  // The min keeps the index in range: for 300 samples the index is 297, for 1000 it is 990.
  state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
}

void BM_GetDataTcp(benchmark::State& state) {
  round_trips(state, true);
}
void BM_GetDataPty(benchmark::State& state) {
  round_trips(state, false);
}

BENCHMARK(BM_GetDataTcp)->Iterations(300)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GetDataPty)->Iterations(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
