// The Virtual wall window's cost while a show plays: the sample wall show runs on
// an in-process simulated unit, the window follows it for a while; reported are
// the share of a core the process used and the redraws per second.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <string>

#include "core/function_codes.h"
#include "sim/simulator.h"
#include "transfer/unit_store.h"
#include "ui/virtual_wall_window.h"

namespace {

using namespace murivel;

double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

// A show that changes the wall on every field: REPEAT { wash; WAIT 1; video; WAIT 1 }.
std::vector<std::uint8_t> every_field_show() {
  return {0x08, 0x05, 0x00, 0x00, 0x10, 0x0A, 0x00, 0xFF,
          0x02, 0x07, 0x07, 0x00, FN_SETWASH, 16, 200, 0, 0,
          0x02, 0x05, 0x07, 0x00, FN_DSPMODE, 16, 1, 0x05, 0x00, 0x01,
          0x02, 0x05, 0x07, 0x00, FN_DSPMODE, 16, 0, 0x05, 0x00, 0x01,
          0x0B, 0x09};
}

// Argument 0: the sample wall show; 1: a show that changes the wall on every field.
void BM_VirtualWallWhileShowPlays(benchmark::State& state) {
  for (auto _ : state) {
    sim::Simulator simulator;
    sim::SimOptions o;
    o.serial = o.tcp = false;
    o.stock_examples = true;
    if (Status started = simulator.start(o); !started) {
      state.SkipWithError(started.error.c_str());
      return;
    }
    ui::VirtualWallWindow window([&simulator] {
      sim::WallView view;
      simulator.with_model([&view](sim::WallModel& m) { view = sim::wall_view(m); });
      return view;
    });
    window.resize(900, 600);
    window.show();
    std::string name = "wall_show.sfb";
    if (state.range(0) == 1) {
      name = "every_field.sfb";
      transfer::StoreError store_error{};
      simulator.store()->write_file("/sequence/" + name, every_field_show(), store_error);
    }
    simulator.with_model([&](sim::WallModel& m) {
      m.handle(0, FN_RUNSEQ, std::vector<std::uint8_t>(name.begin(), name.end()));
    });
    const int redraws = window.redraws();
    const double cpu = cpu_seconds();
    QElapsedTimer t;
    t.start();
    QEventLoop loop;
    QTimer::singleShot(12000, &loop, &QEventLoop::quit);  // the show's first 12 seconds
    loop.exec();
    const double seconds = t.elapsed() / 1000.0;
    state.counters["cpu_pct"] = 100.0 * (cpu_seconds() - cpu) / seconds;
    state.counters["redraws_per_s"] = (window.redraws() - redraws) / seconds;
    state.SetIterationTime(seconds);
  }
}
BENCHMARK(BM_VirtualWallWhileShowPlays)->Arg(0)->Arg(1)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
