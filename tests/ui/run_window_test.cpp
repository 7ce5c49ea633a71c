/*
 * Tests the window that runs sequence files dropped on the main window, against a separate
 * simulator that records when each frame arrives. The fixture starts that simulator without serial
 * on TCP port 0, points the settings at it, then starts a ControlApp and waits until its TCP link
 * is up. Each test writes sequence files into a per-process temp folder and emits the drop signal.
 * It then uses watch_until to look at whatever modal widget is active on each pass, whether a run
 * window or a message box, until its own end condition holds. sends() narrows the simulator's
 * arrivals to the frames the sequences' SEND lines produce.
 */
#include "ui/run_window.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <filesystem>
#include <fstream>

#include "shell/settings.h"
#include "sim/simulator.h"
#include "support/widgets.h"
#include "ui/control_app.h"
#include "ui/editor_window.h"
#include "ui/main_window.h"

namespace murivel::ui {
namespace {

using testing::wait_until;

namespace fs = std::filesystem;

// A desktop program whose settings point at a simulated unit that records
// when each frame arrives.
class RunWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::SimOptions so;
    so.serial = false;
    so.tcp_port = 0;
    // The simulator must be listening before the settings are pointed at it and before the
    // ControlApp is made and started from them.
    ASSERT_TRUE(sim.start(so));
    testing::point_settings_at(sim);
    control = std::make_unique<ControlApp>(ControlOptions{});
    ASSERT_TRUE(control->start());
    ASSERT_TRUE(wait_until([&] { return control->unit_link().tcp_connected(); }));
    // The process id in the folder name keeps concurrent test binaries from sharing files.
    dir = fs::temp_directory_path() / ("run_window_test_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    control->app().options.skip_std_include = true;
  }
  void TearDown() override {
    // The app is destroyed before its folder is removed.
    control.reset();
    fs::remove_all(dir);
  }
  // Writes the file into the test folder and returns its full path in the QString form that
  // sequence_files_dropped takes.
  QString write(const std::string& name, const std::string& text) {
    std::ofstream(dir / name) << text;
    return QString::fromStdString((dir / name).string());
  }
  // Calls `watch` on every event-loop pass until `done`.
  bool watch_until(const std::function<void(QWidget*)>& watch, const std::function<bool()>& done,
                   int ms = 5000) {
    // The timer lives only for this call and fires every 5 ms while wait_until spins the event
    // loop. watch may therefore get a null pointer when no modal widget is up.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] { watch(QApplication::activeModalWidget()); });
    poll.start(5);
    return wait_until(done, ms);
  }
  std::vector<sim::Arrival> sends() {
    std::vector<sim::Arrival> out;
    for (const auto& a : sim.arrivals())
      if (a.frame.size() == 4 && a.frame[2] == 6) out.push_back(a);
    return out;
  }

