/*
 * Starts and hosts the control program: settings are read, an embedded simulator may replace the
 * configured link, then the link and main window are built and every command handler is installed.
 * Reports from the link arrive on any thread and are moved onto the window thread; those made
 * while the link holds its lock are always queued. A zero-interval idle timer runs one idle job at
 * a time, each belonging to an open modal dialog or to the runner. Help pages come from a local
 * server, with the help files opened directly as a fallback, and F1 anywhere is caught by an
 * application-wide event filter.
 */
#include "ui/control_app.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <QCursor>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QUrl>
#include <QShortcut>
#include <QThread>

#include "buttons/button_file.h"
#include "sequence/runner.h"
#include "link/exchanges.h"
#include "platform/paths.h"
#include "platform/udp_socket.h"
#include "shell/project.h"
#include "shell/settings.h"
#include "sim/simulator.h"
#include "ui/alignment_dialog.h"
#include "ui/dialogs.h"
#include "ui/edid_dialogs.h"
#include "ui/main_window.h"
#include "ui/unit_dialogs.h"
#include "ui/window_state.h"

namespace murivel::ui {

namespace {
// Shown on the main window only when start_simulator has created simulator_.
constexpr const char* kSimulatedBanner = "Simulated wall unit - no real units are driven";

}  // namespace

// Index 0 is the program name. Only the first argument not starting with a dash becomes
// button_file; later ones are ignored. For example, "prog a.btn b.btn --simulate" gives
// button_file "a.btn" with simulate and samples both true.
ControlOptions parse_control_arguments(const QStringList& arguments) {
  ControlOptions o;
  for (int i = 1; i < arguments.size(); ++i) {
    if (arguments[i] == "--simulate")
      o.simulate = o.samples = true;
    else if (o.button_file.isEmpty() && !arguments[i].startsWith("-"))
      o.button_file = arguments[i];
  }
  return o;
}

// Returns the first dash argument other than "-" and "--simulate", or an empty string. A lone "-"
// is therefore accepted here, yet parse_control_arguments never takes it as the file.
QString unknown_control_option(const QStringList& arguments) {
  for (int i = 1; i < arguments.size(); ++i)
    if (arguments[i].startsWith("-") && arguments[i] != "-" && arguments[i] != "--simulate")
      return arguments[i];
  return {};
}

// Every arm_keepalive restarts the single-shot keepalive timer. Its timeout dereferences link_,
// which start creates, so it must not be armed before start.
ControlApp::ControlApp(const ControlOptions& options) : options_(options) {
  idle_timer_.setInterval(0);  // fires whenever the event loop has nothing else to do
  connect(&idle_timer_, &QTimer::timeout, this, &ControlApp::idle_step);
  keepalive_timer_.setSingleShot(true);
  connect(&keepalive_timer_, &QTimer::timeout, this, [this] { link_->send_keepalive(); });
}

// Timers, the help server and the filter are stopped first so no callback reaches members being
// torn down. The window, runner, link and simulator are then reset in that order; the runner was
// built on *link_, so it goes before the link.
ControlApp::~ControlApp() {
  qApp->removeEventFilter(this);
  help_server_.stop();
  idle_timer_.stop();
  keepalive_timer_.stop();
  if (link_) {
    link_->close_serial_link();
    link_->disconnect_tcp_link();
    link_->log_open(false);
  }
  window_.reset();
  runner_.reset();
  link_.reset();
  simulator_.reset();
}

// Runs f at once on ControlApp's own thread, otherwise queues it there. Anything f captures may be
// used later, so callers capture copies.
template <class F>
void ControlApp::on_window_thread(F&& f) {
  if (QThread::currentThread() == thread())
    f();
  else
    QMetaObject::invokeMethod(this, std::forward<F>(f), Qt::QueuedConnection);
}

void ControlApp::message_line(std::string_view text) {
  // The view is copied into a QString before capture, because a queued lambda may run after the
  // caller's buffer is gone.
  QString t = QString::fromUtf8(text.data(), static_cast<int>(text.size()));
  on_window_thread([this, t] { window_->set_message(t); });
}
void ControlApp::transmit_activity() {
  on_window_thread([this] { window_->signal_transmit(); });
}
void ControlApp::receive_activity() {
  // Queued: the link's lock is held while it reports.
  QMetaObject::invokeMethod(
      this,
      [this] {
        // The first receive after answered_ was cleared flips it and redraws the connection state;
        // later receives only flash the indicator.
        window_->signal_receive();
        if (!answered_) {
          answered_ = true;
          show_connection_state();
        }
      },
      Qt::QueuedConnection);
}
void ControlApp::show_connection_state() {
  // Link reports can be queued while no window exists, so nothing is drawn then.
  if (!window_) return;
  const auto state = shell::connection_state(shell::link_config(app_.settings),
                                             simulator_ != nullptr, link_open_, answered_);
  window_->set_connection_state(QString::fromUtf8(shell::connection_state_text(state).data()));
}
void ControlApp::link_field(std::string_view text) {
  QString t = QString::fromUtf8(text.data(), static_cast<int>(text.size()));
  on_window_thread([this, t] { window_->set_link_text(t); });
}
void ControlApp::arm_keepalive(int ms) {
  on_window_thread([this, ms] { keepalive_timer_.start(ms); });
}
void ControlApp::unit_reported(int unit) {
  // Queued even on the window thread: the link's lock is held while it reports.
  QMetaObject::invokeMethod(
      this,
      [this, unit] {
        // The reported unit becomes the master and the current unit.
        app_.settings.master = static_cast<std::uint8_t>(unit);
        app_.settings.unit[unit] = 16;
        app_.set_current_unit(unit);
      },
      Qt::QueuedConnection);
}

void ControlApp::link_closed(bool tcp_mode_was_set) {
  // Queued: the link's lock is held while it reports.
  QMetaObject::invokeMethod(
      this,
      [this, tcp_mode_was_set] {
        // The hook receives the flag as the link reported it, after the connection state has
        // already been redrawn as closed.
        link_open_ = false;
        show_connection_state();
        if (setup_link_closed) setup_link_closed(tcp_mode_was_set);
      },
      Qt::QueuedConnection);
}

bool ControlApp::start() {
  // An unreadable file runs on defaults, says so, and is never saved over.
  const Status settings_read = shell::read_settings(app_.settings);
  if (options_.simulate && !start_simulator()) return false;
  link_ = std::make_unique<link::Link>(shell::link_config(app_.settings), this);
  link_->open_serial_link();  // no message when it cannot be opened

  window_ = std::make_unique<MainWindow>(app_);
  app_.unit_observers.push_back([this](int unit) { link_->set_current_unit(unit); });
  if (simulator_) window_->set_banner(kSimulatedBanner);
  install_commands();
  connect(window_.get(), &MainWindow::link_text_refreshed, this, [this] {
    // On every link-text refresh, a nonzero ip means the TCP connection decides whether the link
    // is open, otherwise the serial port does.
    link_open_ = app_.settings.ip != 0 ? link_->tcp_connected() : link_->serial_open();
    show_connection_state();
  });
  // Only the serial port counts at start-up; a TCP link is opened later by the queued
  // connect_request.
  link_open_ = link_->serial_open() && app_.settings.ip == 0;
  show_connection_state();
  remember_window_state(*window_);
  window_->show();
  if (!settings_read)
    QMessageBox::warning(window_.get(), " Settings", QString::fromStdString(settings_read.error));

  const std::string argument = options_.button_file.toStdString();
  // The missing-file check applies only to projects. A project is accepted only when it is named,
  // present and passes check_button_file. The missing-file warning takes precedence; otherwise
  // enter_start_folder supplies the warning.
  const ArgumentKind kind = argument_kind(argument);
  const auto missing =
      kind == ArgumentKind::kProject ? shell::missing_start_file(argument) : std::nullopt;
  const bool accepted = !argument.empty() && kind == ArgumentKind::kProject && !missing &&
                        buttons::check_button_file(argument);
  if (auto warning = missing ? missing : shell::enter_start_folder(argument, accepted))
    message_box(window_.get(), QString::fromStdString(warning->title),
                QString::fromStdString(warning->text));
  // When the file is missing, the ternary above never called enter_start_folder, so it is called
  // here with false.
  if (missing) (void)shell::enter_start_folder(argument, false);  // its folder, if any

  // The help server is running before the F1 filter is installed.
  start_help_server();
  qApp->installEventFilter(this);

  // A sequence opened from the file manager: edit a source, list an image.
  if (kind == ArgumentKind::kSequence) open_in_editor(*this, argument, 0);
  if (kind == ArgumentKind::kBinarySequence) open_decoded(*this, options_.button_file);

  // Queued so the window is shown and painted before the TCP connection is attempted.
  if (app_.settings.ip != 0)
    QMetaObject::invokeMethod(this, &ControlApp::connect_request, Qt::QueuedConnection);
  return true;
}

bool ControlApp::start_simulator() {
  // The embedded default: a simulated unit on loopback, reached over TCP; the
  // saved settings are neither used for the link nor written.
  simulator_ = std::make_unique<sim::Simulator>();
  // Port 0 is asked for, and the port the simulator actually reports is read back at the settings
  // step below.
  sim::SimOptions so;
  so.serial = false;
  so.tcp_port = 0;
  so.record_arrivals = false;
  so.stock_examples = options_.samples;
  if (Status started = simulator_->start(so); !started) {
    QMessageBox::critical(nullptr, " Error", QString::fromStdString("Error: " + started.error));
    return false;
  }
  // persist_settings false keeps these overrides from being written. ip = 1 switches every ip != 0
  // test in this code to the TCP path.
  app_.persist_settings = false;
  app_.settings.ip = 1;
  app_.settings.com_port = -1;
  platform::parse_ipv4("127.0.0.1", app_.settings.address);
  app_.settings.tcp = static_cast<std::uint16_t>(simulator_->tcp_port());
  app_.settings.key.clear();
  app_.settings.id = 0;
  app_.settings.master = 0;
  app_.settings.unit[0] = 16;
  for (int i = 1; i < 4; ++i) app_.settings.unit[i] = 0;
  return true;
}

void ControlApp::start_help_server() {
  // Help pages: the WWWROOT setting, else help/ beside the program. A port that
  // is taken leaves the server off; help then opens the files directly.
  help_root_ = app_.settings.wwwroot.empty() ? platform::data_path("help")
                                             : std::filesystem::path(app_.settings.wwwroot);
  // A relative WWWROOT names a folder of the start-up working folder.
  std::error_code ec;
  // A relative WWWROOT is resolved against the working folder at start-up. ec silently absorbs
  // failure.
  help_root_ = std::filesystem::absolute(help_root_, ec).lexically_normal();
  help_server_.set_request_hook([this] { message_line(""); });
  // errno is cleared so a stale value is not reported as the socket's reason. With errno still 0,
  // a generic reason is kept instead.
  errno = 0;
  if (!help_server_.start(help_root_, help::kHelpPort)) {
    // The socket's own reason (a port in use, say) is what the user can act on.
    const int error = errno;
    help_failure_ = QString("port %1: %2")
                        .arg(help::kHelpPort)
                        .arg(error != 0 ? QString::fromLocal8Bit(std::strerror(error))
                                        : QString("the help folder cannot be served"));
  }
}

void ControlApp::connect_request() {
  // After a successful connect, answered_ is set only when the current unit returns data for
  // FN_GETRLS.
  if (link_->connect_tcp_link()) {
    window_->refresh_link_text();
    answered_ =
        link_->get_data(link::kDeviceAddress, app_.current_unit(), link::FN_GETRLS).has_value();
  } else {
    link_open_ = false;
    answered_ = false;
  }
  show_connection_state();
}

void ControlApp::open_help(const std::string& page, std::optional<std::string> topic) {
  // Topics longer than 39 characters are cut to 39.
  if (topic && topic->size() > 39) topic->resize(39);
  const auto topic_view = topic ? std::optional<std::string_view>(*topic) : std::nullopt;
  // An installed open_url hook replaces the desktop opener for both the server address and the
  // file fallback.
  const auto opener =
      open_url ? open_url : [](const QUrl& url) { return QDesktopServices::openUrl(url); };
  auto address = help::help_address(help_server_.running(), help_server_.port(), page, topic_view);
  if (address && opener(QUrl(QString::fromStdString(*address)))) return;

  // Say which part failed: the server (and why) or the browser.
  QString message = QString::fromUtf8(help::kServerFailedMessage.data(),
                                      static_cast<int>(help::kServerFailedMessage.size()));
  // When an address existed, the browser is blamed. Otherwise the server's recorded start-up
  // failure is appended when there is one.
  if (address)
    message = "No web browser could be started for the help page";
  else if (!help_server_.running() && !help_failure_.isEmpty())
    message += ": " + help_failure_;
  window_->set_message(message);

  // The configured root also when the server is off; the file keeps the
  // section's anchor (the same one the server address would carry).
  QUrl file =
      QUrl::fromLocalFile(QString::fromStdString(help::help_file(help_root_, page).string()));
  // The fragment is taken from the address a running server on kHelpPort would give, so the file
  // opens at the same section.
  if (auto with_anchor = help::help_address(true, help::kHelpPort, page, topic_view))
    file.setFragment(QUrl(QString::fromStdString(*with_anchor)).fragment());
  // The extra text is added only when the server gave no address; if the browser already failed
  // once, the first message stands.
  if (!opener(file) && address == std::nullopt)
    window_->set_message(message + "; no web browser could be started either");
}

bool ControlApp::eventFilter(QObject* watched, QEvent* event) {
  // Auto-repeat is ignored so a held F1 opens one page.
  if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_F1 &&
      !static_cast<QKeyEvent*>(event)->isAutoRepeat()) {
    // The window under the pointer names the topic; menus and the main window
    // open the page without one.
    QWidget* under = QApplication::widgetAt(QCursor::pos());
    // Over no window of ours: the window that has the keyboard focus.
    if (under == nullptr) under = QApplication::focusWidget();
    // The search falls back from pointer to focus widget to active window. The event is always
    // consumed.
    if (under == nullptr) under = QApplication::activeWindow();
    QWidget* top = under ? under->window() : nullptr;
    // Menus, the main window and the no-window case open the index without a topic; any other
    // window passes its title as the topic.
    const bool menu = qobject_cast<QMenu*>(top) != nullptr || qobject_cast<QMenuBar*>(under);
    if (top == nullptr || menu || top == window_.get())
      open_help("index");
    else
      open_help("index", top->windowTitle().toStdString());
    return true;
  }
  return QObject::eventFilter(watched, event);
}

