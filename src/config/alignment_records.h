#pragma once
// Replies the alignment model reads: the alignment record, the channel map
// (all channels or one) and the input picture size. Plain records; the length
// is checked first and nothing is read past the data given.
#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace murivel::config {

using Bytes = std::span<const std::uint8_t>;

// FN_RDASYM, 66 data bytes: split, ten row offsets, ten column offsets.
struct AlignmentReply {
  int split_x = 1, split_y = 1;
  std::array<int, 10> rows{}, columns{};
};
std::optional<AlignmentReply> decode_alignment_reply(Bytes d);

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
// FN_RDMONST {channel}: 5 data bytes, state and location first.
std::optional<ChannelSlot> decode_channel_slot(Bytes d);

// FN_GETIN: at least 9 data bytes; the input picture size.
struct InputSize {
  int width = 0, height = 0;
};
std::optional<InputSize> decode_input_size(Bytes d);

}  // namespace murivel::config
