/*
 * Holds the Setup and IP Configuration dialogs' logic over the shared program state and the link.
 * A port selection is applied to the link at once. A port that fails to open leaves com_port at
 * -1, with the reason in port_problem_. Set Unit ID and Auto first pass needs_link, which applies
 * the port and then requires TCP mode or a chosen COM port. remote and local switch between the
 * TCP and serial link and run the refresh timer only while a TCP link made here is up; link_closed
 * and close stop it.
 */
#include "setup/setup_model.h"

#include "core/function_codes.h"
#include "core/text.h"
#include "platform/io.h"
#include "platform/serial_ports.h"
#include "setup/config_record.h"

namespace murivel::setup {

SetupModel::SetupModel(shell::AppState& app, link::Link& link, SetupHost& host,
                       std::vector<PortEntry> ports)
    : app_(app), link_(link), host_(host), tcp_choice_(link.tcp_mode()) {
  const int current = app_.current_unit();
  // Opening makes the current unit the primary; with all units current (-1) the primary becomes
  // unit 0.
  app_.settings.master = static_cast<std::uint8_t>(current < 0 ? 0 : current);
  link_.set_master(app_.settings.master);
  set_ports(std::move(ports));
}

void SetupModel::set_ports(std::vector<PortEntry> ports) {
  ports_ = std::move(ports);
  selected_ = -1;
  const int current = app_.settings.com_port;
  for (std::size_t i = 0; i < ports_.size(); ++i)
    if (ports_[i].index == current) selected_ = static_cast<int>(i);
  // A com_port not in the list selects the last entry, which port_list makes "None".
  if (selected_ < 0) selected_ = static_cast<int>(ports_.size()) - 1;
}

void SetupModel::select_port(int entry) {
  // Out-of-range entries and entries marked unusable are ignored, so the previous selection stays.
  if (entry < 0 || entry >= static_cast<int>(ports_.size()) || !ports_[entry].usable) return;
  selected_ = entry;
  apply_port();
}

Status SetupModel::select_device(const std::string& path) {
  const auto index = platform::com_index_of(path);
  if (!index) return fail("Not a serial device this program can number: " + path);
  for (std::size_t i = 0; i < ports_.size(); ++i)
    if (ports_[i].index == *index) {
      select_port(static_cast<int>(i));
      return {};
    }
  // A path whose COM index is not listed yet is probed first, so only an openable device is added.
  switch (platform::probe_serial_device(path)) {
    case platform::PortAccess::kNoPermission:
      return fail(std::string(kPermissionHint));
    case platform::PortAccess::kBusy:
      return fail("The port is in use by another program: " + path);
    case platform::PortAccess::kAbsent:
      return fail("No serial port at " + path);
    case platform::PortAccess::kOpenable:
      break;
  }
  PortEntry e;
  e.index = *index;
  e.device = path;
  e.label = format("COM%d: %s", *index + 1, path.c_str());
  // The new entry goes before the final entry so "None" stays last, which is why it is selected at
  // size minus two.
  ports_.insert(ports_.end() - 1, e);
  select_port(static_cast<int>(ports_.size()) - 2);
  return {};
}

void SetupModel::apply_port() {
  const int index = ports_.at(static_cast<std::size_t>(selected_)).index;
  // Nothing is closed or reopened when both the settings and the link already use this port.
  if (index == app_.settings.com_port && link_.config().com_port == index) return;
  link_.close_serial_link();
  app_.settings.com_port = index;
  if (index >= 0) {
    const std::string& device = ports_[static_cast<std::size_t>(selected_)].device;
    // A typed path that is not the number's usual device is opened as typed.
    link_.set_com_port(index, device == platform::com_device(index) ? std::string() : device);
    port_problem_.clear();
    if (!link_.open_serial_link()) {
      // The failed port is not kept in the settings, so a later needs_link warns in serial mode.
      app_.settings.com_port = -1;
      // Say why rather than leaving the user with a port that silently went.
      switch (platform::probe_serial_device(device)) {
        case platform::PortAccess::kNoPermission:
          port_problem_ = std::string(kPermissionHint);
          break;
        case platform::PortAccess::kBusy:
          port_problem_ = "The port is in use by another program";
          break;
        default:
          port_problem_ = "The port cannot be opened";
      }
      port_problem_ = device + ": " + port_problem_;
    }
  } else {
    port_problem_.clear();
  }
  host_.link_field_changed();
}

void SetupModel::set_primary(int unit) {
  if (unit < 0 || unit > 3) return;
  app_.set_current_unit(unit);
  app_.settings.master = static_cast<std::uint8_t>(unit);
  link_.set_current_unit(unit);
  link_.set_master(app_.settings.master);
}

void SetupModel::set_installed(int unit, bool on) {
  if (unit < 0 || unit > 3) return;
  // An installed unit stores 16 and a removed one 0; installed() tests only for nonzero.
  app_.settings.unit[unit] = on ? 16 : 0;
}

bool SetupModel::needs_link() {
  apply_port();
  if (!link_.tcp_mode() && app_.settings.com_port < 0) {
    host_.warn(kComPortErrorTitle, kComPortError);
    return false;
  }
  return true;
}

bool SetupModel::set_unit_id() {
  if (!needs_link()) return false;
  // With all units current the id would be 255, which no unit could be reached by.
  const int unit = app_.current_unit() < 0 ? app_.settings.master : app_.current_unit();
  // The question shows the id to be set; the command goes to unit 255, every connected unit, as
  // the question says.
  if (!host_.ask(kSetIdTitle, format(std::string(kSetIdQuestion).c_str(), unit))) return false;
  const auto id = static_cast<std::uint8_t>(unit);
  return link_.send_command(link::kDeviceAddress, 255, FN_SETID, std::span(&id, 1)).ok();
}

bool SetupModel::start_auto() {
  if (!needs_link()) return false;
  // Only one idle job runs at a time, so Auto returns false while another job is running.
  if (app_.idle_job != shell::IdleJob::kNone) return false;
  app_.idle_job = shell::IdleJob::kPresencePoll;
  return true;
}

bool SetupModel::remote() {
  // Already in TCP mode, the link is reported up without reconnecting.
  if (link_.tcp_mode()) return true;
  const shell::Settings& s = app_.settings;
  link_.set_server(s.address, s.tcp, s.key);
  link_.set_current_unit(app_.current_unit());
  tcp_choice_ = true;
  const bool up = link_.connect_tcp_link();
  app_.settings.ip = up ? 1 : 0;
  tcp_choice_ = up;
  refreshing_ = up;
  host_.refresh_timer(up);
  host_.link_field_changed();
  return up;
}

void SetupModel::local() {
  if (link_.tcp_mode()) {
    // A control message of kind 0 goes to the service before the link is dropped; its result is
    // ignored because the link closes anyway.
    const std::uint8_t kind = 0;
    (void)link_.send_tcp_message(link::kTcpControl, std::span(&kind, 1));
    link_.disconnect_tcp_link();
  }
  app_.settings.ip = 0;
  tcp_choice_ = false;
  refreshing_ = false;
  host_.refresh_timer(false);
  host_.link_field_changed();
}

bool SetupModel::save(std::string* error) {
  if (!host_.ask(kSaveTitle, kSaveQuestion)) return false;
  // While persist_settings is false, Yes is answered as success without touching the saved file.
  if (!app_.persist_settings) return true;
  auto status = shell::save_settings(app_.settings);
  if (!status && error) *error = status.error;
  return status.ok();
}

void SetupModel::refresh() {
  (void)link_.receive_frame();
}

void SetupModel::link_closed(bool tcp_mode_was_set) {
  // The choice stays remote only if TCP mode was set on the closing link. Refreshing stops only
  // once the link is no longer in TCP mode.
  if (!tcp_mode_was_set) tcp_choice_ = false;
  if (!link_.tcp_mode()) {
    refreshing_ = false;
    host_.refresh_timer(false);
  }
}

void SetupModel::ip_configured() {
  tcp_choice_ = link_.tcp_mode();
  host_.link_field_changed();
}

void SetupModel::close() {
  refreshing_ = false;
  host_.refresh_timer(false);
}

IpConfigForm ip_config_form(const shell::Settings& s) {
  IpConfigForm f;
  f.address = ipv4_text(ipv4_from_network(s.address));
  f.port = std::to_string(s.tcp);
  f.secret = s.key;
  return f;
}

Status apply_ip_config(const IpConfigForm& form, shell::Settings& s, link::Link& link) {
  // Text longer than five characters fails before parsing, matching the field's five-digit limit.
  const auto port = form.port.size() <= 5 ? parse_port(form.port) : std::nullopt;
  const auto address = parse_ipv4(form.address);
  if (!port || !address) return fail(std::string(kTcpConfigError));
  const std::uint32_t a = ipv4_to_network(*address);
  const bool moved = a != s.address || *port != s.tcp;
  s.address = a;
  s.tcp = *port;
  // The key is cut to 16 characters, the same length the configuration record holds for a secret.
  s.key = form.secret.substr(0, 16);
  link.set_server(s.address, s.tcp, s.key);
  // Only a live TCP link whose address or port changed reconnects; a changed key alone just
  // reaches set_server, and ip records whether the reconnect succeeded.
  if (link.tcp_mode() && moved) {
    link.disconnect_tcp_link();
    s.ip = link.connect_tcp_link() ? 1 : 0;
  }
  return {};
}

}  // namespace murivel::setup