bool ControlApp::link_check() {
  window_->set_message("");
  auto check = shell::begin_link_check(*link_, app_);
  // A refusal shows a message box. Choose-unit asks the user through ConnectionDialog, and proceed
  // then follows Accept. Any outcome that does not proceed also leaves the failure message on the
  // status line.
  bool proceed = check.outcome == shell::LinkCheck::Outcome::kProceed;
  // With the check skipped, the probe result does not change answered_.
  if (!app_.options.skip_link_check) {
    answered_ = check.probe == link::ProbeResult::kAnswered;
    show_connection_state();
  }
  if (check.outcome == shell::LinkCheck::Outcome::kRefuse) {
    message_box(window_.get(), shell::kConnectionFailure, QString::fromStdString(check.text));
  } else if (check.outcome == shell::LinkCheck::Outcome::kChooseUnit) {
    ConnectionDialog dialog(*link_, app_, check.text, window_.get());
    proceed = dialog.exec() == QDialog::Accepted;
  }
  if (!proceed) window_->set_message(shell::kConnectionFailure);
  return proceed;
}

void ControlApp::set_idle_job(shell::IdleJob job) {
  // The timer runs only while a job is set. An already active timer is not restarted.
  app_.idle_job = job;
  if (job == shell::IdleJob::kNone)
    idle_timer_.stop();
  else if (!idle_timer_.isActive())
    idle_timer_.start();
}

