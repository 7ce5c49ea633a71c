/*
 * Tests ControlApp start-up and its dialogs, mostly against the built-in simulated unit and at
 * times with no link configured. They cover argument parsing, the traffic lamps and their 200 ms
 * hold, the link check's failure box and connection dialog, hardware-info polling with an absent
 * unit, the traffic log, help falling back to a local file, the display panel, a missing project
 * file, and the decode window. when_modal handles the next modal window from inside its own event
 * loop, so it is always set up before the call that opens that window.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QLabel>
#include <QDialog>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QUrl>
#include <filesystem>
#include <fstream>

#include "support/qt_wait.h"
#include "shell/project.h"
#include "shell/settings.h"
#include "sim/simulator.h"
#include "ui/control_app.h"
#include "ui/display_panel.h"
#include "ui/main_window.h"
#include "ui/unit_dialogs.h"

namespace murivel::ui {
namespace {

using testing::wait_until;
using testing::when_modal;

TEST(ControlApp, ArgumentsNameTheFileAndCatchUnknownOptions) {
  const QStringList good = {"murivel-control", "--simulate", "show.efx"};
  auto o = parse_control_arguments(good);
  EXPECT_TRUE(o.simulate);
  EXPECT_EQ(o.button_file, "show.efx");
  EXPECT_TRUE(unknown_control_option(good).isEmpty());
  // The first unknown one is reported (and the window does not open).
  EXPECT_EQ(unknown_control_option({"murivel-control", "--simlate", "-x", "show.efx"}),
            "--simlate");
}

TEST(ControlApp, SimulatedStartUpConnectsAndLampsFollowTraffic) {
  // The options ask for simulated mode and give no button file.
  ControlApp control({true, {}});
  ASSERT_TRUE(control.start());
  MainWindow& w = control.window();
  EXPECT_TRUE(w.windowTitle().contains("Simulated"));
  EXPECT_EQ(w.link_text(), " TCP/IP");
  EXPECT_EQ(w.unit_text(), " ID0");
  // The connect request and the version request run from the event loop.
  ASSERT_TRUE(wait_until([&] { return control.unit_link().tcp_connected(); }));
  // Both lamps light for the start-up traffic and must go dark again within 1000 ms.
  ASSERT_TRUE(wait_until([&] { return w.lamp_lit(0) && w.lamp_lit(1); }));
  ASSERT_TRUE(wait_until([&] { return !w.lamp_lit(0) && !w.lamp_lit(1); }, 1000));
  EXPECT_EQ(w.message(), "");
  EXPECT_EQ(w.connection_state(), "Simulated");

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
  // Unit -1 means all units and is shown as ID*.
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
  // With no link set up, the check fails, shows the box answered above, and leaves its title in
  // the message line.
  EXPECT_FALSE(control.link_check());
  EXPECT_EQ(box_title, " Connection failure");
  EXPECT_EQ(box_text,
            "Connection to remote unit unavailable\n"
            "No serial port or TCP/IP link is set up (File > Setup).");
  EXPECT_EQ(control.window().message(), " Connection failure");
  EXPECT_EQ(control.window().connection_state(), "Not configured");
}

TEST(ControlApp, ConnectionDialogCancelRestoresTheUnit) {
  ControlApp control({});
  ASSERT_TRUE(control.start());
  control.app().settings.unit[1] = 16;
  control.app().set_current_unit(0);
  when_modal([&](QWidget* w) {
    auto* dialog = qobject_cast<ConnectionDialog*>(w);
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->text().startsWith("Connection to remote unit unavailable\n"));
    dialog->choose(1);  // no answer either: the dialog stays, unit 1 is current
    EXPECT_EQ(control.app().current_unit(), 1);
    dialog->reject();
  });
  EXPECT_FALSE(control.link_check());
  // Rejecting the dialog puts back unit 0, the unit that was current before the check.
  EXPECT_EQ(control.app().current_unit(), 0);
  EXPECT_EQ(control.window().message(), " Connection failure");
}

TEST(ControlApp, HardwareInfoPollsWhileTheDialogIsOpen) {
  ControlApp control({true, {}});
  ASSERT_TRUE(control.start());
  ASSERT_TRUE(wait_until([&] { return control.unit_link().tcp_connected(); }));
  control.app().settings.unit[1] = 16;  // marked installed, but absent: never answers
  QString text;
  qint64 longest_gap = 0;
  when_modal([&](QWidget* w) {
    auto* dialog = qobject_cast<VersionDialog*>(w);
    ASSERT_NE(dialog, nullptr);
    // The absent unit costs its full waits, but no step holds the window that long.
    QElapsedTimer gap;
    gap.start();
    wait_until(
        [&] {
          longest_gap = std::max(longest_gap, gap.restart());
          return dialog->text().contains("Unit: 1 - No response");
        },
        6000);
    text = dialog->text();
    dialog->accept();
  });
  control.window().action(shell::Command::kHardwareInfo)->trigger();
  EXPECT_TRUE(text.startsWith("    Unit: 0\nFirmware: ")) << text.toStdString();
  EXPECT_TRUE(text.contains("    Unit: 1 - No response")) << text.toStdString();
  EXPECT_FALSE(text.contains("Unit: 2")) << text.toStdString();  // not installed: not asked
  EXPECT_LT(longest_gap, 400);
  // Once the dialog has closed, no idle job is left polling.
  EXPECT_EQ(control.idle_job(), shell::IdleJob::kNone);
}

TEST(ControlApp, LoggingOptionWritesTheTrafficLog) {
  ControlApp control({true, {}});
  ASSERT_TRUE(control.start());
  ASSERT_TRUE(wait_until([&] { return control.unit_link().tcp_connected(); }));
  // The log is removed first, so anything found in it comes from this check.
  const auto log = *shell::project_folder() / "verurodov.log";
  std::filesystem::remove(log);
  control.unit_link().log_open(true);
  EXPECT_TRUE(control.link_check());
  control.unit_link().log_open(false);
  std::ifstream in(log);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  // The log must hold both a sent line and a received line.
  EXPECT_NE(text.find("TCP Tx> "), std::string::npos) << text;
  EXPECT_NE(text.find("<Rx TCP "), std::string::npos) << text;
}

TEST(ControlApp, HelpFallsBackToTheConfiguredRootWhenTheServerIsOff) {
  const auto folder = *shell::project_folder();
  std::filesystem::create_directories(folder);
  const auto root = std::filesystem::temp_directory_path() / "murivel-help-root";
  {
    // A Murivel.ini in the project folder sets WWWROOT, the root that help falls back to.
    std::ofstream out(folder / "Murivel.ini");
    out << "WWWROOT = \"" << root.string() << "\"\n";
  }
  ControlApp control({});
  ASSERT_TRUE(control.start());
  // The ini is read during start, so removing it now leaves the root unchanged and keeps the file
  // from reaching later tests.
  std::filesystem::remove(folder / "Murivel.ini");
  control.help_server().stop();
  EXPECT_FALSE(control.help_server().running());
  EXPECT_EQ(control.help_root(), root);
}

TEST(ControlApp, HelpSaysWhichPartFailedAndTheFileKeepsTheAnchor) {
  ControlApp control({});
  ASSERT_TRUE(control.start());
  if (!control.help_server().running()) control.help_server().start(control.help_root(), 0);
  ASSERT_TRUE(control.help_server().running());
  std::vector<QUrl> opened;
  bool browser = false;  // no browser installed
  // open_url is replaced so no browser starts; while browser is false, every open fails.
  control.open_url = [&](const QUrl& url) {
    opened.push_back(url);
    return browser;
  };
  control.open_help("index", "Version Information");
  EXPECT_EQ(control.window().message(), "No web browser could be started for the help page");
  // With the server running and no browser, the http URL is tried first and then the local file;
  // both keep the anchor, with its space turned into an underscore.
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[0].scheme(), "http");
  EXPECT_EQ(opened[0].fragment(), "Version_Information");
  EXPECT_TRUE(opened[1].isLocalFile());
  EXPECT_EQ(opened[1].fragment(), "Version_Information");

  // The server is off (its port was taken): the file opens, the reason is said.
  control.help_server().stop();
  control.set_help_server_failure("port 8080: Address already in use");
  browser = true;
  opened.clear();
  control.open_help("index", "Version Information");
  EXPECT_EQ(control.window().message(), "Web Server failed: port 8080: Address already in use");
  // With the server off, only the local file is opened, and the message gives the server's stored
  // failure.
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_TRUE(opened[0].isLocalFile());
  EXPECT_EQ(opened[0].fragment(), "Version_Information");
}

TEST(ControlApp, DisplayPanelMirrorsTheFrontPanelAndSendsKeys) {
  ControlApp control({true, {}});
  ASSERT_TRUE(control.start());
  ASSERT_TRUE(wait_until([&] { return control.unit_link().tcp_connected(); }));
  DisplayPanelDialog panel(control.unit_link(), control.app(), &control.window());
  ASSERT_TRUE(panel.refresh());
  const std::string first = panel.text();
  // 46 characters are two lines of a space plus 20 characters, each ended by CR LF: index 0 is a
  // space, 21 to 22 are CR LF, 23 begins line two, and 44 to 45 are the final CR LF.
  ASSERT_EQ(first.size(), 46u) << first;
  EXPECT_EQ(first.substr(0, 1), " ");
  EXPECT_EQ(first.substr(21, 3), "\r\n ");
  EXPECT_EQ(first.substr(44), "\r\n");
  // Both lines fit the field as drawn.
  auto* field = panel.findChild<QLabel*>("display");
  ASSERT_NE(field, nullptr);
  const QFontMetrics metrics(field->font());
  const QRect inside = field->contentsRect();
  EXPECT_GE(inside.height(), 2 * metrics.lineSpacing());
  for (const QString& line : field->text().split('\n'))
    EXPECT_GE(inside.width(), metrics.horizontalAdvance(line)) << line.toStdString();
  EXPECT_EQ(field->text().split('\n').size(), 2);
  // "Down" moves the unit's menu on, which the next read shows.
  for (auto* b : panel.findChildren<QPushButton*>())
    if (b->text().remove('&') == "Down") b->click();
  ASSERT_TRUE(panel.refresh());
  EXPECT_NE(panel.text(), first);
}

TEST(ControlApp, AMissingButtonFileIsSaidAndNotRemembered) {
  const auto prj = *shell::project_folder() / "wall.prj";
  std::filesystem::remove(prj);
  const auto missing = std::filesystem::temp_directory_path() / "no-such-show.efx";
  std::filesystem::remove(missing);
  QString title, text;
  when_modal([&](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    ASSERT_NE(box, nullptr);
    title = box->windowTitle();
    text = box->text();
    box->accept();
  });
  // A missing button file named at start raises the Project box and must not leave a wall.prj
  // behind.
  ControlApp control({false, QString::fromStdString(missing.string())});
  ASSERT_TRUE(control.start());
  EXPECT_EQ(title, " Project");
  EXPECT_EQ(text.toStdString(),
            "The project file " + missing.string() +
                " does not exist.\nIt was not remembered as the current project.");
  EXPECT_FALSE(std::filesystem::exists(prj));
}

TEST(ControlApp, DecodeWindowRefusesAFolderAndLeavesALargeFileUnlisted) {
  ControlApp control({});
  ASSERT_TRUE(control.start());
  const auto dir = std::filesystem::temp_directory_path() / "decode-window-test.sfb";
  std::filesystem::create_directories(dir);
  QString text;
  when_modal([&](QWidget* w) {
    if (auto* box = qobject_cast<QMessageBox*>(w)) text = box->text();
    w->close();
  });
  // A folder whose name ends in .sfb is refused with an error box.
  open_decoded(control, QString::fromStdString(dir.string()));
  EXPECT_EQ(text.toStdString(), " Error reading file: " + dir.string());

  const auto large = std::filesystem::temp_directory_path() / "decode-window-test-large.sfb";
  // 30000 bytes of newline characters: a window titled for the file opens, but its text stays
  // empty.
  std::ofstream(large, std::ios::binary) << std::string(30000, '\x0A');
  open_decoded(control, QString::fromStdString(large.string()));
  QDialog* window = nullptr;
  for (auto* w : QApplication::topLevelWidgets())
    if (w->windowTitle() == "Decode: " + QString::fromStdString(large.string()))
      window = qobject_cast<QDialog*>(w);
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->findChild<QPlainTextEdit*>()->toPlainText().isEmpty());
  window->close();
  std::filesystem::remove(dir);
  std::filesystem::remove(large);
}

TEST(ControlApp, DisplayPanelWithoutAnAnswerKeepsItsText) {
  ControlApp control({});
  ASSERT_TRUE(control.start());
  DisplayPanelDialog panel(control.unit_link(), control.app(), &control.window());
  // With no link, refresh fails and the text stays empty.
  EXPECT_FALSE(panel.refresh());
  EXPECT_EQ(panel.text(), "");
}

}  // namespace
}  // namespace murivel::ui
