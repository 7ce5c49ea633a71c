/*
 * Builds the Sequence run window and its control strip, and paces a sequence::Runner from the Qt
 * event loop. RunWindow is the runner's RunHost: exec queues start(), which hands this window to
 * the runner, and the runner's callbacks come back here and go on to the strip or to RunPacer.
 * RunPacer holds the pacing state: a 20 ms timer that repaints the run clock, a single-shot
 * precise timer for waits, and the elapsed timer that measures each slice. Each step runs one
 * runner pass, then schedule() uses the runner's state to pick the idle job, the wake timer or
 * neither.
 */
#include "ui/run_window.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "sequence/compiler.h"
#include "ui/control_app.h"
#include "ui/main_window.h"

namespace murivel::ui {
namespace {

// The clock boxes are repainted from the runner at this period, whatever the run's own rate.
constexpr int kClockTickMs = 20;
// run_step hands the window back after this long, so input and paint events
// are never held up by a long stretch of lines without a wait.
constexpr int kSliceMs = 8;

// The view need not end in a terminator, so its size is passed explicitly.
QString from_view(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A read-only box that takes no focus, in a bold font twice the size. Its minimum width fits
// chars+1 zeros plus 12 pixels, so a 5-character box is sized for six zeros.
QLineEdit* display_box(QWidget* parent, int chars) {
  auto* box = new QLineEdit(parent);
  box->setReadOnly(true);
  box->setFocusPolicy(Qt::NoFocus);
  box->setAlignment(Qt::AlignCenter);
  QFont font = box->font();
  font.setPointSize(font.pointSize() * 2);
  font.setBold(true);
  box->setFont(font);
  box->setMinimumWidth(box->fontMetrics().horizontalAdvance(QString(chars + 1, '0')) + 12);
  return box;
}

}  // namespace

// --- The strip -------------------------------------------------------------------

RunControlStrip::RunControlStrip(QWidget* parent) : QGroupBox("Sequence control", parent) {
  pause_ = new QPushButton("&Pause", this);
  skip_ = new QPushButton("S&kip", this);
  stop_ = new QPushButton("&Stop", this);
  line_ = display_box(this, 5);
  auto* grid = new QGridLayout(this);
  grid->addWidget(pause_, 1, 0);
  grid->addWidget(skip_, 1, 1);
  grid->addWidget(stop_, 1, 2);
  grid->addWidget(new QLabel("Line number", this), 0, 3, Qt::AlignCenter);
  grid->addWidget(line_, 1, 3);
  const char* names[4] = {"Hrs", "Min", "Sec", "Frame"};
  for (int i = 0; i < 4; ++i) {
    clock_[static_cast<std::size_t>(i)] = display_box(this, 2);
    grid->addWidget(new QLabel(names[i], this), 0, 4 + i, Qt::AlignCenter);
    grid->addWidget(clock_[static_cast<std::size_t>(i)], 1, 4 + i);
  }
  blank();
  set_running(false);
}

QString RunControlStrip::line_text() const {
  return line_->text();
}

QString RunControlStrip::clock_text() const {
  QStringList parts;
  for (auto* box : clock_) parts << box->text();
  return parts.join(':');
}

void RunControlStrip::show_line(int number) {
  line_->setText(QString::number(number));
}

void RunControlStrip::show_clock(std::uint32_t ms) {
  const auto fields = sequence::clock_fields(ms);
  for (std::size_t i = 0; i < 4; ++i) clock_[i]->setText(QString::fromStdString(fields[i]));
}

void RunControlStrip::set_pause_text(std::string_view text) {
  // Both captions begin with their own letter: Alt+P pauses, Alt+R runs on.
  pause_->setText("&" + from_view(text));
}

void RunControlStrip::blank() {
  for (auto* box : clock_) box->setText("--");
  line_->setText("-----");
}

void RunControlStrip::set_running(bool on) {
  stop_->setEnabled(on);
  pause_->setEnabled(on);
  // Either way the button goes back to Pause. Skip is only ever disabled here; it is enabled
  // through set_skip_enabled.
  set_pause_text("Pause");
  if (!on) skip_->setEnabled(false);
  if (on) pause_->setFocus();
}

// --- The pacing ------------------------------------------------------------------

RunPacer::RunPacer(ControlApp& control, sequence::Runner& runner, RunControlStrip& strip,
                   QObject* parent)
    : QObject(parent), control_(control), runner_(runner), strip_(strip) {
  clock_timer_.setInterval(kClockTickMs);
  // Each tick paints the runner's current clock, so the display keeps moving while the runner
  // waits and no step runs.
  connect(&clock_timer_, &QTimer::timeout, this, [this] { strip_.show_clock(runner_.clock_ms()); });
  wake_timer_.setSingleShot(true);
  wake_timer_.setTimerType(Qt::PreciseTimer);
  connect(&wake_timer_, &QTimer::timeout, this, &RunPacer::step);

  // Pause or Run may move the runner between running and paused, so schedule() picks the idle job
  // and timer again.
  connect(strip_.pause(), &QPushButton::clicked, this, [this] {
    runner_.run_control(sequence::RunControl::kPause);
    schedule();
  });
  connect(strip_.skip(), &QPushButton::clicked, this, [this] {
    runner_.run_control(sequence::RunControl::kSkip);
    schedule();
  });
  connect(strip_.stop(), &QPushButton::clicked, this, [this] { runner_.stop_run(); });
}

void RunPacer::step() {
  // yield() measures from this restart, so the runner is told to hand back once this pass has run
  // for kSliceMs.
  slice_.start();
  runner_.run_step(false);
  schedule();
}

void RunPacer::schedule() {
  using sequence::RunState;
  // Each state gets one wake source: the idle job while running, the wake timer while waiting, and
  // neither while paused or idle.
  switch (runner_.state()) {
    case RunState::kRunning:
      wake_timer_.stop();
      control_.set_idle_job(shell::IdleJob::kRunner);
      break;
    case RunState::kWaiting: {
      // Sleep until the wake time instead of spinning through idle steps.
      control_.set_idle_job(shell::IdleJob::kNone);
      // Rounded up so the timer never fires before the wake time: 12.3 ms left becomes 13. A wake
      // time already past gives 0, so the timer fires on the next loop pass.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(
          runner_.clock().moment(runner_.wake_time()) - std::chrono::steady_clock::now());
      wake_timer_.start(static_cast<int>(std::max<std::int64_t>(0, left.count())));
      break;
    }
    case RunState::kPaused:
    case RunState::kIdle:
      wake_timer_.stop();
      control_.set_idle_job(shell::IdleJob::kNone);
      break;
  }
}

void RunPacer::run_started() {
  strip_.set_running(true);
  clock_timer_.start();
  control_.set_idle_job(shell::IdleJob::kRunner);
}

void RunPacer::run_finished() {
  clock_timer_.stop();
  wake_timer_.stop();
  strip_.blank();
  control_.set_idle_job(shell::IdleJob::kNone);
}

bool RunPacer::yield() const {
  // Returns false before the first step, because the slice timer is still invalid. After that it
  // is true once 8 ms or more have passed since step began.
  return slice_.isValid() && slice_.elapsed() >= kSliceMs;
}

// --- The window -----------------------------------------------------------------

RunWindow::RunWindow(ControlApp& control, sequence::Runner& runner, std::filesystem::path source,
                     QWidget* parent)
    : QDialog(parent), control_(control), runner_(runner), source_(std::move(source)) {
  setWindowTitle(" Sequence");
  pane_ = new QPlainTextEdit(this);
  pane_->setReadOnly(true);
  pane_->setMinimumSize(480, 240);
  pane_->hide();
  strip_ = new RunControlStrip(this);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(pane_, 1);
  layout->addWidget(strip_);
  pacer_ = new RunPacer(control_, runner_, *strip_, this);
}

RunWindow::~RunWindow() {
  // The runner was handed this window as its host, so a live run is stopped before the window goes
  // away.
  if (runner_.active()) runner_.stop_run();
}

int RunWindow::exec() {
  // Queued so that start() runs inside the dialog's own event loop, once the window is up.
  QTimer::singleShot(0, this, &RunWindow::start);
  return QDialog::exec();
}

void RunWindow::start() {
  sequence::StartOptions options;
  options.rate = control_.app().settings.field_rate;
  if (!control_.app().options.skip_std_include)
    options.standard_include = sequence::standard_include_path();
  runner_.start_run(*this, source_, options);
}

void RunWindow::done(int result) {
  // closing_ is set first, so a sequence_ended reached while the run stops does not call done a
  // second time.
  closing_ = true;
  if (runner_.active()) runner_.stop_run();  // closing the window stops the run
  QDialog::done(result);
}

void RunWindow::step() {
  pacer_->step();
}

void RunWindow::run_started() {
  pacer_->run_started();
}

void RunWindow::run_finished() {
  pacer_->run_finished();
  // Clearing and hiding the pane makes the next output call start it afresh with setPlainText.
  pane_->clear();
  pane_->setEnabled(false);
  pane_->hide();
}

void RunWindow::sequence_ended() {
  // A unit chosen by SET _UNIT stays current after a run in this window.
  runner_.keep_current_unit();
  strip_->set_running(false);
  // When the run ends by itself, the window accepts itself. If done is already under way, it is
  // not called again.
  if (!closing_) {
    closing_ = true;
    QDialog::done(QDialog::Accepted);
  }
}

void RunWindow::show_line(int number) {
  strip_->show_line(number);
}

void RunWindow::set_skip_enabled(bool on) {
  strip_->skip()->setEnabled(on);
}

void RunWindow::set_pause_text(std::string_view text) {
  strip_->set_pause_text(text);
}

void RunWindow::output(std::string_view text) {
  // The first text after the pane was hidden replaces its content and shows it; later text is
  // appended as new paragraphs.
  if (pane_->isHidden()) {
    pane_->setEnabled(true);
    pane_->show();
    pane_->setPlainText(from_view(text));
  } else {
    pane_->appendPlainText(from_view(text));
  }
}

void RunWindow::message_line(std::string_view text) {
  control_.message_line(text);
}

void RunWindow::error_box(const sequence::RunError& error) {
  // With offer_edit the box asks Yes or No, and Yes opens the editor. Otherwise only OK is
  // offered, so nothing is opened.
  QMessageBox box(QMessageBox::Critical, " Sequence", QString::fromStdString(error.text()),
                  error.offer_edit ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok,
                  &control_.window());
  if (box.exec() == QMessageBox::Yes) {
    std::error_code ec;
    // The error's file is made absolute before it goes to the editor; the error_code form keeps
    // the call from throwing.
    const auto path = std::filesystem::absolute(error.file, ec);
    open_in_editor(control_, path.string(), error.line);
  }
}

int RunWindow::current_unit() const {
  return control_.app().current_unit();
}

void RunWindow::set_current_unit(int unit) {
  control_.app().set_current_unit(unit);
}

bool RunWindow::yield() {
  return pacer_->yield();
}

}  // namespace murivel::ui
