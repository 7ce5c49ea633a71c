// The transfer dialogs driven as a user would, against the embedded simulated unit.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "support/qt_wait.h"
#include "sim/simulator.h"
#include "ui/control_app.h"
#include "ui/main_window.h"
#include "ui/transfer_dialogs.h"
#include "support/files.h"

namespace murivel::ui {
namespace {

using testing::read_all;

using testing::wait_until;

namespace fs = std::filesystem;

// Answers whatever modal window comes up, as the test's user, and notes what it saw.
struct User {
  std::string open_file, save_file;
  QStringList seen;  // titles in order, with the texts that matter
  QStringList locations;
  QString suggested_name, progress_text, save_proposed;
  std::function<void(RemoteFilenameView*)> remote_choice;
  bool acting = false;
  bool cancel_squeeze_wait = false;

  void act(QWidget* w) {
    // A click may open a nested dialog (a listing read) that closes by itself.
    if (acting) return;
    acting = true;
    act_on(w);
    acting = false;
  }
  void act_on(QWidget* w) {
    if (auto* fd = qobject_cast<QFileDialog*>(w)) {
      seen << fd->windowTitle();
      const bool save = fd->acceptMode() == QFileDialog::AcceptSave;
      // Typed into the name field: selectFile() races the dialog's folder loading.
      auto* name = fd->findChild<QLineEdit*>("fileNameEdit");
      ASSERT_NE(name, nullptr);
      if (save) save_proposed = name->text();
      name->setText(QString::fromStdString(save ? save_file : open_file));
      QMetaObject::invokeMethod(fd, "accept");
    } else if (auto* rv = qobject_cast<RemoteFilenameView*>(w)) {
      seen << rv->windowTitle();
      locations.clear();
      for (auto* b : rv->location_buttons()) locations << b->text();
      suggested_name = rv->name_field()->text();
      if (remote_choice) remote_choice(rv);
      for (auto* b : rv->findChildren<QPushButton*>())
        if (b->text() == "OK") b->click();
    } else if (auto* pd = qobject_cast<TransferProgressDialog*>(w)) {
      // Only the ended dialog offers OK; Cancel is pressed once the squeeze wait shows.
      if (pd->button()->text() != "OK") {
        if (cancel_squeeze_wait && pd->status_text() == " Bootflash: Squeeze in progress") {
          cancel_squeeze_wait = false;
          pd->button()->click();
          EXPECT_TRUE(pd->isVisible()) << "the dialog waits for the worker's report";
        }
        return;
      }
      seen << pd->windowTitle();
      progress_text = pd->status_text();
      pd->button()->click();
    } else if (auto* box = qobject_cast<QMessageBox*>(w)) {
      seen << box->windowTitle() + ": " + box->text();
      box->button(QMessageBox::Yes) ? box->button(QMessageBox::Yes)->click() : box->accept();
    }
  }
};

class TransferDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(control.start());
    ASSERT_TRUE(wait_until([&] { return control.unit_link().tcp_connected(); }));
    ASSERT_NE(control.simulator()->store(), nullptr);
    folder = control.simulator()->files_folder();
    local = fs::temp_directory_path() / ("ui-transfer-" + std::to_string(::getpid()));
    fs::create_directories(local);
    QObject::connect(&driver, &QTimer::timeout, [this] {
      if (QWidget* w = QApplication::activeModalWidget()) user.act(w);
    });
    driver.start(20);
  }
  void TearDown() override {
    driver.stop();
    fs::remove_all(local);
  }
  void run(shell::Command command) { control.window().action(command)->trigger(); }

  ControlApp control{{true, {}}};
  QTimer driver;
  User user;
  fs::path folder, local;
};

