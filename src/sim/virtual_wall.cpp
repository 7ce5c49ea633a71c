/*
 * Builds a WallView from the simulated units: each unit's split, offsets, input size and playing
 * sequence go into a WallUnit, and each placed channel claims one cell of the 10 x 10 grid with
 * what it shows and its tile of the split picture. wall_text renders the view as text, and
 * picture_rect maps a cell's tile onto the input picture.
 */
#include "sim/virtual_wall.h"

#include <cstdio>

#include "config/video_input.h"

namespace murivel::sim {
namespace {

// The off bit depends on output_mode: 0x04 when it is 0, else 0x08. State 4 or a set off bit wins,
// so a channel in state 2 with that bit set shows kDark.
Shows shows_of(const UnitState& u, const ChannelState& c) {
  const std::uint8_t off_bit = u.output_mode == 0 ? 0x04 : 0x08;
  if (c.state == 4 || (c.output & off_bit)) return Shows::kDark;
  if (c.state == 2) return Shows::kWash;
  if (c.state == 3) return Shows::kTestPattern;
  return Shows::kVideo;
}

// Single spaces between values, none trailing: {-3, 0, 12} gives "-3 0 12", an empty vector "".
std::string signed_list(const std::vector<int>& values) {
  std::string s;
  for (int v : values) {
    if (!s.empty()) s += ' ';
    s += std::to_string(v);
  }
  return s;
}

}  // namespace

WallView wall_view(WallModel& model) {
  WallView view;
  for (int id = 0; id < model.unit_count(); ++id) {
    const UnitState& u = model.unit(id);
    WallUnit w;
    w.id = id;
    // Clamping to 1..10 keeps the split a valid table index and a non-zero divisor for the tile
    // modulo below.
    w.split_x = std::clamp<int>(u.split_x, 1, kWallSide);
    w.split_y = std::clamp<int>(u.split_y, 1, kWallSide);
    // The tables are indexed by split count first, so a 3-column split reads cols[3][0..2].
    for (int i = 0; i < w.split_x; ++i)
      w.column_offsets.push_back(u.cols[static_cast<std::size_t>(w.split_x)][static_cast<std::size_t>(i)]);
    for (int j = 0; j < w.split_y; ++j)
      w.row_offsets.push_back(u.rows[static_cast<std::size_t>(w.split_y)][static_cast<std::size_t>(j)]);
    w.input = std::string(config::kSourceNames[u.input[0] & 7]);
    // Little-endian byte pairs: 0x80 then 0x07 gives 1920.
    w.width = u.input[3] | (u.input[4] << 8);
    w.height = u.input[5] | (u.input[6] << 8);
    w.sequence = u.running_sequence;
    w.legend = u.sequence_legend;
    w.message = u.sequence_message;
    w.clock_ms = u.sequence_clock_ms;
    for (int ch = 0; ch < kChannels; ++ch) {
      const ChannelState& c = u.channels[static_cast<std::size_t>(ch)];
      // Row in the high nibble, column in the low: 0x23 is row 2, column 3, cell 23.
      const int row = c.location >> 4, column = c.location & 0x0F;
      if (!c.placed || row >= kWallSide || column >= kWallSide) continue;
      Monitor& m = view.cells[static_cast<std::size_t>(row * kWallSide + column)];
      if (m.unit >= 0) continue;  // two channels on one place: the first keeps it
      m.unit = id;
      m.channel = ch + 1;
      m.shows = shows_of(u, c);
      m.bus = c.state == 1 ? 1 : 0;
      m.wash = c.wash;
      // The picture repeats every split_x columns and split_y rows of the wall.
      m.tile_x = column % w.split_x;
      m.tile_y = row % w.split_y;
      // With split_x 3, column 7 shows tile_x 1 and takes that tile's offset.
      m.offset_x = w.column_offsets[static_cast<std::size_t>(m.tile_x)];
      m.offset_y = w.row_offsets[static_cast<std::size_t>(m.tile_y)];
    }
    view.units.push_back(std::move(w));
  }
  return view;
}

std::string clock_text(std::int64_t ms) {
  // 3723450 ms gives "01:02:03.45": hours do not wrap and the last field is truncated hundredths.
  if (ms < 0) ms = 0;
  char text[40];
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld.%02lld",
                static_cast<long long>(ms / 3600000), static_cast<long long>(ms / 60000 % 60),
                static_cast<long long>(ms / 1000 % 60), static_cast<long long>(ms % 1000 / 10));
  return text;
}

std::string wall_text(const WallView& view) {
  constexpr int kWidth = 13;
  auto pad = [](std::string s, std::size_t width) {
    if (s.size() < width) s.resize(width, ' ');
    return s;
  };
  std::string text = "   ";
  for (int c = 0; c < kWallSide; ++c)
    text += pad(std::to_string(c + 1), c + 1 < kWallSide ? kWidth : 0);
  text += '\n';
  for (int r = 0; r < kWallSide; ++r) {
    std::string line = std::string(1, static_cast<char>('A' + r)) + "  ";
    for (int c = 0; c < kWallSide; ++c) {
      const Monitor& m = view.cells[static_cast<std::size_t>(r * kWallSide + c)];
      std::string cell = "-";
      if (m.unit >= 0) {
        // E.g. "0:3 V2,1": unit 0, channel 3, video, tile column 2 row 1; the tile is added only
        // for a split picture.
        cell = std::to_string(m.unit) + ":" + std::to_string(m.channel) + " ";
        switch (m.shows) {
          case Shows::kVideo: {
            cell += m.bus ? "B" : "V";
            // The tile of a split picture, column and row from 1.
            for (const WallUnit& u : view.units)
              if (u.id == m.unit && (u.split_x > 1 || u.split_y > 1))
                cell += std::to_string(m.tile_x + 1) + "," + std::to_string(m.tile_y + 1);
            break;
          }
          case Shows::kWash: {
            char rgb[8];
            std::snprintf(rgb, sizeof rgb, "W%02X%02X%02X", m.wash[0], m.wash[1], m.wash[2]);
            cell += rgb;
            break;
          }
          case Shows::kTestPattern:
            cell += "T";
            break;
          case Shows::kDark:
            cell += "X";
            break;
        }
      }
      line += c + 1 < kWallSide ? pad(cell, kWidth) : cell;
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    text += line + '\n';
  }
  for (const WallUnit& u : view.units) {
    text += "Unit " + std::to_string(u.id) + ": " + u.input + " " + std::to_string(u.width) +
            "x" + std::to_string(u.height) + ", split " + std::to_string(u.split_x) + "x" +
            std::to_string(u.split_y) + ", columns " + signed_list(u.column_offsets) +
            ", rows " + signed_list(u.row_offsets);
    if (!u.sequence.empty()) {
      text += ", playing " + u.sequence;
      if (!u.legend.empty()) text += " \"" + u.legend + "\"";
      text += " at " + clock_text(u.clock_ms);
    }
    text += '\n';
    if (!u.message.empty()) text += u.message + '\n';
  }
  return text;
}

PictureRect picture_rect(const Monitor& m, const WallUnit& unit) {
  PictureRect r;
  // 1920 wide split in 2 gives tiles of 960; tile_x 1 with offset_x 10 starts at x = 950.
  r.width = static_cast<double>(unit.width) / unit.split_x;
  r.height = static_cast<double>(unit.height) / unit.split_y;
  r.x = m.tile_x * r.width - m.offset_x;
  r.y = m.tile_y * r.height - m.offset_y;
  return r;
}

}  // namespace murivel::sim
