// The editor window on a full-size source: opening it with colouring, and a key
// typed while the background check runs. Medians are reported as counters.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

#include "sequence/compiler.h"
#include "ui/editor_window.h"

namespace {

namespace fs = std::filesystem;
using murivel::ui::EditorHost;
using murivel::ui::EditorWindow;

// A realistic source just under the size limit.
fs::path big_source() {
  // Appends CRLF PROC blocks until the text passes 31900 characters, then resize pads with spaces
  // or cuts to exactly 31999 bytes.
  const fs::path path = fs::temp_directory_path() / "bench-editor.seq";
  std::string text = "; show\r\nRATE 50\r\n";
  for (int i = 0; text.size() < 31900; ++i) {
    text += "PROC look_" + std::to_string(i) + "\r\n  SEND 7 0 FN_SETOUT 3 &0x0005 ; route\r\n";
    text += "  WAIT 00:00:0" + std::to_string(i % 10) + "\r\n  REM \"step\"\r\nENDPROC\r\n";
  }
  text.resize(31999, ' ');
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

EditorHost host() {
  EditorHost h;
  // The live check is handed the standard include path on each call.
  h.check_options = []() -> std::optional<murivel::editor::CheckOptions> {
    murivel::editor::CheckOptions o;
    o.standard_include = murivel::sequence::standard_include_path();
    return o;
  };
  return h;
}

// Sorts its own copy; returns the upper middle for even counts and 0 when empty.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

void BM_OpenWithColouring(benchmark::State& state) {
  const QString path = QString::fromStdString(big_source().string());
  std::vector<double> ms;
  for (auto _ : state) {
    QElapsedTimer t;
    t.start();
    // Opened with an empty host, so this time covers opening and colouring without the live check.
    EditorWindow* w = EditorWindow::open_file(nullptr, path, 1, {});
    QApplication::processEvents();  // shown and painted
    // Nanoseconds to milliseconds for the counter; SetIterationTime wants seconds, hence the
    // further division by 1e3.
    ms.push_back(t.nsecsElapsed() / 1e6);
    state.SetIterationTime(ms.back() / 1e3);
    // Closed each time so every iteration opens the file afresh.
    w->close();
    QApplication::processEvents();
  }
  state.counters["median_ms"] = median(ms);
}
BENCHMARK(BM_OpenWithColouring)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_KeyWithLiveCheck(benchmark::State& state) {
  EditorWindow* w = EditorWindow::open_file(nullptr, QString::fromStdString(big_source().string()),
                                            200, host());
  QApplication::processEvents();
  std::vector<double> ms;
  int key = 0;
  for (auto _ : state) {
    // A check is started on every tenth key, so most keys land while one is running.
    if (key++ % 10 == 0) w->check_now();  // a check is in flight for most keys
    QElapsedTimer t;
    t.start();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, "x");
    // Sent straight to the text edit, so the key types without the window needing focus.
    QApplication::sendEvent(w->text_edit(), &press);
    QApplication::processEvents();
    ms.push_back(t.nsecsElapsed() / 1e6);
    state.SetIterationTime(ms.back() / 1e3);
  }
  state.counters["median_ms"] = median(ms);
  while (w->check_running()) QApplication::processEvents();
  w->text_edit()->document()->setModified(false);
  w->close();
}
BENCHMARK(BM_KeyWithLiveCheck)->UseManualTime()->Iterations(300)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Offscreen unless the environment already names a platform.
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
