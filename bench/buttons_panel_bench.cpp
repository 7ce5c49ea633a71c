// The Sequence Buttons panel's reaction time: from a key press to the page shown,
// and from a button's key to the first frame at the simulated unit.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "buttons/button_file.h"
#include "shell/project.h"
#include "shell/settings.h"
#include "sim/simulator.h"
#include "ui/buttons_panel.h"
#include "ui/control_app.h"
#include "ui/main_window.h"

namespace {

namespace fs = std::filesystem;
using namespace murivel;

// Shared fixture: an in-process simulated unit on a system-chosen TCP port, the control app
// connected to it, and a Buttons panel whose every slot runs the same one-line sequence file.
struct Bench {
  sim::Simulator sim;
  std::unique_ptr<ui::ControlApp> control;
  std::unique_ptr<ui::ButtonsPanel> panel;
  fs::path dir = fs::temp_directory_path() / ("buttons_bench_" + std::to_string(::getpid()));

  Bench() {
    sim::SimOptions so;
    // Only the unit's TCP side is used; port 0 lets the system pick a free port, read back through
    // tcp_port().
    so.serial = false;
    so.tcp_port = 0;
    so.files = false;
    if (murivel::Status started = sim.start(so); !started) {
      std::fprintf(stderr, "%s\n", started.error.c_str());
      std::exit(1);
    }
    // Settings are saved before the control app is made, so it finds the unit at loopback on the
    // simulator's port.
    shell::Settings s;
    s.ip = 1;
    s.address = htonl(INADDR_LOOPBACK);
    s.tcp = static_cast<std::uint16_t>(sim.tcp_port());
    (void)shell::save_settings(s);
    control = std::make_unique<ui::ControlApp>(ui::ControlOptions{});
    control->start();
    QElapsedTimer t;
    t.start();
    // Waits at most five seconds for the TCP link; on timeout the fixture carries on unconnected.
    while (!control->unit_link().tcp_connected() && t.elapsed() < 5000)
      QApplication::processEvents(QEventLoop::AllEvents, 5);
    control->app().options.skip_std_include = true;
    fs::create_directories(dir);
    // Every slot names this file, so any button's key runs the same one-line sequence.
    std::ofstream(dir / "go.seq") << "SEND 7 0 6 5\n";
    buttons::Project p;
    for (int page = 0; page < buttons::kPages; ++page)
      for (int slot = 0; slot < buttons::kSlotsPerPage; ++slot)
        p.at(page, slot) = {"Look " + std::to_string(slot + 1), "go.seq"};
    (void)buttons::save_project(dir / "wall.efx", p);
    (void)shell::store_project_location((dir / "wall.efx").string());
    // Made after the project is saved and its location stored, then activated so the benchmarks'
    // key clicks reach it.
    panel = std::make_unique<ui::ButtonsPanel>(*control, true, &control->window());
    panel->show();
    QApplication::setActiveWindow(panel.get());
    (void)QTest::qWaitForWindowActive(panel.get());
  }
  // The panel goes before the control app it was built on, then the temporary folder is removed.
  ~Bench() {
    panel.reset();
    control.reset();
    fs::remove_all(dir);
  }
};

std::unique_ptr<Bench> g_bench;  // made on first use, gone before the QApplication
// Built lazily in the first benchmark, after main has made the QApplication the widgets need.
Bench& bench() {
  if (!g_bench) g_bench = std::make_unique<Bench>();
  return *g_bench;
}

void BM_PageSwitch(benchmark::State& state) {
  auto& b = bench();
  int page = 0;
  for (auto _ : state) {
    // Cycles pages with Ctrl and digit (page + 1) mod 10: page 0 gets Ctrl+1, page 9 gets Ctrl+0.
    page = (page + 1) % buttons::kPages;
    QTest::keyClick(b.panel.get(), static_cast<Qt::Key>(Qt::Key_0 + (page + 1) % 10),
                    Qt::ControlModifier);
    QApplication::processEvents();  // the page painted
    benchmark::DoNotOptimize(b.panel->model().page());
  }
}
BENCHMARK(BM_PageSwitch)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();

// Key press to the first frame at the simulated unit.
void BM_KeyToFirstFrame(benchmark::State& state) {
  auto& b = bench();
  for (auto _ : state) {
    // Cleared so front() is the first frame caused by this key press.
    b.sim.clear_arrivals();
    const auto start = std::chrono::steady_clock::now();
    QTest::keyClick(b.panel.get(), Qt::Key_A);
    while (b.sim.arrivals().empty()) QApplication::processEvents(QEventLoop::AllEvents, 1);
    const auto first = b.sim.arrivals().front().when;
    // The measured time ends at the frame's arrival at the unit; the loop then waits for the
    // button to finish so runs do not overlap.
    state.SetIterationTime(std::chrono::duration<double>(first - start).count());
    while (b.panel->running_button() != -1) QApplication::processEvents(QEventLoop::AllEvents, 1);
  }
}
BENCHMARK(BM_KeyToFirstFrame)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(50)
    ->Repetitions(5)
    ->ReportAggregatesOnly();

}  // namespace

// HOME is a fresh temporary folder, so files kept under the home folder start empty for this run.
int main(int argc, char** argv) {
  char home[] = "/tmp/murivel-bench-XXXXXX";
  setenv("HOME", mkdtemp(home), 1);
  // Offscreen unless the caller already set a platform (overwrite flag 0).
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  // The fixture's widgets must be destroyed before app goes at the end of main.
  g_bench.reset();
  return 0;
}
