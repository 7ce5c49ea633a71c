// `murivel sim --wall`: the virtual wall as text while the unit plays a stored show.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tool.h"

namespace murivel::testing {
namespace {

// Lines up to and including the first that contains `text` (none: all it printed).
std::vector<std::string> lines_until(BackgroundTool& sim, const std::string& text) {
  std::vector<std::string> lines;
  for (int i = 0; i < 2000; ++i) {
    std::string line = sim.read_line();
    lines.push_back(line);
    if (line.find(text) != std::string::npos) break;
  }
  return lines;
}

bool has_line_starting(const std::vector<std::string>& lines, const std::string& start) {
  for (const auto& l : lines)
    if (l.rfind(start, 0) == 0) return true;
  return false;
}

TEST(SimWall, PrintsTheWallOnEveryChangeOfAPlayingShow) {
  ScratchHome home;
  BackgroundTool sim({"sim", "--no-serial", "--port", "0", "--tftp-port", "0", "--samples",
                      "--wall"},
                     home.env());
  auto start = lines_until(sim, "Press Ctrl-C");
  std::string tcp;
  for (const auto& l : start)
    if (l.rfind("TCP: ", 0) == 0) tcp = l.substr(5);
  ASSERT_FALSE(tcp.empty());
  auto idle = lines_until(sim, "Unit 0: ");
  EXPECT_TRUE(has_line_starting(idle, "A  0:1 V        0:2 V        0:3 V        0:4 V        -"));
  EXPECT_EQ(idle.back(), "Unit 0: DVI 1920x1080, split 1x1, columns 0, rows 0");

  auto run = run_tool({"remote-seq", "run", "--tcp", tcp, "--no-log", "wall_show.sfb"}, home.env());
  ASSERT_EQ(run.status, 0) << run.err;
  // The washes at once, the test pattern at 2 s, the split picture at 4 s.
  auto washed = lines_until(sim, "playing wall_show.sfb at 00:00:00.00");
  EXPECT_TRUE(has_line_starting(washed, "A  0:1 WC81E1E  0:2 WC81E1E"));
  auto bars = lines_until(sim, "playing wall_show.sfb at 00:00:02.00");
  EXPECT_TRUE(has_line_starting(bars, "D  0:13 T       0:14 T       0:15 T       0:16 T       -"));
  auto split = lines_until(sim, "playing wall_show.sfb at 00:00:04.00");
  EXPECT_TRUE(has_line_starting(split, "B  0:5 V1,2     0:6 V2,2     0:7 V3,2     0:8 V4,2     -"));
  EXPECT_EQ(split.back(),
            "Unit 0: DVI 1920x1080, split 4x4, columns 0 -20 -40 -60, rows 0 -12 -24 -36, "
            "playing wall_show.sfb at 00:00:04.00");
  EXPECT_EQ(sim.stop(), 0);
}

}  // namespace
}  // namespace murivel::testing
