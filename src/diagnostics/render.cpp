/*
 * Turns the unit's reply records into listing lines. render_record splits a record into its reply
 * fields with parse_reply_record and finds the first kRenderers entry whose code matches. That
 * entry decodes the data into a record and writes it into a Lines buffer, which then goes to the
 * sink followed by an empty line. A truncated reply, an unknown code, or data the decoder rejects
 * falls back to hex_dump. front_panel_text uses the same parsing and front-panel decoder to build
 * the display text.
 */
#include "diagnostics/render.h"

#include <algorithm>
#include <ctime>
#include <string_view>
#include <vector>

#include "core/function_codes.h"
#include "core/text.h"
#include "diagnostics/state_records.h"

namespace murivel::diagnostics {
namespace {

// Collects a renderer's lines; a text holding "\n" becomes several lines.
class Lines {
 public:
  // Splits on every newline, so a text ending in "\n" adds an empty line after it: "Global:\n"
  // gives "Global:" and "". A text with no newline adds exactly one line.
  void add(std::string_view text) {
    std::size_t start = 0;
    for (std::size_t nl; (nl = text.find('\n', start)) != std::string_view::npos; start = nl + 1)
      lines_.emplace_back(text.substr(start, nl - start));
    lines_.emplace_back(text.substr(start));
  }
  // Formats with printf rules before splitting. Because the values pass through C varargs, strings
  // must be given as c_str().
  template <class... Args>
  void operator()(const char* fmt, Args... args) {
    add(format(fmt, args...));
  }
  void blank() { lines_.emplace_back(); }
  const std::vector<std::string>& lines() const { return lines_; }

