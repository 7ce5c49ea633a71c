/*
 * Decodes the data bytes of each state reply into the plain records declared alongside, one
 * decoder per record kind. Each decoder first checks the byte count, and for the configuration
 * sub-records byte 0, and answers none when they do not fit. Fields are then read through the
 * local Fields reader, which gives 0 for any index past the data. Multi-byte numbers are
 * little-endian, and text fields stop at a NUL or at a fixed end byte. The decoders share no state
 * and can be called in any order.
 */
#include "diagnostics/state_records.h"

#include <algorithm>

namespace murivel::diagnostics {
namespace {

// Bounds-checked field access: every read past the data answers 0.
class Fields {
 public:
  explicit Fields(Bytes d) : d_(d) {}
  std::size_t n() const { return d_.size(); }
  // Every typed read below goes through u8, so any byte of a wider field that lies past the data
  // reads as 0.
  std::uint8_t u8(std::size_t i) const { return i < d_.size() ? d_[i] : 0; }
  std::int8_t s8(std::size_t i) const { return static_cast<std::int8_t>(u8(i)); }
  bool bit(std::size_t i, int b) const { return (u8(i) >> b) & 1; }
  std::uint16_t u16(std::size_t i) const {
    // Low byte first: bytes 0x34 0x12 give 0x1234.
    return static_cast<std::uint16_t>(u8(i) | (u8(i + 1) << 8));
  }
  std::int16_t s16(std::size_t i) const { return static_cast<std::int16_t>(u16(i)); }
  // Three bytes, low first: 0x01 0x02 0x03 give 0x030201.
  std::uint32_t u24(std::size_t i) const { return u8(i) + 256u * u16(i + 1); }
  std::uint32_t u32(std::size_t i) const { return u16(i) | (std::uint32_t{u16(i + 2)} << 16); }
  // Text from `from`, ended by a NUL or by byte `cut`.
  std::string text(std::size_t from, std::size_t cut) const {
    std::string s;
    // `cut` is exclusive, so text(21, 37) reads at most the 16 bytes 21 through 36.
    for (std::size_t i = from; i < cut && i < d_.size() && d_[i] != 0; ++i)
      s.push_back(static_cast<char>(d_[i]));
    return s;
  }
  Ipv4 ipv4(std::size_t i) const { return {u8(i), u8(i + 1), u8(i + 2), u8(i + 3)}; }
  // The interface record stores the first dotted octet last.
  Ipv4 ipv4_reversed(std::size_t i) const { return {u8(i + 3), u8(i + 2), u8(i + 1), u8(i)}; }
  template <std::size_t K>
  std::array<std::uint8_t, K> bytes(std::size_t from) const {
    std::array<std::uint8_t, K> a{};
    for (std::size_t k = 0; k < K; ++k) a[k] = u8(from + k);
    return a;
  }

