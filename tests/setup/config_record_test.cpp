/*
 * Checks the code that turns a unit's raw configuration record into text for a form and back
 * again. It covers time zones in half-hour steps, the MAC and serial number rule, dotted IPv4 text
 * and the decoding of the interface state record. The record tests all follow one path:
 * held_record takes the raw bytes as read, form_from_record fills the controls, and
 * build_record(held, form) returns the bytes to send along with the fields it refused. Each test
 * compares the built bytes with the held ones byte by byte. So an edit may touch only its own
 * field, and a refusal must leave the held record whole.
 */
#include "setup/config_record.h"

#include <gtest/gtest.h>

namespace murivel::setup {
namespace {

// Builds a record whose bytes all start as 0xA0 + index, so every untouched byte is distinct and
// nonzero and a stray write shows up. A MAC, DHCP off, a host address and three text fields are
// then laid over it.
ConfigBytes sample_record() {
  ConfigBytes r{};
  for (std::size_t i = 0; i < r.size(); ++i) r[i] = static_cast<std::uint8_t>(0xA0 + i);
  const std::uint8_t mac[6] = {0x02, 0x4D, 0x56, 0x57, 0x30, 0x05};
  std::copy(mac, mac + 6, r.begin());
  r[cfg::kDhcp] = 0;
  const std::uint8_t host[4] = {192, 168, 1, 20};
  std::copy(host, host + 4, r.begin() + cfg::kHost);
  auto text = [&](std::size_t at, std::string_view s) {
    // Each text field is a 17-byte slot cleared to zeros before the text goes in, so the text ends
    // in a zero byte and never runs into the 0xA0 filler.
    std::fill_n(r.begin() + static_cast<std::ptrdiff_t>(at), 17, 0);
    std::copy(s.begin(), s.end(), r.begin() + static_cast<std::ptrdiff_t>(at));
  };
  text(cfg::kFpga, "wall.xsvf");
  text(cfg::kSystem, "system.bin");
  text(cfg::kSecret, "sesame");
  r[cfg::kUnitId] = 1;
  r[cfg::kTimeZone] = 11;  // +5.5
  // All six service bits are set; held_record later drops the bits above 0x0F.
  r[cfg::kServices] = 0x3F;
  return r;
}

// Zones are held as signed half hours, so "+5.5" is 11 and "-0.5" is -1. Only an optional sign,
// whole hours and a single ".5" are taken, with outer spaces trimmed. "12.5", "5.1", "5.50" and
// "13" are refused, so the range ends at 24 half hours.
TEST(TimeZone, ParseAndFormat) {
  struct Case {
    std::string_view text;
    std::optional<int> half_hours;
  } cases[] = {
      {"-3", -6},   {"+12", 24}, {"12", 24},   {"  +0 ", 0}, {"+5.5", 11},
      {"-0.5", -1}, {"13", {}},  {"12.5", {}}, {"5.1", {}},  {"", {}},
      {"+", {}},    {"3x", {}},  {"--3", {}},  {"1 2", {}},  {"5.50", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_time_zone(c.text), c.half_hours);
  }
  // Formatting halves the count again, so -7 gives "-3.5"; zero and positive values carry a "+".
  EXPECT_EQ(format_time_zone(-6), "-3");
  EXPECT_EQ(format_time_zone(11), "+5.5");
  EXPECT_EQ(format_time_zone(20), "+10");
  EXPECT_EQ(format_time_zone(0), "+0");
  EXPECT_EQ(format_time_zone(-7), "-3.5");
}

// Minutes round to the nearest half hour, and a tie at a quarter hour rounds toward zero. For
// example, 345 minutes is 11.5 half hours and gives "+5.5", while 346 gives "6", 15 gives "+0" and
// -16 gives "-0.5". Whole positive hours come out without a sign ("1", "6"), while zero, halves
// and negatives keep theirs. Every result must parse back through parse_time_zone.
TEST(TimeZone, PcZoneRoundsToHalfHoursAndWritesWhatTheFieldTakes) {
  struct Case {
    int minutes;
    std::string_view text;
  } cases[] = {{0, "+0"},  {60, "1"},  {-180, "-3"}, {330, "+5.5"},  {345, "+5.5"},
               {346, "6"}, {15, "+0"}, {16, "+0.5"}, {-570, "-9.5"}, {-16, "-0.5"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.minutes);
    EXPECT_EQ(pc_zone_text(c.minutes), c.text);
    EXPECT_TRUE(parse_time_zone(pc_zone_text(c.minutes)).has_value());
  }
}

// Feeding the form made from the raw bytes straight back must give the held record with no errors.
// The held record is the baseline, not the raw one, because held_record has already cleared the
// service switch flags.
TEST(Record, UnchangedControlsGiveTheSameBytes) {
  const ConfigBytes raw = sample_record();
  const ConfigBytes held = *held_record(raw);
  const BuiltRecord built = build_record(held, form_from_record(raw));
  EXPECT_TRUE(built.errors.empty());
  EXPECT_EQ(built.record, held);
  EXPECT_EQ(held[cfg::kServices], 0x0F);  // switch flags are not kept
}

TEST(Record, ChangingOneFieldChangesExactlyItsBytes) {
  const ConfigBytes raw = sample_record();
  const ConfigBytes held = *held_record(raw);
  // The expected offsets trace the layout. "-3" rewrites only byte 64, the time zone. "wall.xsvf"
  // and "wall2.xsvf" first differ at their fifth character, and the longer name also overwrites
  // the old zero terminator, so the six bytes from 25 to 30 change.
  struct Case {
    const char* name;
    void (*edit)(ConfigForm&);
    std::vector<std::size_t> changed;
  } cases[] = {
      {"time zone", [](ConfigForm& f) { f.time_zone = "-3"; }, {64}},
      {"mac", [](ConfigForm& f) { f.mac[5] = "7"; }, {5}},
      {"dhcp", [](ConfigForm& f) { f.dhcp = true; }, {6}},
      {"host", [](ConfigForm& f) { f.host = "10.1.2.3"; }, {7, 8, 9, 10}},
      {"dns", [](ConfigForm& f) { f.dns = "9.9.9.9"; }, {94, 95, 96, 97}},
      {"unit id", [](ConfigForm& f) { f.unit_id = "3"; }, {56}},
      {"telnet", [](ConfigForm& f) { f.telnet = false; }, {65}},
      {"fpga", [](ConfigForm& f) { f.fpga = "wall2.xsvf"; }, {25, 26, 27, 28, 29, 30}},
  };
  // Each case starts from a fresh form, so edits never build up from one case to the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ConfigForm form = form_from_record(raw);
    c.edit(form);
    const BuiltRecord built = build_record(held, form);
    ASSERT_TRUE(built.errors.empty());
    std::vector<std::size_t> changed;
    // Differing indexes are collected in ascending order, so each expected list must be sorted
    // too.
    for (std::size_t i = 0; i < kConfigSize; ++i)
      if (built.record[i] != held[i]) changed.push_back(i);
    EXPECT_EQ(changed, c.changed);
  }
}

// -3 hours is -6 half hours, stored as the byte 256 - 6 = 250 = 0xFA; reading 0xFA back must give
// "-3" again.
TEST(Record, TimeZoneMinusThreeIsStoredAs0xFA) {
  const ConfigBytes raw = sample_record();
  ConfigForm form = form_from_record(raw);
  form.time_zone = "-3";
  EXPECT_EQ(build_record(*held_record(raw), form).record[cfg::kTimeZone], 0xFA);
  ConfigBytes shown = raw;
  shown[cfg::kTimeZone] = 0xFA;
  EXPECT_EQ(form_from_record(shown).time_zone, "-3");
}

// Any refused field blocks the whole build, and the record stays exactly the held one. Errors
// follow build_record's own field order, one entry per refused field.
TEST(Record, RefusedControlsNameTheirFieldsAndChangeNothing) {
  const ConfigBytes raw = sample_record();
  const ConfigBytes held = *held_record(raw);
  struct Case {
    const char* name;
    void (*edit)(ConfigForm&);
    std::vector<Field> errors;
  } cases[] = {
      {"mac digit", [](ConfigForm& f) { f.mac[0] = "G1"; }, {Field::kMac}},
      {"mac length", [](ConfigForm& f) { f.mac[2] = "123"; }, {Field::kMac}},
      {"zone 13", [](ConfigForm& f) { f.time_zone = "13"; }, {Field::kTimeZone}},
      {"zone 5.1", [](ConfigForm& f) { f.time_zone = "5.1"; }, {Field::kTimeZone}},
      {"unit 4", [](ConfigForm& f) { f.unit_id = "4"; }, {Field::kUnitId}},
      {"unit x", [](ConfigForm& f) { f.unit_id = "x"; }, {Field::kUnitId}},
      {"address", [](ConfigForm& f) { f.gateway = "1.2.3"; }, {Field::kGateway}},
      {"secret", [](ConfigForm& f) { f.secret = std::string(17, 'a'); }, {Field::kSecret}},
      {"two",
       [](ConfigForm& f) {
         f.mac[1] = "x";
         f.time_zone = "1.5.5";
       },
       {Field::kMac, Field::kTimeZone}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ConfigForm form = form_from_record(raw);
    c.edit(form);
    const BuiltRecord built = build_record(held, form);
    EXPECT_EQ(built.errors, c.errors);
    EXPECT_EQ(built.record, held);
  }
}

// Out-of-range values the unit itself reports (unit id 4, zone +13, DHCP byte 2) are shown as text
// and, left unedited, go back as the same bytes. Yet typing "4" into a record that holds 1 is
// refused. An empty MAC box is written as zero.
TEST(Record, EmptyMacFieldIsZeroAndValuesTheUnitHoldsComeBackUnchanged) {
  ConfigBytes raw = sample_record();
  raw[cfg::kUnitId] = 4;     // an id the program cannot address
  raw[cfg::kTimeZone] = 26;  // +13, beyond the typed range
  raw[cfg::kDhcp] = 2;       // on, in a form the unit chose
  ConfigForm form = form_from_record(raw);
  EXPECT_EQ(form.unit_id, "4");
  EXPECT_EQ(form.time_zone, "+13");
  form.mac[0] = "";
  const BuiltRecord built = build_record(*held_record(raw), form);
  ASSERT_TRUE(built.errors.empty());
  EXPECT_EQ(built.record[0], 0);
  EXPECT_EQ(built.record[cfg::kUnitId], 4);
  EXPECT_EQ(built.record[cfg::kTimeZone], 26);
  EXPECT_EQ(built.record[cfg::kDhcp], 2);
}

// With 0x25, the form greys out HTTP and lets Telnet be switched. The built byte is 0x07: Telnet's
// bit is added, HTTP keeps its bit although form.http was cleared, and the bits above 0x0F go out
// clear.
TEST(Record, GreyedHttpKeepsItsBitAndSendsTheSwitchFlagsClear) {
  ConfigBytes raw = sample_record();
  raw[cfg::kServices] = 0x20 | 0x01 | 0x04;  // HTTP on but fixed, Telnet switchable
  ConfigForm form = form_from_record(raw);
  EXPECT_FALSE(form.http_switchable);
  EXPECT_TRUE(form.telnet_switchable);
  form.http = false;  // a greyed box cannot really change
  form.telnet = true;
  const BuiltRecord built = build_record(*held_record(raw), form);
  EXPECT_EQ(built.record[cfg::kServices], 0x01 | 0x02 | 0x04);
}

// The name takes bytes 2 to 18 and byte 19 ends it, so the 22-character name is cut to its first
// 17. The host address is stored lowest octet first at bytes 20 to 23, and a 39-byte record is too
// short to decode.
TEST(InterfaceState, AddressesAreReversedAndByte19EndsTheName) {
  std::vector<std::uint8_t> d(kInterfaceSize, 0);
  d[1] = 0x05;  // low bits 1: Up
  const std::string name = "eth0 100Mb Full Duplex";
  std::copy(name.begin(), name.end(), d.begin() + 2);
  const std::uint8_t host[4] = {20, 1, 168, 192};
  std::copy(host, host + 4, d.begin() + 20);
  const auto s = decode_interface_state(d);
  ASSERT_TRUE(s);
  EXPECT_EQ(interface_state_text(*s), "State: eth0 100Mb Full D - Up");
  EXPECT_EQ(ipv4_text(s->host), "192.168.1.20");
  EXPECT_FALSE(decode_interface_state(std::span(d).first(39)));
}

// Serials 1 to 4095 fill the last twelve bits of the MAC. The fifth byte keeps a fixed high nibble
// of 3, so 4095 gives 3F FF. serial_from_mac returns 0 for another nibble, another prefix or text
// that is not hex. Serials 0 and 4096 have no MAC.
TEST(SerialNumber, MacBlockRule) {
  const auto last = mac_from_serial(4095);
  ASSERT_TRUE(last);
  EXPECT_EQ((*last)[4], "3F");
  EXPECT_EQ((*last)[5], "FF");
  EXPECT_EQ(serial_from_mac(*last), 4095);
  EXPECT_FALSE(mac_from_serial(0));
  EXPECT_FALSE(mac_from_serial(4096));
  EXPECT_EQ(serial_from_mac(*mac_from_serial(1)), 1);
  EXPECT_EQ(serial_from_mac({"02", "4D", "56", "57", "40", "01"}), 0);  // another nibble
  EXPECT_EQ(serial_from_mac({"00", "4D", "56", "57", "30", "01"}), 0);  // another prefix
  EXPECT_EQ(serial_from_mac({"zz", "4D", "56", "57", "30", "01"}), 0);
  EXPECT_EQ(kMacPrefix[0] & 0x03, 0x02);  // locally administered, unicast
}

// Only four dot-separated decimal numbers from 0 to 255 are taken. A missing, extra or empty part,
// a sign or letters are refused, and the network-order conversion round-trips.
TEST(Ipv4, StrictDottedDecimal) {
  EXPECT_EQ(ipv4_text(*parse_ipv4("10.0.0.255")), "10.0.0.255");
  for (std::string_view bad :
       {"10.0.0", "10.0.0.256", "a.b.c.d", "1..2.3", "1.2.3.4.5", "-1.2.3.4", ""})
    EXPECT_FALSE(parse_ipv4(bad)) << bad;
  EXPECT_EQ(ipv4_from_network(ipv4_to_network({1, 2, 3, 4})), (Ipv4{1, 2, 3, 4}));
}

}  // namespace
}  // namespace murivel::setup
