// murivel config: the Remote Configuration dialog on the command line, over
// the same model: show the record, or change fields and write it once.
#include <algorithm>
#include <iostream>

#include "command.h"
#include "core/text.h"
#include "link/link_port.h"
#include "link_options.h"
#include "setup/remote_config.h"
#include "shell/settings.h"

namespace murivel::cli {
namespace {

// Declared ahead so kConfig can name it.
int run_config(std::span<const std::string> args);

const std::string kDetails =
    "show prints the unit's configuration as name: value lines (the secret only\n"
    "with --show-secret), then the interface state and the actual addresses.\n"
    "set changes fields by the dialog's rules and writes the record only when a\n"
    "byte changed, asking first (--yes answers Yes to every question). Names:\n"
    "  mac=02:4D:56:57:30:01  serial=1..4095 (MAC from the serial number)\n"
    "  dhcp=on|off  ip= netmask= gateway= dns= sntp= (dotted addresses)\n"
    "  fpga= system= secret= (at most 16 characters)  unit-id=0..3\n"
    "  timezone=+5.5|-3|+0  http= telnet= xtcp= tftp= (on|off)\n"
    "A refused value prints NAME: Error and nothing is sent.\n"
    "--unit takes 0..3; all units (-1) reads and writes the primary unit.\n" +
    std::string(kLinkHelp);
const Command kConfig{"config",
                      "show|set [LINK] [--unit N] [--show-secret] [--yes] [NAME=VALUE...]",
                      "Show or change a unit's network configuration record.",
                      kDetails,
                      &run_config,
                      141};
const CommandRegistrar kRegister{kConfig};

// The console side of the configuration model. Questions, the link's address, port and key, and
// the current unit all go through it.
class ConsoleHost final : public setup::ConfigHost {
 public:
  ConsoleHost(link::Link& link, bool yes) : link_(link), yes_(yes) {}
  // With --yes every question is answered Yes without a prompt.
  bool ask(std::string_view title, std::string_view text) override {
    return yes_ || ask_yes(title, text);
  }
  setup::RemoteLink remote_link() const override {
    const auto c = link_.config();
    return {c.address, c.port, c.key};
  }
  // Settings are read fresh and only address, port and key are changed. A read failure returns
  // before the link is switched.
  Status adopt_remote_link(const setup::RemoteLink& l) override {
    shell::Settings s;
    if (auto read = shell::read_settings(s); !read) return read;
    s.address = l.address;
    s.tcp = l.port;
    s.key = l.key;
    link_.set_server(l.address, l.port, l.key);
    return shell::save_settings(s);
  }
  // Keeps the link's address and port and changes only the key.
  void set_shared_secret(const std::string& key) override {
    const auto c = link_.config();
    link_.set_server(c.address, c.port, key);
  }
  void set_current_unit(int unit) override { link_.set_current_unit(unit); }

