#pragma once
// The settings record and its key = value file (Murivel.ini in the project folder).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "core/result.h"
#include "link/link.h"

namespace murivel::shell {

struct Settings {
  std::uint8_t ip = 0;          // 1 = link over TCP/IP, 0 = serial port
  std::int32_t com_port = -1;   // 0-based serial port index, -1 = none
  std::uint16_t tcp = 0;        // TCP port of the unit's control service
  std::uint32_t address = 0;    // IPv4 address, network byte order
  std::string key;              // shared secret, at most 16 characters
  std::int32_t field_rate = 50;
  std::uint8_t unit[4] = {16, 0, 0, 0};  // output channels per unit, 0 = not installed
  std::uint8_t master = 0;
  std::int32_t id = 0;          // current unit 0..3, -1 = all units
  std::string bezel;
  std::string wwwroot;          // read only
  std::int32_t serial_timeout = 500;  // read only, ms
  std::int32_t tcp_timeout = 500;     // read only, ms

  bool operator==(const Settings&) const = default;
};

enum class ValueKind { kU16, kInt, kPathText, kOnOff, kSerialPort, kU8, kIpv4, kShortText };

// Each kind has one field type; the table stores a typed accessor per key.
using FieldRef = std::variant<std::uint8_t& (*)(Settings&), std::uint16_t& (*)(Settings&),
                              std::int32_t& (*)(Settings&), std::uint32_t& (*)(Settings&),
                              std::string& (*)(Settings&)>;

struct KeyInfo {
  std::string_view key;
  ValueKind kind;
  bool written;
  FieldRef field;
};

// The sixteen keys in file order.
std::span<const KeyInfo> settings_keys();
// Exact, case-sensitive lookup; null for an unknown key.
const KeyInfo* find_settings_key(std::string_view key);

// Converts one value token by the key's kind and stores it. False when the value
// is ignored (the field keeps its value).
bool apply_settings_value(Settings& s, const KeyInfo& key, std::string_view token);
// The value as the writer formats it (without key and line end).
std::string format_settings_value(const Settings& s, const KeyInfo& key);

// Applies the lines of a settings file to `s` by the reading rules.
void parse_settings_text(Settings& s, std::string_view text);
// The file as the writer writes it: the written keys, in order, one per line.
std::string format_settings_text(const Settings& s);

// Folders and files of the project folder (none without a documents folder).
std::optional<std::filesystem::path> project_folder();
std::optional<std::filesystem::path> settings_file_path();

// The link's configuration as the settings give it, the traffic log in the
// project folder; both programs build their link from this.
link::LinkConfig link_config(const Settings& s);

// Reads the settings file into `s`. No documents folder or no file is no
// failure (`s` keeps its values); a file that exists but cannot be read is.
Status read_settings(Settings& s);
// Writes the whole file, replacing the old one atomically; creates the project
// folder when missing. A symbolic link is followed and its target replaced. A
// file that exists but cannot be read or written is left alone (failure), and on
// any failure the old file is untouched.
Status save_settings(const Settings& s);

}  // namespace murivel::shell
