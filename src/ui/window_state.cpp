/*
 * Keeps the main window's geometry and each menu file dialog's last folder in an INI file through
 * QSettings. remember_window_state creates a WindowStateWatcher owned by the window. The watcher
 * restores the geometry at once, saves it when the window closes, and watches Show events
 * application-wide to catch file dialogs. A dialog is matched by its exact title to a key, has its
 * saved folder applied once, and stores the folder of the accepted file. The file also builds the
 * title bar text and classifies command-line files by suffix.
 */
#include "ui/window_state.h"

#include <arpa/inet.h>

#include <QApplication>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QSettings>
#include <array>
#include <string_view>

#include "core/text.h"
#include "platform/io.h"

namespace murivel::ui {

namespace {

// The menus' file dialogs, by title, and the key their folder is kept under.
// All of them open without a folder of their own; dialogs that start at a given
// file (the editor's) or in the working folder (the buttons panel's) are not
// listed.
struct RememberedDialog {
  std::string_view title;
  std::string_view key;
};
// Several titles share one key, so for example both sequence dialogs open in the same folder.
// Titles must match exactly.
constexpr std::array kRememberedDialogs = {
    RememberedDialog{" Compile Sequence", "sequences"},
    RememberedDialog{" Run Sequence", "sequences"},
    RememberedDialog{" Decode Sequence", "binary-sequences"},
    RememberedDialog{" Download Binary Sequence", "binary-sequences"},
    RememberedDialog{" File download", "transfers"},
    RememberedDialog{" File upload", "transfers"},
};

const RememberedDialog* remembered(const QString& title) {
  for (const auto& d : kRememberedDialogs)
    if (title == QString::fromUtf8(d.title.data(), static_cast<int>(d.title.size()))) return &d;
  return nullptr;
}

// Each call opens the file afresh, and a setValue on the temporary is written out when it is
// destroyed.
QSettings state() { return QSettings(window_state_file(), QSettings::IniFormat); }

QString folder_key(const RememberedDialog& d) {
  return "folders/" + QString::fromUtf8(d.key.data(), static_cast<int>(d.key.size()));
}

constexpr const char* kGeometryKey = "window/geometry";
constexpr const char* kWatchedProperty = "murivelFolderWatched";

class WindowStateWatcher final : public QObject {
 public:
  explicit WindowStateWatcher(QMainWindow& window) : QObject(&window), window_(window) {
    // A missing or invalid stored value leaves the window at its default geometry.
    window.restoreGeometry(state().value(kGeometryKey).toByteArray());
    window.installEventFilter(this);
    // The application-wide filter is needed to see the Show events of every file dialog, not only
    // those of the window.
    qApp->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == &window_ && event->type() == QEvent::Close) {
      state().setValue(kGeometryKey, window_.saveGeometry());
    } else if (event->type() == QEvent::Show) {
      if (auto* dialog = qobject_cast<QFileDialog*>(watched)) file_dialog_shown(*dialog);
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  void file_dialog_shown(QFileDialog& dialog) {
    const RememberedDialog* d = remembered(dialog.windowTitle());
    // The property marks a dialog the first time it is seen, so showing it again neither resets
    // its folder nor adds a second accepted connection.
    if (d == nullptr || dialog.property(kWatchedProperty).toBool()) return;
    dialog.setProperty(kWatchedProperty, true);
    const QString key = folder_key(*d);
    const QString folder = state().value(key).toString();
    // A saved folder is used only while it still exists as a directory.
    if (!folder.isEmpty() && QFileInfo(folder).isDir()) dialog.setDirectory(folder);
    connect(&dialog, &QFileDialog::accepted, this, [&dialog, key] {
      const QStringList files = dialog.selectedFiles();
      // Stores the folder of the first selected file, so the next opening starts where the last
      // file was chosen.
      if (!files.isEmpty()) state().setValue(key, QFileInfo(files.front()).absolutePath());
    });
  }

  QMainWindow& window_;
};

}  // namespace

QString window_title(const shell::Settings& s, bool simulated) {
  QString connection;
  // A network connection when an IP is set or the unit is simulated. The address text comes from
  // s.address through inet_ntop.
  if (s.ip != 0 || simulated) {
    in_addr address{};
    address.s_addr = s.address;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address, text, sizeof text);
    connection = QString("%1:%2").arg(text).arg(s.tcp);
    if (simulated) connection = "Simulated unit " + connection;
  } else if (s.com_port < 0) {
    connection = "no serial port";
  } else {
    // Port numbers start at 0, so com_port 0 shows as "COM1".
    connection = QString("COM%1: %2")
                     .arg(s.com_port + 1)
                     .arg(QString::fromStdString(platform::com_device(s.com_port)));
  }
  return "Murivel Control - " + connection;
}

ArgumentKind argument_kind(const std::string& path) {
  const QString suffix = QFileInfo(QString::fromStdString(path)).suffix();
  // Compared without case, so "SHOW.SEQ" is a sequence. Any other suffix, or none, is treated as a
  // project.
  if (suffix.compare("seq", Qt::CaseInsensitive) == 0) return ArgumentKind::kSequence;
  if (suffix.compare("sfb", Qt::CaseInsensitive) == 0) return ArgumentKind::kBinarySequence;
  return ArgumentKind::kProject;
}

// The watcher is parented to the window, which deletes it. Nothing else keeps the pointer.
void remember_window_state(QMainWindow& window) { new WindowStateWatcher(window); }

QString window_state_file() {
  return QSettings(QSettings::IniFormat, QSettings::UserScope, "Murivel", "murivel-control")
      .fileName();
}

}  // namespace murivel::ui
