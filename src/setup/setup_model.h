#pragma once
// The Setup dialog (" Setup IP") and the IP Configuration dialog, apart from
// their widgets: the port list, the installed units, the primary unit, the link
// choice, "Set Unit ID", "Auto", the refresh while a TCP link made here is up.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "link/link.h"
#include "setup/serial_ports.h"
#include "shell/app_state.h"

namespace murivel::setup {

inline constexpr std::string_view kComPortError = "A COM Port needs to be selected";
inline constexpr std::string_view kComPortErrorTitle = " COM Port Error";
inline constexpr std::string_view kSetIdTitle = " Set ID";
inline constexpr std::string_view kSetIdQuestion =
    "You are about to set the ID of all connected units\nto %d, are you sure you want to do this?";
inline constexpr std::string_view kSaveTitle = " Save";
inline constexpr std::string_view kSaveQuestion = "Save settings?";
inline constexpr std::string_view kLocalChoice = "Local (RS-232)";
inline constexpr std::string_view kRemoteChoice = "Remote (TCP/IP)";
inline constexpr std::string_view kTcpConfigTitle = "TCP configuration";
inline constexpr std::string_view kTcpConfigError = "Invalid TCP connection parameters";
inline constexpr int kRefreshMs = 1000;

// What the Setup model asks of the window around it.
class SetupHost {
 public:
  virtual ~SetupHost() = default;
  virtual void warn(std::string_view title, std::string_view text) = 0;
  // Yes/No with No as the default; true for Yes.
  virtual bool ask(std::string_view title, std::string_view text) = 0;
  // Rewrites the status bar's link field from the link.
  virtual void link_field_changed() {}
  // Starts or stops the 1000 ms refresh timer.
  virtual void refresh_timer(bool /*on*/) {}
};

class SetupModel {
 public:
  // Opening: the current unit becomes the primary unit; `ports` is the port list.
  SetupModel(shell::AppState& app, link::Link& link, SetupHost& host, std::vector<PortEntry> ports);

  const std::vector<PortEntry>& ports() const { return ports_; }
  int selected_port() const { return selected_; }  // index into ports()
  // A new selection of the list (applied at once, as OK does).
  void select_port(int entry);
  // A typed device path: added to the list (or found in it) and selected.
  Status select_device(const std::string& path);
  // Replaces the list after a device came or went; the selection follows its port.
  void set_ports(std::vector<PortEntry> ports);
  // OK: the selection takes effect.
  void apply_port();
  // Why the chosen port could not be opened (empty when it was, or for "None").
  const std::string& port_problem() const { return port_problem_; }

  void set_primary(int unit);
  void set_installed(int unit, bool on);
  int primary() const { return app_.settings.master; }
  bool installed(int unit) const { return app_.settings.unit[unit] != 0; }

  // "Set Unit ID": true when FN_SETID went out.
  bool set_unit_id();
  // "Auto": true when the presence poll was started (the caller runs its steps).
  bool start_auto();
  bool needs_link();  // the COM port check of "Set Unit ID" and "Auto"

  // The link choice. remote() answers whether the link is up.
  bool remote();
  void local();
  bool tcp_choice() const { return tcp_choice_; }
  bool refreshing() const { return refreshing_; }

  // "Save settings": true when the file was written; its failure in `error`.
  bool save(std::string* error = nullptr);

  // The refresh timer's tick: takes in unit reports from the TCP service.
  void refresh();
  // The link-closed notification.
  void link_closed(bool tcp_mode_was_set);
  // After the IP Configuration dialog: the choice follows TCP mode.
  void ip_configured();
  void close();

 private:
  shell::AppState& app_;
  link::Link& link_;
  SetupHost& host_;
  std::vector<PortEntry> ports_;
  int selected_ = -1;
  std::string port_problem_;
  bool tcp_choice_ = false;
  bool refreshing_ = false;
};

// The IP Configuration dialog.
struct IpConfigForm {
  std::string address;  // dotted
  std::string port;     // at most 5 digits
  std::string secret;
};
IpConfigForm ip_config_form(const shell::Settings& s);
// OK: checks the port, stores the values and, with TCP mode set and the address
// or port changed, reconnects at once. Fails with kTcpConfigError.
Status apply_ip_config(const IpConfigForm& form, shell::Settings& s, link::Link& link);

}  // namespace murivel::setup
