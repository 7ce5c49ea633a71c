#include "diagnostics/render.h"

#include <algorithm>
#include <cstdarg>
#include <ctime>
#include <string_view>
#include <vector>

#include "diagnostics/format.h"

namespace murivel::diagnostics {
namespace {

// Bounds-checked field access: every read past the data answers 0.
class Fields {
 public:
  explicit Fields(std::span<const std::uint8_t> d) : d_(d) {}
  std::size_t n() const { return d_.size(); }
  std::uint8_t u8(std::size_t i) const { return i < d_.size() ? d_[i] : 0; }
  std::int8_t s8(std::size_t i) const { return static_cast<std::int8_t>(u8(i)); }
  std::uint16_t u16(std::size_t i) const {
    return static_cast<std::uint16_t>(u8(i) | (u8(i + 1) << 8));
  }
  std::int16_t s16(std::size_t i) const { return static_cast<std::int16_t>(u16(i)); }
  std::uint32_t u24(std::size_t i) const { return u8(i) + 256u * u16(i + 1); }
  // Text from `from`, ended by a NUL or by byte `cut`.
  std::string text(std::size_t from, std::size_t cut) const {
    std::string s;
    for (std::size_t i = from; i < cut && i < d_.size() && d_[i] != 0; ++i)
      s.push_back(static_cast<char>(d_[i]));
    return s;
  }
  std::string ipv4(std::size_t i) const {
    return format("%d.%d.%d.%d", u8(i), u8(i + 1), u8(i + 2), u8(i + 3));
  }
  // The interface record stores the first dotted octet last.
  std::string ipv4_reversed(std::size_t i) const {
    return format("%d.%d.%d.%d", u8(i + 3), u8(i + 2), u8(i + 1), u8(i));
  }

 private:
  std::span<const std::uint8_t> d_;
};

// Collects a renderer's lines; a text holding "\n" becomes several lines.
class Lines {
 public:
  void add(std::string_view text) {
    std::size_t start = 0;
    for (std::size_t nl; (nl = text.find('\n', start)) != std::string_view::npos; start = nl + 1)
      lines_.emplace_back(text.substr(start, nl - start));
    lines_.emplace_back(text.substr(start));
  }
  void operator()(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
    va_list ap;
    va_start(ap, fmt);
    add(vformat(fmt, ap));
    va_end(ap);
  }
  void blank() { lines_.emplace_back(); }
  const std::vector<std::string>& lines() const { return lines_; }

 private:
  std::vector<std::string> lines_;
};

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
  if (b == -1) return static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(a));
  return a / b;
}

std::string time_zone(std::int8_t v) {
  int a = v;
  std::string s = a >= 0 ? "+" : "-";
  if (a < 0) a = -a;
  s += std::to_string(a / 2);
  if (a & 1) s += ".5";
  return s;
}

bool render_config(const Fields& f, Lines& out) {
  out("  A: partition: %c", '0' + (f.u8(55) & 0x0F));
  out(" Start options: %02X", f.u8(20));
  std::string services;
  const std::uint8_t sv = f.u8(65);
  if (sv & 2) services += "TELNET ";
  if (sv & 1) services += "HTTP ";
  if (sv & 4) services += "XTCP ";
  if (sv & 8) services += "TFTP ";
  out("      Services: %s", services.c_str());
  out("    Init debug: %06X", f.u24(61));
  out("        Keypad: %s", kOnOff[f.u8(66) & 1]);
  std::uint32_t host = f.u24(67);
  if (host == 0) host = f.u8(66) != 0 ? 1200 : 19200;
  out(" Host baudrate: %u", host);
  std::uint32_t loop = f.u24(70);
  if (loop == 0) loop = 19200;
  out(" Loop baudrate: %u", loop);
  out("          BOOT: %s", f.text(38, 54).c_str());
  out("          FPGA: %s", f.text(21, 37).c_str());
  out("       Unit ID: %d", f.u8(56));
  out("   XTCP Secret: %s", f.text(73, 89).c_str());
  out("   VFD timeout: %d", f.u16(57));
  out("VFD brightness: %d", f.u8(59) & 3);
  out("      Timezone: GMT %s", time_zone(f.s8(64)).c_str());
  out("   MAC Address: %02X:%02X:%02X:%02X:%02X:%02X", f.u8(0), f.u8(1), f.u8(2), f.u8(3), f.u8(4),
      f.u8(5));
  if (f.u8(6) != 0) {
    out("          DHCP: On");
    out("Fallback:-");
  } else {
    out("          DHCP: Off");
  }
  out("    IP Address: %s", f.ipv4(7).c_str());
  out("          Mask: %s", f.ipv4(11).c_str());
  out("       Gateway: %s", f.ipv4(15).c_str());
  out("    DNS Server: %s", f.ipv4(94).c_str());
  out("   SNTP Server: %s", f.ipv4(90).c_str());
  return true;
}

