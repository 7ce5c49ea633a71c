// get_data round trips against the simulated unit, over TCP and over a
// pseudo-terminal: median and 99th percentile per transport.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "link/exchanges.h"
#include "link/link.h"
#include "sim/simulator.h"

namespace {

using namespace murivel;

void round_trips(benchmark::State& state, bool tcp) {
  sim::Simulator simulator;
  sim::SimOptions options;
  options.tcp_port = 0;
  options.record_arrivals = false;
  if (!simulator.start(options)) {
    state.SkipWithError("simulated unit did not start");
    return;
  }
  link::LinkConfig config;
  config.address = htonl(INADDR_LOOPBACK);
  config.port = static_cast<std::uint16_t>(simulator.tcp_port());
  config.serial_device = simulator.pty_path();
  link::Link link(config);
  if (!(tcp ? link.connect_tcp_link() : link.open_serial_link())) {
    state.SkipWithError("link did not open");
    return;
  }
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
