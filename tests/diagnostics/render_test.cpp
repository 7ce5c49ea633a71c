/*
 * Checks the text that render_record produces for reply records, and what front_panel_text pulls
 * out of a front-panel reply. Each case is built from hex strings by hex and patched and wrapped
 * by record into a full frame, then rendered into a vector of lines. A table of cases covers one
 * reply code or edge case each; separate tests vary single bytes of the configuration record, feed
 * short or overlong frames, and check the front-panel extraction. The fixture sets the process
 * time zone before each test, so date lines come out the same on every machine.
 */
#include "diagnostics/render.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace murivel::diagnostics {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Lines = std::vector<std::string>;

// "17 00 2A" -> bytes; blanks are ignored, "'text'" adds the characters.
Bytes hex(std::string_view text) {
  Bytes out;
  // Each byte is two hex digits read with base 16, and blanks between them are skipped. A quoted
  // run is copied byte for byte and needs its closing quote. For example, "17 00 'ab'" gives 0x17,
  // 0x00, 'a', 'b'.
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == ' ') {
      ++i;
    } else if (text[i] == '\'') {
      // Searching from i + 1 skips the opening quote, and the copy stops before the closing quote.
      const std::size_t end = text.find('\'', i + 1);
      out.insert(out.end(), text.begin() + i + 1, text.begin() + end);
      i = end + 1;
    } else {
      out.push_back(
          static_cast<std::uint8_t>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
      i += 2;
    }
  }
  return out;
}

// n zero bytes with the given pieces written at their offsets.
Bytes patched(std::size_t n,
              std::initializer_list<std::pair<std::size_t, std::string_view>> pieces) {
  Bytes out(n, 0);
  // Pieces are copied in order, so a later piece overwrites an earlier one where they overlap.
  // std::copy does no bounds check, so each piece must end within n bytes.
  for (auto [at, text] : pieces) {
    const Bytes b = hex(text);
    std::copy(b.begin(), b.end(), out.begin() + at);
  }
  return out;
}

// A reply record: length byte, address 0x17, unit 0, the code and the data.
Bytes record(std::uint8_t code, const Bytes& data) {
  // The vector is value-initialised, so r[2] (the unit) stays 0. The length byte counts the bytes
  // after itself: 3 header bytes plus the data. For example, 5 data bytes give a 9-byte frame with
  // r[0] = 8.
  Bytes r(data.size() + 4);
  r[0] = static_cast<std::uint8_t>(data.size() + 3);
  r[1] = 0x17;
  r[3] = code;
  std::copy(data.begin(), data.end(), r.begin() + 4);
  return r;
}

// Returns every line render_record hands to the collector, in order.
Lines render(const Bytes& r) {
  Lines lines;
  render_record(r, collect_lines(lines));
  return lines;
}

// Configuration data shared by the table and the time-zone test, which edits copies of it at data
// offsets 64 and 66.
const Bytes kConfig = patched(98, {{0, "00 0A 35 01 02 FF 01 C0 A8 01 14 FF FF FF 00 C0 A8 01 01"},
                                   {20, "3C 'fpga_v2.xsvf'"},
                                   {38, "'BOOTCODE12345678Z' 31 02 2C 01 07"},
                                   {61, "56 34 12 FD 0F 01 00 00 00 80 25 00 'secret'"},
                                   {90, "0A 00 00 05 08 08 04 04"}});

const Bytes kInputMux = patched(42, {{0, "04 00 01 80 07 38 04 3C 00"},
                                     {10, "05 91 80 07 38 04 6C 08 2C 00 60 04 05 00"},
                                     {24, "00 70 1C 06 06 01 2A 07 01 01 00"}});

// name labels the failure through SCOPED_TRACE; code and data go to record, and expected is the
// whole list of rendered lines.
struct Case {
  const char* name;
  std::uint8_t code;
  Bytes data;
  Lines expected;
};