bool render_getcfg(const Fields& f, Lines& out) {
  if (f.n() == 98) return render_config(f, out);
  if (f.n() == 0) return false;
  if (f.u8(0) == 1) {
    if (f.n() < 40) return true;
    out("      IF State: %s", kInterfaceState[f.u8(1) & 3]);
    out("Ethernet state: %s", f.text(2, 19).c_str());
    out("    IP Address: %s", f.ipv4_reversed(20).c_str());
    out("          Mask: %s", f.ipv4_reversed(24).c_str());
    out("       Gateway: %s", f.ipv4_reversed(28).c_str());
    out("    DNS Server: %s", f.ipv4_reversed(32).c_str());
    out("   SNTP Server: %s", f.ipv4_reversed(36).c_str());
    return true;
  }
  if (f.u8(0) == 2) {
    if (f.n() < 8) return true;
    out("     PSU State: %s", kPsuState[f.u8(1) & 1]);
    out("   1.8V supply: %1.2fV", f.u8(2) * 1.8 / 192);
    out("   2.5V supply: %1.2fV", f.u8(3) * 2.5 / 192);
    out("   3.3V supply: %1.2fV", f.u8(4) * 3.3 / 192);
    out("     5V supply: %1.2fV", f.u8(5) * 5.0 / 192);
    out("    Inlet Temp: %d Deg. C", f.u8(6));
    out("       Exhaust: %d Deg. C", f.u8(7));
    return true;
  }
  return false;
}

// ctime()'s 24-character form without its line break, in local time.
std::string ctime_text(std::time_t t) {
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm tm{};
  if (localtime_r(&t, &tm) == nullptr) return {};
  return format("%.3s %.3s%3d %.2d:%.2d:%.2d %d", kDays[tm.tm_wday % 7], kMonths[tm.tm_mon % 12],
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, 1900 + tm.tm_year);
}

bool render_version(const Fields& f, Lines& out) {
  if (f.n() < 17) return false;
  const bool old = f.n() == 17;
  out("Software: %s", f.text(old ? 12 : 13, 17).c_str());
  const auto seconds = static_cast<std::int32_t>(f.u16(4) | (std::uint32_t{f.u16(6)} << 16));
  if (seconds > 0) out("    Date: %s", ctime_text(seconds).c_str());
  out(" Version: %d.%02d.%04d", f.u8(0), f.u8(1), f.u16(2));
  out("    CPLD: %d", f.u8(9) & 0x0F);
  out(" Options: %02X", f.u8(8));
  if (old) {
    out("    FPGA: %d.%02d", f.u8(10) >> 4, f.u8(10) & 0x0F);
    out("Hardware: %d", f.u8(11));
  } else {
    out("    FPGA: %c.%c%c%c", '0' + (f.u8(10) >> 4), '0' + (f.u8(10) & 0x0F),
        '0' + (f.u8(11) >> 4), '0' + (f.u8(11) & 0x0F));
    out("Hardware: %d", f.u8(12) + 1);
  }
  return true;
}

