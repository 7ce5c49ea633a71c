/*
 * Decodes the unit's 17-byte output record into the dialog's state and sends each control change
 * at once as an FN_SETOUT or FN_FILTER frame through the UnitPort. read() and choose_unit()
 * replace the settings from the selected unit. The setters first check the enable rules that
 * follow from those settings (DVI-only, fixed filter, and the current mode's channel group), then
 * update and send. copy_text() turns the same state into sequence lines, and channel_list() and
 * parse_channel_list() convert masks to and from text such as "1,3,5-8".
 */
#include "config/video_output.h"

#include "core/byte_reader.h"
#include "core/function_codes.h"
#include "core/text.h"

namespace murivel::config {
namespace {

// One mode byte followed by one byte per channel, 1 + 16.
constexpr std::size_t kRecordSize = 17;
constexpr std::uint8_t kDviOnlyBit = 0x80;      // byte 0
constexpr std::uint8_t kFilterFixedBit = 0x80;  // byte 1
// In a channel byte a set bit means that output is off, so the masks built from it hold the
// inverse.
constexpr std::uint8_t kDviOffBit = 0x04;       // bytes 1..16
constexpr std::uint8_t kAnalogOffBit = 0x08;
constexpr std::uint8_t kAllFilterChannels = 0xFF;

// Frames carry masks low byte first: 0x00F5 goes out as 0xF5, 0x00.
std::uint8_t lo(std::uint16_t v) { return static_cast<std::uint8_t>(v & 0xFF); }
std::uint8_t hi(std::uint16_t v) { return static_cast<std::uint8_t>(v >> 8); }

}  // namespace

std::optional<OutputSettings> decode_output_settings(std::span<const std::uint8_t> data) {
  // With the exact length checked first, the reader cannot run short on a 17-byte record; ok() is
  // still checked below.
  if (data.size() != kRecordSize) return std::nullopt;
  ByteReader in(data);
  OutputSettings s;
  const std::uint8_t head = in.u8();
  // Two bits give modes 0-3; 3 has no button, so mode_button() answers none for it.
  s.mode = head & 3;
  s.dvi_only = (head & kDviOnlyBit) != 0;
  // The defaults are all channels on, so both masks are cleared here and only channels whose
  // off-bit is clear get set.
  s.dvi_mask = s.analog_mask = 0;
  for (int ch = 0; ch < kChannelCount; ++ch) {
    const std::uint8_t b = in.u8();
    // Only channel 1's byte supplies the filter and the fixed-filter flag; the filter bits of the
    // other channels are ignored.
    if (ch == 0) {
      s.filter = b & 3;
      s.filter_fixed = (b & kFilterFixedBit) != 0;
    }
    // Channel byte ch (0-based) maps to mask bit ch: a channel-2 byte of 0x04 clears bit 1 of
    // dvi_mask and leaves bit 1 of analog_mask set.
    const auto bit = static_cast<std::uint16_t>(1u << ch);
    if (!(b & kDviOffBit)) s.dvi_mask |= bit;
    if (!(b & kAnalogOffBit)) s.analog_mask |= bit;
  }
  if (!in.ok()) return std::nullopt;
  return s;
}

VideoOutput::VideoOutput(UnitPort& port, int unit)
    : port_(port), unit_(unit), opening_unit_(unit) {}

ReadOutcome VideoOutput::read() {
  // unit_ may be kEveryUnit; the port sends such a read to the primary unit.
  const auto reply = port_.get(unit_, FN_READOUT);
  if (!reply) {
    // A silent unit keeps the previous settings; only the error line changes.
    message_ = kReadFailed;
    return ReadOutcome::kNoReply;
  }
  const auto settings = decode_output_settings(*reply);
  // A reply of the wrong length keeps both the settings and the message line as they were.
  if (!settings) return ReadOutcome::kBadLength;
  settings_ = *settings;
  message_.clear();
  return ReadOutcome::kRead;
}

std::optional<int> VideoOutput::mode_button() const {
  if (settings_.mode < 0 || settings_.mode >= kModeCount) return std::nullopt;
  return settings_.mode;
}

bool VideoOutput::group_enabled(ChannelGroup group) const {
  // A unit reporting mode 3 enables neither group, so every channel control refuses.
  if (group == ChannelGroup::kDvi) return settings_.mode == kModeDvi;
  return settings_.mode == kModeYprpb || settings_.mode == kModeRgb;
}

std::uint16_t VideoOutput::mask(ChannelGroup group) const {
  return group == ChannelGroup::kDvi ? settings_.dvi_mask : settings_.analog_mask;
}

ChannelGroup VideoOutput::mode_group() const {
  return settings_.mode == kModeDvi ? ChannelGroup::kDvi : ChannelGroup::kAnalog;
}

void VideoOutput::send_mode(std::uint16_t mask) {
  const auto mode = static_cast<std::uint8_t>(settings_.mode);
  // All sixteen on goes as a one-byte frame holding only the mode. Any other mask adds two bytes:
  // mode 1 with 0x00F5 sends {1, 0xF5, 0x00}.
  if (mask == kAllChannels) {
    port_.send(unit_, FN_SETOUT, std::span(&mode, 1));
  } else {
    const std::uint8_t data[3] = {mode, lo(mask), hi(mask)};
    port_.send(unit_, FN_SETOUT, data);
  }
}

bool VideoOutput::set_mode(int mode) {
  if (mode < 0 || mode >= kModeCount) return false;
  // A DVI-only unit accepts mode 0 alone.
  if (mode != kModeDvi && !component_enabled()) return false;
  settings_.mode = mode;
  // Switching mode resends the mask of the new mode's group, so going to YPrPb sends the analogue
  // mask, not the DVI one.
  send_mode(mask(mode_group()));
  return true;
}

bool VideoOutput::set_channel(ChannelGroup group, int channel, bool on) {
  if (channel < 1 || channel > kChannelCount || !group_enabled(group)) return false;
  auto& m = group == ChannelGroup::kDvi ? settings_.dvi_mask : settings_.analog_mask;
  // Channel 3 off from 0xFFFF clears bit 2, leaving 0xFFFB.
  const auto bit = static_cast<std::uint16_t>(1u << (channel - 1));
  m = static_cast<std::uint16_t>(on ? (m | bit) : (m & ~bit));
  // A box always sends the mask, even when it completes all sixteen.
  const auto mode = static_cast<std::uint8_t>(settings_.mode);
  const std::uint8_t data[3] = {mode, lo(m), hi(m)};
  port_.send(unit_, FN_SETOUT, data);
  return true;
}

bool VideoOutput::check_all(ChannelGroup group) {
  if (!group_enabled(group)) return false;
  (group == ChannelGroup::kDvi ? settings_.dvi_mask : settings_.analog_mask) = kAllChannels;
  send_mode(kAllChannels);
  return true;
}

bool VideoOutput::set_channels(std::uint16_t mask) {
  // Only the current mode's group is written. Unlike check_all, the three-byte form is sent even
  // for 0xFFFF.
  const ChannelGroup group = mode_group();
  if (!group_enabled(group)) return false;
  (group == ChannelGroup::kDvi ? settings_.dvi_mask : settings_.analog_mask) = mask;
  const std::uint8_t data[3] = {static_cast<std::uint8_t>(settings_.mode), lo(mask), hi(mask)};
  port_.send(unit_, FN_SETOUT, data);
  return true;
}

bool VideoOutput::set_filter(int filter) {
  if (filter < 0 || filter > 3 || !filter_enabled()) return false;
  settings_.filter = filter;
  // The first byte, 0xFF, addresses every filter channel; the second is the filter 0-3, as named
  // in kFilterNames.
  const std::uint8_t data[2] = {kAllFilterChannels, static_cast<std::uint8_t>(filter)};
  port_.send(unit_, FN_FILTER, data);
  return true;
}

void VideoOutput::save() { port_.send(unit_, FN_SAVEOUT); }

ReadOutcome VideoOutput::choose_unit(int unit) {
  // The unit changes even when the read that follows fails.
  unit_ = unit;
  // With all units chosen nothing is read: the shown settings stay those of the last unit read,
  // while later frames go to every unit.
  if (unit == kEveryUnit) return ReadOutcome::kRead;
  return read();
}

std::string VideoOutput::copy_text() const {
  // The comment and send lines follow send_mode's two frame forms, so the copied sequence sends
  // the same bytes; each line ends in CR LF. Unit 2, mode 0 and mask 0x00F5 give "send 7 2
  // FN_SETOUT 0 &0x00F5".
  const bool dvi = settings_.mode == kModeDvi;
  const std::uint16_t m = mask(mode_group());
  std::string out;
  if (m == kAllChannels) {
    out += dvi ? "; Set DVI video output, enable all O/Ps\r\n"
               : "; Set (Analog) video output type, enable all O/Ps\r\n";
    out += format("send 7 %d FN_SETOUT %d\r\n", unit_, settings_.mode);
  } else {
    out += dvi ? "; Set DVI video output, enable selected O/Ps\r\n"
               : "; Set (Analog) video output type, enable selected O/Ps\r\n";
    out += format("send 7 %d FN_SETOUT %d &0x%04X\r\n", unit_, settings_.mode, unsigned{m});
  }
  out += "; Set video output filter mode\r\n";
  out += format("send 7 %d FN_FILTER 0xFF %d\r\n", unit_, settings_.filter);
  return out;
}

std::string mode_name(int mode) {
  if (mode >= 0 && mode < kModeCount) return std::string(kModeNames[static_cast<std::size_t>(mode)]);
  return format("unknown (%d)", mode);
}

std::string channel_list(std::uint16_t mask) {
  std::string out;
  // Walks the bits from channel 1 and extends each set bit into the longest run after it: 0x00F5
  // gives "1,3,5-8", 0xFFFF gives "1-16" and 0 gives "none".
  for (int ch = 0; ch < kChannelCount;) {
    if (!((mask >> ch) & 1)) {
      ++ch;
      continue;
    }
    int end = ch;
    while (end + 1 < kChannelCount && ((mask >> (end + 1)) & 1)) ++end;
    if (!out.empty()) out += ',';
    out += end == ch ? format("%d", ch + 1) : format("%d-%d", ch + 1, end + 1);
    ch = end + 1;
  }
  return out.empty() ? "none" : out;
}

Result<std::uint16_t> parse_channel_list(std::string_view text) {
  if (text == "all") return kAllChannels;
  if (text == "none") return std::uint16_t{0};
  const auto bad = [&] {
    return fail(with_arg("Channels are all, none or numbers 1 to 16 such as 1,3,5-8, not '%s'",
                         text));
  };
  std::uint16_t mask = 0;
  std::size_t start = 0;
  // Using <= lets a trailing comma yield an empty last item, which then fails to parse. Empty text
  // and ",," are refused the same way.
  while (start <= text.size()) {
    // Without a comma find answers npos, which is clamped so the last item runs to the end of the
    // text.
    const std::size_t comma = std::min(text.find(',', start), text.size());
    const std::string_view item = text.substr(start, comma - start);
    const std::size_t dash = item.find('-');
    // Each end must be a whole number 1..16, and a reversed range such as 8-5 is refused. Repeated
    // or overlapping items just set the same bits again.
    const auto first = parse_number<int>(item.substr(0, dash), 1, kChannelCount);
    const auto last =
        dash == std::string_view::npos ? first : parse_number<int>(item.substr(dash + 1), 1, kChannelCount);
    if (!first || !last || *last < *first) return bad();
    for (int ch = *first; ch <= *last; ++ch) mask |= static_cast<std::uint16_t>(1u << (ch - 1));
    start = comma + 1;
  }
  return mask;
}

}  // namespace murivel::config
