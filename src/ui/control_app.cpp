#include "ui/control_app.h"

#include <QShortcut>

#include "shell/settings.h"
#include "ui/dialogs.h"
#include "ui/main_window.h"

namespace murivel::ui {

int run_control_app(QApplication& qt) {
  shell::AppState app;
  shell::read_settings(app.settings);

  MainWindow window(app);
  window.set_command_handler(shell::Command::kExit, [&window] { window.close(); });
  window.set_command_handler(shell::Command::kAbout, [&window] { show_about_box(&window); });
  window.set_command_handler(shell::Command::kOptions, [&window, &app] {
    if (run_options_dialog(&window, app.options, {})) window.refresh_link_text();
  });
  auto* about = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Slash), &window);
  QObject::connect(about, &QShortcut::activated, &window, [&window] { show_about_box(&window); });
  window.show();
  return qt.exec();
}

}  // namespace murivel::ui
