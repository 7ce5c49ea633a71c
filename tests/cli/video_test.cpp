// video-out and video-in end to end against a simulated unit in its own process.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tool.h"

namespace murivel::testing {
namespace {

namespace fs = std::filesystem;

class CliVideo : public SimWallTest {
 protected:
  // Two simulated units, so commands can address unit 0 or unit 1.
  CliVideo() : SimWallTest({"--units", "2"}) {}
};

TEST_F(CliVideo, OutputSetPrintsTheCopyTextAndRunningItRestoresTheSetting) {
  // --sequence prints the script text that would reproduce the setting, instead of leaving
  // standard output empty.
  const auto set = tool({"video-out", "set", "--unit", "0", "--mode", "rgb", "--channels",
                             "1,3", "--filter", "vertical", "--sequence"});
  ASSERT_EQ(set.status, 0) << set.err;
  // &0x0005 is channels 1 and 3 as bits 0 and 2, i.e. 1 + 4.
  const std::string copy =
      "; Set (Analog) video output type, enable selected O/Ps\r\n"
      "send 7 0 FN_SETOUT 2 &0x0005\r\n"
      "; Set video output filter mode\r\n"
      "send 7 0 FN_FILTER 0xFF 2\r\n";
  EXPECT_EQ(set.out, copy);
  const std::string shown =
      "mode: Component (RGB)\n"
      "dvi-channels: 1-16\n"
      "analog-channels: 1,3\n"
      "filter: Vertical\n"
      "dvi-only: no\n"
      "filter-fixed: no\n";
  // The DVI channels stay at 1-16, so set changed only what it named.
  EXPECT_EQ(tool({"video-out", "show", "--unit", "0"}).out, shown);

  // Back to DVI on every channel, then the clipboard text as a sequence.
  ASSERT_EQ(tool({"video-out", "set", "--unit", "0", "--mode", "dvi", "--channels", "all",
                      "--filter", "off"}).status, 0);
  EXPECT_NE(tool({"video-out", "show", "--unit", "0"}).out, shown);
  // Replaying the printed text with run puts back exactly the settings that show reported before
  // the reset to DVI.
  const fs::path source = fs::path(home.path) / "copy.seq";
  std::ofstream(source, std::ios::binary) << copy;
  const auto ran = tool({"run", source.string()});
  ASSERT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(tool({"video-out", "show", "--unit", "0"}).out, shown);
}

TEST_F(CliVideo, InputStandardIsTypedCheckedAndCopied) {
  // In 1280x720@50i, the trailing i becomes the interlace argument 1 after the rate 50, and show
  // later reports it as yes.
  const auto set = tool(
      {"video-in", "set", "--unit", "1", "--standard", "1280x720@50i", "--sequence"});
  ASSERT_EQ(set.status, 0) << set.err;
  EXPECT_EQ(set.out,
            "; Set video input channel\r\n"
            "send 7 1 FN_SETIN 0 0 0 &1280 &720 50 1\r\n");
  const auto show = tool({"video-in", "show", "--unit", "1"});
  ASSERT_EQ(show.status, 0) << show.err;
  EXPECT_NE(show.out.find("auto: off\nlock: "), std::string::npos) << show.out;
  EXPECT_NE(show.out.find("width: 1280\nheight: 720\nrefresh: 50\ninterlace: yes\n"),
            std::string::npos)
      << show.out;

  // A value out of its field's range is refused with nothing sent.
  const auto refused = tool({"video-in", "set", "--unit", "1", "--source", "yprpb",
                                 "--standard", "70000x720@50"});
  // 70000 is above 65535, so the command fails with 1 and nothing is sent: show is unchanged.
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "Image width must be a number from 0 to 65535\n");
  EXPECT_EQ(tool({"video-in", "show", "--unit", "1"}).out, show.out);

  const auto details = tool({"video-in", "show", "--unit", "1", "--details"});
  ASSERT_EQ(details.status, 0) << details.err;
  // rfind with position 0 tests that the output starts with the given text.
  EXPECT_EQ(details.out.rfind("   Source: DVI\n Auto Std: Off\n", 0), 0u) << details.out;
  EXPECT_NE(details.out.find("\nMUX FPGA\n"), std::string::npos);
}

// Each case must fail as a usage error (status 2): no verb, an unknown verb or mode, channels
// outside 1-16, an unknown source, or options that the command refuses together. No --tcp is
// given.
TEST(CliVideoUsage, BadOptionsAreUsageErrors) {
  ScratchHome home;
  const std::vector<std::vector<std::string>> cases = {
      {"video-out"},
      {"video-out", "list"},
      {"video-out", "set", "--mode", "svga"},
      {"video-out", "set", "--channels", "0,17"},
      {"video-in", "set", "--source", "vga"},
      {"video-in", "set", "--auto", "on", "--standard", "640x480@60"},
      {"video-in", "show", "--details", "--sequence"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args.back());
    EXPECT_EQ(run_tool(args, home.env()).status, 2);
  }
}

}  // namespace
}  // namespace murivel::testing
