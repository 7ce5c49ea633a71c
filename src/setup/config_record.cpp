/*
 * Converts between the unit's fixed-layout configuration bytes and the text fields of a setup
 * form, and decodes the separate interface-state record. held_record copies a received record and
 * clears its two switchable service flags, form_from_record turns bytes into text, and
 * build_record starts from those held bytes and writes each parsed field back over them. It
 * collects every field that failed to parse, and if any did, it returns the held bytes untouched.
 * Helpers format and parse time zones in half hours, IPv4 addresses and MAC-derived serial
 * numbers.
 */
#include "setup/config_record.h"

#include <algorithm>
#include <cctype>
#include <ctime>

#include "core/byte_reader.h"
#include "core/text.h"

namespace murivel::setup {
namespace {

// Reads at most `max` bytes starting at `at` and stops at the first zero or at the record's end,
// so a slot with no terminator yields `max` characters and an offset past the end yields an empty
// string.
std::string text_at(std::span<const std::uint8_t> record, std::size_t at, std::size_t max) {
  std::string s;
  for (std::size_t i = 0; i < max && at + i < record.size() && record[at + i] != 0; ++i)
    s.push_back(static_cast<char>(record[at + i]));
  return s;
}

// Indexes are not checked, so the caller must keep at + 4 within the record.
Ipv4 ipv4_at(std::span<const std::uint8_t> record, std::size_t at) {
  return {record[at], record[at + 1], record[at + 2], record[at + 3]};
}

// The interface record stores addresses with the first dotted octet last.
Ipv4 reversed_at(std::span<const std::uint8_t> record, std::size_t at) {
  // For example, bytes 10, 0, 168, 192 stored at `at` come back as {192, 168, 0, 10}.
  return {record[at + 3], record[at + 2], record[at + 1], record[at]};
}

// Strips only spaces, not tabs or other whitespace.
std::string trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return std::string(s);
}

bool is_hex(char c) {
  return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

// A MAC field: at most two hexadecimal digits; empty is 0.
std::optional<std::uint8_t> parse_mac_field(std::string_view s) {
  // Filtering with is_hex first keeps signs and spaces away from std::stoi; "A" gives 10, "123" is
  // rejected, and an empty field gives 0 on the next line.
  if (s.size() > 2 || !std::all_of(s.begin(), s.end(), is_hex)) return std::nullopt;
  if (s.empty()) return 0;
  return static_cast<std::uint8_t>(std::stoi(std::string(s), nullptr, 16));
}

// A name or the secret: printable ASCII of at most 16 characters, so what the
// unit stores is what the user typed.
bool valid_text(std::string_view s) {
  return s.size() <= cfg::kTextMax &&
         std::all_of(s.begin(), s.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

void put_text(ConfigBytes& r, std::size_t at, std::string_view s) {
  // The whole 17-byte slot is rewritten only when the text changed, so filler
  // bytes after the terminator stay as the unit had them.
  if (text_at(r, at, cfg::kTextMax) == s) return;
  // Zeroing the whole kTextMax + 1 byte slot before copying leaves a terminator even after a text
  // of exactly kTextMax characters, and clears the tail of a longer old text.
  std::fill_n(r.begin() + static_cast<std::ptrdiff_t>(at), cfg::kTextMax + 1, 0);
  std::copy(s.begin(), s.end(), r.begin() + static_cast<std::ptrdiff_t>(at));
}

// Indexed by a state masked to two bits, so every possible value has a word.
constexpr std::string_view kStateWords[] = {"Unused", "Up", "Down", "Test"};

}  // namespace

// Any size other than kInterfaceSize is rejected; the state is the low two bits of byte 1.
std::optional<InterfaceState> decode_interface_state(std::span<const std::uint8_t> data) {
  if (data.size() != kInterfaceSize) return std::nullopt;
  InterfaceState s;
  s.state = data[1] & 3;
  // Byte 19 ends the name whatever it holds.
  s.name = text_at(data, 2, 17);
  // Each of the five addresses takes four reversed bytes, running from offset 20 through 39.
  s.host = reversed_at(data, 20);
  s.netmask = reversed_at(data, 24);
  s.gateway = reversed_at(data, 28);
  s.dns = reversed_at(data, 32);
  s.sntp = reversed_at(data, 36);
  return s;
}

std::string interface_state_text(const InterfaceState& s) {
  return format("State: %s - %s", s.name.c_str(), std::string(kStateWords[s.state & 3]).c_str());
}

std::optional<ConfigBytes> held_record(std::span<const std::uint8_t> data) {
  if (data.size() != kConfigSize) return std::nullopt;
  ConfigBytes r{};
  std::copy(data.begin(), data.end(), r.begin());
  // Because both switchable bits are cleared here, form_from_record reports both switchable flags
  // as false for a record that came through this function.
  r[cfg::kServices] &= static_cast<std::uint8_t>(~(kHttpSwitchable | kTelnetSwitchable));
  return r;
}

ConfigForm form_from_record(std::span<const std::uint8_t, kConfigSize> r) {
  ConfigForm f;
  // Each MAC byte becomes two upper-case hex digits; for example, 0x0A becomes "0A".
  for (std::size_t i = 0; i < 6; ++i) f.mac[i] = format("%02X", r[cfg::kMac + i]);
  f.dhcp = r[cfg::kDhcp] != 0;
  f.host = ipv4_text(ipv4_at(r, cfg::kHost));
  f.netmask = ipv4_text(ipv4_at(r, cfg::kNetmask));
  f.gateway = ipv4_text(ipv4_at(r, cfg::kGateway));
  f.sntp = ipv4_text(ipv4_at(r, cfg::kSntp));
  f.dns = ipv4_text(ipv4_at(r, cfg::kDns));
  f.fpga = text_at(r, cfg::kFpga, cfg::kTextMax);
  f.system = text_at(r, cfg::kSystem, cfg::kTextMax);
  f.secret = text_at(r, cfg::kSecret, cfg::kTextMax);
  const std::uint8_t id = r[cfg::kUnitId];
  f.unit_id = id <= 9 ? std::string(1, static_cast<char>('0' + id)) : std::to_string(id);
  // The byte is read as signed half hours; for example, 0xF6 is -10, which shows as "-5".
  f.time_zone = format_time_zone(static_cast<std::int8_t>(r[cfg::kTimeZone]));
  const std::uint8_t sv = r[cfg::kServices];
  f.http = sv & kHttpOn;
  f.telnet = sv & kTelnetOn;
  f.xtcp = sv & kXtcpOn;
  f.tftp = sv & kTftpOn;
  f.http_switchable = sv & kHttpSwitchable;
  f.telnet_switchable = sv & kTelnetSwitchable;
  return f;
}

BuiltRecord build_record(const ConfigBytes& held, const ConfigForm& form) {
  BuiltRecord out;
  ConfigBytes& r = out.record;
  r = held;
  // Duplicates are dropped, so six bad MAC fields produce a single kMac entry, and entries keep
  // the order in which fields first failed.
  auto error = [&](Field f) {
    if (std::find(out.errors.begin(), out.errors.end(), f) == out.errors.end())
      out.errors.push_back(f);
  };

  for (std::size_t i = 0; i < 6; ++i) {
    if (auto v = parse_mac_field(form.mac[i]))
      r[cfg::kMac + i] = *v;
    else
      error(Field::kMac);
  }
  // An unchanged box keeps whatever non-zero value the unit holds.
  if (form.dhcp != (held[cfg::kDhcp] != 0)) r[cfg::kDhcp] = form.dhcp ? 1 : 0;

  const struct {
    const std::string& text;
    std::size_t at;
    Field field;
  } addresses[] = {{form.host, cfg::kHost, Field::kHost},
                   {form.netmask, cfg::kNetmask, Field::kNetmask},
                   {form.gateway, cfg::kGateway, Field::kGateway},
                   {form.sntp, cfg::kSntp, Field::kSntp},
                   {form.dns, cfg::kDns, Field::kDns}};
  // Parsed octets are copied in dotted order, unlike the reversed layout of the interface record.
  for (const auto& a : addresses) {
    if (auto ip = parse_ipv4(a.text))
      std::copy(ip->begin(), ip->end(), r.begin() + static_cast<std::ptrdiff_t>(a.at));
    else
      error(a.field);
  }

  const struct {
    const std::string& text;
    std::size_t at;
    Field field;
  } texts[] = {{form.fpga, cfg::kFpga, Field::kFpga},
               {form.system, cfg::kSystem, Field::kSystem},
               {form.secret, cfg::kSecret, Field::kSecret}};
  for (const auto& t : texts) {
    if (valid_text(t.text))
      put_text(r, t.at, t.text);
    else
      error(t.field);
  }

  // Units are addressed 0..3; a unit given any other id could be reached only
  // by a broadcast. An id the unit already has is written back as it is.
  const std::string held_id = form_from_record(held).unit_id;
  // Only a single digit from 0 to 3 is written; any other text passes only if it equals the held
  // id's own text, e.g. a held 7 shows as "7", and "7" then keeps byte 7 because r began as a copy
  // of held.
  if (form.unit_id.size() == 1 && form.unit_id[0] >= '0' && form.unit_id[0] <= '3')
    r[cfg::kUnitId] = static_cast<std::uint8_t>(form.unit_id[0] - '0');
  else if (form.unit_id != held_id)
    error(Field::kUnitId);

  // The text the field showed is always taken back unchanged, whatever the unit held.
  if (trim(form.time_zone) == format_time_zone(static_cast<std::int8_t>(held[cfg::kTimeZone]))) {
    r[cfg::kTimeZone] = held[cfg::kTimeZone];
  } else if (auto tz = parse_time_zone(form.time_zone)) {
    // parse_time_zone yields -24 to 24, so the value always fits the signed byte.
    r[cfg::kTimeZone] = static_cast<std::uint8_t>(static_cast<std::int8_t>(*tz));
  } else {
    error(Field::kTimeZone);
  }

  std::uint8_t sv = held[cfg::kServices] & 0xC0;  // bits the dialog does not know stay
  if (form.http) sv |= kHttpOn;
  if (form.telnet) sv |= kTelnetOn;
  if (form.xtcp) sv |= kXtcpOn;
  if (form.tftp) sv |= kTftpOn;
  // A greyed box keeps what the unit reported.
  if (!form.http_switchable) sv = (sv & ~kHttpOn) | (held[cfg::kServices] & kHttpOn);
  // As with HTTP above, the held Telnet bit overrides the form's box when Telnet is not
  // switchable.
  if (!form.telnet_switchable) sv = (sv & ~kTelnetOn) | (held[cfg::kServices] & kTelnetOn);
  r[cfg::kServices] = sv;

  // Any single error reverts the whole record, so a partly valid form never changes the bytes the
  // caller receives.
  if (!out.errors.empty()) out.record = held;
  return out;
}

// -3 gives "-1.5", 0 gives "+0", and 24 gives "+12".
std::string format_time_zone(int half_hours) {
  const int a = half_hours < 0 ? -half_hours : half_hours;
  return format("%c%d%s", half_hours < 0 ? '-' : '+', a / 2, a % 2 ? ".5" : "");
}

// Accepts an optional sign, one or two digits and an optional ".5"; "+5.5" gives 11, "-0" gives 0,
// while "12.5", "+.5" and inner spaces are rejected.
std::optional<int> parse_time_zone(std::string_view text) {
  std::string s = trim(text);
  std::string_view v = s;
  int sign = 1;
  if (!v.empty() && (v.front() == '-' || v.front() == '+')) {
    if (v.front() == '-') sign = -1;
    v.remove_prefix(1);
  }
  bool half = false;
  if (v.ends_with(".5")) {
    half = true;
    v.remove_suffix(2);
  }
  if (v.empty() || v.size() > 2 ||
      !std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  const int hours = std::stoi(std::string(v));
  if (hours > 12 || (hours == 12 && half)) return std::nullopt;
  return sign * (hours * 2 + (half ? 1 : 0));
}

// Rounds to the nearest half hour, with a remainder of exactly 15 minutes rounding down; 345
// minutes gives "+5.5", and -300 gives "-5". Whole hours come from std::to_string, so 60 gives "1"
// without the plus sign that format_time_zone would add.
std::string pc_zone_text(int offset_minutes) {
  const int a = offset_minutes < 0 ? -offset_minutes : offset_minutes;
  int halves = a / 30;
  if (a % 30 > 15) ++halves;
  const int signed_halves = offset_minutes < 0 ? -halves : halves;
  if (halves == 0) return "+0";
  if (halves % 2 == 0) return std::to_string(signed_halves / 2);
  return format_time_zone(signed_halves);
}

// localtime_r and tm_gmtoff are POSIX and BSD extensions, and the offset includes whatever
// daylight saving is in effect at this moment.
int local_utc_offset_minutes() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  return static_cast<int>(local.tm_gmtoff / 60);
}

// Returns 0 when a field does not parse, the prefix differs, or the high nibble of byte 4 does not
// match; otherwise the serial is 12 bits, e.g. a low nibble of 1 and byte 5 of 0x2C give 300.
int serial_from_mac(const std::array<std::string, 6>& mac) {
  std::array<std::uint8_t, 6> b{};
  for (std::size_t i = 0; i < 6; ++i) {
    auto v = parse_mac_field(mac[i]);
    if (!v) return 0;
    b[i] = *v;
  }
  if (!std::equal(kMacPrefix.begin(), kMacPrefix.end(), b.begin())) return 0;
  if ((b[4] & 0xF0) != kMacHighNibble) return 0;
  return (b[4] & 0x0F) * 256 + b[5];
}

// Reverses serial_from_mac: serial 300 sets byte 4 to kMacHighNibble + 1 and byte 5 to "2C".
std::optional<std::array<std::string, 6>> mac_from_serial(int serial) {
  if (serial < 1 || serial > kSerialMax) return std::nullopt;
  std::array<std::string, 6> mac;
  for (std::size_t i = 0; i < 4; ++i) mac[i] = format("%02X", kMacPrefix[i]);
  mac[4] = format("%02X", kMacHighNibble + (serial >> 8));
  mac[5] = format("%02X", serial & 0xFF);
  return mac;
}

// Needs exactly four dot-separated parts of one to three decimal digits, each from 0 to 255;
// leading zeros are allowed ("010" is 10), while "10.0.0" fails for lack of a third dot and
// "1.2.3.4.5" fails because its last part holds a dot.
std::optional<Ipv4> parse_ipv4(std::string_view text) {
  Ipv4 a{};
  std::string s = trim(text);
  std::string_view v = s;
  for (std::size_t i = 0; i < 4; ++i) {
    const auto dot = v.find('.');
    const std::string_view part = i < 3 ? v.substr(0, dot) : v;
    if ((i < 3 && dot == std::string_view::npos) || part.empty() || part.size() > 3 ||
        !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return std::nullopt;
    auto n = parse_number<int>(part, 0, 255);
    if (!n) return std::nullopt;
    a[i] = static_cast<std::uint8_t>(*n);
    if (i < 3) v.remove_prefix(dot + 1);
  }
  return a;
}

std::string ipv4_text(const Ipv4& a) {
  return format("%u.%u.%u.%u", a[0], a[1], a[2], a[3]);
}

// The lowest byte of `address` becomes the first dotted octet, and ipv4_to_network packs the
// octets back in the same order.
Ipv4 ipv4_from_network(std::uint32_t address) {
  return {static_cast<std::uint8_t>(address), static_cast<std::uint8_t>(address >> 8),
          static_cast<std::uint8_t>(address >> 16), static_cast<std::uint8_t>(address >> 24)};
}

std::uint32_t ipv4_to_network(const Ipv4& a) {
  return a[0] | (a[1] << 8) | (a[2] << 16) | (static_cast<std::uint32_t>(a[3]) << 24);
}

std::string_view field_name(Field f) {
  switch (f) {
    case Field::kMac:
      return "mac";
    case Field::kDhcp:
      return "dhcp";
    case Field::kHost:
      return "ip";
    case Field::kNetmask:
      return "netmask";
    case Field::kGateway:
      return "gateway";
    case Field::kSntp:
      return "sntp";
    case Field::kDns:
      return "dns";
    case Field::kFpga:
      return "fpga";
    case Field::kSystem:
      return "system";
    case Field::kUnitId:
      return "unit-id";
    case Field::kTimeZone:
      return "timezone";
    case Field::kServices:
      return "services";
    case Field::kSecret:
      return "secret";
  }
  // Reached only for a value outside the enumerators.
  return "";
}

}  // namespace murivel::setup
