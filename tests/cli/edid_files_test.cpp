// edid-files end to end against `murivel sim` in its own process.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tool.h"

namespace murivel::testing {
namespace {

namespace fs = std::filesystem;

using EdidFiles = SimWallTest;

TEST_F(EdidFiles, ACaptureAppearsInTheListAndDecodes) {
  // The simulator starts with these four tables, listed in sorted order.
  const std::string fresh = "dvi-30in.edid\ndvi.edid\nhdmi-24in.edid\nvga-hex.edid\n";
  EXPECT_EQ(tool({"edid-files", "list"}).out, fresh);
  EXPECT_EQ(tool({"edid-files", "list", "--unit", "all"}).out, fresh);  // the primary unit
  // Channels 1 to 4 have monitors whose tables can be captured.
  EXPECT_EQ(tool({"edid-files", "channels"}).out, "1 2 3 4\n");

  auto captured = tool({"edid-files", "capture", "2"});
  ASSERT_EQ(captured.status, 0) << captured.err;
  // The new name carries unit 0 and the channel padded to two digits.
  EXPECT_EQ(captured.out, "unit0-ch02.edid\n");
  auto list = tool({"edid-files", "list"});
  EXPECT_NE(list.out.find("unit0-ch02.edid\n"), std::string::npos) << list.out;
  auto view = tool({"edid-files", "view", "unit0-ch02.edid"});
  ASSERT_EQ(view.status, 0) << view.err;
  // The captured table decodes like a file on disk.
  EXPECT_TRUE(view.out.starts_with("        Version: 1.3\n Plug & Play ID: NEC2C60\n")) << view.out;
  EXPECT_NE(view.out.find("Vendor Specific: HDMI\n"), std::string::npos);

  // A file fetched from the unit is read by `edid` as it is, and lists the same.
  const std::string local = (fs::path(home.path) / "ch02.edid").string();
  // The table is fetched from /etc on the unit; edid is run with env to read the local copy.
  ASSERT_EQ(tool({"fetch", "/etc/unit0-ch02.edid", local}).status, 0);
  EXPECT_EQ(run_tool({"edid", local}, env).out, view.out);

  // Without the vendor block the view of channel 1 has no Vendor Specific line.
  auto bare = tool({"edid-files", "capture", "--no-vendor-block", "1"});
  ASSERT_EQ(bare.status, 0) << bare.err;
  EXPECT_EQ(tool({"edid-files", "view", "unit0-ch01.edid"}).out.find("Vendor Specific"),
            std::string::npos);
  // Capturing again replaces the table: no new name, yet no failure.
  auto again = tool({"edid-files", "capture", "2", "--no-vendor-block"});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out, "");
  EXPECT_EQ(again.err,
            "No new EDID file appeared for channel 2; the unit may have replaced one it had\n");
}

TEST_F(EdidFiles, RefusalsAndTheirMessages) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  // Names are matched exactly, so DVI.edid is not found though dvi.edid exists. The long case has
  // 76 + 5 = 81 characters, one over the 80 the message gives.
  const Case cases[] = {
      {{"edid-files", "default", "DVI.edid"}, 1, "File not found: DVI.edid\n"},
      {{"edid-files", "default", "dvi.edid"}, 1, "dvi.edid is the default already\n"},
      {{"edid-files", "rm", "none.edid"}, 1, "File not found: none.edid\n"},
      {{"edid-files", "view", "none.edid"}, 1, " Error: File not found\nError uploading EDID file\n"},
      {{"edid-files", "rm", "../sequence/x.edid"}, 1,
       "../sequence/x.edid - is a table in /etc: give its name without a folder\n"},
      {{"edid-files", "view", std::string(76, 'n') + ".edid"}, 1,
       "ERROR: Filename format\r\n\r\nFilename greater than system maximum of 80 characters\n"},
      {{"edid-files", "capture", "5"}, 1, "Channel 5 has no monitor whose EDID can be captured\n"},
  };
  for (const auto& c : cases) {
    // The trace shows the verb and its first argument.
    SCOPED_TRACE(c.args[1] + " " + c.args[2]);
    auto r = tool(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
  }
  // Channel 5 is refused at run time (1), while 17 is refused as a usage error (2).
  EXPECT_EQ(tool({"edid-files", "capture", "17"}).status, 2);

  // The default table goes only when the question is answered Yes.
  EXPECT_EQ(tool({"edid-files", "rm", "dvi.edid"}, "n\n").status, 1);
  EXPECT_TRUE(fs::exists(fs::path(sim.files) / "flash/etc/dvi.edid"));
  // After vga-hex.edid is made the default, dvi.edid and vga-hex.edid must view the same.
  EXPECT_EQ(tool({"edid-files", "default", "vga-hex.edid"}).status, 0);
  EXPECT_EQ(tool({"edid-files", "view", "dvi.edid"}).out,
            tool({"edid-files", "view", "vga-hex.edid"}).out);
  // Removing vga-hex.edid takes it out of the simulator's flash.
  EXPECT_EQ(tool({"edid-files", "rm", "vga-hex.edid"}).status, 0);
  EXPECT_FALSE(fs::exists(fs::path(sim.files) / "flash/etc/vga-hex.edid"));
}

TEST_F(EdidFiles, ComponentOutputRefusesTheCapture) {
  // YPrPb output is set first; channels and capture must then both refuse with the same message.
  ASSERT_EQ(tool({"video-out", "set", "--mode", "yprpb"}).status, 0);
  const std::string dvi_message = "To capture a monitor EDID table DVI output must be enabled\n";
  for (const char* verb : {"channels", "capture"}) {
    std::vector<std::string> args{"edid-files", verb};
    if (std::string(verb) == "capture") args.push_back("3");
    auto r = tool(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, dvi_message);
  }
  // The refused capture leaves no file for channel 3.
  EXPECT_FALSE(fs::exists(fs::path(sim.files) / "flash/etc/unit0-ch03.edid"));
}

class EdidFilesTwoUnits : public SimWallTest {
 protected:
  // Two units and printed frames, so the unit field of each frame can be checked.
  EdidFilesTwoUnits() : SimWallTest({"--units", "2", "--frames"}) {}
};

TEST_F(EdidFilesTwoUnits, EveryFrameGoesToTheNamedUnit) {
  // The TCP service reports its own unit (0) on the first request; a command
  // that named unit 1 must not follow it.
  auto r = tool({"edid-files", "channels", "--unit", "1"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> frames;
  // Keeps the first two frames the simulator printed, stopping early if its output ends.
  for (std::string line = sim.read_line(); frames.size() < 2 && !line.empty();
       line = sim.read_line())
    frames.push_back(line);
  ASSERT_EQ(frames.size(), 2u);
  // Every frame must carry the prefix seen for unit 1, not the one the TCP service gave for
  // itself.
  for (const auto& frame : frames) EXPECT_TRUE(frame.starts_with("07 01 ")) << frame;
}

}  // namespace
}  // namespace murivel::testing