  sim::Simulator sim;
  std::unique_ptr<ControlApp> control;
  fs::path dir;
};

// Two files dropped at once must run one after the other. The test checks the pane text of each
// run, that no idle job spins during a WAIT, the clock format, the spacing of the first two sends,
// and that SET _UNIT's unit outlives the run.
TEST_F(RunWindowTest, DroppedSequencesRunOneWindowAfterTheOther) {
  const QString first = write("first.seq",
                              "REM first\nWAIT FOR 00:00:00.20\nSEND 7 0 6 1\n"
                              "WAIT FOR 00:00:00.30\nSEND 7 0 6 2\nSET _UNIT 2\n");
  const QString second = write("second.seq", "REM second\nWAIT FOR 00:00:00.10\nSEND 7 0 6 3\n");
  sim.clear_arrivals();
  emit control->window().sequence_files_dropped({first, second});

  std::vector<QString> panes;
  bool slept = false;
  QString title, clock;
  watch_until(
      [&](QWidget* w) {
        auto* run = qobject_cast<RunWindow*>(w);
        if (run == nullptr) return;
        title = run->windowTitle();
        const QString text = run->pane().toPlainText();
        // A text is recorded only when it differs from the last one recorded, so repeated polls of
        // the same run add nothing. The REM lines make the expected list {"first", "second"}.
        if (!text.isEmpty() && (panes.empty() || panes.back() != text)) panes.push_back(text);
        // While the run waits, no idle job spins.
        if (control->idle_job() == shell::IdleJob::kNone && run->strip().pause()->isEnabled())
          slept = true;
        // The clock is sampled only while the line display is not the "-----" placeholder.
        if (run->strip().line_text() != "-----") clock = run->strip().clock_text();
      },
      [&] { return sends().size() == 3 && QApplication::activeModalWidget() == nullptr; });

  EXPECT_EQ(title, " Sequence");
  EXPECT_EQ(panes, (std::vector<QString>{"first", "second"}));
  EXPECT_TRUE(slept);
  EXPECT_TRUE(clock.startsWith("00:00:00:")) << clock.toStdString();
  const auto s = sends();
  ASSERT_EQ(s.size(), 3u);
  // s[0] and s[1] come from first.seq, separated by "WAIT FOR 00:00:00.30". That is 300 ms, and
  // the tolerance allows 150 ms either way.
  const double gap = std::chrono::duration<double, std::milli>(s[1].when - s[0].when).count();
  EXPECT_NEAR(gap, 300.0, 150.0);               // wake-up latency of a loaded machine
  EXPECT_EQ(control->app().current_unit(), 2);  // the run window keeps SET _UNIT's unit
  EXPECT_EQ(control->window().message(), "");
}

TEST_F(RunWindowTest, SkipEndsAWaitAndAnErrorOffersTheEditor) {
  const QString path = write("skip.seq", "REM waiting\nWAIT FOR 00:10:00\nSEND 7 0\n");
  QString box_text;
  QMessageBox::StandardButtons buttons;
  bool skipped = false;
  emit control->window().sequence_files_dropped({path});
  watch_until(
      [&](QWidget* w) {
        if (auto* run = qobject_cast<RunWindow*>(w)) {
          // The flag makes Skip get clicked once, on the first pass where it is enabled.
          if (!skipped && run->strip().skip()->isEnabled()) {
            skipped = true;
            run->strip().skip()->click();
          }
        } else if (auto* box = qobject_cast<QMessageBox*>(w)) {
          box_text = box->text();
          buttons = box->standardButtons();
          box->button(QMessageBox::Yes)->click();
        }
      },
      [&] { return !box_text.isEmpty() && QApplication::activeModalWidget() == nullptr; });
  // Yes opens the sequence editor at the failing line.
  auto* editor = control->window().findChild<EditorWindow*>();
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->file_name(), path);
  EXPECT_EQ(editor->text_edit()->textCursor().blockNumber() + 1, 3);
  editor->close();
  EXPECT_TRUE(skipped);
  EXPECT_EQ(box_text.toStdString(), "ERROR: Send requires at least 3 parameters.\n\nSequence: " +
                                        path.toStdString() + "\nLine: 3\n\nEdit sequence file ?\n");
  EXPECT_EQ(buttons, QMessageBox::Yes | QMessageBox::No);
}

TEST_F(RunWindowTest, AMissingIncludeShowsOneBoxWithTheRunStopped) {
  const QString path = write("missing.seq", "REM start\nINCLUDE nowhere.inc\n");
  int boxes = 0;
  QElapsedTimer since_box;
  QString box_text;
  bool stopped_behind_box = true;
  emit control->window().sequence_files_dropped({path});
  watch_until(
      [&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (box == nullptr) return;
        // A new box can reuse the address of a freed one, so a dynamic property on the object
        // marks it as counted, rather than its pointer.
        if (!box->property("seen").toBool()) ++boxes;  // a new box, even at the same address
        box->setProperty("seen", true);
        box_text = box->text();
        // Nothing runs behind the box: no idle job, no run, no ticking clock.
        if (control->idle_job() != shell::IdleJob::kNone || control->runner().active())
          stopped_behind_box = false;
        box->button(QMessageBox::No)->click();
      },
      [&] {
        // Keep watching a while after the first box: a second one would show by then.
        if (boxes > 0 && !since_box.isValid()) since_box.start();
        return since_box.isValid() && since_box.elapsed() > 300 &&
               QApplication::activeModalWidget() == nullptr;
      });
  EXPECT_EQ(boxes, 1);
  EXPECT_TRUE(stopped_behind_box);
  EXPECT_TRUE(box_text.startsWith("ERROR: Reading file: nowhere.inc (looked in "))
      << box_text.toStdString();
  EXPECT_TRUE(box_text.contains("\nLine: 2\n")) << box_text.toStdString();
}

}  // namespace
}  // namespace murivel::ui
