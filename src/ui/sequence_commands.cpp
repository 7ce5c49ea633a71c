// Sequence ▸ Compile and Sequence ▸ Decode.
#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "platform/paths.h"
#include "sequence/compiler.h"
#include "sequence/decoder.h"
#include "ui/control_app.h"
#include "ui/main_window.h"

namespace murivel::ui {

namespace {

void compile_sequence(ControlApp& control) {
  MainWindow& w = control.window();
  const QString source = QFileDialog::getOpenFileName(&w, " Compile Sequence", QString(),
                                                      "Sequence file (*.seq)");
  // getOpenFileName returns an empty string when the user cancels, which ends the command.
  if (source.isEmpty()) return;
  // Like the run window, this uses the standard include unless an option skips it. It adds the
  // current unit and an include folder taken from the environment.
  sequence::CompileOptions options;
  options.source = source.toStdString();
  if (!control.app().options.skip_std_include)
    options.standard_include = sequence::standard_include_path();
  options.unit = control.app().current_unit();
  options.include_folder = sequence::include_folder_from_environment();
  const auto result = sequence::compile(options);
  // On success only the message line changes, naming the output file that default_output_path
  // derives from the source.
  if (result.ok()) {
    w.set_message(QString::fromStdString(
        " Compiled " + sequence::default_output_path(options.source).filename().string()));
    return;
  }
  // On failure the error text ends with an edit offer; Yes opens the editor at the error's file
  // and line.
  QMessageBox box(QMessageBox::Critical, " Compile",
                  QString::fromStdString(sequence::error_text(*result.error)) + "\n\nEdit file?",
                  QMessageBox::Yes | QMessageBox::No, &w);
  if (box.exec() == QMessageBox::Yes) open_in_editor(control, result.error->file, result.error->line);
}

void decode_sequence(ControlApp& control) {
  MainWindow& w = control.window();
  const QString path = QFileDialog::getOpenFileName(&w, " Decode Sequence", QString(),
                                                    "Binary sequence files (*.sfb)");
  if (!path.isEmpty()) open_decoded(control, path);
}

}  // namespace

// Opens a non-modal listing window for a binary sequence file. The window deletes itself on close,
// so no pointer to it is kept.
void open_decoded(ControlApp& control, const QString& path) {
  MainWindow& w = control.window();
  // Read no more than a listable image: a larger file (or a device) stays unlisted.
  const auto file = platform::read_input_file(path.toStdString(), sequence::kMaxListedImage);
  // A file over the cap is not an error: the window still opens, only empty. Any other read
  // problem shows an error box and opens no window.
  const bool too_large = file.problem == platform::InputFile::Problem::kTooLarge;
  if (file.problem != platform::InputFile::Problem::kNone && !too_large) {
    QMessageBox::critical(&w, " Decode sequence", " Error reading file: " + path);
    return;
  }
  auto* window = new QDialog(&w);
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->setWindowTitle("Decode: " + path);
  window->setSizeGripEnabled(true);
  auto* pane = new QPlainTextEdit(window);
  pane->setReadOnly(true);
  pane->setLineWrapMode(QPlainTextEdit::NoWrap);
  pane->setFont(QFont("Monospace"));
  auto* layout = new QVBoxLayout(window);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(pane);
  // Only content shorter than kMaxListedImage is decoded. Each line the decoder reports is
  // collected, and the lines are joined with newlines into the pane.
  if (!too_large && file.content.size() < sequence::kMaxListedImage) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(file.content.data());
    QStringList lines;
    sequence::decode_listing(
        [&lines](std::string_view line) {
          lines << QString::fromUtf8(line.data(), static_cast<int>(line.size()));
        },
        std::span<const std::uint8_t>(bytes, file.content.size()), control.app().settings.field_rate);
    pane->setPlainText(lines.join('\n'));
  }
  window->resize(760, 520);
  window->show();
}

void install_sequence_commands(ControlApp& control) {
  // Both handlers capture control by reference, so control must outlive the main window's command
  // handlers.
  control.window().set_command_handler(shell::Command::kSequenceCompile,
                                       [&control] { compile_sequence(control); });
  control.window().set_command_handler(shell::Command::kSequenceDecode,
                                       [&control] { decode_sequence(control); });
}

}  // namespace murivel::ui
