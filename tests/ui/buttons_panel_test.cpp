/*
 * Tests the sequence buttons panel with a simulator and a ControlApp connected over TCP. The
 * fixture writes a short sequence file and a three-button project to a temporary folder for this
 * process, then stores that project as the current one, so every panel opened here shows it. The
 * tests cover the page tabs, running a button from its key while watching its frame reach the
 * simulator, the message for a button with no file, the save prompt on Done, an editor opened from
 * a shown panel taking keys, and the page kept between two openings.
 */
#include "ui/buttons_panel.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>

#include "buttons/button_file.h"
#include "shell/project.h"
#include "shell/settings.h"
#include "sim/simulator.h"
#include "ui/control_app.h"
#include "ui/editor_window.h"
#include "ui/main_window.h"
#include "support/widgets.h"
#include "ui/run_window.h"

namespace murivel::ui {
namespace {

using testing::answer_next_box;
using testing::point_settings_at;
using testing::wait_until;
using testing::when_shown;

namespace fs = std::filesystem;

class ButtonsPanelTest : public ::testing::Test {
 protected:
  // Serial is off and TCP port 0 is passed; point_settings_at then aims the settings at this
  // simulator before the ControlApp is made, so its start() connects there.
  void SetUp() override {
    sim::SimOptions so;
    so.serial = false;
    so.tcp_port = 0;
    ASSERT_TRUE(sim.start(so));
    point_settings_at(sim);
    control = std::make_unique<ControlApp>(ControlOptions{});
    ASSERT_TRUE(control->start());
    // Waiting for the TCP link here keeps the tests from sending while the link is still
    // connecting.
    ASSERT_TRUE(wait_until([&] { return control->unit_link().tcp_connected(); }));
    control->app().options.skip_std_include = true;

    // The process id keeps test runs going at the same time from sharing one folder.
    dir = fs::temp_directory_path() / ("buttons_panel_test_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // The sequence sends the frame 7 0 6 5 and then waits 0.30 s, long enough for the running
    // state to be seen before it ends.
    std::ofstream(dir / "go.seq") << "SEND 7 0 6 5\nWAIT FOR 00:00:00.30\n";
    buttons::Project p;
    p.at(0, 0) = {"R&D go", "go.seq"};  // relative: next to the project file
    p.at(0, 1) = {"No file", ""};
    p.at(1, 3) = {"Page two", "go.seq"};
    ASSERT_TRUE(buttons::save_project(dir / "wall.efx", p).ok());
    // The saved project is made the current one, which the panel's title and buttons below depend
    // on; a false result is required.
    ASSERT_FALSE(shell::store_project_location((dir / "wall.efx").string()));
  }
  void TearDown() override {
    // The ControlApp is destroyed before its files are removed.
    control.reset();
    fs::remove_all(dir);
  }

  sim::Simulator sim;
  std::unique_ptr<ControlApp> control;
  fs::path dir;
};

TEST_F(ButtonsPanelTest, ShowsPagesRunsAButtonAndAsksBeforeLosingChanges) {
  ButtonsPanel panel(*control, true, &control->window());
  panel.show();
  // With BUTTONS_PANEL_GRAB set, a picture of the panel is saved to that path after a 200 ms wait
  // for drawing.
  if (const char* out = std::getenv("BUTTONS_PANEL_GRAB")) {
    QTest::qWait(200);
    panel.grab().save(out);
  }
  QApplication::setActiveWindow(&panel);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&panel));
  EXPECT_EQ(panel.windowTitle().toStdString(), " Sequence Buttons: " + (dir / "wall.efx").string());
  EXPECT_EQ(panel.tabs()->count(), 10);
  EXPECT_EQ(panel.tabs()->tabText(9), "  10");
  EXPECT_EQ(panel.button(0)->text(), "R&&D go\n[A]");  // the & is shown, not a mnemonic
  // Slot 2 holds no button on page one, so in run mode it stays hidden.
  EXPECT_FALSE(panel.button(2)->isVisible());
  EXPECT_TRUE(panel.mode_button(buttons::Mode::kRun)->isChecked());
  EXPECT_FALSE(panel.mode_button(buttons::Mode::kPaste)->isEnabled());

  // Ctrl+2 shows page two; its button runs from its key.
  QTest::keyClick(&panel, Qt::Key_2, Qt::ControlModifier);
  EXPECT_EQ(panel.model().page(), 1);
  EXPECT_EQ(panel.button(3)->text(), "Page two\n[D]");
  QTest::keyClick(&panel, Qt::Key_1, Qt::ControlModifier);

