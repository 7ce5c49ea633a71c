#pragma once
// The unit's state records as plain values. Each decoder takes the data bytes
// of a reply (after the function code) and answers none when their count does
// not fit the record; it never reads past them.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "core/function_codes.h"

namespace murivel::diagnostics {

using Bytes = std::span<const std::uint8_t>;
using Ipv4 = std::array<std::uint8_t, 4>;  // in dotted order

// FN_GETCFG, 98 bytes.
struct ConfigRecord {
  std::array<std::uint8_t, 6> mac{};
  bool dhcp = false;
  Ipv4 ip{}, mask{}, gateway{}, dns{}, sntp{};
  std::uint8_t start_options = 0;
  std::string fpga_code, boot_code, xtcp_secret;
  char partition = '0';
  std::uint8_t unit_id = 0;
  std::uint16_t vfd_timeout = 0;
  int vfd_brightness = 0;  // 0..3
  std::uint32_t init_debug = 0;
  int time_zone = 0;          // signed count of half hours
  std::uint8_t services = 0;  // bit 0 HTTP, 1 TELNET, 2 XTCP, 3 TFTP
  bool keypad = false;
  std::uint32_t host_baud = 0, loop_baud = 0;  // defaults applied
};
std::optional<ConfigRecord> decode_config(Bytes d);

// FN_GETCFG sub-record 1 (asked for with the data byte 1). `complete` is false
// for a record under 40 bytes, which carries nothing to show.
struct InterfaceRecord {
  bool complete = false;
  int state = 0;  // 0 unused, 1 up, 2 down, 3 test
  std::string ethernet_state;
  Ipv4 ip{}, mask{}, gateway{}, dns{}, sntp{};
};
// FN_GETCFG sub-record 2; `complete` is false under 8 bytes.
struct PowerRecord {
  bool complete = false;
  bool psu_fault = false;
  std::array<std::uint8_t, 4> readings{};  // 1.8, 2.5, 3.3 and 5 V; 192 is nominal
  std::uint8_t inlet = 0, exhaust = 0;     // degrees C
};
// FN_GETCFG of another length than 98: byte 0 picks the sub-record.
std::optional<InterfaceRecord> decode_interface(Bytes d);
std::optional<PowerRecord> decode_power(Bytes d);

// FN_GETRLS, 17 bytes (short form) or more.
struct VersionRecord {
  bool short_form = false;
  std::string software;
  std::int32_t date = 0;  // seconds since 1970; shown only when positive
  int major = 0, minor = 0, build = 0;
  int cpld = 0;
  std::uint8_t options = 0;
  std::array<int, 4> fpga{};  // nibbles; the short form uses the first two
  int hardware = 0;
};
std::optional<VersionRecord> decode_version(Bytes d);

// FN_RDI2C, 3 bytes.
struct I2cRecord {
  std::uint8_t address = 0, sub_address = 0, data = 0;
};
std::optional<I2cRecord> decode_i2c(Bytes d);

// Code 16, TFTP server state, 11 bytes.
struct TftpServerRecord {
  bool running = false;
  Ipv4 address{};
  std::uint32_t bf_free = 0, bf_dirty = 0;
};
std::optional<TftpServerRecord> decode_tftp_server(Bytes d);

// FN_VFDMSG, 41 bytes: the two front-panel lines as the unit sends them.
struct FrontPanelRecord {
  std::uint8_t brightness = 0;
  std::array<std::uint8_t, 20> line1{}, line2{};
};
std::optional<FrontPanelRecord> decode_front_panel(Bytes d);

// FN_GETIN, 9 bytes or more; the extra blocks depend on the count (14 or 42)
// and, for 42, on the source.
struct InputRecord {
  int source = 0;  // 0 DVI, 1 YPrPb, 2 CVBS, 3 S-Video, 4 VGA, 5-7 second inputs
  bool auto_std = false, locked = false, interlace = false;
  std::int16_t width = 0, height = 0;
  std::int8_t refresh = 0;
  struct Clock {
    std::int8_t status = 0;
    std::uint16_t pixel_clock = 0, limit = 0;  // 4 kHz units
  };
  std::optional<Clock> clock;  // 14 bytes
  struct Measurement {
    std::uint16_t pixel_clock = 0;  // 4 kHz units; 0: no signal measured
    std::uint16_t width = 0, height = 0, h_a = 0, h_b = 0, v_a = 0, v_b = 0;
  };
  std::optional<Measurement> mux;  // 42 bytes
  struct Dvi {
    bool enabled = false, hot_plug = false, active = false;
  };
  std::optional<Dvi> dvi;  // 42 bytes, source 0
  struct Stdi {
    bool locked = false, interlaced = false, valid_standard = false;
    std::int16_t bl = 0, lcf = 0, fcl = 0;
    std::uint8_t lcvs = 0;
  };
  std::optional<Stdi> stdi;  // 42 bytes, sources 1, 4 and 5
};
std::optional<InputRecord> decode_input(Bytes d);

// FN_READOUT, 17 bytes.
struct OutputRecord {
  int mode = 0;                   // 0 DVI, 2 YPrPb, 3 RGB
  std::array<int, 16> filters{};  // 0 off, 1 horizontal, 2 vertical, 3 on
};
std::optional<OutputRecord> decode_output(Bytes d);

// FN_RDMONST, 5 bytes.
struct ChannelRecord {
  std::uint8_t state = 0;  // below 4: a video bus or a colour wash, with position
  int x = 0, y = 0;
  std::uint8_t red = 0, green = 0, blue = 0;
};
std::optional<ChannelRecord> decode_channel(Bytes d);

// FN_RDASYM, 66 bytes.
struct AlignmentRecord {
  std::uint8_t split_x = 0, split_y = 0;
  std::array<std::int16_t, 16> rows{}, columns{};
};
std::optional<AlignmentRecord> decode_alignment(Bytes d);

// Codes 35 (request file: 0 absent, 1 present, else error) and 37 (squeeze
// running when non-zero), one byte each.
std::optional<std::uint8_t> decode_one_byte(Bytes d);

// FN_READSEQ, 1 byte or more.
struct SequenceRecord {
  bool running = false;  // false for the 1-byte "none running" answer
  bool named = false;    // a name ended by a NUL
  std::string name;
};
std::optional<SequenceRecord> decode_sequence(Bytes d);

// Code 56, file-system directories, 56 bytes.
struct DirectoryRecord {
  bool mounted = false;
  std::array<std::optional<std::string>, 5> names;  // none: a spare slot
};
std::optional<DirectoryRecord> decode_directories(Bytes d);

// Code 67, SD digitiser settings, 13 bytes.
struct DigitiserRecord {
  struct Unit {
    std::uint8_t brightness = 0, contrast = 0, saturation = 0, hue = 0;
    int system = 0;  // 0 PAL, 1 NTSC, 2 SECAM, 3 NTSC50, 4 PAL60
    int source = 0;  // 0 composite 1, 1 composite 2, 2 S-Video
    bool vcr = false;
  };
  std::array<Unit, 2> units;
  bool auto_mode = false;
};
std::optional<DigitiserRecord> decode_digitisers(Bytes d);

}  // namespace murivel::diagnostics