 private:
  std::vector<std::string> lines_;
};

// A table lookup that yields "?" for any index at or past the table size.
template <std::size_t K>
const char* pick(const char* const (&table)[K], unsigned index) {
  return index < K ? table[index] : "?";
}

constexpr const char* kOnOff[] = {"Off", "On"};
constexpr const char* kNoYes[] = {"No", "Yes"};
constexpr const char* kOnOffUpper[] = {"OFF", "ON"};
constexpr const char* kDigitiserSource[] = {"Composite 1", "Composite 2", "S-Video", "?"};
constexpr const char* kDigitiserSystem[] = {"PAL",   "NTSC", "SECAM", "NTSC50",
                                            "PAL60", "?",    "?",     "?"};
constexpr const char* kScan[] = {"Prog.", "Int."};
constexpr const char* kInputSource[] = {"DVI", "YPrPb",   "CVBS",   "S-Video",
                                        "VGA", "YPrPb:2", "CVBS:2", "S-Video:2"};
constexpr const char* kChannelState[] = {"Video bus A", "Video bus B", "Colour Wash", "Colour Bars",
                                         "Disabled"};
constexpr const char* kFilter[] = {"Off", "Horizontal", "Vertical", "On"};
constexpr const char* kOutputMode[] = {"DVI", "?", "YPrPb", "RGB"};
constexpr const char* kInterfaceState[] = {"Unused", "Up", "Down", "Test"};
constexpr const char* kPsuState[] = {"OK", "Fault"};

// The unit does its arithmetic in wrapping 32-bit integers; do the same
// without relying on signed overflow.
std::int32_t wrap_mul(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}
std::int32_t safe_div(std::int32_t a, std::int32_t b) {
  // INT32_MIN / -1 overflows in signed arithmetic, so division by -1 is done as unsigned negation
  // instead. A zero divisor is not handled here, so callers test for it first.
  if (b == -1) return static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(a));
  return a / b;
}

// Formats an offset given in half hours as signed hours: 11 gives "+5.5", -3 gives "-1.5" and 0
// gives "+0".
std::string time_zone(int half_hours) {
  int a = half_hours;
  std::string s = a >= 0 ? "+" : "-";
  if (a < 0) a = -a;
  s += std::to_string(a / 2);
  if (a & 1) s += ".5";
  return s;
}

std::string dotted(const Ipv4& a) {
  return format("%d.%d.%d.%d", a[0], a[1], a[2], a[3]);
}

// The lines of a record decoded by `decode`, or a rejection for the dump.
template <typename Record>
bool render_with(std::optional<Record> (*decode)(Bytes), void (*write)(const Record&, Lines&),
                 Bytes d, Lines& out) {
  // A nullopt from the decoder returns false, which makes render_record fall back to the hex dump.
  // Any decoded record counts as rendered, even when the writer prints nothing.
  const auto record = decode(d);
  if (!record) return false;
  write(*record, out);
  return true;
}

void write_config(const ConfigRecord& c, Lines& out) {
  out("  A: partition: %c", c.partition);
  out(" Start options: %02X", c.start_options);
  std::string services;
  // The service flags are tested in display order (2, 1, 4, 8), not bit order, and each name keeps
  // a trailing space.
  if (c.services & 2) services += "TELNET ";
  if (c.services & 1) services += "HTTP ";
  if (c.services & 4) services += "XTCP ";
  if (c.services & 8) services += "TFTP ";
  out("      Services: %s", services.c_str());
  out("    Init debug: %06X", c.init_debug);
  out("        Keypad: %s", kOnOff[c.keypad]);
  out(" Host baudrate: %u", c.host_baud);
  out(" Loop baudrate: %u", c.loop_baud);
  out("          BOOT: %s", c.boot_code.c_str());
  out("          FPGA: %s", c.fpga_code.c_str());
  out("       Unit ID: %d", c.unit_id);
  out("   XTCP Secret: %s", c.xtcp_secret.c_str());
  out("   VFD timeout: %d", c.vfd_timeout);
  out("VFD brightness: %d", c.vfd_brightness);
  out("      Timezone: GMT %s", time_zone(c.time_zone).c_str());
  out("   MAC Address: %02X:%02X:%02X:%02X:%02X:%02X", c.mac[0], c.mac[1], c.mac[2], c.mac[3],
      c.mac[4], c.mac[5]);
  // With DHCP on, an extra "Fallback:-" line comes before the address block.
  if (c.dhcp) {
    out("          DHCP: On");
    out("Fallback:-");
  } else {
    out("          DHCP: Off");
  }
  out("    IP Address: %s", dotted(c.ip).c_str());
  out("          Mask: %s", dotted(c.mask).c_str());
  out("       Gateway: %s", dotted(c.gateway).c_str());
  out("    DNS Server: %s", dotted(c.dns).c_str());
  out("   SNTP Server: %s", dotted(c.sntp).c_str());
}

void write_interface(const InterfaceRecord& r, Lines& out) {
  // An incomplete record prints nothing, yet render_with still reports success, so the listing
  // shows only the trailing empty line.
  if (!r.complete) return;
  out("      IF State: %s", kInterfaceState[r.state & 3]);
  out("Ethernet state: %s", r.ethernet_state.c_str());
  out("    IP Address: %s", dotted(r.ip).c_str());
  out("          Mask: %s", dotted(r.mask).c_str());
  out("       Gateway: %s", dotted(r.gateway).c_str());
  out("    DNS Server: %s", dotted(r.dns).c_str());
  out("   SNTP Server: %s", dotted(r.sntp).c_str());
}

void write_power(const PowerRecord& r, Lines& out) {
  if (!r.complete) return;
  out("     PSU State: %s", kPsuState[r.psu_fault]);
  // Raw readings are scaled so that 192 reads as the nominal voltage. A reading of 200 on the 3.3V
  // rail gives 200*3.3/192 = 3.4375, printed "3.44V".
  out("   1.8V supply: %1.2fV", r.readings[0] * 1.8 / 192);
  out("   2.5V supply: %1.2fV", r.readings[1] * 2.5 / 192);
  out("   3.3V supply: %1.2fV", r.readings[2] * 3.3 / 192);
  out("     5V supply: %1.2fV", r.readings[3] * 5.0 / 192);
  out("    Inlet Temp: %d Deg. C", r.inlet);
  out("       Exhaust: %d Deg. C", r.exhaust);
}

bool render_getcfg(Bytes d, Lines& out) {
  // A 98-byte reply is always treated as configuration. Other sizes try the interface decoder
  // first, and the power decoder only if that one rejects the data.
  if (d.size() == 98) return render_with(decode_config, write_config, d, out);
  return render_with(decode_interface, write_interface, d, out) ||
         render_with(decode_power, write_power, d, out);
}

void write_version(const VersionRecord& v, Lines& out) {
  out("Software: %s", v.software.c_str());
  // A date of zero or less is left out.
  if (v.date > 0) out("    Date: %s", ctime_text(v.date).c_str());
  out(" Version: %d.%02d.%04d", v.major, v.minor, v.build);
  out("    CPLD: %d", v.cpld);
  out(" Options: %02X", v.options);
  // The short form prints two numbers. The long form turns four small values into digit
  // characters, so {1,2,3,4} prints "1.234".
  if (v.short_form)
    out("    FPGA: %d.%02d", v.fpga[0], v.fpga[1]);
  else
    out("    FPGA: %c.%c%c%c", '0' + v.fpga[0], '0' + v.fpga[1], '0' + v.fpga[2], '0' + v.fpga[3]);
  out("Hardware: %d", v.hardware);
}

void write_i2c(const I2cRecord& r, Lines& out) {
  out("    Address: [%02X] %d", r.address, r.address);
  out("Sub-address: [%02X] %d", r.sub_address, r.sub_address);
  out("       Data: [%02X] %d", r.data, r.data);
}

void write_tftp_server(const TftpServerRecord& r, Lines& out) {
  out("   Server: %s", r.running ? "Running" : "Not running");
  out("  Address: %s", dotted(r.address).c_str());
  out(" BF: Free: %u", r.bf_free);
  out("BF: Dirty: %u", r.bf_dirty);
}

// A front-panel line as text, up to its first NUL.
std::string line_text(const std::array<std::uint8_t, 20>& line) {
  std::string s;
  // Stops at the first NUL; a line with no NUL yields all 20 bytes.
  for (std::uint8_t b : line) {
    if (b == 0) break;
    s.push_back(static_cast<char>(b));
  }
  return s;
}

void write_front_panel(const FrontPanelRecord& r, Lines& out) {
  out("Brightness: %d", r.brightness);
  out("1: %s", line_text(r.line1).c_str());
  out("2: %s", line_text(r.line2).c_str());
}

void write_input_common(const InputRecord& r, Lines& out) {
  out("    Width: %d", r.width);
  out("   Height: %d", r.height);
  out("  Refresh: %d", r.refresh);
  out("Interlace: %s", kNoYes[r.interlace]);
}

std::string polarity(int a, int b) {
  // Reported as inverted only when b is below a; equal values count as normal.
  return b < a ? "Inverted (+ve)" : "Normal (-ve)";
}

void write_measurement(const InputRecord::Measurement& m, Lines& out) {
  out.blank();
  out("MUX FPGA");
  out.blank();
  const int c = m.pixel_clock;
  // A zero pixel clock is also the divisor used below, so every derived line prints N/A instead.
  if (c == 0) {
    for (const char* label :
         {"    Width", "   Height", "   H-sync", "   V-sync", "  Refresh", "Line Freq"})
      out("%s: N/A", label);
    out("Pixel Clk: Not present");
    return;
  }
  out("    Width: %d", m.width);
  out("   Height: %d", m.height);
  const int ha = m.h_a, hb = m.h_b, va = m.v_a, vb = m.v_b;
  out("   H-sync: %s [%d:%d]", polarity(ha, hb).c_str(), hb, ha);
  out("   V-sync: %s [%d:%d]", polarity(va, vb).c_str(), vb, va);
  // The printed pixel clock is 4*c kHz, so d is 100 times the frame's pixel count divided by c,
  // and 400000000/d is the refresh rate in millihertz. With totals of 2200 by 1125 and c = 37125:
  // d = 6666 and r = 60006 ("60.006 Hz"). Then x = 1125*60006 = 67506750 ("67.506 kHz"), and the
  // clock prints "148.500 MHz".
  const std::int32_t d = wrap_mul(wrap_mul(ha + hb, va + vb), 100) / c;
  // d is zero when c exceeds 100 times the pixel count. Returning here avoids dividing by it, and
  // also skips the trailing blank line.
  if (d == 0) return;
  const std::int32_t r = safe_div(400000000, d);
  out("  Refresh: %d.%03d Hz", r / 1000, r % 1000);
  const std::int32_t x = wrap_mul(va + vb, r);
  out("Line Freq: %d.%03d kHz", x / 1000000, (x / 1000) % 1000);
  out("Pixel Clk: %d.%03d MHz", 4 * c / 1000, 4 * c % 1000);
  out.blank();
}

void write_stdi(const InputRecord& r, const InputRecord::Stdi& s, Lines& out) {
  out("AD7401 STDI");
  out.blank();
  out("   Locked: %s", kNoYes[s.locked]);
  out("       BL: %-5d 28.63636 MHz clocks in 8 lines", s.bl);
  out("     LCVS: %-5d Lines in a V-sync pulse", s.lcvs);
  out("      LCF: %-5d Lines in a field", s.lcf);
  out("      FCL: %-5d 28.63636 clocks/256 in a field", s.fcl);
  out("     Scan: %s", kScan[s.interlaced]);
  // FCL counts clocks/256 per field, so 28636360/fcl is 256 times the field rate. q/256 gives
  // whole hertz and q*1000/256 gives three decimals: fcl = 1866 gives q = 15346, printed "59.945
  // Hz".
  if (s.fcl != 0) {
    const std::int32_t q = safe_div(28636360, s.fcl);
    out("  Refresh: %d.%03d Hz", q / 256, (wrap_mul(q, 1000) / 256) % 1000);
  }
  // 229090880 is eight times 28636360, matching BL's count over eight lines, so p is the line rate
  // in Hz: bl = 14560 gives p = 15734, printed "15.734 kHz". A zero count skips the line.
  if (s.bl != 0) {
    const std::int32_t p = safe_div(229090880, s.bl);
    out("Line Freq: %d.%03d kHz", p / 1000, p % 1000);
  }
  out.blank();
  if (s.valid_standard) {
    out("Valid input video standard");
    out.blank();
    write_input_common(r, out);
    out.blank();
  } else {
    out("Unsupported/Invalid video standard");
    out.blank();
  }
}

void write_input(const InputRecord& r, Lines& out) {
  out("   Source: %s", kInputSource[r.source & 7]);
  out(" Auto Std: %s", kOnOff[r.auto_std]);
  out("   Locked: %s", kNoYes[r.locked]);
  write_input_common(r, out);
  // The clock, MUX, DVI and STDI blocks are each optional and appear in that order when present.
  if (r.clock) {
    const int c = r.clock->pixel_clock, limit = r.clock->limit;
    out("    Status %d", r.clock->status);
    out("Pixel Clk: %d.%03d MHz", 4 * c / 1000, 4 * c % 1000);
    out("    Limit: %d.%03d MHz", 4 * limit / 1000, 4 * limit % 1000);
  }
  if (r.mux) write_measurement(*r.mux, out);
  if (r.dvi) {
    out.blank();
    out("DVI Receiver state");
    out.blank();
    out("  Enabled: %s", kNoYes[r.dvi->enabled]);
    out(" Hot plug: %s", kNoYes[r.dvi->hot_plug]);
    out("   Active: %s", kNoYes[r.dvi->active]);
  }
  if (r.stdi) write_stdi(r, *r.stdi, out);
}

void write_output(const OutputRecord& r, Lines& out) {
  out("Video Output settings");
  out(" Output mode: %s", kOutputMode[r.mode & 3]);
  // Compares every filter with the first. When all of them agree, one summary line replaces the
  // per-channel list.
  const bool same =
      std::all_of(r.filters.begin(), r.filters.end(), [&r](int f) { return f == r.filters[0]; });
  if (same) {
    out("Filter state: All %s", kFilter[r.filters[0] & 3]);
    return;
  }
  out("       Filter state:");
  // Masking with 3 keeps each index within the four filter names.
  for (int ch = 0; ch < 16; ++ch) out("Channel %02d: %s", ch + 1, kFilter[r.filters[ch] & 3]);
}

void write_channel(const ChannelRecord& r, Lines& out) {
  // Masked values 5 to 7 are clamped to index 4, "Disabled". Any state of 4 or more stops before
  // the position and wash lines.
  out(" Channel state: %s", pick(kChannelState, std::min(r.state & 7, 4)));
  if (r.state >= 4) return;
  out("Position (x,y): %d,%d", r.x, r.y);
  out("    Wash (RGB): %d,%d,%d", r.red, r.green, r.blue);
}

// Eight offsets as "%04X " each, sign-extended first.
std::string offsets(const std::array<std::int16_t, 16>& values, std::size_t from) {
  // Each value is sign-extended before the unsigned conversion, and %04X sets only a minimum
  // width. So 0x12 prints "0012 " while -2 prints "FFFFFFFE ".
  std::string s;
  for (std::size_t k = from; k < from + 8; ++k)
    s += format("%04X ", static_cast<unsigned>(static_cast<int>(values[k])));
  return s;
}

void write_alignment(const AlignmentRecord& r, Lines& out) {
  out("Split: %d,%d", r.split_x, r.split_y);
  out("  Row: %s", offsets(r.rows, 0).c_str());
  out("\t%s", offsets(r.rows, 8).c_str());
  out("  Col: %s", offsets(r.columns, 0).c_str());
  out("\t%s", offsets(r.columns, 8).c_str());
}

void write_request_file(const std::uint8_t& v, Lines& out) {
  // Only 0 and 1 have names; any other value prints "Error".
  out("Req file: %s", v == 0 ? "Not present" : v == 1 ? "Present" : "Error");
}

void write_squeeze(const std::uint8_t& v, Lines& out) {
  out(v != 0 ? "Squeeze running" : "Squeeze not running");
}

void write_sequence(const SequenceRecord& r, Lines& out) {
  // A running sequence without a name prints nothing.
  if (!r.running)
    out("No sequence file running");
  else if (r.named)
    out("Sequence file \"%s\" running", r.name.c_str());
}

void write_directories(const DirectoryRecord& r, Lines& out) {
  if (!r.mounted) {
    out("File system not mounted");
    return;
  }
  for (int k = 0; k < 5; ++k) {
    // Each of the five slots without a name is shown as Spare.
    if (r.names[k])
      out("Dir %d = \"%s\"", k + 1, r.names[k]->c_str());
    else
      out("Dir %d = Spare", k + 1);
  }
}

void write_digitisers(const DigitiserRecord& r, Lines& out) {
  // The trailing "\n" makes Lines add an empty line after this text, as it also does for the VCR
  // and auto-mode lines.
  out("Digitiser settings\n");
  for (int k = 0; k < 2; ++k) {
    const auto& u = r.units[k];
    out("Digitiser %d:", k + 1);
    out("  Brightness: %d", u.brightness);
    out("    Contrast: %d", u.contrast);
    out("  Saturation: %d", u.saturation);
    out("         Hue: %d", u.hue);
    out("      System: %s", kDigitiserSystem[u.system & 7]);
    out("      Source: %s", kDigitiserSource[u.source & 3]);
    out("    VCR Mode: %s\n", kOnOffUpper[u.vcr]);
  }
  out("Global:");
  out("   Auto mode: %s\n", kOnOffUpper[r.auto_mode]);
}

// Binds a decoder and a writer at compile time into a plain function pointer with one shared
// signature, so kRenderers can hold every pair.
template <auto Decode, auto Write>
bool renderer(Bytes d, Lines& out) {
  return render_with(Decode, Write, d, out);
}

struct Renderer {
  std::uint8_t code;
  bool (*render)(Bytes, Lines&);
};

// render_record searches this table in order and uses only the first entry whose code matches.
// Both one-byte replies share decode_one_byte and differ only in the writer.
constexpr Renderer kRenderers[] = {
    {FN_GETCFG, render_getcfg},
    {FN_GETRLS, renderer<decode_version, write_version>},
    {FN_RDI2C, renderer<decode_i2c, write_i2c>},
    {kFnTftpServer, renderer<decode_tftp_server, write_tftp_server>},
    {FN_VFDMSG, renderer<decode_front_panel, write_front_panel>},
    {FN_GETIN, renderer<decode_input, write_input>},
    {FN_READOUT, renderer<decode_output, write_output>},
    {FN_RDMONST, renderer<decode_channel, write_channel>},
    {FN_RDASYM, renderer<decode_alignment, write_alignment>},
    {kFnFileExists, renderer<decode_one_byte, write_request_file>},
    {kFnSqueezeState, renderer<decode_one_byte, write_squeeze>},
    {FN_READSEQ, renderer<decode_sequence, write_sequence>},
    {kFnFileSystem, renderer<decode_directories, write_directories>},
    {kFnDigitisers, renderer<decode_digitisers, write_digitisers>},
};

}  // namespace

