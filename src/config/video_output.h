#pragma once
// The Video Output Settings model: output format, the DVI and analogue channel
// masks, the picture filter and the unit they go to. Every change is sent at
// once; the view only draws what the model holds.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/result.h"
#include "core/unit_port.h"

namespace murivel::config {

// Output modes as the unit numbers them in FN_SETOUT and FN_READOUT.
inline constexpr int kModeDvi = 0;
inline constexpr int kModeYprpb = 1;
inline constexpr int kModeRgb = 2;
inline constexpr int kModeCount = 3;  // modes with a button; a unit may report others
inline constexpr std::array<std::string_view, kModeCount> kModeNames = {
    "DVI", "Component (YPrPb)", "Component (RGB)"};
inline constexpr std::array<std::string_view, 4> kFilterNames = {"Off", "Horizontal", "Vertical",
                                                                 "On"};

inline constexpr std::uint16_t kAllChannels = 0xFFFF;
inline constexpr int kChannelCount = 16;
inline constexpr std::string_view kReadFailed = " Error reading remote states";

// The FN_READOUT record as this dialog needs it (the diagnostics decoder keeps
// only the mode and the filters).
struct OutputSettings {
  int mode = kModeDvi;  // bits 0-1 of byte 0; 3 has no button
  bool dvi_only = false;
  bool filter_fixed = false;
  int filter = 0;  // channel 1's
  std::uint16_t dvi_mask = kAllChannels, analog_mask = kAllChannels;
};
// None unless exactly 17 data bytes.
std::optional<OutputSettings> decode_output_settings(std::span<const std::uint8_t> data);

enum class ChannelGroup { kDvi, kAnalog };

enum class ReadOutcome {
  kRead,       // applied
  kNoReply,    // the message line shows kReadFailed
  kBadLength,  // ignored
};

class VideoOutput {
 public:
  // `unit` is the application's selected unit (0..3, or kEveryUnit).
  VideoOutput(UnitPort& port, int unit);

  // Reads the selected unit's settings (a read for all units goes to the
  // primary unit) and applies them; anything but a 17-byte reply changes nothing.
  ReadOutcome read();

  // The controls. Each answers false, sending nothing, when its control is
  // disabled.
  bool set_mode(int mode);
  bool set_channel(ChannelGroup group, int channel, bool on);  // channel 1..16
  bool check_all(ChannelGroup group);
  // The whole mask of the current mode's group, as the box click that leaves
  // that mask (mode and mask, also for all sixteen; "Check All" is check_all).
  bool set_channels(std::uint16_t mask);
  bool set_filter(int filter);
  void save();
  // "0".."3" select and read; "*" (kEveryUnit) reads nothing.
  ReadOutcome choose_unit(int unit);
  // The unit the application selects again on closing.
  int unit_after_close() const { return unit_ == kEveryUnit ? opening_unit_ : unit_; }

  // The clipboard text of "Copy".
  std::string copy_text() const;

  // What the view draws.
  int mode() const { return settings_.mode; }
  // The checked output-format button; none for a mode without one.
  std::optional<int> mode_button() const;
  bool component_enabled() const { return !settings_.dvi_only; }
  bool filter_enabled() const { return !settings_.filter_fixed; }
  bool group_enabled(ChannelGroup group) const;
  std::uint16_t mask(ChannelGroup group) const;
  ChannelGroup mode_group() const;  // the group whose mask goes with the mode
  int filter() const { return settings_.filter; }
  bool dvi_only() const { return settings_.dvi_only; }
  bool filter_fixed() const { return settings_.filter_fixed; }
  int unit() const { return unit_; }
  const std::string& message_line() const { return message_; }

 private:
  void send_mode(std::uint16_t mask);

  UnitPort& port_;
  int unit_;
  int opening_unit_;
  OutputSettings settings_;
  std::string message_;
};

// "DVI", "Component (YPrPb)", "Component (RGB)", or "unknown (N)".
std::string mode_name(int mode);
// Channel numbers as "1-16", "1,3,5-8" or "none".
std::string channel_list(std::uint16_t mask);
// The inverse: "all", "none" or numbers 1..16 with commas and ranges.
Result<std::uint16_t> parse_channel_list(std::string_view text);

}  // namespace murivel::config
