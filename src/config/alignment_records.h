#pragma once
// The channel map as the alignment model reads it: FN_RDMONST for all channels.
// The alignment record, one channel's state and the input size are decoded by
// diagnostics/state_records.h. The length is checked first and nothing is read
// past the data given.
#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "diagnostics/state_records.h"

namespace murivel::config {

using Bytes = std::span<const std::uint8_t>;

// One channel of FN_RDMONST: its state (255 = not placed) and location
// (row * 16 + column).
struct ChannelSlot {
  std::uint8_t state = 255;
  std::uint8_t location = 0;
  // The grid cell 0..99 of a placed channel with a location inside the grid.
  std::optional<int> cell() const;
};
inline constexpr std::uint8_t kNotPlaced = 255;

// FN_RDMONST {255}: 32 data bytes, sixteen {state, location} pairs.
std::optional<std::array<ChannelSlot, 16>> decode_channel_map(Bytes d);
// The location byte of one channel's record (FN_RDMONST {channel}).
std::uint8_t channel_location(const diagnostics::ChannelRecord& channel);

}  // namespace murivel::config
