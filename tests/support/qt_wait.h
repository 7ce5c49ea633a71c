#pragma once
// Waiting in widget tests: the event loop runs while the test waits, so the
// windows under test keep working (timers, queued calls, modal dialogs).
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace murivel::testing {

// Runs the event loop until `done` or the time is up.
inline bool wait_until(const std::function<bool()>& done, int ms = 5000) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 10);
  return done();
}

// Acts on the next modal window of type T once it is the active one.
template <class T>
void when_shown(const std::function<void(T*)>& action) {
  auto* poll = new QTimer;
  QObject::connect(poll, &QTimer::timeout, [poll, action] {
    if (auto* w = qobject_cast<T*>(QApplication::activeModalWidget())) {
      poll->stop();
      poll->deleteLater();
      action(w);
    }
  });
  poll->start(10);
}

// Acts on the next modal dialog once it is open (from inside its exec()).
inline void when_modal(const std::function<void(QWidget*)>& action) {
  when_shown<QWidget>(action);
}

}  // namespace murivel::testing
