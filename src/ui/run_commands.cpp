#include <QFileDialog>
#include <QStringList>

#include "sequence/runner.h"
#include "ui/control_app.h"
#include "ui/main_window.h"
#include "ui/run_window.h"

namespace murivel::ui {
namespace {

// The opening of run windows on the application's one runner.
class RunCommands : public QObject {
 public:
  explicit RunCommands(ControlApp& control)
      : QObject(&control), control_(control), runner_(control.runner()) {}

  // A modal run window on `source`; answers when it has closed.
  void open(const std::filesystem::path& source) {
    RunWindow window(control_, runner_, source, &control_.window());
    control_.run_step = [&window] { window.step(); };
    window.exec();
    control_.run_step = nullptr;
  }

 private:
  ControlApp& control_;
  sequence::Runner& runner_;
};

}  // namespace

void install_run_commands(ControlApp& control) {
  auto* commands = new RunCommands(control);
  MainWindow& w = control.window();
  w.set_command_handler(shell::Command::kSequenceRun, [commands, &w] {
    QFileDialog chooser(&w, " Run Sequence", QString(), "Sequence files (*.seq)");
    chooser.setDefaultSuffix("seq");
    chooser.setFileMode(QFileDialog::ExistingFile);
    if (chooser.exec() == QDialog::Accepted && !chooser.selectedFiles().isEmpty())
      commands->open(chooser.selectedFiles().front().toStdString());
  });
  // One window per dropped file, one after the other; queued so that the drop
  // itself completes before the first window opens.
  QObject::connect(
      &w, &MainWindow::sequence_files_dropped, commands,
      [commands](const QStringList& files) {
        for (const QString& file : files) commands->open(file.toStdString());
      },
      Qt::QueuedConnection);
}

}  // namespace murivel::ui
