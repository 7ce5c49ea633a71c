/*
 * Drives a VideoOutput model through a RecordingPort whose canned FN_READOUT reply is a 17-byte
 * record: a mode byte, then one byte per channel whose bits the tests set to turn a channel's DVI
 * or analogue output off and to hold a filter value, fixed or not. Each Fixture reads once and
 * then clears the recorded frames. The tests check the masks, mode and filter read from that
 * record, which controls are enabled for each mode, the FN_SETOUT, FN_FILTER and FN_SAVEOUT frames
 * each control sends at once, the Copy text and its replay, and the channel-list text format both
 * ways.
 */
#include "config/video_output.h"

#include <gtest/gtest.h>

#include "replay.h"
#include "support/recording_port.h"

namespace murivel::config {
namespace {

using testing::RecordingPort;
using testing::SentFrame;
using Bytes = std::vector<std::uint8_t>;

// A FN_READOUT record: mode byte, then sixteen channel bytes.
Bytes readout(std::uint8_t head, std::uint8_t channel, std::initializer_list<std::pair<int, std::uint8_t>> others = {}) {
  // Byte 0 is the mode and bytes 1 to 16 belong to channels 1 to 16, so a channel number indexes
  // the record directly.
  Bytes r(17, channel);
  r[0] = head;
  for (auto [ch, b] : others) r[static_cast<std::size_t>(ch)] = b;
  return r;
}

struct Fixture {
  RecordingPort port;
  // The constructor's initializer takes the place of this default, so the model uses the unit
  // passed to the Fixture.
  VideoOutput model{port, 0};
  explicit Fixture(Bytes reply, int unit = 0) : model(port, unit) {
    port.replies[{RecordingPort::kAnyUnit, FN_READOUT}] = std::move(reply);
    EXPECT_EQ(model.read(), ReadOutcome::kRead);
    port.frames.clear();
  }
};

TEST(VideoOutput, ReadsEveryFieldOfTheRecord) {
  // Component RGB; channel 2 DVI off, channel 3 analogue off, channel 16 both off;
  // filter fixed at Vertical.
  Fixture f(readout(2, 0, {{1, 0x82}, {2, 0x04}, {3, 0x08}, {16, 0x0C}}));
  const auto& m = f.model;
  EXPECT_EQ(m.mode_button(), kModeRgb);
  // Channel 2's 0x04 clears bit 1 and channel 16's 0x0C clears bit 15: 0xFFFF becomes 0x7FFD.
  EXPECT_EQ(m.mask(ChannelGroup::kDvi), 0x7FFD);
  // Channel 3's 0x08 clears bit 2 and channel 16 clears bit 15, giving 0x7FFB.
  EXPECT_EQ(m.mask(ChannelGroup::kAnalog), 0x7FFB);
  // Only channel 1's byte carries 0x82 here, and the model reports filter 2, fixed, so the filter
  // control is disabled.
  EXPECT_EQ(m.filter(), 2);
  EXPECT_TRUE(m.filter_fixed());
  EXPECT_FALSE(m.filter_enabled());
  EXPECT_TRUE(m.component_enabled());
  EXPECT_FALSE(m.group_enabled(ChannelGroup::kDvi));
  EXPECT_TRUE(m.group_enabled(ChannelGroup::kAnalog));
  EXPECT_EQ(f.port.frames.size(), 0u);
}

TEST(VideoOutput, DviOnlyUnitLeavesOnlyDvi) {
  // A mode byte of 0x80 marks a unit where the component modes are disabled and only DVI can be
  // chosen.
  Fixture f(readout(0x80, 0));
  EXPECT_FALSE(f.model.component_enabled());
  EXPECT_FALSE(f.model.set_mode(kModeYprpb));
  EXPECT_FALSE(f.model.set_mode(kModeRgb));
  EXPECT_TRUE(f.model.set_mode(kModeDvi));
  EXPECT_EQ(f.port.frames, (std::vector<SentFrame>{{0, FN_SETOUT, {0}, false}}));
}

TEST(VideoOutput, HostileRepliesNeverIndexPastTheControls) {
  struct Case {
    const char* what;
    std::optional<Bytes> reply;
    ReadOutcome outcome;
  };
  const Case cases[] = {
      {"no reply", std::nullopt, ReadOutcome::kNoReply},
      {"empty", Bytes{}, ReadOutcome::kBadLength},
      {"16 bytes", Bytes(16, 0), ReadOutcome::kBadLength},
      {"18 bytes", Bytes(18, 0), ReadOutcome::kBadLength},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f(readout(1, 0x0C | 3));  // YPrPb, every channel off, filter On
    // The earlier read set mode 1, an empty analogue mask and filter 3; a failed read must leave
    // them all in place.
    if (c.reply) f.port.replies[{RecordingPort::kAnyUnit, FN_READOUT}] = *c.reply;
    else f.port.replies.clear();
    EXPECT_EQ(f.model.read(), c.outcome);
    EXPECT_EQ(f.model.message_line(), c.outcome == ReadOutcome::kNoReply ? kReadFailed : "");
    EXPECT_EQ(f.model.mode(), kModeYprpb);  // the previous values stay
    EXPECT_EQ(f.model.mask(ChannelGroup::kAnalog), 0);
    EXPECT_EQ(f.model.filter(), 3);
  }
  // Mode 3 has no button: nothing is checked, no channel box can be used, and
  // the mode travels unchanged into the Copy text.
  Fixture f(readout(3, 0));
  EXPECT_EQ(f.model.mode_button(), std::nullopt);
  EXPECT_EQ(mode_name(f.model.mode()), "unknown (3)");
  // With mode 3 neither channel group is enabled, so every channel control below is refused and
  // sends nothing.
  EXPECT_FALSE(f.model.group_enabled(ChannelGroup::kDvi));
  EXPECT_FALSE(f.model.group_enabled(ChannelGroup::kAnalog));
  EXPECT_FALSE(f.model.set_channel(ChannelGroup::kAnalog, 1, false));
  EXPECT_FALSE(f.model.check_all(ChannelGroup::kAnalog));
  EXPECT_FALSE(f.model.set_channels(5));
  EXPECT_EQ(f.port.frames.size(), 0u);
  EXPECT_NE(f.model.copy_text().find("send 7 0 FN_SETOUT 3\r\n"), std::string::npos);
}

TEST(VideoOutput, EachControlSendsItsFrameAtOnce) {
  Fixture f(readout(0, 0, {{2, 0x08}}));  // DVI; analogue channel 2 off
  auto& m = f.model;
  // YPrPb with channel 2 off sends the mask 0xFFFD low byte first: 0xFD, 0xFF.
  EXPECT_TRUE(m.set_mode(kModeYprpb));            // analogue mask is partial: 3 bytes
  EXPECT_TRUE(m.set_channel(ChannelGroup::kAnalog, 2, true));  // full again, still 3 bytes
  EXPECT_FALSE(m.set_channel(ChannelGroup::kDvi, 1, false));   // the other group is disabled
  // Channel numbers run 1 to 16, so 17 is refused.
  EXPECT_FALSE(m.set_channel(ChannelGroup::kAnalog, 17, false));
  // In the same frame layout a full mask is left out and only the mode byte is sent.
  EXPECT_TRUE(m.set_mode(kModeRgb));              // full mask: the mode alone
  // Clearing channel 16 clears bit 15: 0xFFFF becomes 0x7FFF, sent as 0xFF, 0x7F.
  EXPECT_TRUE(m.set_channel(ChannelGroup::kAnalog, 16, false));
  EXPECT_TRUE(m.check_all(ChannelGroup::kAnalog));
  EXPECT_TRUE(m.set_filter(1));
  // Filter values above 3 are refused.
  EXPECT_FALSE(m.set_filter(4));
  m.save();
  const std::vector<SentFrame> expected = {
      {0, FN_SETOUT, {1, 0xFD, 0xFF}, false}, {0, FN_SETOUT, {1, 0xFF, 0xFF}, false},
      {0, FN_SETOUT, {2}, false},             {0, FN_SETOUT, {2, 0xFF, 0x7F}, false},
      {0, FN_SETOUT, {2}, false},             {0, FN_FILTER, {0xFF, 1}, false},
      {0, FN_SAVEOUT, {}, false},
  };
  EXPECT_EQ(f.port.frames, expected);
  EXPECT_EQ(m.mask(ChannelGroup::kAnalog), kAllChannels);
}

TEST(VideoOutput, FixedFilterRefusesChanges) {
  Fixture f(readout(0, 0x80));
  // Every channel byte has 0x80 set, so the filter reads as fixed and set_filter refuses.
  EXPECT_FALSE(f.model.set_filter(3));
  EXPECT_EQ(f.port.frames.size(), 0u);
}

TEST(VideoOutput, CopyTextAllDviChannels) {
  Fixture f(readout(0, 1), 2);
  // With every channel on in DVI mode the SETOUT line carries the mode alone.
  EXPECT_EQ(f.model.copy_text(),
            "; Set DVI video output, enable all O/Ps\r\n"
            "send 7 2 FN_SETOUT 0\r\n"
            "; Set video output filter mode\r\n"
            "send 7 2 FN_FILTER 0xFF 1\r\n");
}

TEST(VideoOutput, ChannelsOneAndThreeInComponentRgb) {
  Fixture f(readout(0, 0));
  auto& m = f.model;
  ASSERT_TRUE(m.set_mode(kModeRgb));
  ASSERT_TRUE(m.set_channels(0x0005));
  // Channels 1 and 3 are bits 0 and 2, so the mask is 0x0005, sent low first as 0x05, 0x00.
  EXPECT_EQ(f.port.frames.back(), (SentFrame{0, FN_SETOUT, {0x02, 0x05, 0x00}, false}));
  EXPECT_EQ(m.copy_text(),
            "; Set (Analog) video output type, enable selected O/Ps\r\n"
            "send 7 0 FN_SETOUT 2 &0x0005\r\n"
            "; Set video output filter mode\r\n"
            "send 7 0 FN_FILTER 0xFF 0\r\n");
  // The same mask by clicking the boxes one by one ends in the same frame.
  Fixture g(readout(2, 0));
  for (int ch = 16; ch >= 2; --ch)
    if (ch != 3) g.model.set_channel(ChannelGroup::kAnalog, ch, false);
  EXPECT_EQ(g.port.frames.back(), f.port.frames.back());
  EXPECT_EQ(g.model.copy_text(), m.copy_text());
  // A mask that completes all sixteen is still a box's frame, not "Check All".
  ASSERT_TRUE(m.set_channels(0xFFFF));
  // A full mask set by set_channels still goes out with its two mask bytes; only check_all sends
  // the mode alone.
  EXPECT_EQ(f.port.frames.back(), (SentFrame{0, FN_SETOUT, {0x02, 0xFF, 0xFF}, false}));
  ASSERT_TRUE(m.check_all(ChannelGroup::kAnalog));
  EXPECT_EQ(f.port.frames.back(), (SentFrame{0, FN_SETOUT, {0x02}, false}));
}

TEST(VideoOutput, AllUnitsSendsToEveryUnitAndReadsNothing) {
  Fixture f(readout(1, 0, {{1, 0x08}}), 1);
  auto& m = f.model;
  // Choosing every unit reads nothing, yet reports kRead, and the frames that follow go to
  // kEveryUnit.
  EXPECT_EQ(m.choose_unit(kEveryUnit), ReadOutcome::kRead);
  m.set_filter(2);
  EXPECT_EQ(f.port.frames, (std::vector<SentFrame>{{kEveryUnit, FN_FILTER, {0xFF, 2}, false}}));
  // The analogue mask read from unit 1 had channel 1 off, so it prints as 0xFFFE.
  EXPECT_EQ(m.copy_text(),
            "; Set (Analog) video output type, enable selected O/Ps\r\n"
            "send 7 -1 FN_SETOUT 1 &0xFFFE\r\n"
            "; Set video output filter mode\r\n"
            "send 7 -1 FN_FILTER 0xFF 2\r\n");
  EXPECT_EQ(m.unit_after_close(), 1);
  EXPECT_EQ(m.choose_unit(3), ReadOutcome::kRead);
  // Choosing a single unit reads it at once.
  EXPECT_EQ(f.port.frames.back(), (SentFrame{3, FN_READOUT, {}, true}));
  EXPECT_EQ(m.unit_after_close(), 3);
}

TEST(VideoOutput, CopyTextReplaysTheModelsFrames) {
  // Running the clipboard text sends what the controls sent last.
  struct Case {
    const char* what;
    void (*act)(VideoOutput&);
  };
  const Case cases[] = {
      {"dvi subset", [](VideoOutput& m) { m.set_channel(ChannelGroup::kDvi, 9, false); m.set_filter(3); }},
      {"yprpb all", [](VideoOutput& m) { m.set_mode(kModeYprpb); m.check_all(ChannelGroup::kAnalog); m.set_filter(1); }},
      {"rgb subset, all units", [](VideoOutput& m) { m.choose_unit(kEveryUnit); m.set_mode(kModeRgb); m.set_channels(0x8001); m.set_filter(0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f(readout(0, 0, {{4, 0x08}}));
    c.act(f.model);
    const auto replayed = testing::replay_copy_text(f.model.copy_text());
    ASSERT_EQ(replayed.size(), 2u);
    // Finds the latest recorded frame with that function, or an empty frame if none was sent.
    const auto last = [&](std::uint8_t fn) {
      for (auto it = f.port.frames.rbegin(); it != f.port.frames.rend(); ++it)
        if (it->fn == fn) return *it;
      return SentFrame{};
    };
    // The replayed SETOUT must match the last SETOUT sent, and likewise for FILTER.
    EXPECT_EQ(replayed[0], last(FN_SETOUT));
    EXPECT_EQ(replayed[1], last(FN_FILTER));
  }
}

TEST(VideoOutput, ChannelLists) {
  const std::pair<const char*, std::optional<std::uint16_t>> cases[] = {
      {"all", 0xFFFF}, {"none", 0}, {"1,3", 0x0005}, {"1-16", 0xFFFF}, {"16", 0x8000},
      {"1,3,5-8", 0x00F5}, {"3-3", 0x0004}, {"0", std::nullopt}, {"17", std::nullopt},
      {"5-2", std::nullopt}, {"1,,2", std::nullopt}, {"", std::nullopt}, {"1-", std::nullopt},
      {"a", std::nullopt}, {" 1", std::nullopt},
  };
  for (const auto& [text, mask] : cases) {
    SCOPED_TRACE(text);
    const auto parsed = parse_channel_list(text);
    EXPECT_EQ(parsed.value, mask);
    // For every other mask, printing and parsing again gives the same mask back.
    if (mask && *mask != 0xFFFF && *mask != 0) {
      EXPECT_EQ(parse_channel_list(channel_list(*mask)).value, mask);
    }
  }
  EXPECT_EQ(channel_list(0xFFFF), "1-16");
  EXPECT_EQ(channel_list(0x00F5), "1,3,5-8");
  EXPECT_EQ(channel_list(0), "none");
}

}  // namespace
}  // namespace murivel::config