// Most renderings end with an empty line. Data a code cannot render becomes "FN=code, n data
// bytes" followed by a dump of 16 bytes per row. Each row has an offset and three characters per
// byte, padded to 48, then two blanks and the characters, with '.' for bytes that aren't shown.
// For example, 4 bytes leave 12 missing bytes, so the padding is 12 × 3 + 2 = 38 blanks.
const Case kCases[] = {
    {"configuration record",
     3,
     kConfig,
     {"  A: partition: 1",
      " Start options: 3C",
      "      Services: TELNET HTTP XTCP TFTP ",
      "    Init debug: 123456",
      "        Keypad: On",
      " Host baudrate: 1200",
      " Loop baudrate: 9600",
      "          BOOT: BOOTCODE12345678",
      "          FPGA: fpga_v2.xsvf",
      "       Unit ID: 2",
      "   XTCP Secret: secret",
      "   VFD timeout: 300",
      "VFD brightness: 3",
      "      Timezone: GMT -1.5",
      "   MAC Address: 00:0A:35:01:02:FF",
      "          DHCP: On",
      "Fallback:-",
      "    IP Address: 192.168.1.20",
      "          Mask: 255.255.255.0",
      "       Gateway: 192.168.1.1",
      "    DNS Server: 8.8.4.4",
      "   SNTP Server: 10.0.0.5",
      ""}},
    {"interface state",
     3,
     patched(40, {{0, "01 01 'Link up 100Mb'"},
                  {20, "14 01 A8 C0 00 FF FF FF 01 01 A8 C0 08 08 08 08 05 00 00 0A"}}),
     {"      IF State: Up", "Ethernet state: Link up 100Mb", "    IP Address: 192.168.1.20",
      "          Mask: 255.255.255.0", "       Gateway: 192.168.1.1", "    DNS Server: 8.8.8.8",
      "   SNTP Server: 10.0.0.5", ""}},
    {"short interface state prints nothing", 3, hex("01 01 00 00 00"), {""}},
    {"power and temperature",
     3,
     hex("02 01 C0 C0 60 C8 23 2A"),
     {"     PSU State: Fault", "   1.8V supply: 1.80V", "   2.5V supply: 2.50V",
      "   3.3V supply: 1.65V", "     5V supply: 5.21V", "    Inlet Temp: 35 Deg. C",
      "       Exhaust: 42 Deg. C", ""}},
    {"unknown configuration sub-record",
     3,
     hex("03 00 00 41"),
     {"FN=3, 4 data bytes", "0000 03 00 00 41 " + std::string(38, ' ') + "...A"}},
    {"version, 17 bytes",
     4,
     hex("02 05 02 01 00 00 00 00 A5 13 21 04 'MURIV'"),
     {"Software: MURIV", " Version: 2.05.0258", "    CPLD: 3", " Options: A5", "    FPGA: 2.01",
      "Hardware: 4", ""}},
    {"version, 18 bytes with a date",
     4,
     hex("01 00 10 00 00 CA 9A 3B 00 0F 12 34 03 'WALL' 00"),
     {"Software: WALL", "    Date: Sun Sep  9 01:46:40 2001", " Version: 1.00.0016", "    CPLD: 15",
      " Options: 00", "    FPGA: 1.234", "Hardware: 4", ""}},
    {"version with a negative date",
     4,
     hex("01 00 10 00 FF FF FF FF 00 00 12 34 03 'WALL' 00"),
     {"Software: WALL", " Version: 1.00.0016", "    CPLD: 0", " Options: 00", "    FPGA: 1.234",
      "Hardware: 4", ""}},
    {"I2C read",
     13,
     hex("50 10 FF"),
     {"    Address: [50] 80", "Sub-address: [10] 16", "       Data: [FF] 255", ""}},
    {"I2C read of the wrong length",
     13,
     hex("50 10"),
     {"FN=13, 2 data bytes", "0000 50 10 " + std::string(44, ' ') + "P."}},
    {"TFTP server",
     16,
     hex("01 C0 A8 01 14 00 10 00 01 00 01"),
     {"   Server: Running", "  Address: 192.168.1.20", " BF: Free: 4096", "BF: Dirty: 65537", ""}},
    {"front panel",
     17,
     hex("02 'Murivel Wall Unit   ' 'Ready' 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"),
     {"Brightness: 2", "1: Murivel Wall Unit   ", "2: Ready", ""}},
    {"input, common block",
     20,
     hex("01 01 00 80 07 38 04 C4 01"),
     {"   Source: YPrPb", " Auto Std: On", "   Locked: No", "    Width: 1920", "   Height: 1080",
      "  Refresh: -60", "Interlace: Yes", ""}},
    {"input with pixel clock",
     20,
     hex("00 00 01 80 07 38 04 3C 00 FE 05 91 22 A1"),
     {"   Source: DVI", " Auto Std: Off", "   Locked: Yes", "    Width: 1920", "   Height: 1080",
      "  Refresh: 60", "Interlace: No", "    Status -2", "Pixel Clk: 148.500 MHz",
      "    Limit: 165.000 MHz", ""}},
    {"input, no pixel clock, DVI receiver",
     20,
     patched(42, {{0, "00 00 01 80 07 38 04 3C 00"}, {41, "28"}}),
     {"   Source: DVI",
      " Auto Std: Off",
      "   Locked: Yes",
      "    Width: 1920",
      "   Height: 1080",
      "  Refresh: 60",
      "Interlace: No",
      "",
      "MUX FPGA",
      "",
      "    Width: N/A",
      "   Height: N/A",
      "   H-sync: N/A",
      "   V-sync: N/A",
      "  Refresh: N/A",
      "Line Freq: N/A",
      "Pixel Clk: Not present",
      "",
      "DVI Receiver state",
      "",
      "  Enabled: No",
      " Hot plug: Yes",
      "   Active: No",
      ""}},
    {"input measured, analogue standard",
     20,
     kInputMux,
     {"   Source: VGA",
      " Auto Std: Off",
      "   Locked: Yes",
      "    Width: 1920",
      "   Height: 1080",
      "  Refresh: 60",
      "Interlace: No",
      "",
      "MUX FPGA",
      "",
      "    Width: 1920",
      "   Height: 1080",
      "   H-sync: Inverted (+ve) [44:2156]",
      "   V-sync: Inverted (+ve) [5:1120]",
      "  Refresh: 60.006 Hz",
      "Line Freq: 67.506 kHz",
      "Pixel Clk: 148.500 MHz",
      "",
      "AD7401 STDI",
      "",
      "   Locked: Yes",
      "       BL: 7280  28.63636 MHz clocks in 8 lines",
      "     LCVS: 6     Lines in a V-sync pulse",
      "      LCF: 262   Lines in a field",
      "      FCL: 1834  28.63636 clocks/256 in a field",
      "     Scan: Prog.",
      "  Refresh: 60.992 Hz",
      "Line Freq: 31.468 kHz",
      "",
      "Valid input video standard",
      "",
      "    Width: 1920",
      "   Height: 1080",
      "  Refresh: 60",
      "Interlace: No",
      "",
      ""}},
    {"input too short",
     20,
     hex("01 01 00 80 07 38 04 C4"),
     {"FN=20, 8 data bytes", "0000 01 01 00 80 07 38 04 C4 " + std::string(26, ' ') + ".....8.."}},
    {"output, all filters equal",
     23,
     hex("03 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 05"),
     {"Video Output settings", " Output mode: RGB", "Filter state: All Horizontal", ""}},
    {"output, filters differ",
     23,
     hex("01 04 00 00 00 00 00 00 00 00 00 00 00 00 00 02 03"),
     {"Video Output settings", " Output mode: ?",      "       Filter state:", "Channel 01: Off",
      "Channel 02: Off",       "Channel 03: Off",      "Channel 04: Off",      "Channel 05: Off",
      "Channel 06: Off",       "Channel 07: Off",      "Channel 08: Off",      "Channel 09: Off",
      "Channel 10: Off",       "Channel 11: Off",      "Channel 12: Off",      "Channel 13: Off",
      "Channel 14: Off",       "Channel 15: Vertical", "Channel 16: On",       ""}},
    {"channel washing",
     26,
     hex("02 31 0A 14 1E"),
     {" Channel state: Colour Wash", "Position (x,y): 1,3", "    Wash (RGB): 10,20,30", ""}},
    {"channel state past the table", 26, hex("0F 31 0A 14 1E"), {" Channel state: Disabled", ""}},
    {"channel state with high bits",
     26,
     hex("0B 31 0A 14 1E"),
     {" Channel state: Colour Bars", ""}},
    {"alignment",
     33,
     patched(66, {{0,
                   "01 02 FF FF 02 00 03 00 04 00 05 00 06 00 07 00 08 00 09 00 0A 00 0B 00 "
                   "0C 00 0D 00 0E 00 0F 00 10 00"},
                  {64, "FF 7F"}}),
     {"Split: 1,2", "  Row: FFFFFFFF 0002 0003 0004 0005 0006 0007 0008 ",
      "\t0009 000A 000B 000C 000D 000E 000F 0010 ",
      "  Col: 0000 0000 0000 0000 0000 0000 0000 0000 ",
      "\t0000 0000 0000 0000 0000 0000 0000 7FFF ", ""}},
    {"request file absent", 35, hex("00"), {"Req file: Not present", ""}},
    {"request file present", 35, hex("01"), {"Req file: Present", ""}},
    {"request file error", 35, hex("07"), {"Req file: Error", ""}},
    {"squeeze idle", 37, hex("00"), {"Squeeze not running", ""}},
    {"squeeze running", 37, hex("03"), {"Squeeze running", ""}},
    {"no sequence", 52, hex("00"), {"No sequence file running", ""}},
    {"sequence running", 52, hex("'show.sfb' 00"), {"Sequence file \"show.sfb\" running", ""}},
    {"sequence name unterminated", 52, hex("'show'"), {""}},
    {"sequence without data", 52, {}, {"FN=52, 0 data bytes"}},
    {"file system not mounted", 56, Bytes(56, 0), {"File system not mounted", ""}},
    {"file system directories",
     56,
     patched(56, {{0, "01 'sequence'"}, {12, "'etc'"}, {34, "FF 'x'"}, {45, "'ABCDEFGHIJK'"}}),
     {"Dir 1 = \"sequence\"", "Dir 2 = \"etc\"", "Dir 3 = Spare", "Dir 4 = Spare",
      "Dir 5 = \"ABCDEFGHIJ\"", ""}},
    {"digitisers",
     67,
     hex("0A 14 1E 28 32 3C 46 50 81 02 02 01 01"),
     {"Digitiser settings",
      "",
      "Digitiser 1:",
      "  Brightness: 10",
      "    Contrast: 20",
      "  Saturation: 30",
      "         Hue: 40",
      "      System: NTSC",
      "      Source: S-Video",
      "    VCR Mode: ON",
      "",
      "Digitiser 2:",
      "  Brightness: 50",
      "    Contrast: 60",
      "  Saturation: 70",
      "         Hue: 80",
      "      System: SECAM",
      "      Source: Composite 2",
      "    VCR Mode: OFF",
      "",
      "Global:",
      "   Auto mode: ON",
      "",
      ""}},
    {"unknown code",
     99,
     hex("'ABCDEFGHIJKLMNOP' 7F 20 'ST'"),
     {"FN=99, 20 data bytes",
      "0000 41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50   ABCDEFGHIJKLMNOP",
      "0010 7F 20 53 54 " + std::string(38, ' ') + ". ST"}},
};

