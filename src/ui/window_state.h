#pragma once
// What the desktop program keeps between runs apart from the settings file (which
// holds only its own keys): the main window's geometry and the folder last used
// in each file dialog of the menus. Also the title bar text that tells several
// running instances apart, and how a file given on the command line is opened.
#include <QMainWindow>
#include <QString>
#include <string>

#include "shell/settings.h"

namespace murivel::ui {

// "Murivel Control - " and the connection: the simulated unit's address, the
// unit's host and port, or the serial port and its device.
QString window_title(const shell::Settings& settings, bool simulated);

// A file opened from the file manager: a sequence source opens in the editor, a
// binary sequence in the Decode window, anything else is a button project.
enum class ArgumentKind { kProject, kSequence, kBinarySequence };
ArgumentKind argument_kind(const std::string& path);

// Restores the window's saved geometry now and saves it when the window closes;
// from then on the menus' file dialogs open in the folder last used with them.
// The watcher lives as long as the window.
void remember_window_state(QMainWindow& window);

// Where the state is kept (a QSettings INI file in the user's configuration folder).
QString window_state_file();

}  // namespace murivel::ui
