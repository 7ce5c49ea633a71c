/*
 * Tests the desktop shell's window titles, its command-line argument kinds, and the state it keeps
 * between runs: window geometry and the folder each kind of file dialog reopens in. All tests
 * share one QApplication and the private HOME set up by the test main, so saved state carries over
 * from one test to the next; each state test therefore deletes window_state_file first. File
 * dialogs are driven by a polling timer, which acts on whichever modal QFileDialog is active while
 * getOpenFileName blocks.
 */
#include "ui/window_state.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <memory>

#include "support/qt_wait.h"
#include "ui/control_app.h"
#include "ui/editor_window.h"
#include "ui/main_window.h"

namespace murivel::ui {
namespace {

using testing::wait_until;

namespace fs = std::filesystem;

// A fresh folder under the private HOME.
fs::path scratch(const std::string& name) {
  fs::path dir = fs::path(qgetenv("HOME").toStdString()) / name;
  // Clearing the folder first keeps files left by an earlier test from showing up.
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

TEST(WindowTitle, NamesTheConnection) {
  shell::Settings tcp;
  tcp.ip = 1;
  // The address is kept in network byte order, hence htonl on the host-order constant.
  tcp.address = htonl(0xC000020A);  // 192.0.2.10
  tcp.tcp = 5000;
  shell::Settings serial;
  serial.com_port = 2;
  shell::Settings none;
  shell::Settings simulated = tcp;
  simulated.address = htonl(INADDR_LOOPBACK);
  simulated.tcp = 40123;
  // com_port 2 is shown as COM3, and its device is looked up in MURIVEL_COM3; the variable is
  // unset afterwards so later tests see no such device.
  qputenv("MURIVEL_COM3", "/dev/ttyUSB0");
  EXPECT_EQ(window_title(tcp, false), "Murivel Control - 192.0.2.10:5000");
  EXPECT_EQ(window_title(serial, false), "Murivel Control - COM3: /dev/ttyUSB0");
  EXPECT_EQ(window_title(none, false), "Murivel Control - no serial port");
  EXPECT_EQ(window_title(simulated, true), "Murivel Control - Simulated unit 127.0.0.1:40123");
  qunsetenv("MURIVEL_COM3");
}

TEST(WindowTitle, FollowsTheLinkSettings) {
  shell::AppState app;
  MainWindow w(app);
  EXPECT_EQ(w.windowTitle(), "Murivel Control - no serial port");
  app.settings.ip = 1;
  app.settings.address = htonl(0xC000020A);
  app.settings.tcp = 5000;
  // The title is checked only after refresh_link_text, which picks up the changed settings.
  w.refresh_link_text();
  EXPECT_EQ(w.windowTitle(), "Murivel Control - 192.0.2.10:5000");
}

TEST(ArgumentKind, ByExtensionInAnyCase) {
  const struct {
    const char* path;
    ArgumentKind kind;
  } cases[] = {
      {"/x/show.seq", ArgumentKind::kSequence},   {"SHOW.SEQ", ArgumentKind::kSequence},
      {"/x/show.sfb", ArgumentKind::kBinarySequence}, {"a.Sfb", ArgumentKind::kBinarySequence},
      {"/x/wall.efx", ArgumentKind::kProject},    {"/x/seq", ArgumentKind::kProject},
      {"/x.seq/wall", ArgumentKind::kProject},    {"", ArgumentKind::kProject},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // Only the final extension counts, in any letter case; a .seq folder, a bare name and an empty
    // path all fall back to a project.
    EXPECT_EQ(argument_kind(c.path), c.kind);
  }
}

TEST(WindowState, GeometryIsRestoredInTheNextRun) {
  // Removing the state file keeps an earlier run's geometry from deciding the result.
  QFile::remove(window_state_file());
  {
    QMainWindow first;
    // The window is registered before show and close, so its geometry is saved when it closes.
    remember_window_state(first);
    first.setGeometry(40, 50, 640, 420);
    first.show();
    first.close();
  }
  QMainWindow second;
  remember_window_state(second);
  // The second window takes the saved size as soon as it is registered, without being shown.
  EXPECT_EQ(second.size(), QSize(640, 420));
}

// Picks `file` in the next file dialog and records the folder it opened in; the
// pick is tried until the dialog closes.
void pick_in_next_dialog(const QString& file, QString* opened_in) {
  // The timer has no parent and deletes itself once the dialog is gone; it fires inside the nested
  // event loop of the blocking getOpenFileName.
  auto* poll = new QTimer;
  // The lambda captures by copy and is not mutable, so the flag lives behind a shared_ptr; only
  // the folder seen at the first poll that finds the dialog is recorded, not one reached after the
  // pick.
  auto seen = std::make_shared<bool>(false);
  QObject::connect(poll, &QTimer::timeout, [=] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr) return;
    if (!*seen) *opened_in = QDir(dialog->directory()).absolutePath();
    *seen = true;
    if (file.isEmpty()) {
      // An empty file cancels the dialog, so getOpenFileName returns an empty string.
      dialog->reject();
    } else {
      // Typed as a user would: selectFile() leaves a focused name field alone.
      if (auto* name = dialog->findChild<QLineEdit*>("fileNameEdit")) name->setText(file);
      static_cast<QDialog*>(dialog)->accept();  // QFileDialog::accept, through the base
    }
    if (!dialog->isVisible()) {
      poll->stop();
      poll->deleteLater();
    }
  });
  poll->start(10);
}

TEST(WindowState, MenuFileDialogsReopenInTheLastFolderOfTheirKind) {
  QFile::remove(window_state_file());
  const fs::path shows = scratch("shows");
  const fs::path images = scratch("images");
  std::ofstream(shows / "a.seq") << "REM\n";
  std::ofstream(images / "a.sfb") << "";
  // With nothing remembered yet, the first dialog opens in the working folder set here.
  fs::current_path(scratch("work"));
  const QString shows_dir = QString::fromStdString(shows.string());
  const QString images_dir = QString::fromStdString(images.string());
  QString opened;
  {
    QMainWindow window;
    remember_window_state(window);
    pick_in_next_dialog(shows_dir + "/a.seq", &opened);
    QFileDialog::getOpenFileName(&window, " Compile Sequence", QString(), "(*.seq)");
    EXPECT_EQ(opened, QDir::currentPath());  // nothing remembered yet
    pick_in_next_dialog(images_dir + "/a.sfb", &opened);
    QFileDialog::getOpenFileName(&window, " Decode Sequence", QString(), "(*.sfb)");
    // Run shares the sequences' folder, not the one visited last.
    pick_in_next_dialog(QString(), &opened);
    QFileDialog::getOpenFileName(&window, " Run Sequence", QString(), "(*.seq)");
    EXPECT_EQ(opened, shows_dir);
  }
  // The next run starts where the last one left off.
  QMainWindow window;
  // This fresh window reads the folders saved when the scoped one was destroyed: Compile returns
  // to the shows folder, and Download Binary to the images folder that Decode used.
  remember_window_state(window);
  pick_in_next_dialog(QString(), &opened);
  QFileDialog::getOpenFileName(&window, " Compile Sequence", QString(), "(*.seq)");
  EXPECT_EQ(opened, shows_dir);
  pick_in_next_dialog(QString(), &opened);
  QFileDialog::getOpenFileName(&window, " Download Binary Sequence", QString(), "(*.sfb)");
  EXPECT_EQ(opened, images_dir);
}

TEST(OpenFromFileManager, SequenceOpensInTheEditorAndImageInTheDecodeWindow) {
  const fs::path dir = scratch("opened");
  const fs::path source = dir / "show.seq";
  std::ofstream(source) << "SEND 7 0 6 2\n";
  const fs::path image = dir / "show.sfb";
  {
    const unsigned char bytes[] = {0x08, 0x05, 0x00, 0x00, 0x10, 0x02, 0x04,
                                   0x07, 0x00, 0x06, 0x02, 0x09};
    std::ofstream(image, std::ios::binary).write(reinterpret_cast<const char*>(bytes), sizeof bytes);
  }
  auto top_level_titled = [](const QString& prefix) -> QWidget* {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible() && w->windowTitle().startsWith(prefix)) return w;
    return nullptr;
  };
  {
    // Each ControlApp lives in its own scope, so the first is torn down before the image is
    // opened.
    ControlApp control({false, QString::fromStdString(source.string())});
    ASSERT_TRUE(control.start());
    QWidget* editor = nullptr;
    // wait_until polls while events run; the editor is found as a visible top-level window whose
    // title starts with "Edit: ".
    ASSERT_TRUE(wait_until([&] { return (editor = top_level_titled("Edit: ")) != nullptr; }));
    EXPECT_TRUE(editor->windowTitle().endsWith("show.seq")) << editor->windowTitle().toStdString();
    EXPECT_EQ(fs::current_path(), dir);  // the working folder is the file's
    editor->close();
  }
  {
    ControlApp control({false, QString::fromStdString(image.string())});
    ASSERT_TRUE(control.start());
    QWidget* decode = nullptr;
    ASSERT_TRUE(wait_until([&] { return (decode = top_level_titled("Decode: ")) != nullptr; }));
    // The decode window's title carries the image's full path, not just its name.
    EXPECT_EQ(decode->windowTitle(), "Decode: " + QString::fromStdString(image.string()));
    // Not taken for a button project: no project location was stored.
    EXPECT_FALSE(fs::exists(fs::path(qgetenv("HOME").toStdString()) / "Documents" /
                            "Dezadoruvuzuvov" / "wall.prj"));
  }
}

}  // namespace
}  // namespace murivel::ui
