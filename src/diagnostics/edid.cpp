/*
 * Checks an EDID file and renders it as labelled text lines. check_edid() accepts raw bytes, or
 * hex text when the first byte is not 0, and refuses anything that is not whole 128-byte blocks
 * with a zero byte sum and the fixed header. decode_edid() decodes the base block, then at most
 * one CEA extension, writing through a Printer that joins printf-style pieces into whole lines for
 * the TextSink. Every field is read through Block, whose out-of-range reads answer 0, so short
 * input yields zeros instead of reads past the span. The detailed-timing counter is shared by
 * reference, so timings are numbered across both blocks.
 */
#include "diagnostics/edid.h"

#include <algorithm>
#include <iterator>

#include "core/text.h"

namespace murivel::diagnostics {
namespace {

// Gathers printf-style pieces into lines: a piece that does not end in "\n"
// leaves the line open for the next one.
class Printer {
 public:
  // Only a reference to the sink is kept, so the sink must outlive the Printer.
  explicit Printer(const TextSink& sink) : sink_(sink) {}
  // Flushes a last piece that never ended in "\n", so its text is not lost when decoding ends
  // mid-line.
  ~Printer() {
    if (!open_.empty()) sink_(open_);
  }
  template <class... Args>
  void operator()(const char* fmt, Args... args) {
    put(format(fmt, args...));
  }
  // Each newline closes and sends the open line; the rest stays open. For example, "a\nb" sends
  // "a" and keeps "b" for the next piece.
  void put(std::string_view text) {
    for (std::size_t nl; (nl = text.find('\n')) != std::string_view::npos;) {
      open_.append(text.substr(0, nl));
      sink_(open_);
      open_.clear();
      text.remove_prefix(nl + 1);
    }
    open_.append(text);
  }

 private:
  const TextSink& sink_;
  std::string open_;
};

// One 128-byte block; reads outside it answer 0 and clear ok().
class Block {
 public:
  // Any index outside the span reads as 0, so a truncated block decodes as zeros.
  explicit Block(std::span<const std::uint8_t> b) : b_(b) {}
  std::uint8_t operator[](std::size_t i) const { return i < b_.size() ? b_[i] : 0; }
  bool has(std::size_t from, std::size_t count) const { return from + count <= b_.size(); }
  // A range that does not fit gives an empty Block, whose every read answers 0.
  Block sub(std::size_t from, std::size_t count) const {
    return has(from, count) ? Block(b_.subspan(from, count)) : Block({});
  }