TEST_F(TransferDialogs, SequenceDownloadThenFileUploadRoundTrip) {
  std::string content;
  for (int i = 0; i < 3000; ++i) content.push_back(static_cast<char>(i * 13));
  std::ofstream(local / "show.sfb", std::ios::binary) << content;
  user.open_file = (local / "show.sfb").string();

  run(shell::Command::kSequenceDownload);
  EXPECT_EQ(user.seen, QStringList({" Download Binary Sequence", "Remote filename",
                                    " File transfer progress"}));
  EXPECT_EQ(user.locations, QStringList({"Bootflash:", "/", "/etc", "/sequence"}));
  EXPECT_EQ(user.suggested_name, "show.sfb");
  EXPECT_EQ(user.progress_text, " Download sucessful");
  EXPECT_EQ(read_all(folder / "flash" / "sequence" / "show.sfb"), content);

  // Upload: pick /sequence (the name field empties), select the file, save it.
  user.seen.clear();
  user.save_file = (local / "copy.sfb").string();
  user.remote_choice = [](RemoteFilenameView* rv) {
    for (auto* b : rv->location_buttons())
      if (b->text() == "/sequence") b->click();
    EXPECT_EQ(rv->name_field()->text(), "");
    ASSERT_EQ(rv->list()->count(), 1);
    rv->list()->setCurrentRow(0);
    EXPECT_EQ(rv->name_field()->text(), "show.sfb");
    EXPECT_TRUE(rv->delete_button()->isEnabled());
  };
  run(shell::Command::kFileUpload);
  // The listing reads and the upload close their progress dialogs by themselves; the
  // save dialog proposes the remote name, and the upload ends saying where the file went.
  EXPECT_EQ(user.save_proposed, "show.sfb");
  EXPECT_EQ(user.seen,
            QStringList({"Remote filename", " Save Uploaded file",
                         QString(" File upload: Upload sucessful\n\nSaved as %1 (3000 bytes)")
                             .arg(QString::fromStdString((local / "copy.sfb").string()))}));
  EXPECT_EQ(read_all(local / "copy.sfb"), content);
}

TEST_F(TransferDialogs, RemoteNameRulesKeepTheDialogOpen) {
  std::ofstream(local / "a-name-over-16-chars.bin") << "x";
  user.open_file = (local / "a-name-over-16-chars.bin").string();
  QString error;
  user.remote_choice = [&](RemoteFilenameView* rv) {
    // The whole suggestion is shown and refused, not cut to the 16 characters.
    EXPECT_EQ(rv->name_field()->text(), "a-name-over-16-chars.bin");
    for (auto* b : rv->findChildren<QPushButton*>())
      if (b->text() == "OK") b->click();
    EXPECT_TRUE(rv->isVisible());
    error = rv->error_label()->text();
    rv->name_field()->setText("short.bin");
  };
  run(shell::Command::kFileDownload);
  EXPECT_EQ(error,
            "ERROR: Filename format\r\n\r\nFilename greater than Bootflash: maximum of 16 "
            "characters");
  EXPECT_EQ(user.seen,
            QStringList({" File download", "Remote filename", " File transfer progress"}));
  EXPECT_EQ(user.progress_text, " Download sucessful");
  EXPECT_EQ(read_all(folder / "bootflash" / "short.bin"), "x");
}

TEST_F(TransferDialogs, CancelDuringTheSqueezeWaitEndsWithTheResult) {
  std::ofstream(local / "wait.sfb") << "x";
  user.open_file = (local / "wait.sfb").string();
  user.cancel_squeeze_wait = true;
  // A squeeze runs on the unit; a download into a folder waits for it.
  control.simulator()->store()->answer(kFnSqueezeStart, {});
  run(shell::Command::kSequenceDownload);
  EXPECT_FALSE(user.cancel_squeeze_wait) << "the squeeze wait was shown";
  EXPECT_EQ(user.progress_text, " Error: User cancelled");
  EXPECT_FALSE(fs::exists(folder / "flash" / "sequence" / "wait.sfb"));
}

}  // namespace
}  // namespace murivel::ui
