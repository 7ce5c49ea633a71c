// murivel-control: the desktop Control Application.
#include <QApplication>

#include "ui/control_app.h"

int main(int argc, char** argv) {
  QApplication qt(argc, argv);
  return murivel::ui::run_control_app(qt);
}
