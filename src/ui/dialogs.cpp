/*
 * Builds the main window's small modal dialogs and the helpers they share: a plain message box,
 * automatic mnemonics, Program Options, the log viewer and the About box. Program Options edits a
 * shell::ProgramOptions in place. Its logging box writes through at once via OptionsHooks, while
 * the other two boxes are stored only when the dialog is accepted. add_mnemonics must run after a
 * dialog's buttons exist, so each builder calls it last, just before exec or show.
 */
#include "ui/dialogs.h"

#include <string>
#include <vector>

#include <QCheckBox>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QUrl>
#include <QVBoxLayout>

#include "core/build_info.h"
#include "platform/paths.h"
#include "shell/window_model.h"

namespace murivel::ui {

// Modal and local: returns only after the user dismisses the box. `warning` picks between the
// Warning and Information icons.
void message_box(QWidget* parent, const QString& title, const QString& text, bool warning) {
  QMessageBox box(warning ? QMessageBox::Warning : QMessageBox::Information, title, text,
                  QMessageBox::Ok, parent);
  box.exec();
}

// Works in two passes over the dialog's buttons. The first pass sorts them into buttons that
// already carry a mnemonic, whose letters go into `used`, and buttons that still need one. Only
// the second pass renames buttons, so a button with a mnemonic found late in child order still has
// its letter reserved before any letter is handed out.
void add_mnemonics(QWidget* dialog) {
  std::string used;
  std::vector<QAbstractButton*> open;
  for (QAbstractButton* b : dialog->findChildren<QAbstractButton*>()) {
    const QString text = b->text();
    if (qobject_cast<QDialogButtonBox*>(b->parentWidget()) != nullptr) continue;
    if (!b->shortcut().isEmpty() || text.isEmpty()) continue;
    // Captions of one character, such as the "0".."3" unit buttons, are left without a mnemonic.
    if (qobject_cast<QRadioButton*>(b) != nullptr && text.size() < 2) continue;  // unit selectors
    if (QKeySequence::mnemonic(text).isEmpty())
      open.push_back(b);
    else
      (void)shell::with_mnemonic(text.toStdString(), used);  // only records its letter
  }
  for (QAbstractButton* b : open)
    b->setText(QString::fromStdString(shell::with_mnemonic(b->text().toStdString(), used)));
}

bool run_options_dialog(QWidget* parent, shell::ProgramOptions& options,
                        const OptionsHooks& hooks) {
  QDialog dialog(parent);
  dialog.setWindowTitle("Program Options");
  auto* skip_std = new QCheckBox("Skip standard include file STD.INC", &dialog);
  auto* skip_check = new QCheckBox("Don't peform link status check", &dialog);
  auto* logging = new QCheckBox("Logging enabled", &dialog);
  skip_std->setChecked(options.skip_std_include);
  skip_check->setChecked(options.skip_link_check);
  logging->setChecked(options.logging);
  // Logging reacts on every toggle, so Cancel does not undo it; the lambda's references stay valid
  // because exec() runs inside this function.
  QObject::connect(logging, &QCheckBox::toggled, &dialog, [&options, &hooks](bool on) {
    options.logging = on;  // takes effect at once, OK or not
    if (hooks.set_logging) hooks.set_logging(on);
  });
  auto* view = new QPushButton("View log", &dialog);
  auto* clear = new QPushButton("Clear log", &dialog);
  QObject::connect(view, &QPushButton::clicked, &dialog, [&hooks] {
    if (hooks.view_log) hooks.view_log();
  });
  QObject::connect(clear, &QPushButton::clicked, &dialog, [&hooks] {
    if (hooks.clear_log) hooks.clear_log();
  });
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);

  auto* log_row = new QHBoxLayout;
  log_row->addWidget(view);
  log_row->addWidget(clear);
  log_row->addStretch();
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(skip_std);
  layout->addWidget(skip_check);
  layout->addWidget(logging);
  layout->addLayout(log_row);
  layout->addWidget(buttons);
  add_mnemonics(&dialog);
  // Only an accepted dialog stores the two remaining boxes; on Cancel they keep their old values
  // and false is returned.
  if (dialog.exec() != QDialog::Accepted) return false;
  options.skip_std_include = skip_std->isChecked();
  options.skip_link_check = skip_check->isChecked();
  return true;
}

// A non-empty message from load_log_view replaces the window. The window is not modal and frees
// itself on close through WA_DeleteOnClose, so the function returns at once.
void show_log_window(QWidget* parent, const QString& path) {
  const auto view = shell::load_log_view(path.toStdString());
  if (!view.message.empty()) {
    message_box(parent, " Show log", QString::fromStdString(view.message));
    return;
  }
  auto* window = new QDialog(parent);
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->setWindowTitle(path);
  window->setSizeGripEnabled(true);
  auto* text = new QPlainTextEdit(window);
  text->setReadOnly(true);
  text->setLineWrapMode(QPlainTextEdit::NoWrap);
  text->setFont(QFont("Monospace"));
  text->setPlainText(QString::fromStdString(view.text));
  auto* layout = new QVBoxLayout(window);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(text);
  window->resize(720, 480);
  window->show();
}

void show_about_box(QWidget* parent) {
  QDialog dialog(parent);
  dialog.setWindowTitle("About");
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(new QLabel(QString("<b>%1 Wall</b>").arg(build::kProduct), &dialog));
  layout->addWidget(new QLabel(build::kCompany, &dialog));
  layout->addWidget(new QLabel(QString("Version %1").arg(build::kVersion), &dialog));
  auto* web = new QPushButton("Web page", &dialog);
  QObject::connect(web, &QPushButton::clicked, &dialog, [] {
    // The README beside the sources when present, else the home page.
    const QString readme = QString::fromStdString(
        (platform::executable_folder() / ".." / ".." / "README.md").lexically_normal().string());
    if (QFileInfo::exists(readme))
      QDesktopServices::openUrl(QUrl::fromLocalFile(readme));
    else
      QDesktopServices::openUrl(QUrl(build::kHomepage));
  });
  auto* ok = new QPushButton("OK", &dialog);
  QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
  // Return closes the box; the web page only on its own key or click.
  web->setAutoDefault(false);
  ok->setDefault(true);
  auto* row = new QHBoxLayout;
  row->addWidget(web);
  row->addStretch();
  row->addWidget(ok);
  layout->addLayout(row);
  add_mnemonics(&dialog);
  ok->setFocus();
  dialog.exec();
}

}  // namespace murivel::ui
