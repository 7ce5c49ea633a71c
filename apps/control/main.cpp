// murivel-control: the desktop Control Application.
#include <QApplication>

#include "platform/process.h"
#include "ui/control_app.h"

int main(int argc, char** argv) {
  murivel::platform::ensure_standard_descriptors();
  QApplication qt(argc, argv);
  return murivel::ui::run_control_app(qt);
}
