// The main window's keyboard use and the small dialogs: mnemonics, shortcuts,
// default buttons, feedback, and nothing clipped at the scale the tests run at
// (run the binary with QT_SCALE_FACTOR=2 to check the doubled size; with
// MURIVEL_SHOT_DIR set each dialog is also saved there as a PNG to look at).
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include "support/widgets.h"
#include "transfer/tftp.h"
#include "ui/control_app.h"
#include "ui/dialogs.h"
#include "ui/display_panel.h"
#include "ui/main_window.h"
#include "ui/transfer_dialogs.h"
#include "ui/unit_dialogs.h"

namespace murivel::ui {
namespace {

using testing::wait_until;
using testing::when_modal;

// Every label and button of a shown dialog gets at least the room its text needs.
void expect_nothing_clipped(QWidget* dialog, const char* name) {
  dialog->show();
  QApplication::processEvents();
  if (const char* dir = std::getenv("MURIVEL_SHOT_DIR"))
    dialog->grab().save(QString("%1/%2.png").arg(dir, name));
  for (QWidget* w : dialog->findChildren<QWidget*>()) {
    if (!w->isVisible() || (!qobject_cast<QLabel*>(w) && !qobject_cast<QAbstractButton*>(w)))
      continue;
    // A button needs its caption and a small margin (styles ask more for looks only).
    QSize need = w->minimumSizeHint();
    if (auto* b = qobject_cast<QAbstractButton*>(w)) {
      const QFontMetrics m(b->font());
      need = QSize(m.horizontalAdvance(b->text().remove('&')) + 8, m.height());
    }
    EXPECT_GE(w->width(), need.width())
        << name << ": " << w->metaObject()->className() << " " << w->objectName().toStdString();
    EXPECT_GE(w->height(), need.height()) << name << ": " << w->metaObject()->className();
  }
}

TEST(Keyboard, MenusHaveMnemonicsShortcutsAndGroups) {
  ControlApp control({true, {}});
  ASSERT_TRUE(control.start());
  MainWindow& w = control.window();
  QStringList titles;
  for (QAction* a : w.menuBar()->actions()) titles << a->text();
  EXPECT_TRUE(titles.contains("&File")) << titles.join(' ').toStdString();
  EXPECT_TRUE(titles.contains("&Sequence"));
  EXPECT_TRUE(titles.contains("&Help"));
  EXPECT_TRUE(titles.contains("&Display"));
  EXPECT_EQ(w.action(shell::Command::kExit)->text(), "E&xit");
  EXPECT_EQ(w.action(shell::Command::kSequenceRun)->shortcut(), QKeySequence("F5"));
  EXPECT_EQ(w.action(shell::Command::kSequenceNew)->shortcut(), QKeySequence("Ctrl+N"));
  EXPECT_EQ(w.action(shell::Command::kAbout)->shortcut(), QKeySequence("Alt+/"));
  int separators = 0;
  for (QAction* a : w.menuBar()->actions())
    if (a->text() == "&File" && a->menu() != nullptr)
      for (QAction* item : a->menu()->actions()) separators += item->isSeparator();
  EXPECT_GE(separators, 2);
}

TEST(Keyboard, ReturnInAboutIsOk) {
  bool web = false, closed = false;
  when_modal([&](QWidget* dialog) {
    expect_nothing_clipped(dialog, "about");
    QPushButton* page = testing::find_control<QPushButton>(dialog, "Web page");
    ASSERT_NE(page, nullptr);
    EXPECT_NE(page->text().indexOf('&'), -1);  // a mnemonic of its own
    QObject::connect(page, &QPushButton::pressed, [&] { web = true; });
    QTest::keyClick(dialog, Qt::Key_Return);
    closed = !dialog->isVisible();
  });
  show_about_box(nullptr);
  EXPECT_TRUE(closed);
  EXPECT_FALSE(web);
}

TEST(Keyboard, F1OverNoWindowOfOursUsesTheFocusWindow) {
  ControlApp control({});
  ASSERT_TRUE(control.start());
  if (!control.help_server().running()) control.help_server().start(control.help_root(), 0);
  std::vector<QUrl> opened;
  control.open_url = [&](const QUrl& url) {
    opened.push_back(url);
    return true;
  };
  VersionDialog dialog(&control.window());
  dialog.show();
  dialog.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  QCursor::setPos(-5000, -5000);  // the pointer is over none of our windows
  QTest::keyClick(&dialog, Qt::Key_F1);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].fragment(), "Version_Information");
}

