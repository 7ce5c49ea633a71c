// The start-up measurement, kept apart from the start-up path it measures.
#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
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

void save_screenshot(ControlApp& control, const QString& path) {
  auto* poll = new QTimer(qApp);
  auto* waited = new QElapsedTimer;
  waited->start();
  QObject::connect(poll, &QTimer::timeout, qApp, [&control, path, poll, waited] {
    // Connected and settled (the version request answered, the lamps dark),
    // or given up after 10 s: the picture shows what the user would see.
    const bool settled = control.unit_link().tcp_connected() && !control.window().lamp_lit(0) &&
                         !control.window().lamp_lit(1) && waited->elapsed() > 1500;
    if (!settled && waited->elapsed() < 10000) return;
    poll->stop();
    const bool saved = control.window().grab().save(path, "PNG");
    std::fprintf(stderr, "%s %s\n", saved ? "saved" : "could not save",
                 path.toLocal8Bit().constData());
    delete waited;
    QApplication::exit(saved ? 0 : 1);
  });
  poll->start(100);
}

}  // namespace murivel::ui
