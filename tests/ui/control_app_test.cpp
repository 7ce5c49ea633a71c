#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <filesystem>
#include <fstream>

#include "shell/settings.h"
#include "sim/simulator.h"
#include "ui/control_app.h"
#include "ui/display_panel.h"
#include "ui/main_window.h"
#include "ui/unit_dialogs.h"

namespace murivel::ui {
namespace {

// Runs the event loop until `done` or the time is up.
bool wait_until(const std::function<bool()>& done, int ms = 3000) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 10);
  return done();
}

// Acts on the next modal dialog once it is open (from inside its exec()).
void when_modal(const std::function<void(QWidget*)>& action) {
  auto* poll = new QTimer;
  QObject::connect(poll, &QTimer::timeout, [poll, action] {
    if (QWidget* w = QApplication::activeModalWidget()) {
      poll->stop();
      poll->deleteLater();
      action(w);
    }
  });
  poll->start(10);
}

TEST(ControlApp, SimulatedStartUpConnectsAndLampsFollowTraffic) {
  ControlApp control({true, {}});
  ASSERT_TRUE(control.start());
  MainWindow& w = control.window();
  EXPECT_TRUE(w.windowTitle().contains("Simulated"));
  EXPECT_EQ(w.link_text(), " TCP/IP");
  EXPECT_EQ(w.unit_text(), " ID0");
  // The connect request and the version request run from the event loop.
  ASSERT_TRUE(wait_until([&] { return control.unit_link().tcp_connected(); }));
  ASSERT_TRUE(wait_until([&] { return w.lamp_lit(0) && w.lamp_lit(1); }));
  ASSERT_TRUE(wait_until([&] { return !w.lamp_lit(0) && !w.lamp_lit(1); }, 1000));
  EXPECT_EQ(w.message(), "");

  // A lamp stays lit for 200 ms after the last signal (a timer never fires early).
  ASSERT_TRUE(control.unit_link().send_command(7, 0, 6, std::vector<std::uint8_t>{2}));
  QElapsedTimer t;
  t.start();
  wait_until([&] { return t.elapsed() >= 100; });
  EXPECT_TRUE(w.lamp_lit(0));
  EXPECT_TRUE(wait_until([&] { return !w.lamp_lit(0); }, 1000));
}

TEST(ControlApp, LinkCheckWithOneUnitShowsBoxAndRefuses) {
  ControlApp control({});
  ASSERT_TRUE(control.start());  // no serial port, no TCP: the probe answers "no answer"
  EXPECT_EQ(control.window().link_text(), "   -");
  control.app().set_current_unit(-1);
  EXPECT_EQ(control.window().unit_text(), " ID*");
  control.app().set_current_unit(0);
  QString box_title, box_text;
  when_modal([&](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    ASSERT_NE(box, nullptr);
    box_title = box->windowTitle();
    box_text = box->text();
    box->accept();
  });
  EXPECT_FALSE(control.link_check());
  EXPECT_EQ(box_title, " Connection failure");
  EXPECT_EQ(box_text, "Connection to remote unit unavailable");
  EXPECT_EQ(control.window().message(), " Connection failure");
}

TEST(ControlApp, ConnectionDialogCancelRestoresTheUnit) {
  ControlApp control({});
  ASSERT_TRUE(control.start());
  control.app().settings.unit[1] = 16;
  control.app().set_current_unit(0);
  when_modal([&](QWidget* w) {
    auto* dialog = qobject_cast<ConnectionDialog*>(w);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->text(), "Connection to remote unit unavailable");
    dialog->choose(1);  // no answer either: the dialog stays, unit 1 is current
    EXPECT_EQ(control.app().current_unit(), 1);
    dialog->reject();
  });
  EXPECT_FALSE(control.link_check());
  EXPECT_EQ(control.app().current_unit(), 0);
  EXPECT_EQ(control.window().message(), " Connection failure");
}

TEST(ControlApp, HardwareInfoPollsWhileTheDialogIsOpen) {
  ControlApp control({true, {}});
  ASSERT_TRUE(control.start());
  ASSERT_TRUE(wait_until([&] { return control.unit_link().tcp_connected(); }));
  QString text;
  when_modal([&](QWidget* w) {
    auto* dialog = qobject_cast<VersionDialog*>(w);
    ASSERT_NE(dialog, nullptr);
    wait_until([&] { return dialog->text().contains("Unit: 0\n"); });
    text = dialog->text();
    dialog->accept();
  });
  control.window().action(shell::Command::kHardwareInfo)->trigger();
  EXPECT_TRUE(text.startsWith("    Unit: 0\nFirmware: ")) << text.toStdString();
  EXPECT_EQ(control.idle_job(), shell::IdleJob::kNone);
}

TEST(ControlApp, LoggingOptionWritesTheTrafficLog) {
  ControlApp control({true, {}});
  ASSERT_TRUE(control.start());
  ASSERT_TRUE(wait_until([&] { return control.unit_link().tcp_connected(); }));
  const auto log = *shell::project_folder() / "verurodov.log";
  std::filesystem::remove(log);
  control.unit_link().log_open(true);
  EXPECT_TRUE(control.link_check());
  control.unit_link().log_open(false);
  std::ifstream in(log);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(text.find("TCP Tx> "), std::string::npos) << text;
  EXPECT_NE(text.find("<Rx TCP "), std::string::npos) << text;
}

TEST(ControlApp, HelpFallsBackToTheConfiguredRootWhenTheServerIsOff) {
  const auto folder = *shell::project_folder();
  std::filesystem::create_directories(folder);
  const auto root = std::filesystem::temp_directory_path() / "murivel-help-root";
  {
    std::ofstream out(folder / "Murivel.ini");
    out << "WWWROOT = \"" << root.string() << "\"\n";
  }
  ControlApp control({});
  ASSERT_TRUE(control.start());
  std::filesystem::remove(folder / "Murivel.ini");
  control.help_server().stop();
  EXPECT_FALSE(control.help_server().running());
  EXPECT_EQ(control.help_root(), root);
}

TEST(ControlApp, DisplayPanelMirrorsTheFrontPanelAndSendsKeys) {
  ControlApp control({true, {}});
  ASSERT_TRUE(control.start());
  ASSERT_TRUE(wait_until([&] { return control.unit_link().tcp_connected(); }));
  DisplayPanelDialog panel(control.unit_link(), control.app(), &control.window());
  ASSERT_TRUE(panel.refresh());
  const std::string first = panel.text();
  ASSERT_EQ(first.size(), 46u) << first;
  EXPECT_EQ(first.substr(0, 1), " ");
  EXPECT_EQ(first.substr(21, 3), "\r\n ");
  EXPECT_EQ(first.substr(44), "\r\n");
  // "Down" moves the unit's menu on, which the next read shows.
  for (auto* b : panel.findChildren<QPushButton*>())
    if (b->text() == "Down") b->click();
  ASSERT_TRUE(panel.refresh());
  EXPECT_NE(panel.text(), first);
}

TEST(ControlApp, DisplayPanelWithoutAnAnswerKeepsItsText) {
  ControlApp control({});
  ASSERT_TRUE(control.start());
  DisplayPanelDialog panel(control.unit_link(), control.app(), &control.window());
  EXPECT_FALSE(panel.refresh());
  EXPECT_EQ(panel.text(), "");
}

}  // namespace
}  // namespace murivel::ui
