// The start-up measurement, kept apart from the start-up path it measures.
#include <QApplication>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "ui/control_app.h"
#include "ui/main_window.h"

namespace murivel::ui {

namespace {
std::string resident_memory() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return line.substr(line.find_first_not_of(" \t", 6));
  return "?";
}
}  // namespace

void report_first_paint(MainWindow& window) {
  QObject::connect(
      &window, &MainWindow::first_painted, qApp,
      [] {
        // Wall-clock milliseconds, so the caller can subtract its own launch time.
        const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::system_clock::now().time_since_epoch());
        std::fprintf(stderr, "first-paint-ms %lld rss %s\n", static_cast<long long>(now.count()),
                     resident_memory().c_str());
        QTimer::singleShot(0, qApp, &QApplication::quit);
      },
      Qt::SingleShotConnection);
}

}  // namespace murivel::ui