void ControlApp::idle_step() {
  using shell::IdleJob;
  // Jobs belong to the modal dialog that started them; the runner's job runs
  // while its host window is open.
  if (QApplication::activeModalWidget() == nullptr && app_.idle_job != IdleJob::kRunner) return;
  switch (app_.idle_job) {
    case IdleJob::kVersionPoll:
      // The job belongs to its dialog: once that is gone, nothing more is asked.
      if (version_dialog_ == nullptr || !version_dialog_->isVisible()) {
        set_idle_job(IdleJob::kNone);
        return;
      }
      if (version_poll_.step(*link_, app_.settings))
        version_dialog_->show_text(version_poll_.text());
      return;
    case IdleJob::kRunner:
      if (run_step) run_step();
      // Stopping would need set_idle_job from the runner's side.
      return;  // the runner sets and clears its own job
    case IdleJob::kProjectNotice:
      set_idle_job(IdleJob::kNone);  // once
      QMessageBox::information(QApplication::activeModalWidget(), " Project",
                               shell::kNoProjectNotice);
      return;
    case IdleJob::kPresencePoll:
      if (presence_poll_.step(*link_, app_, [this](const std::string& t) { message_line(t); })) {
        set_idle_job(IdleJob::kNone);
        if (presence_finished) presence_finished();
      }
      return;
    case IdleJob::kNone:
      // No window here runs this: the job ends.
      set_idle_job(IdleJob::kNone);
      return;
  }
}

