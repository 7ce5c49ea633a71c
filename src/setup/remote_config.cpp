/*
 * Drives the Remote Configuration dialog against one unit. read fetches the configuration record
 * and then, with a request byte of 1, the interface record, keeping the held bytes, the filled
 * controls and the interface state. apply builds a new record from the held bytes and the controls
 * and stops at any field error. It may then offer to point the program's remote link at the unit's
 * address and secret, and it sends the record only when some byte differs from the held copy.
 * choose_unit switches unit and reads again.
 */
#include "setup/remote_config.h"

#include "core/function_codes.h"

namespace murivel::setup {

AdoptCheck check_remote_link(const ConfigBytes& record, const std::optional<InterfaceState>& actual,
                             const RemoteLink& link) {
  AdoptCheck check;
  const bool dhcp = record[cfg::kDhcp] != 0;
  if (dhcp)
    // No interface record: the server address stands in, so nothing is asked.
    check.address = actual ? actual->host : ipv4_from_network(link.address);
  else
    check.address = {record[cfg::kHost], record[cfg::kHost + 1], record[cfg::kHost + 2],
                     record[cfg::kHost + 3]};
  const std::uint32_t a = ipv4_to_network(check.address);
  if (a == 0 || a == 0xFFFFFFFFu) return check;
  std::string secret;
  // The secret is at most 16 bytes and ends at the first zero byte, so a full 16-character secret
  // needs no terminator.
  for (std::size_t i = 0; i < cfg::kTextMax && record[cfg::kSecret + i]; ++i)
    secret.push_back(static_cast<char>(record[cfg::kSecret + i]));
  check.ask = !(a == link.address && secret == link.key);
  return check;
}

// The unit read is `current` when it names a unit 0..3. For all units (-1) or any other value it
// falls back to `master`, and to 0 when `master` is out of range too, while opening_unit_ keeps
// `current` unchanged, -1 included.
RemoteConfig::RemoteConfig(UnitPort& port, ConfigHost& host, int current,
                           std::array<std::uint8_t, 4> installed, int master)
    : port_(port),
      host_(host),
      unit_(current >= 0 && current <= 3 ? current : (master >= 0 && master <= 3 ? master : 0)),
      opening_unit_(current),
      installed_(installed) {}

Status RemoteConfig::read() {
  // Clearing first means a failed read leaves has_record_ false, so apply refuses rather than
  // building from another unit's bytes.
  held_ = {};
  has_record_ = false;
  interface_.reset();
  const auto reply = port_.get(unit_, FN_GETCFG);
  if (!reply) return fail(std::string(kReadFailed));
  const auto held = held_record(*reply);
  if (!held) return fail(std::string(kReadFailed));
  held_ = *held;
  has_record_ = true;
  ConfigBytes as_read{};
  // The controls are filled from the reply as sent, whose services byte still carries the
  // switchable bits 4 and 5 that the held copy has clear.
  std::copy(reply->begin(), reply->end(), as_read.begin());
  form_ = form_from_record(as_read);
  const std::uint8_t one = 1;
  // The interface record is optional: if this second request fails, interface_ stays empty and the
  // adopt check has no leased address.
  if (const auto state = port_.get(unit_, FN_GETCFG, std::span(&one, 1)))
    interface_ = decode_interface_state(*state);
  return {};
}

Status RemoteConfig::choose_unit(int unit) {
  if (unit < 0 || unit > 3) return fail(std::string(kReadFailed));
  unit_ = unit;
  host_.set_current_unit(unit);
  return read();
}

RemoteConfig::ApplyResult RemoteConfig::apply(const ConfigForm& form) {
  ApplyResult result;
  if (!has_record_) {
    result.status = fail(std::string(kReadFailed));
    return result;
  }
  BuiltRecord built = build_record(held_, form);
  if (!built.errors.empty()) {
    result.errors = std::move(built.errors);
    return result;
  }
  const RemoteLink link = host_.remote_link();
  if (const AdoptCheck check = check_remote_link(built.record, interface_, link); check.ask) {
    if (host_.ask(kAdoptTitle, kAdoptQuestion)) {
      RemoteLink adopted = link;
      adopted.address = ipv4_to_network(check.address);
      adopted.key = form.secret;
      // A link without a TCP port gets 5000 so the adopted settings can connect.
      if (adopted.port == 0) adopted.port = kDefaultServerPort;
      result.status = host_.adopt_remote_link(adopted);
      result.adopted = true;
    }
  }
  // Comparing against held_, whose switchable bits are clear, means an unchanged form sends
  // nothing and asks nothing.
  if (built.record != held_) {
    if (host_.ask(kUpdateTitle, kUpdateQuestion)) {
      result.written = port_.send(unit_, kFnWriteConfig, built.record);
      // The program's shared secret follows the record only when the user agreed to the write.
      host_.set_shared_secret(form.secret);
    }
    held_ = built.record;
  }
  return result;
}

Status RemoteConfig::reread() {
  if (auto s = read(); !s) return fail(std::string(kRereadFailed));
  return {};
}

// With fewer than two installed units every button is off, as there is no other unit to choose;
// otherwise each installed unit's button is on.
std::array<bool, 4> RemoteConfig::unit_buttons() const {
  int count = 0;
  for (auto u : installed_) count += u != 0;
  std::array<bool, 4> on{};
  if (count < 2) return on;
  for (std::size_t i = 0; i < 4; ++i) on[i] = installed_[i] != 0;
  return on;
}

}  // namespace murivel::setup
