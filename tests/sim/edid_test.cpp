// The simulated unit's monitor tables: a fresh /etc, codes 70, 71 and 72.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "core/function_codes.h"
#include "diagnostics/edid.h"
#include "link/exchanges.h"
#include "sim/edid_tables.h"

namespace murivel::sim {
namespace {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

// Decodes a table into its text lines. The lines keep their leading spaces, so expected lines must
// match them exactly.
std::vector<std::string> listing(const Bytes& edid) {
  std::vector<std::string> lines;
  diagnostics::decode_edid(edid, collect_lines(lines));
  return lines;
}

bool has_line(const std::vector<std::string>& lines, std::string_view text) {
  return std::find(lines.begin(), lines.end(), text) != lines.end();
}

// mkdtemp fills in the XXXXXX and creates the folder, so each fixture gets its own store, which
// TearDown removes.
transfer::StoreOptions temporary_store() {
  char pattern[] = "/tmp/murivel-edid-XXXXXX";
  transfer::StoreOptions options;
  options.folder = mkdtemp(pattern);
  return options;
}

class SimulatedEdid : public ::testing::Test {
 protected:
  // The store must open before /etc is stocked, and the handlers are installed on the stocked
  // store. A failed open ends the test here.
  void SetUp() override {
    ASSERT_TRUE(store.open());
    stock_edid_folder(store);
    install_edid_handlers(model, store);
  }
  void TearDown() override { fs::remove_all(store.options().folder); }
  // A missing file reads as no bytes, so the tests check for absence with empty().
  Bytes file(const std::string& name) {
    transfer::StoreError error;
    return store.read_file("/etc/" + name, error).value_or(Bytes{});
  }

  transfer::UnitStore store{temporary_store()};
  WallModel model{2};
};

TEST_F(SimulatedEdid, AFreshUnitHoldsItsOwnDefaultAndSampleTablesThatPassTheCheck) {
  // The expected names are listed in sorted order.
  EXPECT_EQ(store.list("/etc"), (std::vector<std::string>{"dvi-30in.edid", "dvi.edid",
                                                          "hdmi-24in.edid", "vga-hex.edid"}));
  for (const auto& name : store.list("/etc")) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(diagnostics::check_edid(file(name)).ok());
  }
  const auto own = listing(file("dvi.edid"));
  EXPECT_TRUE(has_line(own, " Plug & Play ID: MRV0001"));
  EXPECT_TRUE(has_line(own, "   Monitor Name: Murivel DVI"));
  EXPECT_TRUE(has_line(own, " Det timing #01: 1920x1080p/60"));
}

TEST_F(SimulatedEdid, CaptureStoresTheChannelsMonitorOnlyWithDviOutput) {
  // The last two bytes are a little-endian channel mask with bit n for channel n+1. So 0x1001 sets
  // bits 0 and 12, which means channels 1 and 13 have monitors.
  EXPECT_EQ(model.handle(1, link::kFnCapturable, {}), (Bytes{0, 0, 0, 0, 0x0F, 0x00}));
  model.unit(1).monitors = 0x1001;
  EXPECT_EQ(model.handle(1, link::kFnCapturable, {}), (Bytes{0, 0, 0, 0, 0x01, 0x10}));

  // The request byte is the 1-based channel number. Channel 2 has no monitor under 0x1001, and 17
  // is past the sixteen channels.
  model.handle(1, link::kFnEdidCapture, Bytes{1});
  model.handle(1, link::kFnEdidCapture, Bytes{2});   // no monitor
  model.handle(1, link::kFnEdidCapture, Bytes{17});  // no such channel
  // The extra byte gives channel 13 a table that still passes check_edid but has no HDMI vendor
  // line, as the checks below show.
  model.handle(1, link::kFnEdidCapture, Bytes{13, 1});  // the same monitor as 1
  // Captured tables go to /etc under the unit number and a two-digit channel number.
  const Bytes full = file("unit1-ch01.edid");
  EXPECT_EQ(full, monitor_edid(1));
  EXPECT_TRUE(has_line(listing(full), "Vendor Specific: HDMI"));
  const Bytes bare = file("unit1-ch13.edid");
  ASSERT_TRUE(diagnostics::check_edid(bare).ok());
  EXPECT_FALSE(has_line(listing(bare), "Vendor Specific: HDMI"));
  // The detailed timings of the extension survive the move.
  const auto timings = [](const std::vector<std::string>& lines) {
    return std::count_if(lines.begin(), lines.end(),
                         [](const std::string& l) { return l.starts_with(" Det timing"); });
  };
  // The bare table must keep as many detailed timing lines as the full one.
  EXPECT_EQ(timings(listing(bare)), timings(listing(full)));
  EXPECT_TRUE(file("unit1-ch02.edid").empty());

  // Byte 1 selects component output and 0xFFFF covers every channel, so unit 0 stores no capture
  // afterwards.
  model.handle(0, FN_SETOUT, Bytes{1, 0xFF, 0xFF});  // component output
  model.handle(0, link::kFnEdidCapture, Bytes{1});
  EXPECT_TRUE(file("unit0-ch01.edid").empty());
}

TEST_F(SimulatedEdid, MakeDefaultCopiesATableOverTheDefaultAndStaysInEtc) {
  // The name is sent as bare bytes without an ending zero.
  model.handle(0, link::kFnEdidDefault,
               Bytes{'d', 'v', 'i', '-', '3', '0', 'i', 'n', '.', 'e', 'd', 'i', 'd'});
  EXPECT_EQ(file("dvi.edid"), file("dvi-30in.edid"));
  const std::string outside = "../sequence/x.edid";
  // A name that leads out of /etc and a name that is not there are both refused, so the default
  // keeps its earlier copy.
  model.handle(0, link::kFnEdidDefault, Bytes(outside.begin(), outside.end()));
  model.handle(0, link::kFnEdidDefault, Bytes{'n', 'o', '.', 'e', 'd', 'i', 'd'});
  EXPECT_EQ(file("dvi.edid"), file("dvi-30in.edid"));
}

}  // namespace
}  // namespace murivel::sim
