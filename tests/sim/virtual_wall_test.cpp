/*
 * Drives WallModel directly with function codes and checks the view derived from it. wall_view
 * lays the units' channels out as a square grid of monitors plus the state of each unit,
 * picture_rect places a monitor's part of a split picture, and wall_text draws the view as a
 * lettered grid followed by one line per unit. The second test adds a unit's sequence line and
 * equality of views.
 */
#include "sim/virtual_wall.h"

#include <gtest/gtest.h>

#include "core/function_codes.h"

namespace murivel::sim {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Cells are stored row by row: position J10 is row 9, column 9, at index 9 * kWallSide + 9.
const Monitor& at(const WallView& v, int row, int column) {
  return v.cells[static_cast<std::size_t>(row * kWallSide + column)];
}

class VirtualWallTest : public ::testing::Test {
 protected:
  // A model of two units, 0 and 1.
  WallModel model{2};
  void send(int unit, std::uint8_t fn, Bytes data) { model.handle(unit, fn, data); }
};

TEST_F(VirtualWallTest, FollowsWashesMovesSplitsAndOffsets) {
  send(0, FN_SETWASH, {2, 0, 0, 128});
  send(0, FN_DSPMODE, {2, 1});
  // 0xF7 has only bit 3 clear, the fourth channel.
  send(0, FN_SETOUT, {0, 0xF7, 0xFF});  // channel 4 off
  send(1, FN_SETLOC, {0, 9, 9});        // unit 1 channel 1 to J10
  send(1, FN_DSPMODE, {16, 2});         // unit 1: the test pattern
  model.handle_all(FN_SPLIT, Bytes{2, 2});
  // The two bytes form a signed 16-bit value, low byte first: 0xFFDA is -38 and 0xFFDB below is
  // -37.
  send(0, FN_ALGNCOL, {1, 0xDA, 0xFF});  // -38
  send(0, FN_ALGNROW, {1, 0xDB, 0xFF});  // -37

  const WallView v = wall_view(model);
  EXPECT_EQ(at(v, 0, 2).shows, Shows::kWash);
  EXPECT_EQ(at(v, 0, 2).wash, (std::array<std::uint8_t, 3>{0, 0, 128}));
  EXPECT_EQ(at(v, 0, 3).shows, Shows::kDark);
  // Unit -1 marks a cell with no channel, here the old place of the moved channel.
  EXPECT_EQ(at(v, 0, 4).unit, -1);  // moved away
  EXPECT_EQ(at(v, 9, 9).unit, 1);
  EXPECT_EQ(at(v, 9, 9).channel, 1);
  EXPECT_EQ(at(v, 9, 9).shows, Shows::kTestPattern);

  // B2 is row 1, column 1: the lower right tile of the first 2x2 split.
  const Monitor& b2 = at(v, 1, 1);
  EXPECT_EQ(b2.tile_x, 1);
  EXPECT_EQ(b2.tile_y, 1);
  EXPECT_EQ(b2.offset_x, -38);
  EXPECT_EQ(b2.offset_y, -37);
  EXPECT_EQ(at(v, 2, 2).tile_x, 0);  // the picture starts again every two monitors
  // The expected numbers equal tile times tile size minus offset: 1 × 960 − (−38) = 998 and 1 ×
  // 540 − (−37) = 577, with 960 × 540 being half of 1920x1080 each way.
  const PictureRect r = picture_rect(b2, v.units[0]);
  EXPECT_DOUBLE_EQ(r.x, 998);
  EXPECT_DOUBLE_EQ(r.y, 577);
  EXPECT_DOUBLE_EQ(r.width, 960);
  EXPECT_DOUBLE_EQ(r.height, 540);

  // Each cell reads unit:channel followed by what it shows: V with tile column and row, W with the
  // wash as hex, X when off, T for the test pattern, and "-" when empty.
  const std::string text = wall_text(v);
  const std::string expected_head =
      "   1            2            3            4            5            6            7     "
      "       8            9            10\n"
      "A  0:1 V1,1     0:2 V2,1     0:3 W000080  0:4 X        -            1:2 T        1:3 T  "
      "      1:4 T        -            -\n";
  EXPECT_EQ(text.substr(0, expected_head.size()), expected_head);
  // Row B shows the split repeating, since 0:7 is tile 1,2 again.
  EXPECT_NE(text.find("\nB  0:5 V1,2     0:6 V2,2     0:7 V1,2     0:8 V2,2     1:5 T  "),
            std::string::npos);
  EXPECT_NE(text.find("\nJ  -            -            -            -            -            -  "
                      "          -            -            -            1:1 T\n"),
            std::string::npos);
  EXPECT_NE(text.find("\nUnit 0: DVI 1920x1080, split 2x2, columns 0 -38, rows 0 -37\n"
                      "Unit 1: DVI 1920x1080, split 2x2, columns 0 0, rows 0 0\n"),
            std::string::npos)
      << text;
}

TEST_F(VirtualWallTest, ShowsTheRunningSequenceAndItsClock) {
  auto& u = model.unit(1);
  u.running_sequence = "show.sfb";
  u.sequence_legend = "Opening";
  // 3,723,450 ms is 1 h 2 min 3.45 s, which the text shows as 01:02:03.45.
  u.sequence_clock_ms = 3'723'450;
  u.sequence_message = "Sequence old.sfb stopped: record cut short at offset 00012";
  const std::string text = wall_text(wall_view(model));
  EXPECT_NE(text.find(", playing show.sfb \"Opening\" at 01:02:03.45\n"
                      "Sequence old.sfb stopped: record cut short at offset 00012\n"),
            std::string::npos)
      << text;
  // Equal states compare equal, so a viewer redraws only on a change.
  EXPECT_EQ(wall_view(model), wall_view(model));
}

}  // namespace
}  // namespace murivel::sim
