#pragma once
// The state of the simulated wall units and how each request is answered. One
// table by function code decides; further codes are added with set_handler().
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace murivel::sim {

inline constexpr int kChannels = 16;
inline constexpr std::uint8_t kNotPlaced = 255;

struct ChannelState {
  std::uint8_t state = 0;     // 0/1 video bus A/B, 2 colour wash, 3 bars, 4 disabled
  std::uint8_t location = 0;  // row * 16 + column
  bool placed = true;
  std::array<std::uint8_t, 3> wash{0, 0, 0};
  std::uint8_t output = 0;  // bits 0-1 filter, bit 2 DVI off, bit 3 analogue off
};

// What a unit keeps over a reset: written by the save codes, brought back by
// the restore codes and by a reset.
struct SavedSettings {
  std::array<std::uint8_t, 9> input{};
  std::uint8_t output_mode = 0;
  std::array<std::uint8_t, kChannels> outputs{};
  std::array<std::uint8_t, kChannels> locations{};
  std::array<bool, kChannels> placed{};
  std::uint8_t split_x = 1, split_y = 1;
  std::array<std::array<std::int16_t, 16>, 11> rows{}, cols{};
};

struct UnitState {
  int id = 0;
  std::array<std::uint8_t, 98> config{};  // the configuration record
  std::array<std::uint8_t, 9> input{};    // the input settings block
  std::uint8_t input_status = 0;
  std::uint16_t pixel_clock = 37125;  // 4 kHz units
  std::uint16_t clock_limit = 41250;
  std::uint8_t output_mode = 0;
  std::array<ChannelState, kChannels> channels{};
  std::uint8_t split_x = 1, split_y = 1;
  // Offsets per split value 1..10, sixteen entries each.
  std::array<std::array<std::int16_t, 16>, 11> rows{}, cols{};
  std::uint8_t brightness = 3;
  int menu_item = 0;
  bool dvi_sync = true;
  std::uint16_t monitors = 0x000F;  // output channels with a monitor, bit 0 channel 1
  bool component_sync = false;
  std::string running_sequence;
  // The playing show as the wall shows it: its legend, the play time of its last
  // record, and why the last show stopped early (empty when it did not).
  std::string sequence_legend;
  std::int64_t sequence_clock_ms = 0;
  std::string sequence_message;
  bool short_version = false;  // a 17-byte version record instead of the longer one
  bool short_input = false;    // a 9-byte input state instead of 14 bytes
  SavedSettings saved;
  std::string startup_sequence;  // the file made the startup sequence, empty: none
  // Actual host, netmask, gateway, DNS and SNTP (dotted order) while DHCP is on.
  std::optional<std::array<std::uint8_t, 20>> dhcp_lease;
};

// The unit's default place of its channel `ch` (0..15): each unit owns a 4 x 4
// block of the wall, unit 0 at the top left, unit 1 right of it, units 2 and 3 below.
std::uint8_t default_location(int unit, int ch);

using Reply = std::optional<std::vector<std::uint8_t>>;
// Answers the data of the reply (without address, unit and function code), or
// none when the request is answered by nothing.
using Handler = std::function<Reply(UnitState& unit, std::span<const std::uint8_t> data)>;

class WallModel {
 public:
  // `units` units with ids 0..units-1 (1..4); `secret` goes into each
  // configuration record.
  explicit WallModel(int units = 1, std::string_view secret = {});

  int unit_count() const { return static_cast<int>(units_.size()); }
  bool has_unit(int id) const { return id >= 0 && id < unit_count(); }
  UnitState& unit(int id) { return units_.at(static_cast<std::size_t>(id)); }

  // A request to one unit; the reply data to hold until the next poll.
  Reply handle(int id, std::uint8_t fn, std::span<const std::uint8_t> data);
  // A broadcast: every unit applies it, none answers.
  void handle_all(std::uint8_t fn, std::span<const std::uint8_t> data);

  void set_handler(std::uint8_t fn, Handler handler);
  // Shell texts of FN_SHELLCMD (for example "delete BF:name") go here.
  void set_shell_hook(std::function<void(int unit, std::string_view text)> hook);
  // Make Startup: copy the named sequence file to the unit's startup file.
  // False when the file is not there.
  void set_startup_hook(std::function<bool(int unit, std::string_view name)> hook);
  // FN_RUNSEQ runs only a sequence this answers true for (without it, any name).
  void set_stored_hook(std::function<bool(int unit, std::string_view name)> hook);
  // FN_SEQIRN: the sequence a keypad character is mapped to, none when unmapped.
  void set_keypad_hook(std::function<std::optional<std::string>(int unit, std::uint8_t key)> hook);
  // Told when a unit starts a sequence (its name) or stops one (empty): run,
  // keypad character, stop and reset.
  void set_play_hook(std::function<void(int unit, std::string_view name)> hook);

  // The front-panel text lines as the unit shows them.
  static std::string panel_line(const UnitState& unit, int line);

 private:
  std::vector<UnitState> units_;
  std::map<std::uint8_t, Handler> handlers_;
  std::function<void(int, std::string_view)> shell_hook_;
  std::function<bool(int, std::string_view)> startup_hook_;
  std::function<bool(int, std::string_view)> stored_hook_;
  std::function<std::optional<std::string>(int, std::uint8_t)> keypad_hook_;
  std::function<void(int, std::string_view)> play_hook_;
  void played(const UnitState& unit);
};

}  // namespace murivel::sim