 private:
  link::Link& link_;
  bool yes_;
};

const char* on_off(bool b) {
  return b ? "on" : "off";
}

// Accepts on or off in any letter case, or 1 and 0; anything else gives nullopt.
std::optional<bool> parse_on_off(std::string_view v) {
  if (iequals(v, "on") || v == "1") return true;
  if (iequals(v, "off") || v == "0") return false;
  return std::nullopt;
}

void show(const setup::RemoteConfig& model, bool show_secret) {
  const setup::ConfigForm& f = model.form();
  std::string mac;
  // The six parts are joined with colons, as in "02:4D:56:57:30:01".
  for (std::size_t i = 0; i < 6; ++i) mac += (i ? ":" : "") + f.mac[i];
  std::cout << "mac: " << mac << "\n"
            << "dhcp: " << on_off(f.dhcp) << "\n"
            << "ip: " << f.host << "\n"
            << "netmask: " << f.netmask << "\n"
            << "gateway: " << f.gateway << "\n"
            << "dns: " << f.dns << "\n"
            << "sntp: " << f.sntp << "\n"
            << "fpga: " << f.fpga << "\n"
            << "system: " << f.system << "\n"
            << "unit-id: " << f.unit_id << "\n"
            << "timezone: " << f.time_zone << "\n"
            << "http: " << on_off(f.http) << (f.http_switchable ? "" : " (fixed)") << "\n"
            << "telnet: " << on_off(f.telnet) << (f.telnet_switchable ? "" : " (fixed)") << "\n"
            << "xtcp: " << on_off(f.xtcp) << "\n"
            << "tftp: " << on_off(f.tftp) << "\n"
            << "secret: " << (show_secret ? f.secret : std::string("(hidden)")) << "\n";
  // The interface state and the actual addresses are printed only when the model holds a state.
  if (const auto& s = model.interface_state()) {
    std::cout << "state: " << setup::interface_state_text(*s).substr(7) << "\n"
              << "actual-ip: " << setup::ipv4_text(s->host) << "\n"
              << "actual-netmask: " << setup::ipv4_text(s->netmask) << "\n"
              << "actual-gateway: " << setup::ipv4_text(s->gateway) << "\n"
              << "actual-dns: " << setup::ipv4_text(s->dns) << "\n"
              << "actual-sntp: " << setup::ipv4_text(s->sntp) << "\n";
  }
}

// Applies one NAME=VALUE to the form; a usage text for an unknown name, and
// the field's name when the value cannot even be placed in the control.
Status set_field(setup::ConfigForm& f, const std::string& assignment, std::string& refused) {
  // Only the first '=' splits, so "ip=" gives name "ip" with an empty value, and a value may
  // itself contain '='.
  const auto eq = assignment.find('=');
  if (eq == std::string::npos) return fail("expected NAME=VALUE: " + assignment);
  const std::string name = assignment.substr(0, eq);
  const std::string value = assignment.substr(eq + 1);
  // The text controls and the check boxes, by the names `set` takes.
  static const std::pair<std::string_view, std::string setup::ConfigForm::*> kTexts[] = {
      {"ip", &setup::ConfigForm::host},         {"netmask", &setup::ConfigForm::netmask},
      {"gateway", &setup::ConfigForm::gateway}, {"dns", &setup::ConfigForm::dns},
      {"sntp", &setup::ConfigForm::sntp},       {"fpga", &setup::ConfigForm::fpga},
      {"system", &setup::ConfigForm::system},   {"secret", &setup::ConfigForm::secret},
      {"unit-id", &setup::ConfigForm::unit_id}, {"timezone", &setup::ConfigForm::time_zone}};
  static const std::pair<std::string_view, bool setup::ConfigForm::*> kFlags[] = {
      {"dhcp", &setup::ConfigForm::dhcp},
      {"http", &setup::ConfigForm::http},
      {"telnet", &setup::ConfigForm::telnet},
      {"xtcp", &setup::ConfigForm::xtcp},
      {"tftp", &setup::ConfigForm::tftp}};
  std::string* text = nullptr;
  bool* flag = nullptr;
  // Both tables are searched. Text values are stored unchecked here and judged later by the
  // model's rules.
  for (const auto& [n, member] : kTexts)
    if (name == n) text = &(f.*member);
  for (const auto& [n, member] : kFlags)
    if (name == n) flag = &(f.*member);
  if (text) {
    *text = value;
    return {};
  }
  if (flag) {
    const auto on = parse_on_off(value);
    if (!on) return fail(name + " takes on or off");
    // A fixed http or telnet box refuses only a change, so repeating its current value is
    // accepted; a refused value is still stored in the form.
    if ((name == "http" && !f.http_switchable && *on != f.http) ||
        (name == "telnet" && !f.telnet_switchable && *on != f.telnet))
      refused = name;  // the dialog's box is greyed
    *flag = *on;
    return {};
  }
  // "02:4D:56:57:30:01" fills the six parts. Fewer than five separators, or a sixth one, leaves
  // the MAC unchanged and refuses it; the parts themselves are not checked here.
  if (name == "mac") {
    std::array<std::string, 6> mac;
    std::size_t field = 0;
    for (char c : value) {
      if (c == ':' || c == '-') {
        if (++field == 6) break;
      } else {
        mac[field].push_back(c);
      }
    }
    if (field != 5)
      refused = "mac";
    else
      f.mac = mac;
    return {};
  }
  if (name == "serial") {
    const auto n = parse_number<int>(value, 1, setup::kSerialMax);
    // A serial outside 1..kSerialMax, or one that mac_from_serial turns down, is recorded as
    // refused "serial", not returned as an error status.
    const auto mac = n ? setup::mac_from_serial(*n) : std::nullopt;
    if (!mac)
      refused = "serial";
    else
      f.mac = *mac;
    return {};
  }
  return fail("unknown field " + name);
}

int run_config(std::span<const std::string> args) {
  if (args.empty() || (args[0] != "show" && args[0] != "set"))
    return usage_error(kConfig, "the first word is show or set");
  const std::string verb = args[0];
  ArgScanner scanner(args.subspan(1));
  LinkChoice choice;
  if (auto taken = take_link_options(scanner, choice); !taken)
    return usage_error(kConfig, taken.error);
  // The && keeps the scanner from taking --show-secret for set, or --yes for show.
  const bool show_secret = verb == "show" && scanner.flag("show-secret");
  const bool yes = verb == "set" && scanner.flag("yes");
  std::string unknown;
  const auto operands = scanner.operands(&unknown);
  if (!unknown.empty()) return usage_error(kConfig, "unknown option " + unknown);
  if (verb == "show" && !operands.empty()) return usage_error(kConfig, "unexpected " + operands[0]);
  if (verb == "set" && operands.empty()) return usage_error(kConfig, "set needs NAME=VALUE");
  // Names are checked before anything goes on the wire.
  {
    // Names and syntax are checked on an empty form before the link opens. Refusals from this pass
    // are dropped; the pass below finds them again.
    setup::ConfigForm scratch;
    std::string refused;
    for (const auto& a : operands)
      if (auto s = set_field(scratch, a, refused); !s) return usage_error(kConfig, s.error);
  }

  OpenLink open;
  if (auto status = open_for(kConfig, choice, open)) return *status;
  const shell::Settings& settings = open.settings;
  link::LinkPort port(*open.link);
  ConsoleHost host(*open.link, yes);
  const int unit = open.unit;
  setup::RemoteConfig model(port, host, unit, {1, 1, 1, 1}, settings.master);
  if (auto read = model.read(); !read) {
    return failed(read.error);
  }
  if (verb == "show") {
    show(model, show_secret);
    return kExitOk;
  }

  // Changes start from the form as the unit sent it.
  setup::ConfigForm form = model.form();
  std::vector<std::string> refused;
  for (const auto& a : operands) {
    std::string r;
    (void)set_field(form, a, r);
    if (r == "serial") std::cerr << setup::kSerialRangeError << "\n";  // the dialog's box
    if (!r.empty()) refused.push_back(r);
  }
  // apply runs only when no field was refused while the form was being filled.
  if (refused.empty()) {
    // Only the fields named are checked by the dialog's rules; the others hold
    // what the unit sent.
    auto result = model.apply(form);
    // Field errors from apply are added to refused; only when there are none does apply's own
    // status decide the exit.
    for (auto f : result.errors) refused.emplace_back(setup::field_name(f));
    if (refused.empty()) {
      if (!result.status) {
        return failed(result.status.error);
      }
      return kExitOk;
    }
  } else {
    // The window shows every red label at once: the fields its rules refuse too.
    for (auto f : setup::build_record(model.record(), form).errors)
      if (std::find(refused.begin(), refused.end(), setup::field_name(f)) == refused.end())
        refused.emplace_back(setup::field_name(f));
  }
  // Every refused field is listed, then the command fails with nothing written.
  for (const auto& r : refused) std::cerr << r << ": Error\n";
  return kExitFailed;
}

}  // namespace
}  // namespace murivel::cli
