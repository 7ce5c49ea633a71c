#pragma once
// The run-control strip shared by the hosts of a live run, and the Sequence
// run window: the strip below the output pane, one run per window.
#include <QDialog>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QTimer>
#include <array>
#include <filesystem>

#include "sequence/runner.h"

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace murivel::ui {

class ControlApp;

// "Sequence control": Pause/Run, Skip, Stop, the line number and the run clock.
class RunControlStrip : public QGroupBox {
  Q_OBJECT
 public:
  explicit RunControlStrip(QWidget* parent = nullptr);
  QPushButton* pause() const { return pause_; }
  QPushButton* skip() const { return skip_; }
  QPushButton* stop() const { return stop_; }
  QString line_text() const;
  QString clock_text() const;  // "Hrs:Min:Sec:Frame" as shown
  void show_line(int number);
  void show_clock(std::uint32_t ms);
  // "--" in the clock boxes, "-----" in the line box.
  void blank();
  void set_running(bool on);  // Stop and Pause enabled, Pause focused
  // "Pause" or "Run" on the Pause button, with its mnemonic.
  void set_pause_text(std::string_view text);

 private:
  QPushButton* pause_;
  QPushButton* skip_;
  QPushButton* stop_;
  QLineEdit* line_;
  std::array<QLineEdit*, 4> clock_;
};

// The pacing shared by the hosts of a live run: the strip's buttons and clock,
// the runner's steps in short slices from idle job 9, and a precise wake-up
// while the run waits. The host forwards its RunHost calls named alike.
class RunPacer : public QObject {
 public:
  RunPacer(ControlApp& control, sequence::Runner& runner, RunControlStrip& strip, QObject* parent);
  // One pass of the runner, then the next wake-up is arranged.
  void step();
  void run_started();
  // The strip blanked, the clock and the wake-up stopped, idle job none.
  void run_finished();
  // Whether the current slice is used up.
  bool yield() const;

 private:
  void schedule();

  ControlApp& control_;
  sequence::Runner& runner_;
  RunControlStrip& strip_;
  QTimer clock_timer_;
  QTimer wake_timer_;
  QElapsedTimer slice_;
};

// The runner's window: starts the run when it opens, closes itself when the
// run ends. Runs its lines from the application's idle job 9 and sleeps on a
// precise timer while the run waits.
class RunWindow : public QDialog, public sequence::RunHost {
  Q_OBJECT
 public:
  RunWindow(ControlApp& control, sequence::Runner& runner, std::filesystem::path source,
            QWidget* parent);
  ~RunWindow() override;

  int exec() override;
  void done(int result) override;
  // One pass of the runner (idle job 9), then the next wake-up is arranged.
  void step();

  RunControlStrip& strip() { return *strip_; }
  QPlainTextEdit& pane() { return *pane_; }

  // RunHost
  void run_started() override;
  void run_finished() override;
  void sequence_ended() override;
  void show_line(int number) override;
  void set_skip_enabled(bool on) override;
  void set_pause_text(std::string_view text) override;
  void output(std::string_view text) override;
  void message_line(std::string_view text) override;
  void error_box(const sequence::RunError& error) override;
  int current_unit() const override;
  void set_current_unit(int unit) override;
  bool yield() override;

 private:
  void start();

  ControlApp& control_;
  sequence::Runner& runner_;
  std::filesystem::path source_;
  RunControlStrip* strip_;
  QPlainTextEdit* pane_;
  RunPacer* pacer_;
  bool closing_ = false;
};

}  // namespace murivel::ui