bool render_i2c(const Fields& f, Lines& out) {
  if (f.n() != 3) return false;
  out("    Address: [%02X] %d", f.u8(0), f.u8(0));
  out("Sub-address: [%02X] %d", f.u8(1), f.u8(1));
  out("       Data: [%02X] %d", f.u8(2), f.u8(2));
  return true;
}

bool render_tftp_server(const Fields& f, Lines& out) {
  if (f.n() != 11) return false;
  out("   Server: %s", f.u8(0) != 0 ? "Running" : "Not running");
  out("  Address: %s", f.ipv4(1).c_str());
  out(" BF: Free: %u", f.u24(5));
  out("BF: Dirty: %u", f.u24(8));
  return true;
}

bool render_front_panel(const Fields& f, Lines& out) {
  if (f.n() != 41) return false;
  out("Brightness: %d", f.u8(0));
  out("1: %s", f.text(1, 21).c_str());
  out("2: %s", f.text(21, 41).c_str());
  return true;
}

void input_common(const Fields& f, Lines& out) {
  out("    Width: %d", f.s16(3));
  out("   Height: %d", f.s16(5));
  out("  Refresh: %d", f.s8(7));
  out("Interlace: %s", kNoYes[f.u8(8) & 1]);
}

std::string polarity(int a, int b) {
  return b < a ? "Inverted (+ve)" : "Normal (-ve)";
}

void input_mux(const Fields& f, Lines& out) {
  out.blank();
  out("MUX FPGA");
  out.blank();
  const int c = f.u16(10);
  if (c == 0) {
    for (const char* label :
         {"    Width", "   Height", "   H-sync", "   V-sync", "  Refresh", "Line Freq"})
      out("%s: N/A", label);
    out("Pixel Clk: Not present");
  } else {
    out("    Width: %d", f.u16(12));
    out("   Height: %d", f.u16(14));
    const int ha = f.u16(16), hb = f.u16(18), va = f.u16(20), vb = f.u16(22);
    out("   H-sync: %s [%d:%d]", polarity(ha, hb).c_str(), hb, ha);
    out("   V-sync: %s [%d:%d]", polarity(va, vb).c_str(), vb, va);
    const std::int32_t d = wrap_mul(wrap_mul(ha + hb, va + vb), 100) / c;
    if (d != 0) {
      const std::int32_t r = safe_div(400000000, d);
      out("  Refresh: %d.%03d Hz", r / 1000, r % 1000);
      const std::int32_t x = wrap_mul(va + vb, r);
      out("Line Freq: %d.%03d kHz", x / 1000000, (x / 1000) % 1000);
      out("Pixel Clk: %d.%03d MHz", 4 * c / 1000, 4 * c % 1000);
      out.blank();
    }
  }
  switch (f.u8(0) & 7) {
    case 0: {
      out.blank();
      out("DVI Receiver state");
      out.blank();
      const std::uint8_t b = f.u8(41);
      out("  Enabled: %s", (b & 0x08) ? "No" : "Yes");
      out(" Hot plug: %s", kNoYes[(b >> 5) & 1]);
      out("   Active: %s", kNoYes[(b >> 4) & 1]);
      break;
    }
    case 1:
    case 4:
    case 5: {
      out("AD7401 STDI");
      out.blank();
      out("   Locked: %s", kNoYes[f.u8(32) & 1]);
      const std::int32_t bl = f.s16(25), lcf = f.s16(28), fcl = f.s16(30);
      out("       BL: %-5d 28.63636 MHz clocks in 8 lines", bl);
      out("     LCVS: %-5d Lines in a V-sync pulse", f.u8(27));
      out("      LCF: %-5d Lines in a field", lcf);
      out("      FCL: %-5d 28.63636 clocks/256 in a field", fcl);
      out("     Scan: %s", kScan[f.u8(24) & 1]);
      if (fcl != 0) {
        const std::int32_t q = safe_div(28636360, fcl);
        out("  Refresh: %d.%03d Hz", q / 256, (wrap_mul(q, 1000) / 256) % 1000);
      }
      if (bl != 0) {
        const std::int32_t p = safe_div(229090880, bl);
        out("Line Freq: %d.%03d kHz", p / 1000, p % 1000);
      }
      if (f.u16(33) != 0 && (f.u8(32) & 1)) {
        out.blank();
        out("Valid input video standard");
        out.blank();
        input_common(f, out);
        out.blank();
      } else {
        out.blank();
        out("Unsupported/Invalid video standard");
        out.blank();
      }
      break;
    }
    default:
      break;
  }
}