TEST(SmallDialogs, KeypadSaysWhatItSentAndResetWhatItDoes) {
  ControlApp control({true, {}});
  ASSERT_TRUE(control.start());
  ASSERT_TRUE(wait_until([&] { return control.unit_link().tcp_connected(); }));
  KeypadDialog keypad(control.unit_link(), control.app(), &control.window());
  expect_nothing_clipped(&keypad, "keypad");
  keypad.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&keypad));
  QTest::keyClick(keypad.windowHandle(), Qt::Key_7);  // the digit keys press the digits
  // A button's key presses it visibly: the click comes a moment later.
  EXPECT_TRUE(wait_until([&] { return keypad.outcome() != " "; }, 1000));
  EXPECT_EQ(keypad.outcome(), "Sent key 7 to unit 0");
  testing::find_control<QPushButton>(&keypad, "Stop running sequence")->click();
  EXPECT_EQ(keypad.outcome(), "Sent Stop to unit 0");

  ResetDialog reset(control.unit_link(), 0, &control.window());
  expect_nothing_clipped(&reset, "reset");
  EXPECT_NE(reset.findChild<QLabel*>()->text().indexOf("Restarts the chosen wall unit"), -1);
  when_modal([](QWidget* dialog) { QTest::keyClick(dialog, Qt::Key_Return); });
  control.window().action(shell::Command::kReset)->trigger();
  EXPECT_EQ(control.window().message(), " Reset sent to unit 0");
}

TEST(SmallDialogs, DisplayPollingNeverHoldsTheWindow) {
  ControlApp control({true, {}});
  ASSERT_TRUE(control.start());
  ASSERT_TRUE(wait_until([&] { return control.unit_link().tcp_connected(); }));
  DisplayPanelDialog panel(control.unit_link(), control.app(), &control.window());
  ASSERT_TRUE(panel.refresh());
  const std::string shown = panel.text();
  panel.show();
  panel.start_polling();
  control.app().set_current_unit(2);  // a unit the simulated wall does not have
  QElapsedTimer gap, total;
  qint64 longest = 0;
  gap.start();
  total.start();
  wait_until(
      [&] {
        longest = std::max(longest, gap.restart());
        return total.elapsed() > 2000;
      },
      3000);
  EXPECT_LT(longest, 200);
  EXPECT_EQ(panel.text(), shown);  // no answer: the last text stays
  panel.done(QDialog::Accepted);
}

TEST(SmallDialogs, DisplayVersionAndProgressFitTheirText) {
  ControlApp control({true, {}});
  ASSERT_TRUE(control.start());
  ASSERT_TRUE(wait_until([&] { return control.unit_link().tcp_connected(); }));
  DisplayPanelDialog panel(control.unit_link(), control.app(), &control.window());
  ASSERT_TRUE(panel.refresh());
  expect_nothing_clipped(&panel, "display");
  VersionDialog version(&control.window());
  version.show_text("    Unit: 0\r\nFirmware: SIM\r\n");
  expect_nothing_clipped(&version, "version");

  TransferProgressDialog progress(&control.window());
  progress.set_status(" Download: 51200 bytes");
  progress.start(200);
  for (int i = 0; i < 100; ++i) progress.step();
  QApplication::processEvents();
  EXPECT_EQ(progress.amount_text(), "50% (100 of 200 blocks)");
  EXPECT_EQ(progress.bar()->value(), 100);
  expect_nothing_clipped(&progress, "progress");
}

}  // namespace
}  // namespace murivel::ui