class RenderTest : public ::testing::Test {
 protected:
  // Dates are shown in local time: pin it.
  void SetUp() override {
    // Date lines use local time. Forcing UTC and calling tzset makes the expected date string hold
    // on any host.
    setenv("TZ", "UTC", 1);
    tzset();
  }
};

TEST_F(RenderTest, RendersEachRecordKind) {
  // SCOPED_TRACE puts the case name on any mismatch, so the loop can go on through every case.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(render(record(c.code, c.data)), c.expected);
  }
}

TEST_F(RenderTest, TimeZoneAndBaudRateRules) {
  // The expected text equals the byte read as a signed value divided by two. For example, 0xFD is
  // -3, giving -1.5, and 0x80 is -128, giving -64.
  struct Zone {
    std::uint8_t byte;
    const char* text;
  } zones[] = {{0x00, "+0"},  {0x18, "+12"},  {0x0F, "+7.5"}, {0xFD, "-1.5"},
               {21, "+10.5"}, {0xFF, "-0.5"}, {0x80, "-64"}};
  for (const auto& z : zones) {
    SCOPED_TRACE(z.text);
    Bytes data = kConfig;
    data[64] = z.byte;
    // Index 13 is the Timezone line in the configuration rendering's line order.
    EXPECT_EQ(render(record(3, data))[13], std::string("      Timezone: GMT ") + z.text);
  }
  Bytes data = kConfig;
  // Clearing this one byte changes two lines, the Keypad setting and the host baud rate.
  data[66] = 0;
  const Lines lines = render(record(3, data));
  EXPECT_EQ(lines[4], "        Keypad: Off");
  EXPECT_EQ(lines[5], " Host baudrate: 19200");
}