bool render_input(const Fields& f, Lines& out) {
  if (f.n() < 9) return false;
  out("   Source: %s", kInputSource[f.u8(0) & 7]);
  out(" Auto Std: %s", kOnOff[f.u8(1) & 1]);
  out("   Locked: %s", kNoYes[f.u8(2) & 1]);
  input_common(f, out);
  if (f.n() == 14) {
    out("    Status %d", f.s8(9));
    const int c = f.u16(10), limit = f.u16(12);
    out("Pixel Clk: %d.%03d MHz", 4 * c / 1000, 4 * c % 1000);
    out("    Limit: %d.%03d MHz", 4 * limit / 1000, 4 * limit % 1000);
  } else if (f.n() == 42) {
    input_mux(f, out);
  }
  return true;
}

bool render_output(const Fields& f, Lines& out) {
  if (f.n() != 17) return false;
  out("Video Output settings");
  out(" Output mode: %s", kOutputMode[f.u8(0) & 3]);
  bool same = true;
  for (std::size_t ch = 2; ch <= 16; ++ch) same = same && (f.u8(ch) & 3) == (f.u8(1) & 3);
  if (same) {
    out("Filter state: All %s", kFilter[f.u8(1) & 3]);
  } else {
    out("       Filter state:");
    for (int ch = 1; ch <= 16; ++ch) out("Channel %02d: %s", ch, kFilter[f.u8(ch) & 3]);
  }
  return true;
}

bool render_channel(const Fields& f, Lines& out) {
  if (f.n() != 5) return false;
  const std::uint8_t state = f.u8(0);
  out(" Channel state: %s", pick(kChannelState, (state & 7) > 4 ? 4 : state & 7));
  if (state < 4) {
    out("Position (x,y): %d,%d", f.u8(1) & 0x0F, f.u8(1) >> 4);
    out("    Wash (RGB): %d,%d,%d", f.u8(2), f.u8(3), f.u8(4));
  }
  return true;
}

bool render_alignment(const Fields& f, Lines& out) {
  if (f.n() != 66) return false;
  out("Split: %d,%d", f.u8(0), f.u8(1));
  auto values = [&f](std::size_t at) {
    std::string s;
    for (std::size_t k = 0; k < 8; ++k)
      s += format("%04X ", static_cast<unsigned>(static_cast<int>(f.s16(at + 2 * k))));
    return s;
  };
  out("  Row: %s", values(2).c_str());
  out("\t%s", values(18).c_str());
  out("  Col: %s", values(34).c_str());
  out("\t%s", values(50).c_str());
  return true;
}

bool render_request_file(const Fields& f, Lines& out) {
  if (f.n() != 1) return false;
  const std::uint8_t v = f.u8(0);
  out("Req file: %s", v == 0 ? "Not present" : v == 1 ? "Present" : "Error");
  return true;
}

bool render_squeeze(const Fields& f, Lines& out) {
  if (f.n() != 1) return false;
  out(f.u8(0) != 0 ? "Squeeze running" : "Squeeze not running");
  return true;
}

bool render_sequence(const Fields& f, Lines& out) {
  if (f.n() == 0) return false;
  if (f.n() == 1) {
    out("No sequence file running");
  } else if (f.u8(f.n() - 1) == 0) {
    out("Sequence file \"%s\" running", f.text(0, f.n()).c_str());
  }
  return true;
}

