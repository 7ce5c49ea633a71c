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

#include "support/qt_wait.h"
#include "link/link_port.h"
#include "ui/control_app.h"
#include "ui/main_window.h"
#include "ui/video_input_dialog.h"
#include "ui/video_output_dialog.h"

namespace murivel::ui {
namespace {

using testing::wait_until;

template <class T>
T* find(QWidget* parent, const QString& text) {
  for (T* w : parent->findChildren<T*>())
    if (w->text().remove('&') == text) return w;
  ADD_FAILURE() << "no control " << text.toStdString();
  return nullptr;
}

// MURIVEL_SCREENSHOTS=DIR keeps a picture of each dialog, for a look by eye.
void keep_picture(QWidget& w, const char* name) {
  if (const char* dir = std::getenv("MURIVEL_SCREENSHOTS")) {
    w.show();
    QApplication::processEvents();
    w.grab().save(QString("%1/%2.png").arg(dir, name));
  }
}

struct Simulated {
  ControlApp control{{true, {}}};
  std::unique_ptr<link::LinkPort> port;
  Simulated() {
    EXPECT_TRUE(control.start());
    EXPECT_TRUE(wait_until([&] { return control.unit_link().tcp_connected(); }));
    port = std::make_unique<link::LinkPort>(control.unit_link());
  }
  std::function<void(std::string_view)> message() {
    return [this](std::string_view t) { control.message_line(t); };
  }
};

TEST(VideoDialogs, OutputControlsReachTheUnitAndCopyFillsTheClipboard) {
  Simulated s;
  VideoOutputDialog dialog(*s.port, s.control.app(), s.message(), &s.control.window());
  EXPECT_EQ(dialog.windowTitle(), " Video Output Settings");
  EXPECT_TRUE(find<QRadioButton>(&dialog, "DVI")->isChecked());
  EXPECT_TRUE(dialog.findChild<QCheckBox*>("dvi5")->isEnabled());
  EXPECT_FALSE(dialog.findChild<QCheckBox*>("analog5")->isEnabled());

  find<QRadioButton>(&dialog, "Component (RGB)")->click();
  EXPECT_FALSE(dialog.findChild<QCheckBox*>("dvi5")->isEnabled());
  for (int ch = 2; ch <= 16; ++ch)
    if (ch != 3) dialog.findChild<QCheckBox*>(QString("analog%1").arg(ch))->click();
  find<QRadioButton>(&dialog, "Horizontal")->click();
  find<QPushButton>(&dialog, "Copy")->click();
  EXPECT_EQ(QGuiApplication::clipboard()->text(),
            "; Set (Analog) video output type, enable selected O/Ps\r\n"
            "send 7 0 FN_SETOUT 2 &0x0005\r\n"
            "; Set video output filter mode\r\n"
            "send 7 0 FN_FILTER 0xFF 1\r\n");

  // A second dialog reads back what the first one set.
  VideoOutputDialog again(*s.port, s.control.app(), s.message(), &s.control.window());
  EXPECT_TRUE(find<QRadioButton>(&again, "Component (RGB)")->isChecked());
  EXPECT_TRUE(again.findChild<QCheckBox*>("analog3")->isChecked());
  EXPECT_FALSE(again.findChild<QCheckBox*>("analog2")->isChecked());
  EXPECT_TRUE(find<QRadioButton>(&again, "Horizontal")->isChecked());
  EXPECT_EQ(s.control.window().message(), "");
  keep_picture(again, "video_output");
}

TEST(VideoDialogs, InputShowsTheUnitPollsAndFillsTheDetailsWindow) {
  Simulated s;
  VideoInputDialog dialog(*s.port, s.control.app(), s.message(), &s.control.window());
  EXPECT_EQ(dialog.windowTitle(), "Video Input Source Selection");
  EXPECT_TRUE(find<QRadioButton>(&dialog, "DVI")->isChecked());
  EXPECT_FALSE(find<QRadioButton>(&dialog, "Composite:1 (PAL/NTSC)")->isEnabled());
  auto* width = dialog.findChildren<QLineEdit*>()[0];
  EXPECT_EQ(width->text(), "1920");
  EXPECT_FALSE(width->isEnabled());  // auto detect is on

  // Auto off, a typed standard, Update: the next poll reads it back.
  find<QCheckBox>(&dialog, "Auto standard detect")->click();
  EXPECT_TRUE(width->isEnabled());
  width->setText("1280");
  dialog.findChildren<QLineEdit*>()[1]->setText("720");
  find<QPushButton>(&dialog, "Update")->click();
  ASSERT_TRUE(wait_until([&] { return dialog.model().fields_filled() == 1 && dialog.model().due_ms() > 1500; }, 3000));
  find<QPushButton>(&dialog, "Copy")->click();
  EXPECT_EQ(QGuiApplication::clipboard()->text(),
            "; Set video input channel\r\n"
            "send 7 0 FN_SETIN 0 0 0 &1280 &720 60 0\r\n");

  // Details: the window fills on the next poll while it is open.
  QString details;
  QTimer::singleShot(0, [&] {
    ASSERT_TRUE(wait_until([&] { return dialog.details() && !dialog.details()->text().isEmpty(); }));
    details = dialog.details()->text();
    keep_picture(*dialog.details(), "video_input_details");
    dialog.details()->accept();
  });
  find<QPushButton>(&dialog, "Details")->click();
  EXPECT_TRUE(details.startsWith("   Source: DVI\n Auto Std: Off\n   Locked: Yes\n    Width: 1280\n"))
      << details.toStdString();
  EXPECT_TRUE(details.contains("DVI Receiver state"));
  EXPECT_LE(dialog.model().ms_until_due(), 1000u);
  keep_picture(dialog, "video_input");
}

}  // namespace
}  // namespace murivel::ui
