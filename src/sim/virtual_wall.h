#pragma once
// The virtual wall: what the monitors of the 10 x 10 wall show, taken from the
// simulated units' state (so it follows every frame they apply, from the PC or
// from a playing show). Qt-free; the window and `murivel sim --wall` draw it.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/unit_model.h"

namespace murivel::sim {

inline constexpr int kWallSide = 10;

enum class Shows { kVideo, kWash, kTestPattern, kDark };

struct Monitor {
  int unit = -1;    // -1: no monitor placed in this cell
  int channel = 0;  // 1..16
  Shows shows = Shows::kVideo;
  int bus = 0;  // video bus A (0) or B (1)
  std::array<std::uint8_t, 3> wash{};
  // The tile of the split picture this monitor shows and the tile's shift in input pixels.
  int tile_x = 0, tile_y = 0;
  int offset_x = 0, offset_y = 0;
  bool operator==(const Monitor&) const = default;
};

struct WallUnit {
  int id = 0;
  int split_x = 1, split_y = 1;
  std::vector<int> column_offsets, row_offsets;  // tile columns, tile rows
  std::string input;                              // the source's name
  int width = 0, height = 0;                      // the input picture in pixels
  std::string sequence, legend, message;
  std::int64_t clock_ms = 0;
  bool operator==(const WallUnit&) const = default;
};

struct WallView {
  std::array<Monitor, kWallSide * kWallSide> cells{};  // row * 10 + column
  std::vector<WallUnit> units;
  bool operator==(const WallView&) const = default;
};

// Read under the model's lock.
WallView wall_view(WallModel& model);

// The view as text: a header line, the grid (each cell "U:C" and what it shows:
// V video (B from bus B) with the tile "column,row" of a split picture, W and
// the colour in hexadecimal, T test pattern, X output off; "-" for no monitor),
// then a line per unit with its input, split, offsets and show.
std::string wall_text(const WallView& view);

// "hh:mm:ss.cc" of a play time.
std::string clock_text(std::int64_t ms);

// Where the tile of `m` falls on the input picture of `unit`, in input pixels:
// the tile's share of the picture moved by its offsets (a negative offset moves
// the picture the other way, hiding what falls behind the bezels).
struct PictureRect {
  double x = 0, y = 0, width = 0, height = 0;
};
PictureRect picture_rect(const Monitor& m, const WallUnit& unit);

}  // namespace murivel::sim
