#pragma once
// The desktop program's application context: settings, link, help server and,
// with --simulate, an embedded simulated wall unit; the main window and the
// handlers of its menu commands.
#include <QApplication>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "help/server.h"
#include "link/link.h"
#include "shell/app_state.h"
#include "shell/unit_commands.h"

namespace murivel::sim {
class Simulator;
}
namespace murivel::sequence {
class LinkClock;
class Runner;
}

namespace murivel::ui {

class MainWindow;

struct ControlOptions {
  bool simulate = false;
  QString button_file;  // the command-line argument, if any
  // The simulated unit's sequence folder starts with the compiled sample shows
  // (set by --simulate; tests that want a bare unit leave it off).
  bool samples = false;
};
// Reads the program's own arguments (Qt's were taken out by QApplication).
ControlOptions parse_control_arguments(const QStringList& arguments);
// The first option this program does not know, empty when there is none.
QString unknown_control_option(const QStringList& arguments);

class ControlApp : public QObject, public link::LinkEvents {
  Q_OBJECT
 public:
  explicit ControlApp(const ControlOptions& options);
  ~ControlApp() override;

  // Start-up: settings, serial port, window, start folder, help, connection.
  bool start();
  MainWindow& window() { return *window_; }
  shell::AppState& app() { return app_; }
  link::Link& unit_link() { return *link_; }
  sim::Simulator* simulator() { return simulator_.get(); }

  // The link check before a link-bound command: true when it may proceed.
  bool link_check();
  // Opens a help page in the browser through the help server, at the anchor of
  // `topic` (a window caption); falls back to the file itself.
  void open_help(const std::string& page, std::optional<std::string> topic = std::nullopt);
  help::HelpServer& help_server() { return help_server_; }
  // Why the help server is off ("port 8080: Address already in use"), empty
  // while it runs.
  const QString& help_server_failure() const { return help_failure_; }
  void set_help_server_failure(const QString& why) { help_failure_ = why; }
  // Opens help addresses and files; the desktop's browser unless replaced (tests).
  std::function<bool(const QUrl&)> open_url;
  // Where help pages are opened from when the server cannot show them.
  const std::filesystem::path& help_root() const { return help_root_; }
  void set_idle_job(shell::IdleJob job);
  // The one sequence runner, shared by the run windows and the buttons panel.
  sequence::Runner& runner();
  // The runner's idle job: one step, installed by the run commands.
  std::function<void()> run_step;
  // The buttons panel's page, kept from one opening of the panel to the next.
  int buttons_page = 0;
  shell::IdleJob idle_job() const { return app_.idle_job; }

  // LinkEvents: may arrive on a worker thread; handed to the window thread.
  void message_line(std::string_view text) override;
  void transmit_activity() override;
  void receive_activity() override;
  void link_field(std::string_view text) override;
  void arm_keepalive(int ms) override;
  void unit_reported(int unit) override;
  void link_closed(bool tcp_mode_was_set) override;

  // Set while the Setup dialog is open: the link-closed notification and the
  // end of the presence poll reach it here.
  std::function<void(bool)> setup_link_closed;
  std::function<void()> presence_finished;

 private:
  bool start_simulator();
  void start_help_server();
  void install_commands();
  bool eventFilter(QObject* watched, QEvent* event) override;
  void idle_step();
  void open_version_info();
  void connect_request();
  // Rewrites the connection state beside the lamps; reads no link state, so it
  // never waits for the link's lock.
  void show_connection_state();
  template <class F>
  void on_window_thread(F&& f);

  ControlOptions options_;
  shell::AppState app_;
  std::unique_ptr<sim::Simulator> simulator_;
  help::HelpServer help_server_;
  std::filesystem::path help_root_;
  QString help_failure_;
  bool link_open_ = false;  // as last seen on the window thread
  bool answered_ = true;    // the last exchange we watched got its answer
  std::unique_ptr<link::Link> link_;
  std::unique_ptr<sequence::LinkClock> run_clock_;
  std::unique_ptr<sequence::Runner> runner_;
  std::unique_ptr<MainWindow> window_;
  QTimer idle_timer_;
  QTimer keepalive_timer_;
  shell::VersionPoll version_poll_;
  shell::PresencePoll presence_poll_;
  class VersionDialog* version_dialog_ = nullptr;
};

// Menu commands installed from their own files.
void install_sequence_commands(ControlApp& control);  // Compile, Decode
void install_run_commands(ControlApp& control);       // Run, dropped sequences
void install_transfer_commands(ControlApp& control);  // File and Sequence Download, Upload
void install_display_commands(ControlApp& control);   // Display panel
void install_virtual_wall_commands(ControlApp& control);  // Display Virtual wall
void install_editor_commands(ControlApp& control);    // Sequence New, Edit
// Opens the sequence editor on `file` with the caret at `line` (0: none).
void open_in_editor(ControlApp& control, const std::string& file, int line);
// The Decode window listing a binary sequence file.
void open_decoded(ControlApp& control, const QString& path);

// For the start-up benchmark: when the window first shows, prints the wall
// clock and the resident memory on stderr, then quits.
void report_first_paint(MainWindow& window);
// For the README's picture: once the window is connected and drawn, saves it
// as a PNG at `path` and quits.
void save_screenshot(ControlApp& control, const QString& path);
void install_video_commands(ControlApp& control);     // Video Out, Video In
void install_buttons_commands(ControlApp& control);   // Buttons, right-click
void install_remote_sequence_commands(ControlApp& control);  // Sequence Remote
void install_setup_commands(ControlApp& control);            // File Setup, File Config

// Start-up, the message loop and shut-down of the desktop program.
int run_control_app(QApplication& qt);

}  // namespace murivel::ui
