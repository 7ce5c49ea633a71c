// murivel-control: the desktop Control Application.
#include <QApplication>
#include <QIcon>
#include <clocale>
#include <cstring>
#include <iostream>

#include "core/build_info.h"
#include "platform/process.h"
#include "ui/control_app.h"

namespace {

void print_help() {
  std::cout << "usage: murivel-control [--simulate] [FILE]\n\n"
            << murivel::build::kProduct << " " << murivel::build::kVersion
            << ": program and drive a video wall of Murivel units.\n\n"
               "FILE is a sequence buttons project (.efx) to work with, a sequence source\n"
               "(.seq) to open in the editor, or a binary sequence (.sfb) to list.\n\n"
               "Options:\n"
               "  --simulate    drive a simulated wall unit that runs inside the program;\n"
               "                the saved link settings are neither used nor changed\n"
               "  -h, --help    show this help and exit\n"
               "  --version     show the version and exit\n\n"
               "The settings file Murivel.ini lives in the project folder Dezadoruvuzuvov of\n"
               "the documents folder; see 'murivel settings path'.\n";
}

}  // namespace

int main(int argc, char** argv) {
  murivel::platform::ensure_standard_descriptors();
  // Answered before Qt starts, so they work without a display.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      print_help();
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::cout << "murivel-control (" << murivel::build::kProduct << ") "
                << murivel::build::kVersion << "\n";
      return 0;
    }
  }
  QApplication qt(argc, argv);
  // Qt takes the locale from the environment; the unit texts and files are
  // written with a decimal point whatever the user's language.
  std::setlocale(LC_NUMERIC, "C");
  // Ties the windows to the installed desktop entry and its icon.
  QApplication::setDesktopFileName("invalid.murivel.Control");
  QApplication::setWindowIcon(QIcon::fromTheme("invalid.murivel.Control"));
  return murivel::ui::run_control_app(qt);
}
