/*
 * Drives the video output and input dialogs against a simulated desk's port, clicking their
 * controls and checking the text that Copy puts on the clipboard. The output test builds a second
 * dialog on the same port, so the choices it shows must come back from the unit and not from the
 * first dialog. The input test turns auto detection off, sends a typed standard with Update and
 * waits for a poll to report it. It then opens Details from a zero-delay timer, because that click
 * returns only once the window is accepted. The last test gives the dialog a port that no unit
 * answers.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include "support/recording_port.h"
#include "support/widgets.h"
#include "link/link_port.h"
#include "ui/control_app.h"
#include "ui/main_window.h"
#include "ui/video_input_dialog.h"
#include "ui/video_output_dialog.h"

namespace murivel::ui {
namespace {

using testing::find_control;
using testing::keep_picture;
using testing::SimulatedDesk;
using testing::wait_until;

TEST(VideoDialogs, OutputControlsReachTheUnitAndCopyFillsTheClipboard) {
  SimulatedDesk s;
  VideoOutputDialog dialog(*s.port, s.control.app(), s.message(), &s.control.window());
  EXPECT_EQ(dialog.windowTitle(), " Video Output Settings");
  EXPECT_TRUE(find_control<QRadioButton>(&dialog, "DVI")->isChecked());
  EXPECT_TRUE(dialog.findChild<QCheckBox*>("dvi5")->isEnabled());
  EXPECT_FALSE(dialog.findChild<QCheckBox*>("analog5")->isEnabled());

  find_control<QRadioButton>(&dialog, "Component (RGB)")->click();
  EXPECT_FALSE(dialog.findChild<QCheckBox*>("dvi5")->isEnabled());
  // Each click toggles a box, so all analog boxes from 2 to 16 except 3 flip; the second dialog
  // then shows analog3 checked and analog2 unchecked.
  for (int ch = 2; ch <= 16; ++ch)
    if (ch != 3) dialog.findChild<QCheckBox*>(QString("analog%1").arg(ch))->click();
  find_control<QRadioButton>(&dialog, "Horizontal")->click();
  find_control<QPushButton>(&dialog, "Copy")->click();
  EXPECT_EQ(QGuiApplication::clipboard()->text(),
            "; Set (Analog) video output type, enable selected O/Ps\r\n"
            "send 7 0 FN_SETOUT 2 &0x0005\r\n"
            "; Set video output filter mode\r\n"
            "send 7 0 FN_FILTER 0xFF 1\r\n");

  // A second dialog reads back what the first one set.
  VideoOutputDialog again(*s.port, s.control.app(), s.message(), &s.control.window());
  EXPECT_TRUE(find_control<QRadioButton>(&again, "Component (RGB)")->isChecked());
  EXPECT_TRUE(again.findChild<QCheckBox*>("analog3")->isChecked());
  EXPECT_FALSE(again.findChild<QCheckBox*>("analog2")->isChecked());
  EXPECT_TRUE(find_control<QRadioButton>(&again, "Horizontal")->isChecked());
  EXPECT_EQ(s.control.window().message(), "");
  keep_picture(again, "video_output");
}

TEST(VideoDialogs, InputShowsTheUnitPollsAndFillsTheDetailsWindow) {
  SimulatedDesk s;
  VideoInputDialog dialog(*s.port, s.control.app(), s.message(), &s.control.window());
  EXPECT_EQ(dialog.windowTitle(), "Video Input Source Selection");
  EXPECT_TRUE(find_control<QRadioButton>(&dialog, "DVI")->isChecked());
  EXPECT_FALSE(find_control<QRadioButton>(&dialog, "Composite:1 (PAL/NTSC)")->isEnabled());
  auto* width = dialog.findChildren<QLineEdit*>()[0];
  EXPECT_EQ(width->text(), "1920");
  EXPECT_FALSE(width->isEnabled());  // auto detect is on

  // Auto off, a typed standard, Update: the next poll reads it back.
  find_control<QCheckBox>(&dialog, "Auto standard detect")->click();
  EXPECT_TRUE(width->isEnabled());
  width->setText("1280");
  dialog.findChildren<QLineEdit*>()[1]->setText("720");
  find_control<QPushButton>(&dialog, "Update")->click();
  // Waits up to 3000 ms for the poll that follows Update, so Copy sees the typed 1280 by 720 read
  // back from the unit rather than only the typed text.
  ASSERT_TRUE(wait_until([&] { return dialog.model().fields_filled() == 1 && dialog.model().due_ms() > 1500; }, 3000));
  find_control<QPushButton>(&dialog, "Copy")->click();
  EXPECT_EQ(QGuiApplication::clipboard()->text(),
            "; Set video input channel\r\n"
            "send 7 0 FN_SETIN 0 0 0 &1280 &720 60 0\r\n");

  // Details: the window fills on the next poll while it is open.
  QString details;
  // The timer fires inside the modal loop that the Details click starts. It waits for the window
  // to fill, captures its text and accepts it so the click can return.
  QTimer::singleShot(0, [&] {
    ASSERT_TRUE(wait_until([&] { return dialog.details() && !dialog.details()->text().isEmpty(); }));
    details = dialog.details()->text();
    keep_picture(*dialog.details(), "video_input_details");
    dialog.details()->accept();
  });
  // The click blocks until the timer body above accepts the details window, so the captured text
  // is ready on the next line.
  find_control<QPushButton>(&dialog, "Details")->click();
  EXPECT_TRUE(details.startsWith("   Source: DVI\n Auto Std: Off\n   Locked: Yes\n    Width: 1280\n"))
      << details.toStdString();
  EXPECT_TRUE(details.contains("DVI Receiver state"));
  // Opening Details brings the next poll to within a second.
  EXPECT_LE(dialog.model().ms_until_due(), 1000u);
  keep_picture(dialog, "video_input");
}

TEST(VideoDialogs, InputFieldsStayEmptyWhenTheFirstPollFails) {
  SimulatedDesk s;
  testing::RecordingPort silent;  // no unit answers
  // The dialog polls while it is built, so the failed first read is reported on the main window
  // before any control is touched.
  VideoInputDialog dialog(silent, s.control.app(), s.message(), &s.control.window());
  EXPECT_EQ(s.control.window().message(), " Error reading remote states");
  for (QLineEdit* field : dialog.findChildren<QLineEdit*>()) EXPECT_EQ(field->text(), "");
}

}  // namespace
}  // namespace murivel::ui