std::string ctime_text(std::time_t t) {
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm tm{};
  // Converts in the local time zone; a failed conversion yields an empty string.
  if (localtime_r(&t, &tm) == nullptr) return {};
  // Follows ctime's layout without its trailing newline, with the day of the month right-aligned
  // in three columns. The % 7 and % 12 keep the name lookups in range.
  return format("%.3s %.3s%3d %.2d:%.2d:%.2d %d", kDays[tm.tm_wday % 7], kMonths[tm.tm_mon % 12],
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, 1900 + tm.tm_year);
}

std::optional<ReplyRecord> parse_reply_record(std::span<const std::uint8_t> record) {
  // At least four bytes and a declared length of three or more guarantee that the three leading
  // frame bytes exist.
  if (record.size() < 4 || record[0] < 3) return std::nullopt;
  const std::size_t available = record.size() - 1;
  // The first byte gives the frame length. The frame is cut to the bytes actually present and
  // marked truncated when the length claims more: a 10-byte record with length 12 gives a 9-byte
  // frame, truncated.
  const auto frame = record.subspan(1, std::min<std::size_t>(record[0], available));
  return ReplyRecord{frame[0], frame[1], frame[2], frame.subspan(3), record[0] > available};
}

void hex_dump(std::uint8_t code, std::span<const std::uint8_t> data, const TextSink& sink) {
  sink(format("FN=%d, %d data bytes", code, static_cast<int>(data.size())));
  for (std::size_t o = 0; o < data.size(); o += 16) {
    const auto run = data.subspan(o, std::min<std::size_t>(16, data.size() - o));
    std::string line = format("%04X ", static_cast<unsigned>(o));
    for (std::uint8_t b : run) line += format("%02X ", b);
    // Padding the hex part to 50 columns lines up the ASCII column. A full run uses 48 columns
    // plus 2 spaces; a 5-byte run uses 15 plus 35.
    line.append(50 - 3 * run.size(), ' ');
    for (std::uint8_t b : run) line.push_back(b >= 32 && b <= 126 ? static_cast<char>(b) : '.');
    sink(line);
  }
}

