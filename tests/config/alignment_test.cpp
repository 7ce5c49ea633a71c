/*
 * Tests the wall alignment model against a RecordingPort, which logs every frame sent and answers
 * requests from a table keyed by unit and function. Fixture builds a model over a WallSetup of
 * per-unit channel counts and a current unit, and collects the on_message texts; its open() primes
 * an alignment answer for any unit, then clears the frames and messages that opening produced.
 * Most tests then compare the exact frame sequence a series of calls sends, alongside the texts,
 * offsets and layouts the model reports.
 */
#include "config/alignment.h"

#include <gtest/gtest.h>

#include "config/alignment_records.h"
#include "core/function_codes.h"
#include "support/recording_port.h"

namespace murivel::config {
namespace {

using testing::RecordingPort;
using testing::SentFrame;
using Data = std::vector<std::uint8_t>;

// The last field separates a request, which waits for an answer, from a plain command.
SentFrame cmd(int unit, std::uint8_t fn, Data data = {}) { return {unit, fn, data, false}; }
SentFrame req(int unit, std::uint8_t fn, Data data = {}) { return {unit, fn, data, true}; }

// 66 bytes: split x and y, then sixteen 16-bit little-endian row offsets from byte 2 and sixteen
// column offsets from byte 34. E.g. -37 is stored as 0xDB, 0xFF.
Data alignment_reply(int x, int y, std::vector<int> rows = {}, std::vector<int> columns = {}) {
  Data d(66, 0);
  d[0] = static_cast<std::uint8_t>(x);
  d[1] = static_cast<std::uint8_t>(y);
  auto put = [&](std::size_t at, int v) {
    d[at] = static_cast<std::uint8_t>(v & 0xFF);
    d[at + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
  };
  for (std::size_t i = 0; i < rows.size(); ++i) put(2 + 2 * i, rows[i]);
  for (std::size_t i = 0; i < columns.size(); ++i) put(34 + 2 * i, columns[i]);
  return d;
}

// All sixteen channels not placed, except those given as {channel index, location}.
Data map_reply(std::vector<std::pair<int, int>> placed = {}) {
  Data d;
  // Two bytes per channel: a first byte of 255 means not placed, and placing sets it to 0 with the
  // location in the second byte. The tests read that location as row in the high nibble and column
  // in the low one: 0x95 is J6, cell 95.
  for (int c = 0; c < 16; ++c) d.insert(d.end(), {255, 0});
  for (auto [c, loc] : placed) {
    d[static_cast<std::size_t>(2 * c)] = 0;
    d[static_cast<std::size_t>(2 * c + 1)] = static_cast<std::uint8_t>(loc);
  }
  return d;
}

std::string grid_texts(const AlignmentModel& m) {
  std::string out;
  // Ten texts per line, one line per grid row.
  for (int k = 0; k < kCells; ++k) out += m.cell_text(k) + (k % 10 == 9 ? "\n" : " ");
  return out;
}

struct Fixture {
  RecordingPort port;
  WallSetup setup;
  std::vector<std::string> messages;
  std::unique_ptr<AlignmentModel> model;

  explicit Fixture(std::array<int, 4> channels = {16, 0, 0, 0}, int current = 0) {
    setup.channels = channels;
    setup.current_unit = current;
    model = std::make_unique<AlignmentModel>(port, setup);
    model->on_message = [this](std::string_view t) { messages.emplace_back(t); };
  }
  // Opens with the unit answering split x by y and its default map.
  void open(int x = 1, int y = 1) {
    // kAnyUnit answers the alignment read whichever unit is asked.
    port.replies[{RecordingPort::kAnyUnit, FN_RDASYM}] = alignment_reply(x, y);
    model->open();
    port.frames.clear();
    messages.clear();
  }
};

TEST(Alignment, DefaultLayoutPutsEachUnitInItsBlock) {
  struct Case {
    std::array<int, 4> channels;
    std::vector<std::pair<std::string, std::string>> cells;  // cell, text with all units shown
  } cases[] = {
      {{16, 16, 16, 16}, {{"A1", "0:1"}, {"D4", "0:16"}, {"A5", "1:1"}, {"E1", "2:1"},
                          {"H8", "3:16"}, {"A9", "-"}, {"I1", "-"}}},
      {{9, 0, 0, 0}, {{"A1", "0:1"}, {"A3", "0:3"}, {"B1", "0:4"}, {"C3", "0:9"}, {"A4", "-"}}},
      {{4, 0, 0, 10}, {{"A3", "0:3"}, {"B1", "0:4"}, {"E5", "3:1"}, {"F5", "3:5"}, {"G6", "3:10"}}},
      // Counts above 16 are the sixteen channels the tables hold.
      {{200, 0, 0, 0}, {{"D4", "0:16"}, {"E1", "-"}}},
      {{0, 0, 0, 0}, {{"A1", "-"}}},
  };
  for (const auto& c : cases) {
    // Current unit -1 shows every unit's cells. Building the default layout must send nothing.
    Fixture f(c.channels, -1);
    for (const auto& [name, text] : c.cells) {
      SCOPED_TRACE(name);
      EXPECT_EQ(f.model->cell_text(*parse_cell(name)), text);
    }
    EXPECT_TRUE(f.port.frames.empty());
  }
}

TEST(Alignment, OpeningReadsAlignmentAndMap) {
  Fixture f;
  // The first frame is DSPMODE {16, 0} to unit -1.
  f.model->setup().master = 2;  // the alignment comes from the master, the map from unit 0
  f.port.replies[{2, FN_RDASYM}] = alignment_reply(4, 2, {0, -37}, {5, 6, 7, 8});
  f.port.replies[{0, FN_RDMONST}] = map_reply({{0, 0x00}, {1, 0x95}});  // A1, J6
  f.model->open();
  EXPECT_EQ(f.port.frames, (std::vector<SentFrame>{cmd(-1, FN_DSPMODE, {16, 0}),
                                                   req(2, FN_RDASYM), req(0, FN_RDMONST, {255})}));
  EXPECT_EQ(f.model->split_text(), "4x2");
  // column_offset and row_offset take the split size first: with columns {5, 6, 7, 8} on a 4x2
  // split, tile column 3 is 8, and tile row 1 of 2 is -37.
  EXPECT_EQ(f.model->column_offset(4, 3), 8);
  EXPECT_EQ(f.model->row_offset(2, 1), -37);
  EXPECT_EQ(f.model->cell_text(0), "0:1");
  EXPECT_EQ(f.model->cell_text(95), "0:2");
  EXPECT_EQ(f.model->cell_text(1), "-");  // channel 3 and on are not placed
  EXPECT_EQ(f.messages, (std::vector<std::string>{" Reading Unit: 0", ""}));
  EXPECT_TRUE(f.model->bezel_enabled());
}

TEST(Alignment, OpeningWithoutAnswerBuildsDefaultLayout) {
  Fixture f({16, 16, 0, 0}, 0);
  f.model->place(5, {0, 1});
  // With no answers, opening stops after the alignment read and rebuilds the default layout, so
  // the manual placement is gone and A1 shows 0:1 again.
  f.model->open();
  EXPECT_EQ(f.model->cell_text(0), "0:1");
  EXPECT_EQ(f.messages, (std::vector<std::string>{" Error reading remote states"}));
  EXPECT_EQ(f.port.frames.back(), req(0, FN_RDASYM));
}

TEST(Alignment, AllUnitsReadFromMasterAndEveryMap) {
  Fixture f({16, 0, 16, 0}, -1);
  f.model->setup().master = 2;
  f.port.replies[{2, FN_RDASYM}] = alignment_reply(1, 1);
  f.model->open();
  // With all units shown, maps are read only from units 0 and 2, the two with channels.
  EXPECT_EQ(f.port.frames, (std::vector<SentFrame>{cmd(-1, FN_DSPMODE, {16, 0}), req(2, FN_RDASYM),
                                                   req(0, FN_RDMONST, {255}),
                                                   req(2, FN_RDMONST, {255})}));
}

TEST(Alignment, HostileRepliesNeverIndexOutside) {
  // Malformed answers fall back without indexing out of range. A split of 0, 11 or 255, or a
  // 65-byte reply, gives 1x1, and none of their offsets is kept. A row nibble of 10 (location 160)
  // or a column nibble of 10 (0x0A) leaves the channel unplaced, and with two channels on A1 the
  // later one shows.
  struct Case {
    const char* name;
    Data alignment;
    Data map;
    std::string split;
    std::string a1;  // text of A1 after opening
  } cases[] = {
      {"split 0", alignment_reply(0, 2, {9}), map_reply({{0, 0}}), "1x1", "0:1"},
      {"split 11", alignment_reply(11, 1), map_reply({{0, 0}}), "1x1", "0:1"},
      {"split 255", alignment_reply(255, 255), map_reply({{0, 0}}), "1x1", "0:1"},
      {"short alignment", Data(65, 2), map_reply({{0, 0}}), "1x1", "0:1"},
      {"location 160", alignment_reply(2, 2), map_reply({{0, 160}}), "2x2", "-"},
      {"column 10", alignment_reply(2, 2), map_reply({{0, 0x0A}}), "2x2", "-"},
      {"two channels in A1", alignment_reply(1, 1), map_reply({{0, 0}, {1, 0}}), "1x1", "0:2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.port.replies[{0, FN_RDASYM}] = c.alignment;
    f.port.replies[{0, FN_RDMONST}] = c.map;
    f.model->open();
    EXPECT_EQ(f.model->split_text(), c.split);
    EXPECT_EQ(f.model->cell_text(0), c.a1);
    EXPECT_EQ(f.model->row_offset(2, 0), 0);
  }
}

// A unit whose all-channel answer has another length is read channel by
// channel; a missing answer stops that.
class PerChannelPort final : public UnitPort {
 public:
  bool send(int, std::uint8_t, std::span<const std::uint8_t>) override { return true; }
  std::optional<std::vector<std::uint8_t>> get(int unit, std::uint8_t fn,
                                               std::span<const std::uint8_t> data) override {
    // Records the first data byte of each request, or -1 when it has none, as for the alignment
    // read.
    asked.push_back(data.empty() ? -1 : data[0]);
    if (fn == FN_RDASYM) return alignment_reply(1, 1);
    // 30 bytes instead of the 32 that a sixteen-channel map holds, so the model falls back to one
    // request per channel.
    if (data[0] == 255) return Data(30, 0);
    if (data[0] >= answer_up_to) return std::nullopt;
    (void)unit;
    // Channel c at row 9, column c; channel 2 answers with a bad length.
    if (data[0] == 1) return Data(4, 0);
    // The second byte is the location 0x90 + c: row J, column c.
    return Data{0, static_cast<std::uint8_t>(0x90 + data[0]), 0, 0, 0};
  }
  int answer_up_to = 16;
  std::vector<int> asked;
};

TEST(Alignment, PerChannelFallback) {
  // With 3, the fourth channel's request gets no answer, reading stops and the error message
  // follows; both runs ask the same four channels because unit 0 has four.
  for (int up_to : {16, 3}) {
    SCOPED_TRACE(up_to);
    PerChannelPort port;
    port.answer_up_to = up_to;
    AlignmentModel m(port, WallSetup{{4, 0, 0, 0}, 0, 0});
    std::vector<std::string> messages;
    m.on_message = [&](std::string_view t) { messages.emplace_back(t); };
    m.open();
    if (up_to == 16) {
      EXPECT_EQ(port.asked, (std::vector<int>{-1, 255, 0, 1, 2, 3}));
      EXPECT_EQ(messages, (std::vector<std::string>{" Reading Unit: 0", " Reading Unit: 0, Ch: 1",
                                                    " Reading Unit: 0, Ch: 2",
                                                    " Reading Unit: 0, Ch: 3",
                                                    " Reading Unit: 0, Ch: 4", ""}));
      // Location 0x90 is cell 90, J1.
      EXPECT_EQ(m.cell_text(90), "0:1");
      EXPECT_EQ(m.cell_text(1), "0:2");  // a bad-length answer leaves it where it was
      EXPECT_EQ(m.cell_text(92), "0:3");
    } else {
      EXPECT_EQ(port.asked, (std::vector<int>{-1, 255, 0, 1, 2, 3}));
      EXPECT_EQ(messages.back(), " Error reading remote states");
    }
  }
}

// A script of clicks and the frames they send.
TEST(Alignment, ClickScripts) {
  // Each step names one model call; kSplit also leaves the current selection first.
  enum Op { kOpen, kColumn, kRow, kCorner, kH, kV, kPan, kClear, kClick, kRight, kSwap, kSplit };
  struct Step {
    Op op;
    int a = 0, b = 0;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<SentFrame> frames;
  } cases[] = {
      {"split 4x2, column 7 acts on tile column 3",
       {{kSplit, 4, 2}, {kColumn, 7}, {kH, 12}},
       {cmd(-1, FN_SPLIT, {4, 2}), req(0, FN_RDASYM), cmd(0, FN_ALGNCOL, {3, 12, 0})}},
      {"column state with one tile row moves row 0 too",
       {{kColumn, 2}, {kV, -5}, {kH, -300}},
       {req(0, FN_RDASYM), cmd(0, FN_ALGNROW, {0, 0xFB, 0xFF}),
        cmd(0, FN_ALGNCOL, {0, 0xD4, 0xFE})}},
      {"row state, X = 1: clear resets column 0, not the last column button",
       {{kColumn, 5}, {kRow, 1}, {kClear}},
       [] {
         // With one tile column every column is marked; the row button unmarks them.
         std::vector<SentFrame> v{req(0, FN_RDASYM), req(0, FN_RDASYM)};
         // One DSPMODE {ch, 0} for each of the 16 channels.
         for (std::uint8_t ch = 0; ch < 16; ++ch) v.push_back(cmd(0, FN_DSPMODE, {ch, 0}));
         v.push_back(cmd(0, FN_ALGNCOL, {0, 0, 0}));
         v.push_back(cmd(0, FN_ALGNROW, {0, 0, 0}));
         return v;
       }()},
      {"cell and none ignore the bars",
       {{kClick, 0}, {kH, 5}, {kV, 5}, {kCorner}, {kH, 5}},
       {cmd(0, FN_SETWASH, {0, 0, 0, 128}), cmd(0, FN_DSPMODE, {0, 1}),
        cmd(0, FN_DSPMODE, {0, 0})}},
      {"right click then left click swaps",
       {{kRight, 0}, {kClick, 1}},
       {cmd(0, FN_SETWASH, {0, 128, 128, 0}), cmd(0, FN_DSPMODE, {0, 1}),
        cmd(0, FN_DSPMODE, {0, 0}), cmd(0, FN_SETWASH, {1, 0, 0, 128}), cmd(0, FN_DSPMODE, {1, 1}),
        cmd(0, FN_SETLOC, {1, 0, 0}), cmd(0, FN_SETLOC, {0, 1, 0}), cmd(0, FN_DSPMODE, {1, 0}),
        cmd(0, FN_SETWASH, {0, 0, 0, 128}), cmd(0, FN_DSPMODE, {0, 1})}},
      {"swap with an empty cell sends one location",
       {{kClick, 0}, {kSwap}, {kClick, 99}},
       {cmd(0, FN_SETWASH, {0, 0, 0, 128}), cmd(0, FN_DSPMODE, {0, 1}),
        cmd(0, FN_SETWASH, {0, 128, 128, 0}), cmd(0, FN_DSPMODE, {0, 1}),
        cmd(0, FN_DSPMODE, {0, 0}), cmd(0, FN_SETLOC, {0, 9, 9}), cmd(0, FN_SETWASH, {0, 0, 0, 128}),
        cmd(0, FN_DSPMODE, {0, 1})}},
      {"swap without a selected cell does nothing", {{kSwap}}, {}},
      {"swap while armed tells the unit again",
       {{kRight, 0}, {kSwap}},
       {cmd(0, FN_SETWASH, {0, 128, 128, 0}), cmd(0, FN_DSPMODE, {0, 1}),
        cmd(0, FN_SETWASH, {0, 128, 128, 0}), cmd(0, FN_DSPMODE, {0, 1})}},
      {"split unchanged sends nothing", {{kSplit, 1, 1}, {kSplit, 11, 1}}, {}},
      {"pan twice snapshots once; clear in pan sends rows then columns",
       {{kSplit, 2, 1}, {kPan}, {kH, 10}, {kPan}, {kClear}},
       {cmd(-1, FN_SPLIT, {2, 1}), cmd(0, FN_ALGNCOL, {0, 10, 0}), cmd(0, FN_ALGNCOL, {1, 10, 0}),
        cmd(0, FN_ALGNROW, {0, 0, 0}), cmd(0, FN_ALGNCOL, {0, 0, 0}),
        cmd(0, FN_ALGNCOL, {1, 0, 0})}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.open();
    f.port.replies.clear();  // re-reads change nothing
    auto& m = *f.model;
    for (const auto& s : c.steps) {
      switch (s.op) {
        case kOpen: m.open(); break;
        case kColumn: m.press_column(s.a); break;
        case kRow: m.press_row(s.a); break;
        case kCorner: m.press_corner(); break;
        case kH: m.scroll_horizontal(s.a); break;
        case kV: m.scroll_vertical(s.a); break;
        case kPan: m.pan(); break;
        case kClear: m.clear(); break;
        case kClick: m.click_cell(s.a); break;
        case kRight: m.right_click_cell(s.a); break;
        case kSwap: m.press_swap(); break;
        case kSplit: m.leave_selection(); m.set_split(s.a, s.b); break;
      }
    }
    EXPECT_EQ(f.port.frames, c.frames);
  }
}

TEST(Alignment, ColumnButtonMarksEveryTileColumnOfItsKind) {
  Fixture f({16, 16, 0, 0}, 0);
  f.open(4, 2);
  f.model->press_column(7);
  EXPECT_EQ(f.model->selection(), Selection::kColumn);
  // Grid columns 3 and 7 (4 and 8 to the user); unit 1's cells are not ours.
  for (int k = 0; k < kCells; ++k) {
    SCOPED_TRACE(cell_name(k));
    // Only grid column 3 in rows A to D is marked; grid column 7 belongs to unit 1.
    const bool marked = (k % 10 == 3) && k < 40;
    EXPECT_EQ(f.model->look(k), marked ? Look::kSelected : Look::kPlain);
  }
  EXPECT_EQ(f.model->cell_colour(3), (std::array<std::uint8_t, 3>{0, 0, 255}));
  EXPECT_EQ(f.model->cell_colour(4), (std::array<std::uint8_t, 3>{0, 160, 120}));
  EXPECT_EQ(f.model->cell_colour(99), (std::array<std::uint8_t, 3>{128, 128, 128}));
  // Unit 1's cells read "-" while unit 0 is current.
  EXPECT_EQ(grid_texts(*f.model).substr(0, 30), "0:1 0:2 0:3 0:4 - - - - - -\n0:");
}

TEST(Alignment, PanClampsEachTileColumn) {
  Fixture f;
  f.port.replies[{0, FN_RDASYM}] = alignment_reply(3, 1, {}, {100, -50, 0});
  f.model->open();
  f.port.frames.clear();
  f.model->pan();
  f.model->scroll_horizontal(600);
  // Each tile column is its offset plus the bar, held to ±640: 100 + 600 is cut to 640, -50 + 600
  // = 550, 0 + 600 = 600.
  EXPECT_EQ(f.model->column_offset(3, 0), 640);
  EXPECT_EQ(f.model->column_offset(3, 1), 550);
  EXPECT_EQ(f.model->column_offset(3, 2), 600);
  f.model->scroll_horizontal(-2000);  // the bar stops at its end
  EXPECT_EQ(f.model->horizontal_bar(), -640);
  // The bar ends at -640, giving 100 - 640 = -540, and -50 - 640 = -690 held at -640. Each scroll
  // sends three frames; the first sends 640 as 0x80, 0x02.
  EXPECT_EQ(f.model->column_offset(3, 0), -540);
  EXPECT_EQ(f.model->column_offset(3, 1), -640);
  EXPECT_EQ(f.port.frames.size(), 6u);
  EXPECT_EQ(f.port.frames[0], cmd(0, FN_ALGNCOL, {0, 0x80, 0x02}));
}

TEST(Alignment, OffsetsAreKeptPerSplit) {
  Fixture f;
  f.open();
  f.port.replies.clear();
  f.model->set_split(2, 2);
  f.model->press_column(1);
  f.model->scroll_horizontal(-20);
  f.model->set_split(3, 3);
  // The -20 made on 2x2 does not show on 3x3 and is back when 2x2 returns.
  EXPECT_EQ(f.model->column_offset(3, 1), 0);
  f.model->set_split(2, 2);
  EXPECT_EQ(f.model->column_offset(2, 1), -20);
}

TEST(Alignment, BezelExample) {
  Fixture f;
  f.open(2, 2);
  // Bytes 3-4 and 5-6 are little-endian: 0x0780 = 1920 and 0x0438 = 1080.
  Data input{0, 1, 1, 0x80, 0x07, 0x38, 0x04, 60, 0};  // 1920 x 1080
  f.port.replies[{0, FN_GETIN}] = input;
  auto check = check_bezel_fields({"520", "310", "500", "290"});
  ASSERT_TRUE(check.values);
  ASSERT_TRUE(f.model->apply_bezel(*check.values).ok());
  EXPECT_EQ(f.port.frames,
            (std::vector<SentFrame>{req(0, FN_GETIN), cmd(0, FN_ALGNCOL, {0, 0, 0}),
                                    cmd(0, FN_ALGNCOL, {1, 0xDA, 0xFF}),
                                    cmd(0, FN_ALGNROW, {0, 0, 0}),
                                    cmd(0, FN_ALGNROW, {1, 0xDB, 0xFF})}));
  EXPECT_EQ(f.model->column_offset(2, 1), -38);
  EXPECT_EQ(f.model->row_offset(2, 1), -37);
  EXPECT_EQ(f.model->bezel_setting(), "520.000,310.000,500.000,290.000");
  EXPECT_EQ(f.model->copy_text(),
            "; Alignment settings for split of (x,y) 2,2\r\n"
            "send 7 0 FN_SPLIT 2 2\r\n"
            "send 7 0 FN_ALGNCOL 0 &0\r\n"
            "send 7 0 FN_ALGNCOL 1 &-38\r\n"
            "send 7 0 FN_ALGNROW 0 &0\r\n"
            "send 7 0 FN_ALGNROW 1 &-37\r\n"
            "\r\n");

  // Equal picture and bezel width: accepted, but nothing worth storing.
  check = check_bezel_fields({"520", "310", "520", "290"});
  ASSERT_TRUE(check.values);
  ASSERT_TRUE(f.model->apply_bezel(*check.values).ok());
  EXPECT_EQ(f.model->column_offset(2, 1), 0);
  EXPECT_EQ(f.model->bezel_setting(), "");

  // No usable input size: the values are kept, no offset changes.
  f.port.replies[{0, FN_GETIN}] = Data(8, 0);
  f.port.frames.clear();
  auto status = f.model->apply_bezel({600, 400, 500, 300});
  EXPECT_EQ(status.error, " Error reading remote states");
  // Only the input read is sent; the offsets stay as they were.
  EXPECT_EQ(f.port.frames.size(), 1u);
  EXPECT_EQ(f.model->bezel_setting(), "600.000,400.000,500.000,300.000");

  // A result beyond the bar's range is refused and nothing is sent.
  f.port.replies[{0, FN_GETIN}] = input;
  f.port.frames.clear();
  std::array<bool, 4> refused{};
  // The third field, 0.001, is the one marked refused; the input read is the only frame, and the
  // stored setting keeps the previous values.
  status = f.model->apply_bezel({520, 310, 0.001, 290}, &refused);
  EXPECT_FALSE(status.ok());
  EXPECT_EQ(refused, (std::array<bool, 4>{false, false, true, false}));
  EXPECT_EQ(f.port.frames.size(), 1u);
  EXPECT_EQ(f.model->bezel_setting(), "600.000,400.000,500.000,300.000");
}

TEST(Alignment, BezelFields) {
  struct Case {
    std::array<std::string, 4> fields;
    std::array<bool, 4> shown;
    bool good;
  } cases[] = {
      {{"520", "310", "500", "290"}, {}, true},
      {{" 12.5", "+10", "12.5xyz", "1"}, {}, true},
      {{"", "310", "500", "290"}, {}, false},  // empty: an error with no label
      {{"abc", "0", "-3", "1e999"}, {true, true, true, true}, false},
      {{"nan", "inf", "5", "5"}, {true, true, false, false}, false},
      {{"500", "290", "520", "310"}, {false, false, true, true}, false},
      {{"10", "10", "10", "10"}, {}, true},
      // Only 18 characters are read.
      {{"5", "5", "0000000000000000001", "1"}, {false, false, true, false}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fields[0] + "," + c.fields[1] + "," + c.fields[2] + "," + c.fields[3]);
    auto check = check_bezel_fields(c.fields);
    EXPECT_EQ(check.values.has_value(), c.good);
    EXPECT_EQ(check.error_shown, c.shown);
  }
  EXPECT_EQ(bezel_field_text(520), "520");
  EXPECT_EQ(bezel_field_text(12.5), "12.5");
  // Values too small to show format as 0.
  EXPECT_EQ(bezel_field_text(0.0004), "0");
  EXPECT_EQ(parse_bezel_setting("520.000,310.000,500.000,290.000"), (Bezel{520, 310, 500, 290}));
  EXPECT_FALSE(parse_bezel_setting("500,310,500,290"));  // picture as wide as the bezel
  // Extra values after the fourth are ignored; fewer than four, or none, give no setting.
  EXPECT_EQ(parse_bezel_setting("520,310,500,290,7"), (Bezel{520, 310, 500, 290}));
  EXPECT_FALSE(parse_bezel_setting("520,310,500"));
  EXPECT_FALSE(parse_bezel_setting(""));
  Fixture f;
  // A setting string passed to the constructor is parsed into the model's bezel.
  EXPECT_EQ(AlignmentModel(f.port, {}, "520,310,500,290").bezel(), (Bezel{520, 310, 500, 290}));
}

TEST(Alignment, DimensionTwoUnitsCompleteRows) {
  Fixture f({16, 16, 0, 0}, -1);
  f.open();
  auto preset = f.model->dimension_preset();
  ASSERT_TRUE(preset.ok());
  EXPECT_EQ(preset->total, 32);
  EXPECT_EQ(preset->width, 5);
  EXPECT_EQ(preset->height, 5);
  EXPECT_EQ(preset->units, (std::array<bool, 4>{true, true, false, false}));
  auto placed = f.model->allocate(*preset);
  ASSERT_EQ(placed.size(), 25u);
  EXPECT_EQ(f.port.frames.size(), 25u);
  // Placed pairs a cell with a unit and 1-based channel. Unit 0's 16 channels fill three rows of
  // five (cells 0-4, 10-14, 20-24), leaving its 16th out, and unit 1 starts at D1, cell 30.
  EXPECT_EQ(placed[0], (Placed{0, {0, 1}}));
  EXPECT_EQ(placed[14], (Placed{24, {0, 15}}));
  EXPECT_EQ(placed[15], (Placed{30, {1, 1}}));
  EXPECT_EQ(placed[24], (Placed{44, {1, 10}}));
  // D1 goes to unit 1 as SETLOC with channel index 0, column 0, row 3.
  EXPECT_EQ(f.port.frames[15], cmd(1, FN_SETLOC, {0, 0, 3}));
  // Leftovers keep their cells unless the rectangle took them.
  EXPECT_EQ(f.model->cell_text(*parse_cell("C7")), "1:11");
  EXPECT_EQ(f.model->cell_text(*parse_cell("D4")), "1:4");

  f.port.frames.clear();
  f.model->after_dimension();
  std::size_t held = 0;
  for (int k = 0; k < kCells; ++k) held += f.model->cell(k).empty() ? 0 : 1;
  // One DSPMODE {channel, 0} per cell that holds a channel.
  EXPECT_EQ(f.port.frames.size(), held);  // every placed channel back to video
  EXPECT_EQ(f.port.frames[0], cmd(0, FN_DSPMODE, {0, 0}));
}

TEST(Alignment, DimensionCasesAndClipping) {
  {
    Fixture f({0, 16, 0, 0}, 0);
    auto preset = f.model->dimension_preset();
    // Unit 0 has no channels, so there is no preset and the error names the setup step.
    EXPECT_EQ(preset.error,
              "A Murivel must be installed for the selected unit(s)\nGo to File/Setup and select one.");
  }
  Fixture f({9, 0, 0, 0}, 0);
  f.open();
  f.model->click_cell(*parse_cell("H9"));
  auto preset = f.model->dimension_preset();
  ASSERT_TRUE(preset.ok());
  EXPECT_EQ(preset->width, 3);
  EXPECT_EQ(preset->start_row, 7);
  EXPECT_EQ(preset->start_column, 8);
  preset->in_columns = true;
  preset->complete = false;
  f.port.frames.clear();
  // From H9, cell 78, the grid leaves 2 columns and rows H to J, so column order gives cells 78,
  // 88, 98, 79, 89, 99.
  auto placed = f.model->allocate(*preset);  // cut to 2 x 3 at the grid's corner
  ASSERT_EQ(placed.size(), 6u);
  EXPECT_EQ(placed[0].cell, 78);
  EXPECT_EQ(placed[1].cell, 88);
  EXPECT_EQ(placed[3].cell, 79);
  EXPECT_EQ(placed[5], (Placed{99, {0, 6}}));
  // allocate keeps the order and completeness it was given for later use.
  EXPECT_TRUE(f.model->allocate_in_columns);
  EXPECT_FALSE(f.model->allocate_complete);
}

TEST(Alignment, CopyMapTexts) {
  Fixture f({0, 0, 0, 0}, 0);
  EXPECT_EQ(f.model->copy_map_text(),
            "; Channel assignment\r\n\r\n; Set channel mapping\r\n\r\n");
  Fixture g({1, 0, 0, 2}, -1);
  // One channel on unit 0 at A1 and two on unit 3 at E5 and E6; SETLOC gives column then row, so
  // E6 is 5 4.
  EXPECT_EQ(g.model->copy_map_text(),
            "; Channel assignment\r\n"
            "DEFINE A1 0\r\n"
            "DEFINE E5 0\r\n"
            "DEFINE E6 1\r\n"
            "\r\n; Set channel mapping\r\n"
            "send 7 0 FN_SETLOC A1  0  0\r\n"
            "send 7 3 FN_SETLOC E5  4  4\r\n"
            "send 7 3 FN_SETLOC E6  5  4\r\n"
            "\r\n");
  // With all units shown, the alignment copy addresses unit -1.
  EXPECT_EQ(g.model->copy_text(), "; Alignment settings for split of (x,y) 1,1\r\n"
                                  "send 7 -1 FN_SPLIT 1 1\r\n"
                                              "send 7 -1 FN_ALGNCOL 0 &0\r\n"
                                              "send 7 -1 FN_ALGNROW 0 &0\r\n\r\n");
}

TEST(Alignment, SaveRestoreDefaultAndUnits) {
  Fixture f({16, 16, 0, 0}, 1);
  f.open();
  f.model->click_cell(5);  // 1:2
  f.model->save();
  f.model->save_map();
  f.model->reset();
  EXPECT_EQ(f.model->swap_state(), SwapState::kOff);
  f.model->restore();
  f.model->choose_unit(-1);
  // Cell 5 is unit 1's channel index 1, which is washed first. The saves go to unit -1, and the
  // later reads take alignment from unit 0 and maps from the installed units.
  EXPECT_EQ(f.port.frames,
            (std::vector<SentFrame>{
                cmd(1, FN_SETWASH, {1, 0, 0, 128}), cmd(1, FN_DSPMODE, {1, 1}),
                cmd(-1, FN_ALGNSAVE), cmd(-1, FN_SAVEMAP), cmd(1, FN_RSTALGN),
                cmd(1, FN_DSPMODE, {1, 0}), cmd(1, FN_SETDEF, {4}), req(0, FN_RDASYM),
                req(1, FN_RDMONST, {255}), req(0, FN_RDMONST, {255}),
                req(1, FN_RDMONST, {255})}));
  EXPECT_EQ(f.model->current_unit(), -1);
  f.port.frames.clear();
  f.model->close();
  EXPECT_EQ(f.port.frames, (std::vector<SentFrame>{cmd(-1, FN_DSPMODE, {16, 0})}));
  // close sends DSPMODE {16, 0} to every unit and leaves the unit that was current at opening.
  EXPECT_EQ(f.model->current_unit(), 1);  // the unit current at opening
}

TEST(Alignment, DoneReturnsEveryWashedUnitToVideo) {
  Fixture f({16, 16, 16, 0}, 0);
  f.open();
  f.model->choose_unit(-1);
  f.model->click_cell(*parse_cell("E1"));  // unit 2
  f.model->choose_unit(0);
  f.port.frames.clear();
  f.model->close();
  // Only units 0 and 2 get DSPMODE {16, 0}: 2 was washed while all units were shown.
  EXPECT_EQ(f.port.frames, (std::vector<SentFrame>{cmd(0, FN_DSPMODE, {16, 0}),
                                                   cmd(2, FN_DSPMODE, {16, 0})}));
}

TEST(Alignment, IdentifyAndCells) {
  Fixture f;
  // Lowercase is accepted; B2 holds channel index 5 in unit 0's 4x4 block, which is washed.
  ASSERT_TRUE(f.model->identify(*parse_cell("b2")).ok());
  EXPECT_EQ(f.model->identify(99).error, "J10 holds no channel");
  f.model->identify_off();
  EXPECT_EQ(f.port.frames,
            (std::vector<SentFrame>{cmd(0, FN_SETWASH, {5, 0, 0, 128}), cmd(0, FN_DSPMODE, {5, 1}),
                                    cmd(-1, FN_DSPMODE, {16, 0})}));
  EXPECT_EQ(cell_name(99), "J10");
  // Rows run from A to J and columns from 1 to 10, and a cell name needs both.
  EXPECT_FALSE(parse_cell("K1"));
  EXPECT_FALSE(parse_cell("A11"));
  EXPECT_FALSE(parse_cell("A"));
}

}  // namespace
}  // namespace murivel::config