TEST_F(RenderTest, ShortAndTruncatedRecords) {
  // A frame of three bytes or fewer has no function code and renders nothing. 0x25 is code 37.
  EXPECT_TRUE(render(hex("02 17 00")).empty());
  EXPECT_TRUE(render(hex("03 17 00")).empty());  // no function code
  EXPECT_EQ(render(hex("03 17 00 25")), (Lines{"FN=37, 0 data bytes"}));
  // The length byte claims more than arrived: dumped, never rendered.
  EXPECT_EQ(render(hex("08 17 00 25 01")),
            (Lines{"FN=37, 1 data bytes", "0000 01 " + std::string(47, ' ') + "."}));
  // Bytes after the frame belong to nothing.
  EXPECT_EQ(render(hex("04 17 00 25 01 99 99")), (Lines{"Squeeze running", ""}));
}

TEST(FrontPanel, CleansBothLines) {
  // The data is 41 bytes: the brightness byte plus two 20-character lines, the first holding
  // control bytes that must come out as printable characters.
  const Bytes data = hex("06 'Menu' 1A 1D 1E 9D 00 C8 7F 'abcdefghi' '12345678901234567890'");
  const auto panel = front_panel_text(record(17, data));
  ASSERT_TRUE(panel);
  EXPECT_EQ(panel->brightness, 2);
  // Each line is prefixed with a blank and ended with CR LF: (1 + 20 + 2) × 2 = 46 characters.
  EXPECT_EQ(panel->text, " MenuC^</   abcdefghi\r\n 12345678901234567890\r\n");
  EXPECT_EQ(panel->text.size(), 46u);

  // Only 41 data bytes are accepted; one byte short or one byte over gives no panel.
  EXPECT_FALSE(front_panel_text(record(17, Bytes(40, 'x'))));
  EXPECT_FALSE(front_panel_text(record(17, Bytes(42, 'x'))));
}

}  // namespace
}  // namespace murivel::diagnostics
