// The alignment model against four simulated units over TCP: opening with all
// units current (the alignment and four channel maps read), and one scroll-bar
// step (one frame sent), median per action.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "config/alignment.h"
#include "link/link_port.h"
#include "sim_link.h"

namespace {

using namespace murivel;

// Each benchmark gets its own four-unit simulator, a model with 16 channels per unit and current
// unit -1, the program's value for all units. A simulator that does not open skips the benchmark.
template <class Action>
void measure(benchmark::State& state, Action action) {
  bench::SimLink unit;
  sim::SimOptions options;
  options.units = 4;
  options.record_arrivals = false;
  if (std::string failed = unit.open(options); !failed.empty()) {
    state.SkipWithError(failed.c_str());
    return;
  }
  link::LinkPort port(*unit.link);
  config::WallSetup setup;
  setup.channels = {16, 16, 16, 16};
  setup.current_unit = -1;
  config::AlignmentModel model(port, setup);
  std::vector<double> ms;
  int step = 0;
  // step counts the iterations, so each action can tell the first call from later ones.
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    action(model, step++);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                     .count());
  }
  std::sort(ms.begin(), ms.end());
  if (ms.empty()) return;
  // The median is the middle of the sorted times: for 100 iterations, ms[50].
  state.counters["median_ms"] = ms[ms.size() / 2];
}

void BM_OpenAlignmentFourUnits(benchmark::State& state) {
  measure(state, [](config::AlignmentModel& model, int) { model.open(); });
}

void BM_ScrollStep(benchmark::State& state) {
  measure(state, [](config::AlignmentModel& model, int step) {
    // The setup runs inside the first timed iteration, so only that one sample includes opening;
    // the median of 500 hardly moves.
    if (step == 0) {
      model.open();
      model.set_split(4, 2);
      model.press_column(1);
    }
    // step % 640 cycles through scroll positions 0..639.
    model.scroll_horizontal(step % 640);
  });
}

BENCHMARK(BM_OpenAlignmentFourUnits)->Iterations(100)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ScrollStep)->Iterations(500)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
