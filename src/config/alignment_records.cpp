#include "config/alignment_records.h"

#include "core/byte_reader.h"

namespace murivel::config {

std::optional<AlignmentReply> decode_alignment_reply(Bytes d) {
  if (d.size() != 66) return std::nullopt;
  ByteReader r(d);
  AlignmentReply out;
  out.split_x = r.u8();
  out.split_y = r.u8();
  for (int& v : out.rows) v = static_cast<std::int16_t>(r.u16le());
  r.seek(34);
  for (int& v : out.columns) v = static_cast<std::int16_t>(r.u16le());
  if (!r.ok()) return std::nullopt;
  return out;
}

std::optional<int> ChannelSlot::cell() const {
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

std::optional<ChannelSlot> decode_channel_slot(Bytes d) {
  if (d.size() != 5) return std::nullopt;
  ByteReader r(d);
  ChannelSlot slot;
  slot.state = r.u8();
  slot.location = r.u8();
  return slot;
}

std::optional<InputSize> decode_input_size(Bytes d) {
  if (d.size() < 9) return std::nullopt;
  ByteReader r(d);
  r.skip(3);
  InputSize out;
  out.width = static_cast<std::int16_t>(r.u16le());
  out.height = static_cast<std::int16_t>(r.u16le());
  return out;
}

}  // namespace murivel::config
