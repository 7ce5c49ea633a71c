// Sequence ▸ New and Edit, and the editor opened at a failing line.
#include <QApplication>
#include <QFileDialog>

#include "sequence/compiler.h"
#include "ui/control_app.h"
#include "ui/editor_window.h"
#include "ui/main_window.h"

namespace murivel::ui {

namespace {

EditorHost editor_host(ControlApp& control) {
  EditorHost host;
  host.open_help = [&control] { control.open_help("index", "Edit"); };
  host.check_options = [&control]() -> std::optional<editor::CheckOptions> {
    editor::CheckOptions options;
    if (!control.app().options.skip_std_include)
      options.standard_include = sequence::standard_include_path();
    options.include_folder = sequence::include_folder_from_environment();
    options.unit = control.app().current_unit();
    return options;
  };
  return host;
}

void edit_sequence(ControlApp& control) {
  // Any name may be typed: a missing file is offered for creation.
  QFileDialog dialog(&control.window(), "Edit sequence", QString(), "Sequence files (*.seq)");
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setDefaultSuffix("seq");
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  EditorWindow::open_file(&control.window(), dialog.selectedFiles().front(), 0,
                          editor_host(control));
}

}  // namespace

void open_in_editor(ControlApp& control, const std::string& file, int line) {
  // Asked from inside a modal dialog (the buttons panel, a run window), the editor
  // opens over that dialog: under the main window it would take no input until the
  // dialog closed.
  QWidget* over = QApplication::activeModalWidget();
  EditorWindow::open_file(over ? over : &control.window(), QString::fromStdString(file), line,
                          editor_host(control));
}

void install_editor_commands(ControlApp& control) {
  control.window().set_command_handler(shell::Command::kSequenceNew, [&control] {
    EditorWindow::open_file(&control.window(), QString(), 0, editor_host(control));
  });
  control.window().set_command_handler(shell::Command::kSequenceEdit,
                                       [&control] { edit_sequence(control); });
}

}  // namespace murivel::ui
