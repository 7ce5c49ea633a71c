/*
 * Checks the pure helpers behind the main window: status-bar texts, the unit selector's enabled
 * and checked state, the version-record text, filtering of dropped files, and menu mnemonics.
 * Every helper takes plain values and answers text or a small record, so no window or link is
 * needed. Version dates are formatted in local time, which the VersionInfo fixture pins to UTC.
 */
#include "shell/window_model.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <vector>

namespace murivel::shell {
namespace {

TEST(StatusTexts, LinkAndUnit) {
  EXPECT_EQ(link_status_text(true, 2), " TCP/IP");
  EXPECT_EQ(link_status_text(false, 0), " COM1:");
  EXPECT_EQ(link_status_text(false, -1), "   -");
  EXPECT_EQ(unit_status_text(3), " ID3");
  EXPECT_EQ(unit_status_text(-1), " ID*");
}

TEST(UnitSelector, SetUpRule) {
  struct Case {
    std::array<std::uint8_t, 4> installed;
    int master, current;
    bool allow_all;
    bool group;
    // Buttons 0 to 3 are the units and button 4 is "all units"; checked -1 means none.
    std::array<bool, 5> enabled;
    int checked, result;
  };
  const Case cases[] = {
      // one unit: everything disabled, the current unit stays
      {{16, 0, 0, 0}, 0, 0, true, false, {}, 0, 0},
      {{16, 0, 0, 0}, 0, -1, false, false, {}, 4, -1},
      // a current unit that is not installed still counts and stays selectable
      {{16, 0, 0, 0}, 0, 2, true, true, {true, false, true, false, true}, 2, 2},
      {{16, 0, 16, 0}, 2, -1, true, true, {true, false, true, false, true}, 4, -1},
      // no "*": all units becomes the master unit
      {{16, 0, 16, 0}, 2, -1, false, true, {true, false, true, false, false}, 2, 2},
      // an ID or Master beyond 3 from a hand-edited file: no button is checked
      {{16, 0, 0, 0}, 0, 7, true, false, {}, -1, 7},
      {{16, 0, 16, 0}, 9, -1, false, true, {true, false, true, false, false}, -1, 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "current " << c.current << " all " << c.allow_all);
    auto s = setup_unit_selector(c.installed, c.master, c.current, c.allow_all);
    EXPECT_EQ(s.group_enabled, c.group);
    EXPECT_EQ(s.enabled, c.enabled);
    EXPECT_EQ(s.checked, c.checked);
    EXPECT_EQ(s.current, c.result);
  }
}

class VersionInfo : public ::testing::Test {
 protected:
  void SetUp() override {
    // The record's build time prints in local time, so UTC keeps the expected Date line fixed.
    setenv("TZ", "UTC", 1);
    tzset();
  }
  // major 2, minor 5, build 0x0102, time 0x5F5E1000, options 0xA5, CPLD, FPGA bytes
  std::vector<std::uint8_t> record(std::uint8_t cpld, std::uint8_t fpga_hi, std::uint8_t fpga_lo,
                                   const std::string& tail) {
    // Build and time are little-endian: bytes 0x02, 0x01 give build 0x0102, printed as 0258.
    std::vector<std::uint8_t> d{2, 5, 0x02, 0x01, 0x00, 0x10, 0x5E, 0x5F, 0xA5,
                                cpld, fpga_hi, fpga_lo};
    d.insert(d.end(), tail.begin(), tail.end());
    return d;
  }
};

TEST_F(VersionInfo, SeventeenBytesUseTwoPartFpga) {
  // Twelve header bytes plus five name bytes make the seventeen-byte record.
  auto d = record(0x03, 0x12, 0x04, "MVL01");
  EXPECT_EQ(version_info_text(1, std::span<const std::uint8_t>(d)),
            "    Unit: 1\r\nFirmware: MVL01\r\n Version: 2.05.0258\r\n"
            "    Date: Sun Sep 13 12:26:40 2020\r\n    CPLD: 3\r\n    FPGA: 1.02\r\n"
            "Hardware: 5\r\n Options: A5\r\n\r\n");
}

TEST_F(VersionInfo, LongerRecordUsesFourDigitFpgaAndLaterName) {
  // In the longer record the name is taken from after the 0x02 byte, and only four characters are
  // used.
  auto d = record(0x7F, 0x12, 0x34, std::string("\x02") + "ABCD" + "xyz");
  auto text = version_info_text(0, std::span<const std::uint8_t>(d));
  EXPECT_NE(text.find("Firmware: ABCD\r\n"), std::string::npos);
  EXPECT_NE(text.find("    CPLD: Not available\r\n"), std::string::npos);
  EXPECT_NE(text.find("    FPGA: 1.234\r\nHardware: 3\r\n"), std::string::npos);
}

TEST_F(VersionInfo, ShortMissingAndUnavailableRecords) {
  auto d = record(0xFF, 0xFF, 0x00, "ABCDE");
  d[4] = d[5] = d[6] = d[7] = 0;  // no build time: no Date line
  auto text = version_info_text(2, std::span<const std::uint8_t>(d));
  EXPECT_EQ(text.find("Date"), std::string::npos);
  EXPECT_NE(text.find("    CPLD: Not available\r\n    FPGA: Not available\r\n"
                      "Hardware: Not available\r\n"),
            std::string::npos);
  // Sixteen bytes is too short for any record, so only the blank line pair remains.
  d.resize(16);
  EXPECT_EQ(version_info_text(2, std::span<const std::uint8_t>(d)), "\r\n\r\n");
  EXPECT_EQ(version_info_text(3, std::nullopt), "    Unit: 3 - No response\r\n\r\n");
}

TEST(DroppedFiles, OnlySequencesInDropOrder) {
  // The extension test ignores case, and a bare file named seq has no extension, so it is dropped.
  EXPECT_EQ(dropped_sequence_files({"/a/x.seq", "/a/b.txt", "/a/Y.SEQ", "/a/z.Seq", "/a/seq"}),
            (std::vector<std::string>{"/a/x.seq", "/a/Y.SEQ", "/a/z.Seq"}));
}

}  // namespace
}  // namespace murivel::shell

namespace murivel::shell {
namespace {

TEST(Mnemonics, WordInitialsFirstThenAnyFreeLetter) {
  struct Case {
    const char* caption;
    const char* expected;
  };
  // One menu's items in order: each takes a letter the earlier ones left free.
  const Case cases[] = {
      {"Edit", "&Edit"}, {"Exit", "E&xit"},  {"Video Out", "&Video Out"},
      {"View", "V&iew"}, {"Edid", "E&did"},  {"Out of", "&Out of"},
      {"Eve", "Eve"},    {"&Keep", "&Keep"}, {"R&&D", "&R&&D"},
      {"--", "--"},
  };
  // used collects the letters already taken, lower-cased, across the whole menu.
  std::string used;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.caption);
    EXPECT_EQ(with_mnemonic(c.caption, used), c.expected);
  }
  // Trace: Edit takes e and Exit takes x. Video and View take v then i. Edid takes d, and Out of
  // takes o. Eve has no free letter and is left bare. &Keep keeps its k. R&&D treats && as a
  // literal ampersand and takes r.
  EXPECT_EQ(used, "exvidokr");
}

}  // namespace
}  // namespace murivel::shell