bool render_directories(const Fields& f, Lines& out) {
  if (f.n() != 56) return false;
  if (f.u8(0) == 0) {
    out("File system not mounted");
    return true;
  }
  for (int k = 1; k <= 5; ++k) {
    const std::size_t at = 1 + 11 * (k - 1);
    const std::uint8_t first = f.u8(at);
    if (first >= 32 && first <= 127)
      out("Dir %d = \"%s\"", k, f.text(at, at + 10).c_str());
    else
      out("Dir %d = Spare", k);
  }
  return true;
}

bool render_digitisers(const Fields& f, Lines& out) {
  if (f.n() != 13) return false;
  out("Digitiser settings\n");
  for (int k = 0; k < 2; ++k) {
    out("Digitiser %d:", k + 1);
    out("  Brightness: %d", f.u8(4 * k));
    out("    Contrast: %d", f.u8(4 * k + 1));
    out("  Saturation: %d", f.u8(4 * k + 2));
    out("         Hue: %d", f.u8(4 * k + 3));
    const std::uint8_t system = f.u8(8 + k);
    out("      System: %s", kDigitiserSystem[system & 7]);
    out("      Source: %s", kDigitiserSource[f.u8(10 + k) & 3]);
    out("    VCR Mode: %s\n", kOnOffUpper[system >> 7]);
  }
  out("Global:");
  out("   Auto mode: %s\n", kOnOffUpper[f.u8(12) & 1]);
  return true;
}

struct Renderer {
  std::uint8_t code;
  bool (*render)(const Fields&, Lines&);
};

constexpr Renderer kRenderers[] = {
    {3, render_getcfg},        {4, render_version},      {13, render_i2c},
    {16, render_tftp_server},  {17, render_front_panel}, {20, render_input},
    {23, render_output},       {26, render_channel},     {33, render_alignment},
    {35, render_request_file}, {37, render_squeeze},     {52, render_sequence},
    {56, render_directories},  {67, render_digitisers},
};

}  // namespace

std::optional<ReplyRecord> parse_reply_record(std::span<const std::uint8_t> record) {
  if (record.size() < 4 || record[0] < 3) return std::nullopt;
  const std::size_t available = record.size() - 1;
  const auto frame = record.subspan(1, std::min<std::size_t>(record[0], available));
  return ReplyRecord{frame[0], frame[1], frame[2], frame.subspan(3), record[0] > available};
}

void hex_dump(std::uint8_t code, std::span<const std::uint8_t> data, const TextSink& sink) {
  sink(format("FN=%d, %d data bytes", code, static_cast<int>(data.size())));
  for (std::size_t o = 0; o < data.size(); o += 16) {
    const auto run = data.subspan(o, std::min<std::size_t>(16, data.size() - o));
    std::string line = format("%04X ", static_cast<unsigned>(o));
    for (std::uint8_t b : run) line += format("%02X ", b);
    line.append(50 - 3 * run.size(), ' ');
    for (std::uint8_t b : run) line.push_back(b >= 32 && b <= 126 ? static_cast<char>(b) : '.');
    sink(line);
  }
}

void render_record(std::span<const std::uint8_t> record, const TextSink& sink) {
  const auto reply = parse_reply_record(record);
  if (!reply) return;
  for (const Renderer& r : kRenderers) {
    if (r.code != reply->code || reply->truncated) continue;
    Lines lines;
    if (!r.render(Fields(reply->data), lines)) break;
    for (const auto& line : lines.lines()) sink(line);
    sink("");
    return;
  }
  hex_dump(reply->code, reply->data, sink);
}

std::optional<FrontPanel> front_panel_text(std::span<const std::uint8_t> record) {
  const auto reply = parse_reply_record(record);
  if (!reply || record[0] != 44 || reply->data.size() != 41) return std::nullopt;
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
  panel.brightness = reply->data[0] & 3;
  for (std::size_t line = 0; line < 2; ++line) {
    panel.text.push_back(' ');
    for (std::size_t i = 0; i < 20; ++i)
      panel.text.push_back(clean(reply->data[1 + 20 * line + i]));
    panel.text += "\r\n";
  }
  return panel;
}

}  // namespace murivel::diagnostics
