/*
 * Turns FN_RDMONST replies into channel slots and grid cells, and builds one channel's location
 * byte. A reply that is not exactly 32 bytes is refused.
 */
#include "config/alignment_records.h"

#include "core/byte_reader.h"

namespace murivel::config {

std::optional<int> ChannelSlot::cell() const {
  // Location 0x23 gives row 2 and column 3, which is cell 23.
  if (state == kNotPlaced || location >= 160 || (location & 0x0F) >= 10) return std::nullopt;
  return (location >> 4) * 10 + (location & 0x0F);
}

std::optional<std::array<ChannelSlot, 16>> decode_channel_map(Bytes d) {
  if (d.size() != 32) return std::nullopt;
  ByteReader r(d);
  std::array<ChannelSlot, 16> out;
  for (auto& slot : out) {
    slot.state = r.u8();
    slot.location = r.u8();
  }
  if (!r.ok()) return std::nullopt;
  return out;
}

std::uint8_t channel_location(const diagnostics::ChannelRecord& channel) {
  return static_cast<std::uint8_t>(channel.y * 16 + channel.x);
}

}  // namespace murivel::config