sequence::Runner& ControlApp::runner() {
  // Built on first use, so start must have created link_ before anything asks for the runner.
  if (!runner_) {
    run_clock_ = std::make_unique<sequence::LinkClock>(*link_);
    runner_ = std::make_unique<sequence::Runner>(*link_, *run_clock_);
  }
  return *runner_;
}

void ControlApp::open_version_info() {
  VersionDialog dialog(window_.get());
  // The pointer refers to a stack dialog and is valid only during exec; it is cleared right after.
  version_dialog_ = &dialog;
  version_poll_ = {};
  set_idle_job(shell::IdleJob::kVersionPoll);
  connect(&dialog, &QDialog::finished, this, [this] {
    if (app_.idle_job == shell::IdleJob::kVersionPoll) set_idle_job(shell::IdleJob::kNone);
  });
  dialog.exec();
  // Cleared again after exec in case the finished hook found another job set.
  set_idle_job(shell::IdleJob::kNone);
  version_dialog_ = nullptr;
}

void ControlApp::install_commands() {
  using shell::Command;
  // Handlers capture w by reference; window_ lives until the destructor.
  MainWindow& w = *window_;
  w.set_command_handler(Command::kExit, [&w] { w.close(); });
  w.set_command_handler(Command::kAbout, [&w] { show_about_box(&w); });  // Alt+/ too
  w.set_command_handler(Command::kOptions, [this, &w] {
    OptionsHooks hooks;
    hooks.set_logging = [this](bool on) { link_->log_open(on); };
    hooks.view_log = [this, &w] {
      const auto log = shell::link_config(app_.settings).log_path;
      show_log_window(&w, QString::fromStdString(log.string()));
    };
    hooks.clear_log = [this] { link_->log_clear(); };
    if (run_options_dialog(&w, app_.options, hooks)) w.refresh_link_text();
  });
  w.set_command_handler(Command::kHelp, [this] { open_help("index"); });
  w.set_command_handler(Command::kHardwareInfo, [this] { open_version_info(); });
  w.set_command_handler(Command::kReset, [this, &w] {
    ResetDialog dialog(*link_, app_.current_unit(), &w);
    if (dialog.exec() == QDialog::Accepted) w.set_message(" " + dialog.outcome());
  });
  install_sequence_commands(*this);
  install_run_commands(*this);
  install_transfer_commands(*this);
  install_display_commands(*this);
  install_virtual_wall_commands(*this);
  install_buttons_commands(*this);
  install_alignment_commands(*this);
  install_editor_commands(*this);
  install_video_commands(*this);
  install_edid_commands(*this);
  install_remote_sequence_commands(*this);
  install_setup_commands(*this);
  w.set_command_handler(Command::kKeypad, [this, &w] {
    // The keypad opens only after link_check allows it.
    if (!link_check()) return;
    KeypadDialog dialog(*link_, app_, &w);
    dialog.exec();
  });
}

int run_control_app(QApplication& qt) {
  // An unknown option is reported on stderr and ends the program with status 2 before any window
  // is built.
  if (const QString unknown = unknown_control_option(qt.arguments()); !unknown.isEmpty()) {
    // A mistyped option must not open the window as if nothing were wrong.
    std::fprintf(stderr,
                 "murivel-control: unknown option '%s'\n"
                 "Try 'murivel-control --help' for more information.\n",
                 unknown.toLocal8Bit().constData());
    return 2;
  }
  ControlApp control(parse_control_arguments(qt.arguments()));
  // Status 0 is returned when start fails, which happens when the simulator cannot start.
  if (!control.start()) return 0;
  if (std::getenv("MURIVEL_STARTUP_REPORT") != nullptr) report_first_paint(control.window());
  // An unset or empty MURIVEL_SCREENSHOT takes no screenshot.
  if (const char* shot = std::getenv("MURIVEL_SCREENSHOT"); shot != nullptr && *shot != 0)
    save_screenshot(control, QString::fromLocal8Bit(shot));
  return qt.exec();
}

}  // namespace murivel::ui