 private:
  Bytes d_;
};

}  // namespace

std::optional<ConfigRecord> decode_config(Bytes d) {
  // Only the full 98-byte form decodes here; decode_interface and decode_power turn that length
  // away, so a FN_GETCFG reply fits at most one of the three.
  if (d.size() != 98) return std::nullopt;
  const Fields f(d);
  ConfigRecord c;
  c.mac = f.bytes<6>(0);
  c.dhcp = f.u8(6) != 0;
  c.ip = f.ipv4(7);
  c.mask = f.ipv4(11);
  c.gateway = f.ipv4(15);
  c.start_options = f.u8(20);
  c.fpga_code = f.text(21, 37);
  c.boot_code = f.text(38, 54);
  // The low nibble of byte 55 becomes a digit character: 0x23 gives '3'.
  c.partition = static_cast<char>('0' + (f.u8(55) & 0x0F));
  c.unit_id = f.u8(56);
  c.vfd_timeout = f.u16(57);
  c.vfd_brightness = f.u8(59) & 3;
  c.init_debug = f.u24(61);
  c.time_zone = f.s8(64);
  c.services = f.u8(65);
  c.keypad = f.bit(66, 0);
  c.host_baud = f.u24(67);
  // A zero host rate falls back by the whole of byte 66, whose bit 0 is also the keypad flag: any
  // non-zero value gives 1200, zero gives 19200.
  if (c.host_baud == 0) c.host_baud = f.u8(66) != 0 ? 1200 : 19200;
  c.loop_baud = f.u24(70);
  if (c.loop_baud == 0) c.loop_baud = 19200;
  c.xtcp_secret = f.text(73, 89);
  c.sntp = f.ipv4(90);
  c.dns = f.ipv4(94);
  return c;
}

std::optional<InterfaceRecord> decode_interface(Bytes d) {
  if (d.empty() || d.size() == 98 || d[0] != 1) return std::nullopt;
  InterfaceRecord r;
  // A short sub-record 1 still answers a record, with `complete` false and every field at its
  // default, which sets it apart from a reply of another kind.
  if (d.size() < 40) return r;
  const Fields f(d);
  r.complete = true;
  r.state = f.u8(1) & 3;
  r.ethernet_state = f.text(2, 19);
  // Each address is stored with its first octet last: bytes 10 1 168 192 give 192.168.1.10.
  r.ip = f.ipv4_reversed(20);
  r.mask = f.ipv4_reversed(24);
  r.gateway = f.ipv4_reversed(28);
  r.dns = f.ipv4_reversed(32);
  r.sntp = f.ipv4_reversed(36);
  return r;
}

std::optional<PowerRecord> decode_power(Bytes d) {
  if (d.empty() || d.size() == 98 || d[0] != 2) return std::nullopt;
  PowerRecord r;
  if (d.size() < 8) return r;
  const Fields f(d);
  r.complete = true;
  r.psu_fault = f.bit(1, 0);
  r.readings = f.bytes<4>(2);
  r.inlet = f.u8(6);
  r.exhaust = f.u8(7);
  return r;
}

std::optional<VersionRecord> decode_version(Bytes d) {
  if (d.size() < 17) return std::nullopt;
  const Fields f(d);
  VersionRecord v;
  // Exactly 17 bytes is the short form, whose text starts at byte 12 and whose hardware number is
  // byte 11 as it stands; longer records start the text at byte 13 and show byte 12 plus 1.
  v.short_form = d.size() == 17;
  v.software = f.text(v.short_form ? 12 : 13, 17);
  v.date = static_cast<std::int32_t>(f.u32(4));
  v.major = f.u8(0);
  v.minor = f.u8(1);
  v.build = f.u16(2);
  v.cpld = f.u8(9) & 0x0F;
  v.options = f.u8(8);
  // Bytes 10 and 11 each give two nibbles, high first: 0x12 0x34 give 1, 2, 3, 4.
  v.fpga = {f.u8(10) >> 4, f.u8(10) & 0x0F, f.u8(11) >> 4, f.u8(11) & 0x0F};
  v.hardware = v.short_form ? f.u8(11) : f.u8(12) + 1;
  return v;
}

std::optional<I2cRecord> decode_i2c(Bytes d) {
  if (d.size() != 3) return std::nullopt;
  return I2cRecord{d[0], d[1], d[2]};
}

std::optional<TftpServerRecord> decode_tftp_server(Bytes d) {
  if (d.size() != 11) return std::nullopt;
  const Fields f(d);
  return TftpServerRecord{f.u8(0) != 0, f.ipv4(1), f.u24(5), f.u24(8)};
}

std::optional<FrontPanelRecord> decode_front_panel(Bytes d) {
  if (d.size() != 41) return std::nullopt;
  const Fields f(d);
  return FrontPanelRecord{f.u8(0), f.bytes<20>(1), f.bytes<20>(21)};
}

std::optional<InputRecord> decode_input(Bytes d) {
  if (d.size() < 9) return std::nullopt;
  const Fields f(d);
  InputRecord r;
  r.source = f.u8(0) & 7;
  r.auto_std = f.bit(1, 0);
  r.locked = f.bit(2, 0);
  r.width = f.s16(3);
  r.height = f.s16(5);
  r.refresh = f.s8(7);
  r.interlace = f.bit(8, 0);
  // The clock block is read only for exactly 14 bytes and the later blocks only for exactly 42;
  // any other count of 9 or more keeps just the base fields.
  if (d.size() == 14) r.clock = InputRecord::Clock{f.s8(9), f.u16(10), f.u16(12)};
  if (d.size() != 42) return r;
  r.mux = InputRecord::Measurement{f.u16(10), f.u16(12), f.u16(14), f.u16(16),
                                   f.u16(18), f.u16(20), f.u16(22)};
  if (r.source == 0) {
    // Bit 3 of byte 41 is inverted: when set, `enabled` is false.
    r.dvi = InputRecord::Dvi{!f.bit(41, 3), f.bit(41, 5), f.bit(41, 4)};
  } else if (r.source == 1 || r.source == 4 || r.source == 5) {
    InputRecord::Stdi s;
    s.locked = f.bit(32, 0);
    s.interlaced = f.bit(24, 0);
    // A standard counts as valid only when bytes 33 and 34 are not both zero and the lock bit at
    // byte 32 is set.
    s.valid_standard = f.u16(33) != 0 && s.locked;
    s.bl = f.s16(25);
    s.lcvs = f.u8(27);
    s.lcf = f.s16(28);
    s.fcl = f.s16(30);
    r.stdi = s;
  }
  return r;
}

std::optional<OutputRecord> decode_output(Bytes d) {
  if (d.size() != 17) return std::nullopt;
  OutputRecord r;
  r.mode = d[0] & 3;
  // Byte 1 + ch holds the filter of channel ch in its low two bits.
  for (std::size_t ch = 0; ch < 16; ++ch) r.filters[ch] = d[1 + ch] & 3;
  return r;
}

std::optional<ChannelRecord> decode_channel(Bytes d) {
  if (d.size() != 5) return std::nullopt;
  // Byte 1 packs x in its low nibble and y in its high one: 0x52 gives x 2, y 5.
  return ChannelRecord{d[0], d[1] & 0x0F, d[1] >> 4, d[2], d[3], d[4]};
}

std::optional<AlignmentRecord> decode_alignment(Bytes d) {
  if (d.size() != 66) return std::nullopt;
  const Fields f(d);
  AlignmentRecord r;
  r.split_x = f.u8(0);
  r.split_y = f.u8(1);
  for (std::size_t k = 0; k < 16; ++k) {
    // Rows fill bytes 2 to 33 and columns bytes 34 to 65, two signed bytes each.
    r.rows[k] = f.s16(2 + 2 * k);
    r.columns[k] = f.s16(34 + 2 * k);
  }
  return r;
}

std::optional<std::uint8_t> decode_one_byte(Bytes d) {
  if (d.size() != 1) return std::nullopt;
  return d[0];
}

std::optional<SequenceRecord> decode_sequence(Bytes d) {
  if (d.empty()) return std::nullopt;
  SequenceRecord r;
  if (d.size() == 1) return r;
  r.running = true;
  // A name is taken only when the last byte is a NUL; otherwise `running` is still true and `name`
  // stays empty.
  r.named = d.back() == 0;
  if (r.named) r.name = Fields(d).text(0, d.size());
  return r;
}

std::optional<DirectoryRecord> decode_directories(Bytes d) {
  if (d.size() != 56) return std::nullopt;
  const Fields f(d);
  DirectoryRecord r;
  r.mounted = f.u8(0) != 0;
  if (!r.mounted) return r;
  for (std::size_t k = 0; k < 5; ++k) {
    // Five 11-byte slots follow the flag, at 1, 12, 23, 34 and 45; only the first 10 bytes of each
    // are read as text.
    const std::size_t at = 1 + 11 * k;
    // A slot whose first byte lies outside 32..127 stays none.
    if (f.u8(at) >= 32 && f.u8(at) <= 127) r.names[k] = f.text(at, at + 10);
  }
  return r;
}

std::optional<DigitiserRecord> decode_digitisers(Bytes d) {
  if (d.size() != 13) return std::nullopt;
  const Fields f(d);
  DigitiserRecord r;
  for (std::size_t k = 0; k < 2; ++k) {
    auto& u = r.units[k];
    // Bytes 0 to 3 and 4 to 7 hold each unit's picture settings; bytes 8 and 9, and bytes 10 and
    // 11, hold one byte per unit.
    u.brightness = f.u8(4 * k);
    u.contrast = f.u8(4 * k + 1);
    u.saturation = f.u8(4 * k + 2);
    u.hue = f.u8(4 * k + 3);
    u.system = f.u8(8 + k) & 7;
    u.vcr = f.bit(8 + k, 7);
    u.source = f.u8(10 + k) & 3;
  }
  r.auto_mode = f.bit(12, 0);
  return r;
}

}  // namespace murivel::diagnostics
