#pragma once
// The unit's configuration record (98 bytes) as the Remote Configuration dialog
// edits it: the raw bytes are kept, so every byte the dialog does not edit is
// written back exactly as read. The controls are held as texts, the way the
// user types them, and turned back into bytes by one checked build step.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace murivel::setup {

inline constexpr std::size_t kConfigSize = 98;
inline constexpr std::size_t kInterfaceSize = 40;
using ConfigBytes = std::array<std::uint8_t, kConfigSize>;
using Ipv4 = std::array<std::uint8_t, 4>;  // dotted order

// Offsets in the configuration record.
namespace cfg {
inline constexpr std::size_t kMac = 0;
inline constexpr std::size_t kDhcp = 6;
inline constexpr std::size_t kHost = 7;
inline constexpr std::size_t kNetmask = 11;
inline constexpr std::size_t kGateway = 15;
inline constexpr std::size_t kFpga = 21;
inline constexpr std::size_t kSystem = 38;
inline constexpr std::size_t kUnitId = 56;
inline constexpr std::size_t kTimeZone = 64;
inline constexpr std::size_t kServices = 65;
inline constexpr std::size_t kSecret = 73;
inline constexpr std::size_t kSntp = 90;
inline constexpr std::size_t kDns = 94;
inline constexpr std::size_t kTextMax = 16;  // characters of a name or the secret
}  // namespace cfg

// Services byte.
inline constexpr std::uint8_t kHttpOn = 0x01;
inline constexpr std::uint8_t kTelnetOn = 0x02;
inline constexpr std::uint8_t kXtcpOn = 0x04;
inline constexpr std::uint8_t kTftpOn = 0x08;
inline constexpr std::uint8_t kHttpSwitchable = 0x10;
inline constexpr std::uint8_t kTelnetSwitchable = 0x20;

// The controls of the dialog that edit the record.
enum class Field {
  kMac,
  kDhcp,
  kHost,
  kNetmask,
  kGateway,
  kSntp,
  kDns,
  kFpga,
  kSystem,
  kUnitId,
  kTimeZone,
  kServices,
  kSecret,
};

struct ConfigForm {
  std::array<std::string, 6> mac;  // two hexadecimal digits each
  bool dhcp = false;
  std::string host, netmask, gateway, sntp, dns;  // dotted IPv4
  std::string fpga, system, secret;
  std::string unit_id;    // one character
  std::string time_zone;  // "+5.5", "-3", "+0"
  bool http = false, telnet = false, xtcp = false, tftp = false;
  bool http_switchable = false, telnet_switchable = false;  // else the box is greyed
};

// What the unit reports of its network interface (FN_GETCFG with the byte 1).
struct InterfaceState {
  int state = 0;     // 0 Unused, 1 Up, 2 Down, 3 Test
  std::string name;  // interface name
  Ipv4 host{}, netmask{}, gateway{}, dns{}, sntp{};
};
std::optional<InterfaceState> decode_interface_state(std::span<const std::uint8_t> data);
// "State: %s - %s" with the name and the state word.
std::string interface_state_text(const InterfaceState& s);

// The record as read: bits 4 and 5 of the services byte are only the unit's
// report of what may be switched, so the held copy has them clear.
std::optional<ConfigBytes> held_record(std::span<const std::uint8_t> data);
// The controls as the record fills them (switchable flags from `read`, the
// record as the unit sent it).
ConfigForm form_from_record(std::span<const std::uint8_t, kConfigSize> read);

struct BuiltRecord {
  ConfigBytes record{};
  std::vector<Field> errors;  // the fields that show a red "Error"; nothing is sent
};
// The new record from the held one and the controls.
BuiltRecord build_record(const ConfigBytes& held, const ConfigForm& form);

// Time zone in half hours, east positive: "+5.5", "-3", "+0".
std::string format_time_zone(int half_hours);
// Leading and trailing blanks, an optional sign, hours 0..12 and optionally
// ".5"; anything else is none.
std::optional<int> parse_time_zone(std::string_view text);
// "PC Zone": the offset of local time from UTC in minutes, rounded to half
// hours (a remainder over 15 minutes away from zero), as the field shows it.
std::string pc_zone_text(int offset_minutes);
// The PC's own offset from UTC now, in minutes.
int local_utc_offset_minutes();

// The MAC address block of the serial-number rule: a locally administered
// prefix, so no maker's registered block is claimed.
inline constexpr std::array<std::uint8_t, 4> kMacPrefix = {0x02, 0x4D, 0x56, 0x57};
inline constexpr std::uint8_t kMacHighNibble = 0x30;
inline constexpr int kSerialMax = 4095;
inline constexpr std::string_view kSerialRangeError = "Error: Serial number out of range";
// The serial the MAC fields carry, 0 when they do not parse or are outside the block.
int serial_from_mac(const std::array<std::string, 6>& mac);
// The six MAC fields for serial 1..4095; none outside.
std::optional<std::array<std::string, 6>> mac_from_serial(int serial);

// Dotted IPv4 text, four decimal parts 0..255.
std::optional<Ipv4> parse_ipv4(std::string_view text);
std::string ipv4_text(const Ipv4& a);
// A settings address (network order, first octet in the lowest byte) and back.
Ipv4 ipv4_from_network(std::uint32_t address);
std::uint32_t ipv4_to_network(const Ipv4& a);

std::string_view field_name(Field f);  // the names `murivel config` takes

}  // namespace murivel::setup
