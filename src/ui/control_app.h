#pragma once
#include <QApplication>

namespace murivel::ui {

// Start-up, the message loop and shut-down of the desktop program.
int run_control_app(QApplication& qt);

}  // namespace murivel::ui
