#pragma once
// The small dialogs of the main window. Each is a thin view: the texts and rules
// come from the shell models.
#include <QDialog>
#include <functional>

#include "shell/app_state.h"

class QWidget;

namespace murivel::ui {

// Program Options. `set_logging` opens or closes the traffic log at once;
// `view_log` and `clear_log` act on the log file.
struct OptionsHooks {
  std::function<void(bool)> set_logging;
  std::function<void()> view_log;
  std::function<void()> clear_log;
};
// Answers true when OK stored the options.
bool run_options_dialog(QWidget* parent, shell::ProgramOptions& options, const OptionsHooks& hooks);

// Browse log: the whole file in a read-only window, or a " Show log" message.
void show_log_window(QWidget* parent, const QString& path);

void show_about_box(QWidget* parent);

// A message box centred over the main window; `title` begins with a blank as
// the program's titles do.
void message_box(QWidget* parent, const QString& title, const QString& text, bool warning = true);

// Gives every push button, check box and worded radio button of `dialog` that
// has neither a mnemonic nor a shortcut one of its own letters. The buttons of
// a QDialogButtonBox are left alone: Return and Escape reach them.
void add_mnemonics(QWidget* dialog);

}  // namespace murivel::ui