  // Earlier arrivals, such as those from connecting, are cleared so that the first arrival below
  // comes from the button.
  sim.clear_arrivals();
  QTest::keyClick(&panel, Qt::Key_A);
  EXPECT_EQ(panel.running_button(), 0);
  // While it runs, the caption gains a play-triangle prefix and the strip's stop button is
  // enabled.
  EXPECT_TRUE(panel.button(0)->text().startsWith(QString::fromUtf8("\u25B6 ")));
  EXPECT_TRUE(panel.strip().stop()->isEnabled());
  // running_button returns -1 once the sequence, including its 0.30 s wait, has finished.
  ASSERT_TRUE(wait_until([&] { return panel.running_button() == -1; }));
  const auto arrivals = sim.arrivals();
  ASSERT_FALSE(arrivals.empty());
  EXPECT_EQ(arrivals.front().frame, (std::vector<std::uint8_t>{7, 0, 6, 5}));
  EXPECT_EQ(panel.strip().clock_text(), "--:--:--:--");

  // A slot without a file says so instead of running nothing.
  QString text;
  // The next message box is answered with Ok and its text is kept in text.
  answer_next_box(QMessageBox::Ok, &text);
  panel.button(1)->click();
  EXPECT_EQ(text, "No sequence file associated with button");

  // New shows the Spare buttons; Cut then Done asks, and Cancel keeps the panel.
  panel.mode_button(buttons::Mode::kNew)->click();
  EXPECT_EQ(panel.button(2)->text(), "Spare");
  EXPECT_TRUE(panel.button(2)->isFlat());
  panel.mode_button(buttons::Mode::kCut)->click();
  // In Cut mode, clicking button 0 cuts it, which checks Paste mode; the save below shows slot 0
  // emptied.
  panel.button(0)->click();
  EXPECT_TRUE(panel.mode_button(buttons::Mode::kPaste)->isChecked());
  answer_next_box(QMessageBox::Cancel, &text);
  // Cancel on the save prompt leaves the panel open; Yes then saves and closes it, and reloading
  // shows slot 0 gone while page two's button remains.
  panel.done(QDialog::Accepted);
  EXPECT_EQ(text, "Save project changes?");
  EXPECT_TRUE(panel.isVisible());
  answer_next_box(QMessageBox::Yes, nullptr);
  panel.done(QDialog::Accepted);
  EXPECT_FALSE(panel.isVisible());
  auto saved = buttons::load_project(dir / "wall.efx");
  ASSERT_TRUE(saved.ok());
  EXPECT_FALSE(saved->at(0, 0).used());
  EXPECT_EQ(*saved->at(1, 3).caption, "Page two");
}

TEST_F(ButtonsPanelTest, EditorOpenedFromThePanelTakesKeys) {
  QString typed;
  // The body runs once the panel is shown; the trigger below opens the panel, so these steps run
  // while it is up, and done() closes it.
  when_shown<ButtonsPanel>([&](ButtonsPanel* panel) {
    open_in_editor(*control, (dir / "go.seq").string(), 1);
    EditorWindow* editor = nullptr;
    for (auto* w : QApplication::topLevelWidgets())
      if (auto* e = qobject_cast<EditorWindow*>(w)) editor = e;
    if (editor && QTest::qWaitForWindowExposed(editor)) {
      QApplication::setActiveWindow(editor);
      // Keys through the window system, where a blocked window never sees them.
      QTest::keyClick(editor->windowHandle(), 'X');
      typed = editor->text_edit()->toPlainText();
      answer_next_box(QMessageBox::No);  // not saved
      editor->close();
    }
    panel->done(QDialog::Accepted);
  });
  control->window().action(shell::Command::kButtons)->trigger();
  // The X must begin the text, showing that the key reached the editor.
  EXPECT_TRUE(typed.startsWith("X")) << typed.toStdString();
}

TEST_F(ButtonsPanelTest, PageIsKeptBetweenOpenings) {
  {
    ButtonsPanel panel(*control, true, &control->window());
    EXPECT_EQ(panel.model().page(), 0);
    // Changing the tab selects page 1; this panel is destroyed at the end of the block.
    panel.tabs()->setCurrentIndex(1);
  }
  // A new panel, made with false as its second argument, still opens on page 1, so the page
  // outlives a single panel.
  ButtonsPanel again(*control, false, &control->window());
  EXPECT_EQ(again.model().page(), 1);
  EXPECT_EQ(again.tabs()->currentIndex(), 1);
  EXPECT_EQ(again.button(3)->text(), "Page two\n[D]");
}

}  // namespace
}  // namespace murivel::ui
