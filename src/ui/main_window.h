#pragma once
// The Control Application's main window: menu, background, status bar with the
// link text, the unit text, the two activity lamps and the message line.
#include <QLabel>
#include <QMainWindow>
#include <QTimer>
#include <functional>
#include <map>

#include "shell/app_state.h"
#include "shell/window_model.h"

namespace murivel::ui {

class LampWidget;

class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  explicit MainWindow(shell::AppState& app, QWidget* parent = nullptr);

  void set_message(const QString& text);
  QString message() const;
  QString link_text() const;
  QString unit_text() const;
  void refresh_link_text();
  void set_link_text(const QString& text);
  // The plain connection state beside the lamps ("Connected", "No response" ...).
  void set_connection_state(const QString& text);
  QString connection_state() const;
  // Activity lamps: lit now, dark 200 ms after the last signal.
  void signal_transmit();
  void signal_receive();
  bool lamp_lit(int lamp) const;

  // Connects a menu command to its handler and enables it.
  void set_command_handler(shell::Command command, std::function<void()> handler);
  QAction* action(shell::Command command) const;
  // A banner shown over the background (for example when driving a simulated unit).
  void set_banner(const QString& text);

 signals:
  void sequence_files_dropped(const QStringList& files);
  void first_painted();
  // The link settings may have changed (after Options, Setup, a connect).
  void link_text_refreshed();

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void build_menu();
  void build_status_bar();

  shell::AppState& app_;
  QLabel* link_label_ = nullptr;
  QLabel* unit_label_ = nullptr;
  LampWidget* lamps_ = nullptr;
  QLabel* state_label_ = nullptr;
  QLabel* message_label_ = nullptr;
  QTimer lamp_timer_[2];
  std::map<shell::Command, QAction*> actions_;
  class Background* background_ = nullptr;
  bool simulated_ = false;  // a banner is shown only over a simulated unit
};

}  // namespace murivel::ui
