#pragma once
// Helpers of the widget tests: controls by caption, message boxes answered as a
// user would, pictures for a look by eye, and the desktop program started
// against its own simulated unit.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string_view>

#include <arpa/inet.h>

#include "link/link_port.h"
#include "shell/settings.h"
#include "sim/simulator.h"
#include "support/qt_wait.h"
#include "ui/control_app.h"

namespace murivel::testing {

// The child control of type T whose caption, mnemonic aside, is `text`.
template <class T>
T* find_control(QWidget* parent, const QString& text) {
  for (T* w : parent->findChildren<T*>())
    if (w->text().remove('&') == text) return w;
  ADD_FAILURE() << "no control " << text.toStdString();
  return nullptr;
}

// Answers the next message box with `button`, keeping its text and title.
inline void answer_next_box(QMessageBox::StandardButton button, QString* text = nullptr,
                            QString* title = nullptr) {
  when_shown<QMessageBox>([button, text, title](QMessageBox* box) {
    if (text) *text = box->text();
    if (title) *title = box->windowTitle();
    box->button(button)->click();
  });
}

// MURIVEL_SCREENSHOTS=DIR keeps a picture of each window, for a look by eye.
inline void keep_picture(QWidget& w, const char* name) {
  if (const char* dir = std::getenv("MURIVEL_SCREENSHOTS")) {
    w.show();
    QApplication::processEvents();
    w.grab().save(QString("%1/%2.png").arg(dir, name));
  }
}

// Saves settings that send the next desktop program to `sim` over TCP.
inline void point_settings_at(const sim::Simulator& sim) {
  shell::Settings s;
  ASSERT_TRUE(shell::read_settings(s));
  s.ip = 1;
  s.com_port = -1;
  s.address = htonl(INADDR_LOOPBACK);
  s.tcp = static_cast<std::uint16_t>(sim.tcp_port());
  s.key.clear();
  s.id = 0;
  ASSERT_TRUE(shell::save_settings(s));
}

// The desktop program as `--simulate` starts it, connected to its unit.
struct SimulatedDesk {
  ui::ControlApp control{{true, {}}};
  std::unique_ptr<link::LinkPort> port;
  SimulatedDesk() {
    EXPECT_TRUE(control.start());
    EXPECT_TRUE(wait_until([&] { return control.unit_link().tcp_connected(); }));
    port = std::make_unique<link::LinkPort>(control.unit_link());
  }
  // The main window's message line, as dialogs report to it.
  std::function<void(std::string_view)> message() {
    return [this](std::string_view t) { control.message_line(t); };
  }
};

}  // namespace murivel::testing
