// How closely the simulated unit keeps a playing show's frames on their field
// times: a show that sends a frame on every field for a few seconds, played by
// the simulator's own thread; lateness = when the frame went - when it was due.
// Also the cost of following the wall once a field (what `sim --wall` does).
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "core/function_codes.h"
#include "sim/simulator.h"
#include "sim/virtual_wall.h"

namespace {

using namespace murivel;
using Bytes = std::vector<std::uint8_t>;

// REPEAT passes { wash all channels one colour; WAIT 1 field; to video; WAIT 1 field }.
Bytes every_field_show(int passes) {
  Bytes b = {0x08, 0x05, 0x00, 0x00, 0x10,
             0x0A, 0x01, static_cast<std::uint8_t>(passes), static_cast<std::uint8_t>(passes >> 8),
             0x02, 0x07, 0x07, 0x00, FN_SETWASH, 16, 200, 0, 0,
             0x02, 0x05, 0x07, 0x00, FN_DSPMODE, 16, 1,
             0x05, 0x00, 0x01,
             0x02, 0x05, 0x07, 0x00, FN_DSPMODE, 16, 0,
             0x05, 0x00, 0x01,
             0x0B, 0x09};
  return b;
}

double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

void BM_ShowFrameTiming(benchmark::State& state) {
  const int passes = static_cast<int>(state.range(0));
  const bool follow_wall = state.range(1) != 0;
  std::vector<double> late_ms;
  double cpu_share = 0;
  for (auto _ : state) {
    std::mutex mutex;
    late_ms.clear();
    sim::SimOptions o;
    o.serial = o.tcp = false;
    o.record_arrivals = false;
    o.show_frames = [&](int, std::span<const std::uint8_t>, std::int64_t due, std::int64_t sent) {
      std::lock_guard lock(mutex);
      late_ms.push_back(static_cast<double>(sent - due) / 1000.0);
    };
    sim::Simulator simulator;
    if (Status started = simulator.start(o); !started) {
      state.SkipWithError(started.error.c_str());
      return;
    }
    transfer::StoreError store_error{};
    simulator.store()->write_file("/sequence/bench.sfb", every_field_show(passes), store_error);
    const std::string name = "bench.sfb";
    const double cpu_before = cpu_seconds();
    const auto wall_before = std::chrono::steady_clock::now();
    simulator.with_model([&](sim::WallModel& m) {
      m.handle(0, FN_RUNSEQ, Bytes(name.begin(), name.end()));
    });
    std::string shown;
    for (;;) {
      bool playing = false;
      std::string text;
      simulator.with_model([&](sim::WallModel& m) {
        playing = !m.unit(0).running_sequence.empty();
        if (follow_wall) text = sim::wall_text(sim::wall_view(m));
      });
      if (text != shown) shown = std::move(text);
      if (!playing) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_before).count();
    cpu_share = (cpu_seconds() - cpu_before) / elapsed;
    simulator.stop();
  }
  std::sort(late_ms.begin(), late_ms.end());
  if (late_ms.empty()) return;
  auto at = [&](double q) {
    return late_ms[std::min(late_ms.size() - 1, static_cast<std::size_t>(q * late_ms.size()))];
  };
  state.counters["frames"] = static_cast<double>(late_ms.size());
  state.counters["median_ms"] = at(0.5);
  state.counters["p99_ms"] = at(0.99);
  state.counters["max_ms"] = late_ms.back();
  state.counters["within_2ms_pct"] =
      100.0 * static_cast<double>(std::count_if(late_ms.begin(), late_ms.end(),
                                                [](double v) { return v <= 2.0; })) /
      static_cast<double>(late_ms.size());
  state.counters["cpu_pct"] = 100.0 * cpu_share;
}
// 250 passes: 500 fields, 10 s at 50 fields a second; with and without following the wall.
BENCHMARK(BM_ShowFrameTiming)->Args({250, 0})->Args({250, 1})->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