void render_record(std::span<const std::uint8_t> record, const TextSink& sink) {
  const auto reply = parse_reply_record(record);
  if (!reply) return;
  for (const Renderer& r : kRenderers) {
    // A truncated reply skips every entry, so it always ends in the hex dump.
    if (r.code != reply->code || reply->truncated) continue;
    Lines lines;
    // A decoder rejection leaves the loop and falls through to the hex dump, and nothing from the
    // partial Lines is sent.
    if (!r.render(reply->data, lines)) break;
    for (const auto& line : lines.lines()) sink(line);
    sink("");
    return;
  }
  hex_dump(reply->code, reply->data, sink);
}

std::optional<FrontPanel> front_panel_text(std::span<const std::uint8_t> record) {
  const auto reply = parse_reply_record(record);
  // Exactly 41 data bytes are accepted. Any other size, or a truncated or unparsable reply, yields
  // nullopt.
  if (!reply || reply->truncated || reply->data.size() != 41) return std::nullopt;
  const auto panel_record = decode_front_panel(reply->data);
  // The display's own glyphs for a few codes; anything else unprintable is a blank.
  auto clean = [](std::uint8_t b) -> char {
    if (b >= 32 && b <= 126) return static_cast<char>(b);
    switch (b) {
      case 26:
        return 'C';
      case 29:
        return '^';
      case 30:
        return '<';
      case 157:
        return '/';
      default:
        return ' ';
    }
  };
  FrontPanel panel;
  // Only the low two bits are kept, giving a brightness of 0 to 3.
  panel.brightness = panel_record->brightness & 3;
  // Each line starts with a space and ends in CRLF, and every byte goes through clean. Unlike
  // line_text, a NUL becomes a blank instead of ending the line.
  for (const auto* line : {&panel_record->line1, &panel_record->line2}) {
    panel.text.push_back(' ');
    for (std::uint8_t b : *line) panel.text.push_back(clean(b));
    panel.text += "\r\n";
  }
  return panel;
}

}  // namespace murivel::diagnostics
