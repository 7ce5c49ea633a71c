/*
 * Drives WallModel directly, with no link or files: each call to handle(unit, code, data) gives an
 * optional reply, and an empty one means the code or the unit is unknown. The tests write settings
 * with one code and read them back with another, then check the reply length of every listed
 * exchange. They also replay random requests, set hooks and handlers, and run save, restore, reset
 * and startup codes. Each test builds its own model, so no state is shared between tests.
 */
#include "sim/unit_model.h"

#include <gtest/gtest.h>

#include <random>

#include "link/exchanges.h"

namespace murivel::sim {
namespace {

using namespace murivel::link;
using Bytes = std::vector<std::uint8_t>;

// Builds the smallest request each exchange accepts, based on its Request kind. The one exception
// is the VFDMSG key request, which needs a second byte holding the key. For kOtherByte, 3 is sent
// when the exchange's first byte is 255 and 0 otherwise. The file-exists query gets a one-letter
// name ended by a zero.
Bytes sample_request(const Exchange& e) {
  switch (e.request) {
    case Request::kNone:
      return {};
    case Request::kFirstByte:
      return e.code == FN_VFDMSG && e.first == 1 ? Bytes{1, 43} : Bytes{e.first};
    case Request::kOtherByte:
      return {static_cast<std::uint8_t>(e.first == 255 ? 3 : 0)};
    case Request::kAny:
      return e.code == kFnFileExists ? Bytes{'a', 0} : Bytes{};
  }
  return {};
}

TEST(WallModel, AnswersEveryExchangeWithTheLengthReliedOn) {
  // Both record forms are checked: with short_records set, the unit gives its short version and
  // input replies, and those must still meet reply_length_ok.
  for (bool short_records : {false, true}) {
    WallModel model(1);
    model.unit(0).short_version = short_records;
    model.unit(0).short_input = short_records;
    for (const Exchange& e : exchanges()) {
      // Exchanges whose reply_min is negative are left out of this check.
      if (e.reply_min < 0) continue;
      Bytes request = sample_request(e);
      SCOPED_TRACE(testing::Message() << "code " << int(e.code) << " data " << request.size());
      auto reply = model.handle(0, e.code, request);
      ASSERT_TRUE(reply);
      EXPECT_TRUE(reply_length_ok(e, reply->size())) << reply->size();
    }
  }
  WallModel model(1);
  EXPECT_EQ(model.handle(0, FN_GETRLS, {})->size(), 20u);
  // GETIN gives 14 bytes with no data and 42 bytes when the request carries a byte.
  EXPECT_EQ(model.handle(0, FN_GETIN, {})->size(), 14u);
  EXPECT_EQ(model.handle(0, FN_GETIN, Bytes{1})->size(), 42u);
  EXPECT_FALSE(model.handle(0, 99, {})) << "unknown codes answer nothing";
  // A one-unit model has only unit 0, so unit 1 gets no reply.
  EXPECT_FALSE(model.handle(1, FN_GETRLS, {})) << "no such unit";
}

TEST(WallModel, SettingsShowInLaterReads) {
  WallModel model(2, "key");
  auto read = [&](int unit, std::uint8_t fn, Bytes data = {}) {
    return *model.handle(unit, fn, data);
  };
  // The channel mask is little-endian, so 0x05 0x00 is 0x0005 and selects channels 1 and 3. The
  // FILTER request with 0xFF sets the filter on every channel. READOUT then gives the output kind
  // and one byte per channel; channel 2 is not in the mask, so it reads 0x0B, which is 0x08 added
  // to the 0x03 of the enabled channels.
  model.handle(0, FN_SETOUT, Bytes{2, 0x05, 0x00});  // component, channels 1 and 3
  model.handle(0, FN_FILTER, Bytes{0xFF, 3});
  Bytes out = read(0, FN_READOUT);
  EXPECT_EQ(out[0], 2);
  EXPECT_EQ(out[1], 0x03) << "channel 1: filter on, enabled";
  EXPECT_EQ(out[2], 0x0B) << "channel 2: analogue output off";
  EXPECT_EQ(out[3], 0x03);

  // GETIN repeats the nine SETIN bytes, with byte 2 as the lock flag: it is 0 for this input and 1
  // once the kind is set to 0.
  model.handle(0, FN_SETIN, Bytes{4, 0, 0, 0x20, 0x03, 0x58, 0x02, 75, 1});
  Bytes in = read(0, FN_GETIN);
  EXPECT_EQ(Bytes(in.begin(), in.begin() + 9), (Bytes{4, 0, 0, 0x20, 0x03, 0x58, 0x02, 75, 1}))
      << "VGA without component sync reads unlocked";
  model.handle(0, FN_SETIN, Bytes{0});
  EXPECT_EQ(read(0, FN_GETIN)[2], 1) << "DVI locked";

  // The location byte is row*16+column, so row 3, column 2 gives 0x23. In the full map (request
  // 255) each channel has two bytes with its location second, so channel 5 is at index 2*5+1 = 11.
  model.handle(1, FN_SETLOC, Bytes{5, 3, 2});
  EXPECT_EQ(read(1, FN_RDMONST, Bytes{5})[1], 0x23);
  EXPECT_EQ(read(1, FN_RDMONST, Bytes{255})[11], 0x23);
  model.handle(1, FN_SETWASH, Bytes{16, 1, 2, 3});
  model.handle(1, FN_DSPMODE, Bytes{5, 1});
  // The wash bytes 1, 2, 3 come after the location, and channel 4, which was never touched, reads
  // 0 in its first byte.
  EXPECT_EQ(read(1, FN_RDMONST, Bytes{5}), (Bytes{2, 0x23, 1, 2, 3}));
  EXPECT_EQ(read(1, FN_RDMONST, Bytes{4})[0], 0);

  model.handle(0, FN_SPLIT, Bytes{3, 2});
  // 0xF6 0xFF is the little-endian signed value -10.
  model.handle(0, FN_ALGNCOL, Bytes{2, 0xF6, 0xFF});  // -10
  model.handle(0, FN_ALGNROW, Bytes{1, 0x20, 0x00});
  // RDASYM gives the split in bytes 0 and 1, row offsets from byte 2 and column offsets from byte
  // 34, two bytes each. So row 1 is at 2+2 and column 2 is at 34+4.
  Bytes align = read(0, FN_RDASYM);
  EXPECT_EQ(align[0], 3);
  EXPECT_EQ(align[1], 2);
  EXPECT_EQ(align[2 + 2], 0x20);
  EXPECT_EQ(align[34 + 4], 0xF6);
  EXPECT_EQ(align[34 + 5], 0xFF);
  model.handle(0, FN_SPLIT, Bytes{1, 1});
  EXPECT_EQ(read(0, FN_RDASYM)[34 + 4], 0) << "offsets are kept per split";
  model.handle(0, FN_SPLIT, Bytes{3, 2});
  model.handle(0, FN_RSTALGN, {});
  EXPECT_EQ(read(0, FN_RDASYM)[34 + 4], 0);
  model.handle(0, FN_SPLIT, Bytes{11, 1});
  // The refused split leaves the earlier 3x2 split in place.
  EXPECT_EQ(read(0, FN_RDASYM)[0], 3) << "a split outside 1..10 is refused";

  // handle_all sends the request to every unit, and GETCFG byte 56 holds the ID on both.
  model.handle_all(FN_SETID, Bytes{3});
  EXPECT_EQ(read(0, FN_GETCFG)[56], 3);
  EXPECT_EQ(read(1, FN_GETCFG)[56], 3);
  Bytes config = read(0, FN_GETCFG);
  // The key given to the constructor reads back from config bytes 73 to 75.
  EXPECT_EQ(std::string(config.begin() + 73, config.begin() + 76), "key");
  config[64] = 0xFA;
  // kFnWriteConfig takes a whole config record, so a changed byte reads back exactly as written.
  model.handle(0, kFnWriteConfig, config);
  EXPECT_EQ(read(0, FN_GETCFG), config);

  // READSEQ gives the running sequence's name ended by a zero; the zero alone means none is
  // running.
  EXPECT_EQ(read(0, FN_READSEQ), Bytes{0});
  model.handle(0, FN_RUNSEQ, Bytes{'s', 'h', 'o', 'w', 0});
  EXPECT_EQ(read(0, FN_READSEQ), (Bytes{'s', 'h', 'o', 'w', 0}));
  model.handle(0, FN_STOPSEQ, {});
  EXPECT_EQ(read(0, FN_READSEQ), Bytes{0});

  // kFnSyncState has three flags, and a fresh unit reports only DVI sync.
  EXPECT_EQ(read(0, kFnSyncState), (Bytes{1, 0, 0}));
  model.unit(0).component_sync = true;
  model.unit(0).dvi_sync = false;
  EXPECT_EQ(read(0, kFnSyncState), (Bytes{0, 1, 0}));
}

TEST(WallModel, FrontPanelKeysMoveThroughTheMenu) {
  WallModel model(1);
  auto panel = [&] {
    Bytes r = *model.handle(0, FN_VFDMSG, Bytes{2});
    // The display text starts at byte 21 of the VFDMSG read reply and is padded to twenty
    // characters.
    return std::string(r.begin() + 21, r.end());
  };
  EXPECT_EQ(panel(), "Input select        ");
  // Request {1, key} presses a key: three '+' presses move to Brightness, 13 (Enter) changes reply
  // byte 0, and 8 goes back to the start.
  model.handle(0, FN_VFDMSG, Bytes{1, '+'});
  model.handle(0, FN_VFDMSG, Bytes{1, '+'});
  model.handle(0, FN_VFDMSG, Bytes{1, '+'});
  EXPECT_EQ(panel(), "Brightness          ");
  model.handle(0, FN_VFDMSG, Bytes{1, 13});
  EXPECT_EQ((*model.handle(0, FN_VFDMSG, Bytes{2}))[0], 0) << "Enter steps the brightness";
  model.handle(0, FN_VFDMSG, Bytes{1, 8});
  EXPECT_EQ(panel(), "Input select        ");
}

TEST(WallModel, HostileRequestsAreHandledSafely) {
  WallModel model(4);
  // The fixed seed makes every run send the same requests, up to 119 data bytes each, to a random
  // one of the four units.
  std::mt19937 random(7);
  for (int code = 0; code < 256; ++code) {
    for (int round = 0; round < 20; ++round) {
      Bytes data(random() % 120);
      for (auto& b : data) b = static_cast<std::uint8_t>(random());
      auto reply =
          model.handle(static_cast<int>(random() % 4), static_cast<std::uint8_t>(code), data);
      if (reply) {
        // Any reply must fit in one frame, which holds at most 117 bytes.
        EXPECT_LE(reply->size(), 117u) << "fits one frame";
      }
    }
  }
}

TEST(WallModel, OpenForMoreCodes) {
  WallModel model(1);
  std::string shell;
  // The shell hook gets the command text without its ending zero.
  model.set_shell_hook([&](int, std::string_view text) { shell = text; });
  model.handle(0, FN_SHELLCMD, Bytes{'d', 'e', 'l', 0});
  EXPECT_EQ(shell, "del");
  // set_handler replaces the handling of a code, here the file-exists query.
  model.set_handler(kFnFileExists,
                    [](UnitState&, std::span<const std::uint8_t>) -> Reply { return Bytes{1}; });
  EXPECT_EQ(*model.handle(0, kFnFileExists, Bytes{'x', 0}), Bytes{1});
}

TEST(WallModel, EachUnitsChannelsStartInItsOwnBlock) {
  // Four units share an 8x8 map, and each unit's 16 channels fill its own 4x4 block: unit 1 is
  // offset by four columns, unit 2 by four rows and unit 3 by both. For example, unit 3's channel
  // 15 is at row 7, column 7, which gives 7*16+7 = 119.
  WallModel model(4);
  // {unit, channel, row, column}
  const int cases[][4] = {{0, 0, 0, 0}, {0, 15, 3, 3}, {1, 0, 0, 4}, {1, 5, 1, 5},
                          {2, 0, 4, 0}, {2, 15, 7, 3}, {3, 0, 4, 4}, {3, 15, 7, 7}};
  for (const auto& [unit, ch, row, column] : cases) {
    SCOPED_TRACE(testing::Message() << "unit " << unit << " channel " << ch);
    Bytes map = *model.handle(unit, FN_RDMONST, Bytes{255});
    EXPECT_EQ(map[2 * static_cast<std::size_t>(ch) + 1], row * 16 + column);
  }
}

// Each save code keeps one part of the settings; Restore brings back the map and
// the alignment, a reset everything kept, and what was never saved is lost.
TEST(WallModel, SavedCopyComesBackOnRestoreAndReset) {
  // The Part values index the four replies returned by snapshot.
  enum Part : std::size_t { kOutputs, kMap, kAlignment, kInput };
  constexpr std::uint8_t kNothing = 0xFF;
  struct Case {
    const char* what;
    Part part;
    std::uint8_t save;
    std::uint8_t restore;
    bool kept;
  };
  const Case cases[] = {
      {"outputs saved, reset", kOutputs, FN_SAVEOUT, FN_RESET, true},
      {"outputs unsaved, reset", kOutputs, kNothing, FN_RESET, false},
      {"map saved, restore", kMap, FN_SAVEMAP, FN_SETDEF, true},
      {"map unsaved, restore", kMap, kNothing, FN_SETDEF, false},
      {"alignment saved, reset", kAlignment, FN_ALGNSAVE, FN_RESET, true},
      {"alignment unsaved, restore", kAlignment, kNothing, FN_SETDEF, false},
      {"input saved, reset", kInput, kFnKeepInput, FN_RESET, true},
      {"input unsaved, reset", kInput, kNothing, FN_RESET, false},
  };
  // A fresh unit 0 map, used to show that the changes to unit 1 never reach unit 0.
  const Bytes other_unit_map = *WallModel(2).handle(0, FN_RDMONST, Bytes{255});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WallModel model(2);
    auto snapshot = [&] {
      return std::vector<Bytes>{*model.handle(1, FN_READOUT, {}),
                                *model.handle(1, FN_RDMONST, Bytes{255}),
                                *model.handle(1, FN_RDASYM, {}), *model.handle(1, FN_GETIN, {})};
    };
    const auto before = snapshot();
    // Each of the four parts is changed on unit 1, so every case starts from the same changed
    // state.
    model.handle(1, FN_SETOUT, Bytes{1, 0x01, 0x00});
    model.handle(1, FN_SETLOC, Bytes{0, 9, 9});
    model.handle(1, FN_SPLIT, Bytes{2, 3});
    model.handle(1, FN_ALGNCOL, Bytes{1, 0x10, 0x00});
    model.handle(1, FN_SETIN, Bytes{1, 0});
    const auto changed = snapshot();
    // Makes sure the part really changed, so that the kept or lost check below means something.
    ASSERT_NE(changed[c.part], before[c.part]);
    if (c.save != kNothing) model.handle(1, c.save, {});
    model.handle(1, c.restore, c.restore == FN_SETDEF ? Bytes{4} : Bytes{});
    const auto after = snapshot();
    // A saved part must come back as it was changed, and an unsaved one as it was before.
    EXPECT_EQ(after[c.part], c.kept ? changed[c.part] : before[c.part]);
    EXPECT_EQ(*model.handle(0, FN_RDMONST, Bytes{255}), other_unit_map)
        << "the other unit is untouched";
  }
}

TEST(WallModel, MakeStartupCopiesTheFileAndAResetRunsIt) {
  WallModel model(1);
  std::vector<std::string> copied;
  bool present = false;
  // The startup hook gets the unit and the file name and returns whether the copy was made. A
  // reset runs startup.sfb only after a copy the hook reported as made.
  model.set_startup_hook([&](int, std::string_view name) {
    copied.emplace_back(name);
    return present;
  });
  const std::string name = "show.sfb";
  model.handle(0, kFnMakeStartup, Bytes(name.begin(), name.end()));
  EXPECT_EQ(copied, std::vector<std::string>{"show.sfb"});
  EXPECT_EQ(*model.handle(0, FN_READSEQ, {}), Bytes{0}) << "made startup, not run";
  model.handle(0, FN_RESET, {});
  EXPECT_EQ(*model.handle(0, FN_READSEQ, {}), Bytes{0}) << "a missing file made nothing";

  present = true;
  model.handle(0, kFnMakeStartup, Bytes(name.begin(), name.end()));
  model.handle(0, FN_RESET, {});
  const std::string startup = "startup.sfb";
  Bytes running(startup.begin(), startup.end());
  running.push_back(0);
  EXPECT_EQ(*model.handle(0, FN_READSEQ, {}), running);
}

}  // namespace
}  // namespace murivel::sim