 private:
  std::span<const std::uint8_t> b_;
};

const char* yes_no(bool v) {
  return v ? "Yes" : "No";
}

struct Vic {
  const char* name;
  const char* aspect;
  const char* description;
};

// Entry k-1 holds code k. find_vic indexes it directly, so the rows must stay in code order with
// no gaps.
constexpr Vic kVics[] = {
    {"DMT0659", "4:3", "640x480p@59.94/60Hz"},            // 1
    {"480p", "4:3", "720x480p@59.94/60Hz"},               // 2
    {"480pH", "16:9", "720x480p@59.94/60Hz"},             // 3
    {"720p", "16:9", "1280x720p@59.94/60Hz"},             // 4
    {"1080i", "16:9", "1920x1080i@59.94/60Hz"},           // 5
    {"480i", "4:3", "720(1440)x480i@59.94/60Hz"},         // 6
    {"480iH", "16:9", "720(1440)x480i@59.94/60Hz"},       // 7
    {"240p", "4:3", "720(1440)x240p@59.94/60Hz"},         // 8
    {"240pH", "16:9", "720(1440)x240p@59.94/60Hz"},       // 9
    {"480i4x", "4:3", "(2880)x480i@59.94/60Hz"},          // 10
    {"480i4xH", "16:9", "(2880)x480i@59.94/60Hz"},        // 11
    {"240p4x", "4:3", "(2880)x240p@59.94/60Hz"},          // 12
    {"240p4xH", "16:9", "(2880)x240p@59.94/60Hz"},        // 13
    {"480p2x", "4:3", "1440x480p@59.94/60Hz"},            // 14
    {"480p2xH", "16:9", "1440x480p@59.94/60Hz"},          // 15
    {"1080p", "16:9", "1920x1080p@59.94/60Hz"},           // 16
    {"576p", "4:3", "720x576p@50Hz"},                     // 17
    {"576pH", "16:9", "720x576p@50Hz"},                   // 18
    {"720p50", "16:9", "1280x720p@50Hz"},                 // 19
    {"1080i25", "16:9", "1920x1080i@50Hz*"},              // 20
    {"576i", "4:3", "720(1440)x576i@50Hz"},               // 21
    {"576iH", "16:9", "720(1440)x576i@50Hz"},             // 22
    {"288p", "4:3", "720(1440)x288p@50Hz"},               // 23
    {"288pH", "16:9", "720(1440)x288p@50Hz"},             // 24
    {"576i4x", "4:3", "(2880)x576i@50Hz"},                // 25
    {"576i4xH", "16:9", "(2880)x576i@50Hz"},              // 26
    {"288p4x", "4:3", "(2880)x288p@50Hz"},                // 27
    {"288p4xH", "16:9", "(2880)x288p@50Hz"},              // 28
    {"576p2x", "4:3", "1440x576p@50Hz"},                  // 29
    {"576p2xH", "16:9", "1440x576p@50Hz"},                // 30
    {"1080p50", "16:9", "1920x1080p@50Hz"},               // 31
    {"1080p24", "16:9", "1920x1080p@23.98/24Hz"},         // 32
    {"1080p25", "16:9", "1920x1080p@25Hz"},               // 33
    {"1080p30", "16:9", "1920x1080p@29.97/30Hz"},         // 34
    {"480p4x", "4:3", "(2880)x480p@59.94/60Hz"},          // 35
    {"480p4xH", "16:9", "(2880)x480p@59.94/60Hz"},        // 36
    {"576p4x", "4:3", "(2880)x576p@50Hz"},                // 37
    {"576p4xH", "16:9", "(2880)x576p@50Hz"},              // 38
    {"1080i25", "16:9", "1920x1080i(1250Total)@50Hz*"},   // 39
    {"1080i50", "16:9", "1920x1080i@100Hz"},              // 40
    {"720p100", "16:9", "1280x720p@100Hz"},               // 41
    {"576p100", "4:3", "720x576p@100Hz"},                 // 42
    {"576p100H", "16:9", "720x576p@100Hz"},               // 43
    {"576i50", "4:3", "720(1440)x576i@100Hz"},            // 44
    {"576i50H", "16:9", "720(1440)x576i@100Hz"},          // 45
    {"1080i60", "16:9", "1920x1080i@119.88/120Hz"},       // 46
    {"720p120", "16:9", "1280x720p@119.88/120Hz"},        // 47
    {"480p119", "4:3", "720x480p@119.88/120Hz"},          // 48
    {"480p119H", "16:9", "720x480p@119.88/120Hz"},        // 49
    {"480i59", "4:3", "720(1440)x480i@119.88/120Hz"},     // 50
    {"480i59H", "16:9", "720(1440)x480i@119.88/120Hz"},   // 51
    {"576p200", "4:3", "720x576p@200Hz"},                 // 52
    {"576p200H", "16:9", "720x576p@200Hz"},               // 53
    {"576i100", "4:3", "720(1440)x576i@200Hz"},           // 54
    {"576i100H", "16:9", "720(1440)x576i@200Hz"},         // 55
    {"480p239", "4:3", "720x480p@239.76/240Hz"},          // 56
    {"480p239H", "16:9", "720x480p@239.76/240Hz"},        // 57
    {"480i119", "4:3", "720(1440)x480i@239.76/240Hz"},    // 58
    {"480i119H", "16:9", "720(1440)x480i@239.76/240Hz"},  // 59
    {"720p24", "16:9", "1280x720p@23.98/24Hz"},           // 60
    {"720p25", "16:9", "1280x720p@25Hz"},                 // 61
    {"720p30", "16:9", "1280x720p@29.97/30Hz"},           // 62
    {"1080p120", "16:9", "1920x1080@119.88/120Hz"},       // 63
    // 64 on: the later editions of the consumer-electronics timing table, named
    // in the same manner (W: a 16:9 raster shown at 64:27, UW: an ultra-wide
    // raster, D: the 4096-wide cinema raster).
    {"1080p100", "16:9", "1920x1080p@100Hz"},            // 64
    {"720p24W", "64:27", "1280x720p@23.98/24Hz"},        // 65
    {"720p25W", "64:27", "1280x720p@25Hz"},              // 66
    {"720p30W", "64:27", "1280x720p@29.97/30Hz"},        // 67
    {"720p50W", "64:27", "1280x720p@50Hz"},              // 68
    {"720p60W", "64:27", "1280x720p@59.94/60Hz"},        // 69
    {"720p100W", "64:27", "1280x720p@100Hz"},            // 70
    {"720p120W", "64:27", "1280x720p@119.88/120Hz"},     // 71
    {"1080p24W", "64:27", "1920x1080p@23.98/24Hz"},      // 72
    {"1080p25W", "64:27", "1920x1080p@25Hz"},            // 73
    {"1080p30W", "64:27", "1920x1080p@29.97/30Hz"},      // 74
    {"1080p50W", "64:27", "1920x1080p@50Hz"},            // 75
    {"1080p60W", "64:27", "1920x1080p@59.94/60Hz"},      // 76
    {"1080p100W", "64:27", "1920x1080p@100Hz"},          // 77
    {"1080p120W", "64:27", "1920x1080p@119.88/120Hz"},   // 78
    {"UW720p24", "64:27", "1680x720p@23.98/24Hz"},       // 79
    {"UW720p25", "64:27", "1680x720p@25Hz"},             // 80
    {"UW720p30", "64:27", "1680x720p@29.97/30Hz"},       // 81
    {"UW720p50", "64:27", "1680x720p@50Hz"},             // 82
    {"UW720p60", "64:27", "1680x720p@59.94/60Hz"},       // 83
    {"UW720p100", "64:27", "1680x720p@100Hz"},           // 84
    {"UW720p120", "64:27", "1680x720p@119.88/120Hz"},    // 85
    {"UW1080p24", "64:27", "2560x1080p@23.98/24Hz"},     // 86
    {"UW1080p25", "64:27", "2560x1080p@25Hz"},           // 87
    {"UW1080p30", "64:27", "2560x1080p@29.97/30Hz"},     // 88
    {"UW1080p50", "64:27", "2560x1080p@50Hz"},           // 89
    {"UW1080p60", "64:27", "2560x1080p@59.94/60Hz"},     // 90
    {"UW1080p100", "64:27", "2560x1080p@100Hz"},         // 91
    {"UW1080p120", "64:27", "2560x1080p@119.88/120Hz"},  // 92
    {"2160p24", "16:9", "3840x2160p@23.98/24Hz"},        // 93
    {"2160p25", "16:9", "3840x2160p@25Hz"},              // 94
    {"2160p30", "16:9", "3840x2160p@29.97/30Hz"},        // 95
    {"2160p50", "16:9", "3840x2160p@50Hz"},              // 96
    {"2160p60", "16:9", "3840x2160p@59.94/60Hz"},        // 97
    {"2160p24D", "256:135", "4096x2160p@23.98/24Hz"},    // 98
    {"2160p25D", "256:135", "4096x2160p@25Hz"},          // 99
    {"2160p30D", "256:135", "4096x2160p@29.97/30Hz"},    // 100
    {"2160p50D", "256:135", "4096x2160p@50Hz"},          // 101
    {"2160p60D", "256:135", "4096x2160p@59.94/60Hz"},    // 102
    {"2160p24W", "64:27", "3840x2160p@23.98/24Hz"},      // 103
    {"2160p25W", "64:27", "3840x2160p@25Hz"},            // 104
    {"2160p30W", "64:27", "3840x2160p@29.97/30Hz"},      // 105
    {"2160p50W", "64:27", "3840x2160p@50Hz"},            // 106
    {"2160p60W", "64:27", "3840x2160p@59.94/60Hz"},      // 107
    {"720p48", "16:9", "1280x720p@47.95/48Hz"},          // 108
    {"720p48W", "64:27", "1280x720p@47.95/48Hz"},        // 109
    {"UW720p48", "64:27", "1680x720p@47.95/48Hz"},       // 110
    {"1080p48", "16:9", "1920x1080p@47.95/48Hz"},        // 111
    {"1080p48W", "64:27", "1920x1080p@47.95/48Hz"},      // 112
    {"UW1080p48", "64:27", "2560x1080p@47.95/48Hz"},     // 113
    {"2160p48", "16:9", "3840x2160p@47.95/48Hz"},        // 114
    {"2160p48D", "256:135", "4096x2160p@47.95/48Hz"},    // 115
    {"2160p48W", "64:27", "3840x2160p@47.95/48Hz"},      // 116
    {"2160p100", "16:9", "3840x2160p@100Hz"},            // 117
    {"2160p120", "16:9", "3840x2160p@119.88/120Hz"},     // 118
    {"2160p100W", "64:27", "3840x2160p@100Hz"},          // 119
    {"2160p120W", "64:27", "3840x2160p@119.88/120Hz"},   // 120
    {"UW2160p24", "64:27", "5120x2160p@23.98/24Hz"},     // 121
    {"UW2160p25", "64:27", "5120x2160p@25Hz"},           // 122
    {"UW2160p30", "64:27", "5120x2160p@29.97/30Hz"},     // 123
    {"UW2160p48", "64:27", "5120x2160p@47.95/48Hz"},     // 124
    {"UW2160p50", "64:27", "5120x2160p@50Hz"},           // 125
    {"UW2160p60", "64:27", "5120x2160p@59.94/60Hz"},     // 126
    {"UW2160p100", "64:27", "5120x2160p@100Hz"},         // 127
};

// Codes 193-219 follow a gap that the table keeps reserved.
constexpr int kFirstHighVic = 193;
// Entry k holds code kFirstHighVic + k, so a row here is found as code - 193.
constexpr Vic kHighVics[] = {
    {"UW2160p120", "64:27", "5120x2160p@119.88/120Hz"},   // 193
    {"4320p24", "16:9", "7680x4320p@23.98/24Hz"},         // 194
    {"4320p25", "16:9", "7680x4320p@25Hz"},               // 195
    {"4320p30", "16:9", "7680x4320p@29.97/30Hz"},         // 196
    {"4320p48", "16:9", "7680x4320p@47.95/48Hz"},         // 197
    {"4320p50", "16:9", "7680x4320p@50Hz"},               // 198
    {"4320p60", "16:9", "7680x4320p@59.94/60Hz"},         // 199
    {"4320p100", "16:9", "7680x4320p@100Hz"},             // 200
    {"4320p120", "16:9", "7680x4320p@119.88/120Hz"},      // 201
    {"4320p24W", "64:27", "7680x4320p@23.98/24Hz"},       // 202
    {"4320p25W", "64:27", "7680x4320p@25Hz"},             // 203
    {"4320p30W", "64:27", "7680x4320p@29.97/30Hz"},       // 204
    {"4320p48W", "64:27", "7680x4320p@47.95/48Hz"},       // 205
    {"4320p50W", "64:27", "7680x4320p@50Hz"},             // 206
    {"4320p60W", "64:27", "7680x4320p@59.94/60Hz"},       // 207
    {"4320p100W", "64:27", "7680x4320p@100Hz"},           // 208
    {"4320p120W", "64:27", "7680x4320p@119.88/120Hz"},    // 209
    {"UW4320p24", "64:27", "10240x4320p@23.98/24Hz"},     // 210
    {"UW4320p25", "64:27", "10240x4320p@25Hz"},           // 211
    {"UW4320p30", "64:27", "10240x4320p@29.97/30Hz"},     // 212
    {"UW4320p48", "64:27", "10240x4320p@47.95/48Hz"},     // 213
    {"UW4320p50", "64:27", "10240x4320p@50Hz"},           // 214
    {"UW4320p60", "64:27", "10240x4320p@59.94/60Hz"},     // 215
    {"UW4320p100", "64:27", "10240x4320p@100Hz"},         // 216
    {"UW4320p120", "64:27", "10240x4320p@119.88/120Hz"},  // 217
    {"2160p100D", "256:135", "4096x2160p@100Hz"},         // 218
    {"2160p120D", "256:135", "4096x2160p@119.88/120Hz"},  // 219
};

// Indexed by the low nibble of the digital input byte (0x14), so all 16 values have an entry.
constexpr const char* kDigitalInterface[16] = {"Undefined", "DVI",          "HDMI-a",   "HDMI-b",
                                               "MDDI",      "DisdplayPort", "Reserved", "Reserved",
                                               "Reserved",  "Reserved",     "Reserved", "Reserved",
                                               "Reserved",  "Reserved",     "Reserved", "Reserved"};
// Indexed by bits 4-6 of the digital input byte.
constexpr const char* kColourDepth[8] = {"Undefined", "6", "8", "10", "12", "14", "16", "Reserved"};
// Indexed by bits 5-6 of an analogue input byte.
constexpr const char* kVideoLevel[4] = {"0.7, 0.3", "0.714, 0.286", "1, 0.4", "0.7, 0"};
// Indexed by bits 3-4 of the feature byte, used only for digital displays of revision 4 or later.
constexpr const char* kDisplayEncoding[4] = {"", "& YCrCb 4:4:4", "& YCrCb 4:2:2",
                                             "& YCrCb 4:4:4 & YCrCb 4:2:2"};
constexpr const char* kDisplayType[4] = {"Monochrome", "RGB Colour", "Non RGB multicolour",
                                         "Undefined"};
// Slot 0 is bit 7 of byte 0x23 and slot 15 is bit 0 of byte 0x24, matching the loop's slot/8 and
// 0x80 >> slot%8.
constexpr const char* kEstablished[16] = {
    "720x400p @ 70Hz",  "720x400p @ 88Hz",  "640x480p @ 60Hz",  "640x480p @ 67Hz",
    "640x480p @ 72Hz",  "640x480p @ 75Hz",  "800x600p @ 56Hz",  "800x600p @ 60Hz",
    "800x600p @ 72Hz",  "800x600p @ 75Hz",  "832x624p @ 75Hz",  "1024x768i @ 87Hz",
    "1024x768p @ 60Hz", "1024x768p @ 70Hz", "1024x768p @ 75Hz", "1280x1024p @ 75Hz"};
// One slot per bit of bytes 6-11 of an 0xF7 descriptor, bit 7 first. The last five slots have no
// text.
constexpr const char* kEstablished3[48] = {"640 x 350 @ 85 Hz",
                                           "640 x 400 @ 85 Hz",
                                           "720 x 400 @ 85 Hz",
                                           "640 x 480 @ 85 Hz",
                                           "848 x 480 @ 60 Hz",
                                           "800 x 600 @ 85 Hz",
                                           "1024 x 768 @ 85 Hz",
                                           "1152 x 864 @ 75 Hz",
                                           "1280 x 768 @ 60 Hz (RB)",
                                           "1280 x 768 @ 60 Hz",
                                           "1280 x 768 @ 75 Hz",
                                           "1280 x 768 @ 85 Hz",
                                           "1280 x 960 @ 60 Hz",
                                           "1280 x 960 @ 85 Hz",
                                           "1280 x 1024 @ 60 Hz",
                                           "1280 x 1024 @ 85 Hz",
                                           "1360 x 768 @ 60 Hz",
                                           "1440 x 900 @ 60 Hz (RB)",
                                           "1440 x 900 @ 60 Hz",
                                           "1440 x 900 @ 75 Hz",
                                           "1440 x 900 @ 85 Hz",
                                           "1400 x 1050 @ 60 Hz (RB)",
                                           "1400 x 1050 @ 60 Hz",
                                           "1400 x 1050 @ 75 Hz",
                                           "1400 x 1050 @ 85 Hz",
                                           "1680 x 1050 @ 60 Hz (RB)",
                                           "1680 x 1050 @ 60 Hz",
                                           "1680 x 1050 @ 75 Hz",
                                           "1680 x 1050 @ 85 Hz",
                                           "1600 x 1200 @ 60 Hz",
                                           "1600 x 1200 @ 65 Hz",
                                           "1600 x 1200 @ 70 Hz",
                                           "1600 x 1200 @ 75 Hz",
                                           "1600 x 1200 @ 85 Hz",
                                           "1792 x 1344 @ 60 Hz",
                                           "1792 x 1344 @ 75 Hz",
                                           "1856 x 1392 @ 60 Hz",
                                           "1856 x 1392 @ 75 Hz",
                                           "1920 x 1200 @ 60 Hz (RB)",
                                           "1920 x 1200 @ 60 Hz",
                                           "1920 x 1200 @ 75 Hz",
                                           "1920 x 1200 @ 85 Hz",
                                           "1920 x 1440 @ 75 Hz",
                                           "",
                                           "",
                                           "",
                                           "",
                                           ""};

struct Aspect {
  const char* text;
  int num;
  int den;
};
// The index is the top two bits of a standard timing's second byte. Height is width * num / den:
// 1280 with "5:4" gives 1280 * 4 / 5 = 1024.
constexpr Aspect kStdAspect[4] = {{"16:10", 10, 16}, {"4:3", 3, 4}, {"5:4", 4, 5}, {"16:9", 9, 16}};

// Thousandths of a 10-bit chromaticity value, rounded half up.
int thousandths(int c) {
  // u is ten-thousandths truncated, and the last digit rounds. For c = 655, u = 6396, which gives
  // 639 + 1 = 640, printed as 0.640.
  const int u = c * 10000 / 1024;
  return u / 10 + (u % 10 >= 5 ? 1 : 0);
}

std::string gamma_text(int g) {
  // The byte holds gamma * 100 - 100, so 120 prints as "2.20".
  return format("%d.%02d", g / 100 + 1, g % 100);
}

const char* size_aspect(int h_mm, int v_mm) {
  // Guards the division; a zero height shows no aspect.
  if (v_mm == 0) return "";
  // The ratio is in hundredths, truncated. 477x268 mm gives 177, which falls in the 16:9 band.
  const int r = h_mm * 100 / v_mm;
  if (r >= 155 && r <= 160) return "(16:10)";
  if (r >= 171 && r <= 177) return "(16:9)";
  if (r >= 121 && r <= 125) return "(5:4)";
  if (r >= 129 && r <= 133) return "(4:3)";
  return "";
}

// A display descriptor's text: bytes 5-17, ended at the first byte outside 32-127.
std::string descriptor_text(const Block& d) {
  std::string s;
  // At most 13 characters. Stopping at the first byte outside 32-127 ends the text at a line-feed
  // terminator or at padding.
  for (std::size_t i = 5; i < 18 && d[i] >= 32 && d[i] <= 127; ++i)
    s.push_back(static_cast<char>(d[i]));
  return s;
}

void standard_timings(const Block& b, std::size_t from, int count, Printer& out) {
  out("     Std timing:");
  for (int k = 0; k < count; ++k) {
    const int a = b[from + 2 * k], v = b[from + 2 * k + 1];
    // a = 0x81 gives 1280. The minimum 640 and a zero byte both mean the slot holds no timing, so
    // nothing is printed for it.
    const int x = a * 8 + 248;
    if (a == 0 || x <= 640) continue;
    // Only the first printed timing follows the label on its line; later ones start with tabs to
    // line up under it.
    const Aspect& aspect = kStdAspect[v >> 6];
    // The refresh field has six bits: 0x3C is 120 Hz, not 88 Hz.
    out("%s%dx%dp @ %d Hz (%s)\n", k == 0 ? " " : "\t\t ", x, x * aspect.num / aspect.den,
        (v & 0x3F) + 60, aspect.text);
  }
}

// The fields of one 18-byte detailed timing descriptor, still unadjusted for borders.
struct DetailedTiming {
  unsigned pixel_clock = 0;  // 10 kHz units
  int h_active = 0, h_blank = 0, v_active = 0, v_blank = 0;
  int h_front = 0, h_sync = 0, v_front = 0, v_sync = 0;
  int h_border = 0, v_border = 0;
  int h_mm = 0, v_mm = 0;
  std::uint8_t flags = 0;
};

DetailedTiming parse_detailed_timing(const Block& d) {
  DetailedTiming t;
  // Little-endian: 14850 here means 148.50 MHz.
  t.pixel_clock = d[0] | (d[1] << 8);
  // Twelve-bit values: a low byte plus a nibble of byte 4 or 7. With d[2] = 0x80 and d[4] = 0x70,
  // this gives 7 * 256 + 128 = 1920.
  t.h_active = (d[4] >> 4) * 256 + d[2];
  t.h_blank = (d[4] & 0x0F) * 256 + d[3];
  t.v_active = (d[7] >> 4) * 256 + d[5];
  t.v_blank = (d[7] & 0x0F) * 256 + d[6];
  t.h_front = (d[11] >> 6) * 256 + d[8];
  t.h_sync = ((d[11] >> 4) & 3) * 256 + d[9];
  // The vertical porch and sync are 6-bit values: two bits from byte 11 above a nibble of byte 10.
  t.v_front = ((d[11] >> 2) & 3) * 16 + (d[10] >> 4);
  t.v_sync = (d[11] & 3) * 16 + (d[10] & 0x0F);
  // Millimetres, 12 bits each, with the high nibbles shared in byte 14.
  t.h_mm = (d[14] >> 4) * 256 + d[12];
  t.v_mm = (d[14] & 0x0F) * 256 + d[13];
  t.h_border = d[15];
  t.v_border = d[16];
  t.flags = d[17];
  return t;
}

std::string sync_text(std::uint8_t f) {
  const bool digital = f & 0x10;
  std::string s = digital ? "Digital, " : "Analogue, ";
  // Both bits 3 and 4 set means digital separate sync; every other combination is reported as
  // composite.
  if ((f & 0x18) == 0x18) {
    s += "separate, H-sync ";
    s += (f & 0x02) ? "+ve" : "-ve";
    s += ", V-sync ";
    s += (f & 0x04) ? "+ve" : "-ve";
    return s;
  }
  s += "composite, ";
  if (f & 0x04) s += "serrated, ";
  if (digital)
    s += (f & 0x02) ? "+ve" : "-ve";
  else
    s += (f & 0x02) ? " Sync-on-R,G,B" : " Sync-on-G";
  return s;
}

void detailed_timing(const Block& d, int& counter, Printer& out) {
  const DetailedTiming t = parse_detailed_timing(d);
  // Totals come from the raw active sizes; borders are added only for the printed breakdown below.
  const unsigned h_total = t.h_active + t.h_blank, v_total = t.v_active + t.v_blank;
  // Unsigned 32-bit arithmetic as the unit's tools do; no refresh without a total.
  unsigned refresh = 0;
  if (h_total != 0 && v_total != 0) {
    // The division order keeps the values in 32 bits. Clock 14850, totals 2200 and 1125 give
    // 14850000 / 2200 = 6750, then 6750000 / 1125 = 6000 hundredths of a hertz.
    const unsigned r = t.pixel_clock * 1000u / h_total * 1000u / v_total;
    // Rounds up only when the hundredths are above 50, so 6000 gives 60.
    refresh = r / 100 + (r % 100 > 50 ? 1 : 0);
  }
  out(" Det timing #%02d: %dx%d%c/%u\n", counter++, t.h_active, t.v_active,
      (t.flags & 0x80) ? 'i' : 'p', refresh);
  // Tens of kilohertz as MHz with two decimals: 14850 prints as "148.50".
  out("\t\t PxlClk: %3u.%02u MHz\n", t.pixel_clock / 100, t.pixel_clock % 100);
  int h_active = t.h_active, v_active = t.v_active;
  if (t.h_border != 0 || t.v_border != 0) {
    out("\t\t Border: %d,%d\n", t.h_border, t.v_border);
    // Borders widen the shown active size, so the printed totals include them.
    h_active += t.h_border;
    v_active += t.v_border;
  }
  // The three numbers are the front porch, the sync width and what remains of the blanking, i.e.
  // the back porch.
  out("\t\t Htotal: %4d (%4d + %d,%d,%d)\n", h_active + t.h_blank, h_active, t.h_front, t.h_sync,
      t.h_blank - t.h_sync - t.h_front);
  out("\t\t Vtotal: %4d (%4d + %d,%d,%d)\n", v_active + t.v_blank, v_active, t.v_front, t.v_sync,
      t.v_blank - t.v_sync - t.v_front);
  out("\t\t   Sync: %s\n", sync_text(t.flags).c_str());
  out("\t\t   Size: %dx%d mm %s\n", t.h_mm, t.v_mm, size_aspect(t.h_mm, t.v_mm));
}

void colour_points(const Block& d, Printer& out) {
  // An 0xFB descriptor holds up to two entries, at bytes 5 and 10; an index of 0 ends the list.
  for (std::size_t at : {5u, 10u}) {
    const int index = d[at];
    if (index == 0) break;
    const int low = d[at + 1];
    // Ten-bit coordinates: the high byte times 4, plus bits 2-3 (x) or 0-1 (y) of the entry's
    // shared low byte.
    const int x = d[at + 2] * 4 + ((low >> 2) & 3), y = d[at + 3] * 4 + (low & 3);
    out("   Colour Point: #%d %d,%d Gamma = %s\n", index, thousandths(x), thousandths(y),
        gamma_text(d[at + 4]).c_str());
  }
}

void established_timings_3(const Block& d, Printer& out) {
  bool first = true;
  for (int slot = 0; slot < 48; ++slot) {
    if (!(d[6 + slot / 8] & (0x80 >> (slot % 8)))) continue;
    // "%16s" of an empty string pads later lines by 16 spaces, so only the first set bit carries
    // the label.
    out("%16s %s\n", first ? "Est Timing III:" : "", kEstablished3[slot]);
    first = false;
  }
}

void descriptor(const Block& d, int& counter, Printer& out) {
  // A nonzero pixel clock in bytes 0-1 marks a detailed timing; otherwise byte 3 is the tag of a
  // display descriptor.
  if (d[0] != 0 || d[1] != 0) {
    detailed_timing(d, counter, out);
    return;
  }
  switch (d[3]) {
    case 0xFF:
      out("  Serial number: %s\n", descriptor_text(d).c_str());
      break;
    case 0xFE:
      out("         String: %s\n", descriptor_text(d).c_str());
      break;
    case 0xFC:
      out("   Monitor Name: %s\n", descriptor_text(d).c_str());
      break;
    case 0xFD:
      out("  Min Vert Freq: %d Hz\n", d[5]);
      out("  Max Vert Freq: %d Hz\n", d[6]);
      out(" Min Horiz Freq: %d kHz\n", d[7]);
      out(" Max Horiz Freq: %d kHz\n", d[8]);
      // Byte 9 holds the maximum pixel clock in tens of MHz.
      out("Max Pixel Clock: %d MHz\n", d[9] * 10);
      break;
    case 0xFB:
      colour_points(d, out);
      break;
    case 0xFA:
      // An 0xFA descriptor holds six more standard-timing pairs from byte 5, in the same two-byte
      // form as the base block's eight.
      standard_timings(d, 5, 6, out);
      break;
    case 0xF7:
      established_timings_3(d, out);
      break;
    default:
      break;
  }
}

void base_block(const Block& b, int& counter, Printer& out) {
  out("        Version: %d.%d\n", b[0x12], b[0x13]);
  std::string letters;
  // Three 5-bit letters where 1 is 'A'. Bytes 0x04, 0x43 give 1, 2, 3, i.e. "ABC". A zero letter
  // ends the ID early.
  for (int v : {(b[0x08] >> 2) & 0x1F, ((b[0x08] & 3) << 3) | (b[0x09] >> 5), b[0x09] & 0x1F}) {
    if (v == 0) break;
    letters.push_back(static_cast<char>(0x40 + v));
  }
  // The product code is little-endian, so the high byte 0x0B prints first.
  out(" Plug & Play ID: %3s%02X%02X\n", letters.c_str(), b[0x0B], b[0x0A]);
  // The top byte is widened before shifting by 24 so a byte of 0x80 or more cannot shift into the
  // sign of an int.
  const unsigned long serial =
      b[0x0C] | (b[0x0D] << 8) | (b[0x0E] << 16) | (static_cast<unsigned long>(b[0x0F]) << 24);
  out("  Serial num ID: %lu\n", serial);
  // The year byte counts from 1990.
  out("   Manufactured: Week %d %d\n", b[0x10], b[0x11] + 1990);

  const std::uint8_t input = b[0x14];
  // Bit 7 of the input byte selects which of the two layouts below applies to its other bits.
  const bool digital = input & 0x80;
  if (digital) {
    out("      Video I/P: %s\n", kDigitalInterface[input & 0x0F]);
    out("Max Color Depth: %s\n", kColourDepth[(input >> 4) & 7]);
  } else {
    out("      Video I/P: Analog\n");
    out("    Video level: %s\n", kVideoLevel[(input >> 5) & 3]);
    if (input & 0x1F) {
      out("\t\t Sync:");
      static constexpr const char* kSync[5] = {" Blank-to-Black", " Separate", " Composite",
                                               " Sync-on-Green", " Serrated-Vsync"};
      // Bit 4 maps to kSync[0], so the flags print from the highest bit down.
      for (int bit = 4; bit >= 0; --bit)
        if (input & (1 << bit)) out("%s", kSync[4 - bit]);
      out("\n");
    }
  }
  // The bytes hold centimetres; multiplying by 10 shows them in millimetres.
  out("     Image size: %d x %d mm\n", b[0x15] * 10, b[0x16] * 10);
  out("          Gamma: %s\n", gamma_text(b[0x17]).c_str());

  const std::uint8_t features = b[0x18];
  out("  Power control:");
  if (features & 0x80) out(" Standby");
  if (features & 0x40) out(" Suspend");
  if (features & 0x20) out(" Active-Off/VLP");
  out("\n");
  // The meaning of bits 3-4 depends on the display type and revision: the encoding for digital
  // revision-4 displays, the display type otherwise.
  if (digital && b[0x13] >= 4)
    out("    Display Enc: RGB 4:4:4 %s\n", kDisplayEncoding[(features >> 3) & 3]);
  else
    out("   Display Type: %s\n", kDisplayType[(features >> 3) & 3]);
  out("Default CS sRGB: %s\n", yes_no(features & 0x04));
  // Before revision 4, bit 0 reports GTF support; from revision 4 on, the same bit reports
  // continuous frequency.
  if (b[0x13] < 4)
    out("  GTF Supported: %s\n", yes_no(features & 0x01));
  else
    out("Continuous Freq: %s\n", yes_no(features & 0x01));
  out("  Pref Timiming: %s\n", yes_no(features & 0x02));

  // Each coordinate is its high byte times 4, plus two bits of byte 0x19 (red and green) or 0x1A
  // (blue and white) at the given shift.
  auto chroma = [&b](int high, int low_byte, int shift) {
    return thousandths(b[high] * 4 + ((b[low_byte] >> shift) & 3));
  };
  out("   Chromaticity:   red 0.%03d,0.%03d\n", chroma(0x1B, 0x19, 6), chroma(0x1C, 0x19, 4));
  out("                 Green 0.%03d,0.%03d\n", chroma(0x1D, 0x19, 2), chroma(0x1E, 0x19, 0));
  out("                  Blue 0.%03d,0.%03d\n", chroma(0x1F, 0x1A, 6), chroma(0x20, 0x1A, 4));
  out("                 White 0.%03d,0.%03d\n", chroma(0x21, 0x1A, 2), chroma(0x22, 0x1A, 0));

  // Only bytes 0x23-0x24 feed the 16 named slots; the label is skipped when both are zero.
  if (b[0x23] != 0 || b[0x24] != 0) {
    out("  Estab. timing:");
    bool first = true;
    for (int slot = 0; slot < 16; ++slot) {
      if (!(b[0x23 + slot / 8] & (0x80 >> (slot % 8)))) continue;
      out("%s%s\n", first ? " " : "\t\t ", kEstablished[slot]);
      first = false;
    }
  }
  // Bit 7 of byte 0x25 is the single manufacturer timing shown.
  if (b[0x25] & 0x80) out("Manf Res timing: 1152x870p @ 75Hz\n");
  standard_timings(b, 0x26, 8, out);
  // The four 18-byte descriptor slots of the base block. For a short file, sub gives an empty
  // block, whose zeros match no tag and print nothing.
  for (std::size_t at : {0x36, 0x48, 0x5A, 0x6C}) descriptor(b.sub(at, 18), counter, out);
}

std::string latency_value(std::uint8_t v) {
  // 0 shows "N/A" and 255 shows nothing; any other v shows 2 * (v - 1), so 11 shows "20".
  if (v == 0) return "N/A";
  if (v == 255) return "";
  return std::to_string(2 * (v - 1));
}

void hdmi_block(const Block& blk, int n, Printer& out) {
  out("Vendor Specific: HDMI\n");
  // Fields past the block's own payload belong to the next block: not shown.
  auto has = [n](int i) { return i <= n; };
  if (has(5))
    out("Source Phy Addr: %d.%d.%d.%d\n", blk[4] >> 4, blk[4] & 0x0F, blk[5] >> 4, blk[5] & 0x0F);
  if (has(6)) out("  DVI Dual mode: %s\n", yes_no(blk[6] & 0x01));
  // Byte 7 counts units of 5 MHz: 60 shows 300MHz.
  if (has(7)) out(" MAX TDMS Clock: %dMHz\n", blk[7] * 5);
  if (has(6)) {
    out("    Supports AI: %s\n", yes_no(blk[6] & 0x80));
    std::string deep;
    if (blk[6] & 0x40) deep += "48 ";
    if (blk[6] & 0x20) deep += "36 ";
    if (blk[6] & 0x10) deep += "30 ";
    if (blk[6] & 0x08) deep += "Y444";
    out("    Deep Colour: %s\n", deep.c_str());
  }
  // Bit 7 of byte 8 flags the latency fields; the interlaced pair also needs bit 6.
  if (!has(8) || !(blk[8] & 0x80)) return;
  // Audio first, as the label says; bytes 9/10 progressive, 11/12 interlaced.
  if (has(10))
    out("   Latency (A/V: progressive) %s / %s\n", latency_value(blk[10]).c_str(),
        latency_value(blk[9]).c_str());
  if ((blk[8] & 0x40) && has(12))
    out("   Latency (A/V: interlaced) %s / %s\n", latency_value(blk[12]).c_str(),
        latency_value(blk[11]).c_str());
}

const Vic* find_vic(int code) {
  // Codes 1-127 come from the low table and 193-219 from the high one; 0 and 128-192 have no entry
  // and answer null.
  constexpr int kLow = static_cast<int>(std::size(kVics));
  constexpr int kHigh = static_cast<int>(std::size(kHighVics));
  if (code >= 1 && code <= kLow) return &kVics[code - 1];
  if (code >= kFirstHighVic && code < kFirstHighVic + kHigh)
    return &kHighVics[code - kFirstHighVic];
  return nullptr;
}

void video_block(const Block& blk, int n, Printer& out) {
  out(" Short Vid desc: ");
  for (int k = 1; k <= n; ++k) {
    // Bytes 129-192 are codes 1-64 marked native; from 193 on the byte is
    // the whole code (codes above 192 carry no native flag).
    const int byte = blk[k];
    // Byte 0x90 (144) is code 16 marked native, shown as "1080p"; byte 200 is code 200 without the
    // native flag.
    const bool is_native = byte >= 129 && byte <= 192;
    const int code = is_native ? byte - 128 : byte;
    const char* native = is_native ? " (Native)" : "";
    if (k > 1) out("\t\t ");
    if (const Vic* v = find_vic(code)) {
      out("%10s %6s %s %s\n", v->name, v->aspect, v->description, native);
    } else {
      // An unlisted code still takes a row, shown by number with "?" and "Unknown".
      const std::string name = format("VIC %d", code);
      out("%10s %6s %s %s\n", name.c_str(), "?", "Unknown", native);
    }
  }
}

// tag is the top three bits of the header byte and n its length; blk includes the header at index
// 0. Tags 1, 4 and 5 print only their label.
void data_block(const Block& blk, int tag, int n, Printer& out) {
  switch (tag) {
    case 0:
    case 6:
      out("       Reserved:\n");
      break;
    case 1:
      out("     Audio Data:\n");
      break;
    case 4:
      out("  Speaker Alloc:\n");
      break;
    case 5:
      out("  VESA DTC Data:\n");
      break;
    case 7:
      // The type is byte 1: an empty block has none, and is not decoded.
      if (n >= 1) out("   Extended Tag: Type %d Size %d\n", blk[1], n + 1);
      break;
    case 2:
      video_block(blk, n, out);
      break;
    case 3: {
      // The identifier takes bytes 1-3; a shorter block has none to show.
      if (n < 3) break;
      // The 24-bit identifier is stored little-endian; only 0x000C03 is decoded further, as HDMI.
      const unsigned ieee = blk[1] | (blk[2] << 8) | (blk[3] << 16);
      if (ieee == 0x000C03)
        hdmi_block(blk, n, out);
      else
        out("Vendor Specific: %06X len=%d\n", ieee, n);
      break;
    }
  }
}

void cea_block(const Block& x, int& counter, Printer& out) {
  // Byte 1 is the revision, byte 2 the offset d where detailed timings start, and byte 3 holds the
  // flags with the native count in its low nibble.
  out("   CEA EDID Rev: %d\n", x[1]);
  out("Underscan suppt: %s\n", yes_no(x[3] & 0x80));
  out("    Basic Audio: %s\n", yes_no(x[3] & 0x40));
  out("    YCbCr 4:4:4: %s\n", yes_no(x[3] & 0x20));
  out("    YCbCr 4:2:2: %s\n", yes_no(x[3] & 0x10));
  out("   Total Native: %d\n", x[3] & 0x0F);
  const std::size_t d = x[2];
  // Offsets 1-3 would point into the block's own header: nothing to decode.
  if (d < 4) return;
  // Data blocks lie between offset 4 and d. A header of 0x47 gives tag 2 and n = 7, which spans 8
  // bytes.
  for (std::size_t at = 4; at < d;) {
    const int tag = x[at] >> 5, n = x[at] & 0x1F;
    if (at + n + 1 > d) break;  // would run into the detailed timings
    data_block(x.sub(at, n + 1), tag, n, out);
    // Advances by header plus payload; a zero-length block still moves by one, so the loop always
    // ends.
    at += n + 1;
  }
  // Descriptors run from d in 18-byte steps, stopping at a zero pixel clock or where one no longer
  // fits in the 128 bytes.
  for (std::size_t at = d; at + 18 <= 128 && (x[at] != 0 || x[at + 1] != 0); at += 18)
    descriptor(x.sub(at, 18), counter, out);
}

bool is_separator(char c) {
  return c == ' ' || c == ',' || c == '\t' || c == '\r' || c == '\n';
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// HEX text to bytes; false when a token does not parse or no byte results.
bool convert_hex(std::string_view text, std::vector<std::uint8_t>& out) {
  std::size_t i = 0;
  while (i < text.size()) {
    if (is_separator(text[i])) {
      ++i;
      continue;
    }
    // '#' starts a comment that runs to the end of its line.
    if (text[i] == '#') {
      while (i < text.size() && text[i] != '\n') ++i;
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && !is_separator(text[end])) ++end;
    std::string_view token = text.substr(i, end - i);
    i = end;
    // An optional "0x" prefix is dropped, so a bare "0x" is left empty and refused.
    if (token.starts_with("0x")) token.remove_prefix(2);
    // Each token must be one or two hex digits; "ABC" or "0x123" fails the whole conversion.
    if (token.empty() || token.size() > 2) return false;
    int value = 0;
    for (char c : token) {
      const int digit = hex_digit(c);
      if (digit < 0) return false;
      value = value * 16 + digit;
    }
    out.push_back(static_cast<std::uint8_t>(value));
  }
  // Bytes pushed before a failing token stay in out; check_edid clears them.
  return !out.empty();
}

}  // namespace

EdidCheck check_edid(std::span<const std::uint8_t> file) {
  EdidCheck result;
  // A binary EDID starts with the 0x00 header byte, so a nonzero first byte is taken as hex text.
  if (!file.empty() && file[0] != 0) {
    const std::string_view text(reinterpret_cast<const char*>(file.data()), file.size());
    if (!convert_hex(text, result.bytes)) {
      result.bytes.clear();
      result.error = "HEX conversion failure";
      return result;
    }
  } else {
    result.bytes.assign(file.begin(), file.end());
  }
  // Each failure clears the bytes, so a caller sees either a full checked image or an error with
  // no data.
  auto fail = [&result](const char* message) {
    result.bytes.clear();
    result.error = message;
    return result;
  };
  const auto& b = result.bytes;
  // A zero size is also refused, which guarantees the header comparison below has 8 bytes to read.
  if (b.empty() || b.size() % 128 != 0)
    return fail("Unknown EDID file format, not a multiple of 128 bytes ");
  unsigned sum = 0;
  // The sum runs over the whole file; when each 128-byte block sums to 0 mod 256, so does the
  // total.
  for (std::uint8_t v : b) sum += v;
  if (sum % 256 != 0) return fail("Unknown EDID file format, checksum error");
  static constexpr std::uint8_t kHeader[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
  if (!std::equal(std::begin(kHeader), std::end(kHeader), b.begin()))
    return fail("Unknown EDID file format, invalid header");
  return result;
}

void decode_edid(std::span<const std::uint8_t> edid, const TextSink& sink) {
  Printer out(sink);
  // Takes at most the first 128 bytes, so a shorter span still decodes, with zeros for what is
  // missing.
  const Block base(edid.subspan(0, std::min<std::size_t>(edid.size(), 128)));
  int counter = 1;
  base_block(base, counter, out);
  if (edid.size() > 128) {
    out("Number ext blks: %d\n", base[0x7E]);
    // The extension is decoded only when the count byte is exactly 1, and then only if its tag
    // byte is 2 (CEA).
    if (base[0x7E] == 1) {
      out("      Ext block: %d\n", 1);
      const Block ext(edid.subspan(128, std::min<std::size_t>(edid.size() - 128, 128)));
      // The same counter continues, so detailed timings here number on from those of the base
      // block.
      if (ext[0] == 2) cea_block(ext, counter, out);
    }
  }
  // Sends the open line, or an empty line when none is open, so the rendering ends with a blank
  // line and the Printer's destructor has nothing left.
  out("\n");
}

}  // namespace murivel::diagnostics
