#pragma once
// File ▸ Setup (" Setup IP") with its IP Configuration dialog, and File ▸ Config
// (Remote Configuration) with its SNTP Server and Serial Number dialogs. Thin
// views over setup/setup_model.h and setup/remote_config.h.
#include <QDialog>
#include <array>
#include <functional>
#include <memory>
#include <string>

#include "core/unit_port.h"
#include "link/link.h"
#include "setup/remote_config.h"
#include "setup/setup_model.h"
#include "shell/app_state.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QFileSystemWatcher;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTimer;

namespace murivel::ui {

class SetupDialog final : public QDialog, public setup::SetupHost {
  Q_OBJECT
 public:
  struct Hooks {
    std::function<void()> link_field;                    // rewrite the status bar's link part
    std::function<void(shell::IdleJob)> set_idle_job;    // start the presence poll
    std::function<void(std::string_view)> message_line;  // the status bar's message line
  };
  SetupDialog(shell::AppState& app, link::Link& link, Hooks hooks, QWidget* parent);
  ~SetupDialog() override;

  // The presence poll ended: the boxes follow the marks.
  void presence_finished();
  // The link-closed notification.
  void link_closed(bool tcp_mode_was_set);
  void done(int result) override;
  setup::SetupModel& model() { return *model_; }

 private:
  void warn(std::string_view title, std::string_view text) override;
  bool ask(std::string_view title, std::string_view text) override;
  void link_field_changed() override;
  void refresh_timer(bool on) override;

  bool eventFilter(QObject* watched, QEvent* event) override;
  void fill_ports();
  void port_chosen(int row);
  void typed_device();
  // The primary-unit buttons show the current unit, except on the refresh tick,
  // which shows the primary unit.
  void redraw();
  void redraw(int checked_unit);
  void configure_ip();

  shell::AppState& app_;
  link::Link& link_;
  Hooks hooks_;
  std::unique_ptr<setup::SetupModel> model_;
  QComboBox* ports_ = nullptr;
  QLabel* port_note_ = nullptr;
  std::array<QCheckBox*, 4> installed_{};
  std::array<QRadioButton*, 4> primary_{};
  QRadioButton* local_ = nullptr;
  QRadioButton* remote_ = nullptr;
  QTimer* refresh_ = nullptr;
  QFileSystemWatcher* devices_ = nullptr;
  std::string devices_token_;
};

class IpConfigDialog final : public QDialog {
  Q_OBJECT
 public:
  IpConfigDialog(shell::Settings& settings, link::Link& link, QWidget* parent);
  void accept() override;

 private:
  shell::Settings& settings_;
  link::Link& link_;
  QLineEdit* address_;
  QLineEdit* port_;
  QLineEdit* secret_;
};

// The program's side of the Remote Configuration model: questions as message
// boxes, the remote link in the settings and the link.
class AppConfigHost final : public setup::ConfigHost {
 public:
  AppConfigHost(shell::AppState& app, link::Link& link, QWidget* parent)
      : app_(app), link_(link), parent_(parent) {}
  bool ask(std::string_view title, std::string_view text) override;
  setup::RemoteLink remote_link() const override;
  Status adopt_remote_link(const setup::RemoteLink& l) override;
  void set_shared_secret(const std::string& key) override;
  void set_current_unit(int unit) override;

 private:
  shell::AppState& app_;
  link::Link& link_;
  QWidget* parent_;
};

class RemoteConfigDialog final : public QDialog {
  Q_OBJECT
 public:
  // "Update" beside a file name: runs the download with a file choice and
  // answers the name made from the local file, none when nothing ran.
  using Download = std::function<std::optional<std::string>(
      std::string_view title, const std::vector<std::pair<std::string, std::string>>& types)>;
  RemoteConfigDialog(UnitPort& port, setup::ConfigHost& host, shell::AppState& app,
                     Download download, QWidget* parent);
  // False when the first read failed (its box was shown): do not exec().
  bool opened() const { return opened_; }
  void accept() override;
  void reject() override;
  bool apply();  // OK's and Apply's steps; false when the dialog stays for errors
  const setup::RemoteConfig& model() const { return model_; }
  setup::ConfigForm form() const;

 private:
  QLineEdit* address_field(const QString& caption, int row, QGridLayout* grid, QLabel** actual);
  void fill();
  void show_errors(const std::vector<setup::Field>& errors);
  void choose_unit(int unit);
  void pc_zone();
  void sntp_server();
  void serial_number();
  void update_file(bool fpga);
  void restore_unit();

  setup::RemoteConfig model_;
  shell::AppState& app_;
  Download download_;
  bool opened_ = false;
  std::array<QLineEdit*, 6> mac_{};
  QCheckBox* dhcp_;
  QLineEdit *host_, *netmask_, *gateway_, *sntp_, *dns_;
  QLabel *actual_host_, *actual_netmask_, *actual_gateway_, *actual_sntp_, *actual_dns_;
  QLabel* state_;
  QLineEdit *fpga_, *system_, *secret_, *unit_id_, *time_zone_;
  QCheckBox *http_, *telnet_, *xtcp_, *tftp_;
  QLabel *mac_error_, *zone_error_, *unit_error_, *address_error_, *text_error_;
  std::array<QRadioButton*, 4> units_{};
};

class SntpDialog final : public QDialog {
  Q_OBJECT
 public:
  static constexpr const char* kPoolHost = "pool.ntp.org";
  static constexpr const char* kVendorHost = "debian.pool.ntp.org";
  explicit SntpDialog(QWidget* parent);
  void accept() override;
  std::uint32_t address() const { return address_; }  // network order, 0: none

 private:
  QRadioButton* pool_;
  QRadioButton* vendor_;
  QPushButton* ok_;
  QLabel* status_;
  std::uint32_t address_ = 0;
  bool resolving_ = false;
};

class SerialNumberDialog final : public QDialog {
  Q_OBJECT
 public:
  SerialNumberDialog(int serial, QWidget* parent);
  void accept() override;
  int serial() const { return serial_; }  // -1 for Cancel

 private:
  QLineEdit* field_;
  QLabel* error_;
  int serial_ = -1;
};

}  // namespace murivel::ui
