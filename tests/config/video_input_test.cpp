/*
 * Drives a VideoInput model through a RecordingPort whose canned FN_GETIN reply answers every
 * poll, and a clock moved by hand that decides when tick polls. Each Fixture opens the model on
 * its first reply and then clears the recorded frames, so later expectations see only the frames
 * the test itself causes. The tests check how replies of 9, 14 or 42 bytes fill the source, lock,
 * standard and clock state, how typed values and controls become FN_SETIN frames, the poll timing
 * around sends and the details view, and that the Copy text replays to the frames the model sent.
 */
#include "config/video_input.h"

#include <gtest/gtest.h>

#include "replay.h"
#include "support/recording_port.h"

namespace murivel::config {
namespace {

using testing::RecordingPort;
using testing::SentFrame;
using Bytes = std::vector<std::uint8_t>;

// Time moves only when a test calls advance, so the tick calls below are due, or not, exactly as
// the test decides.
struct HandClock final : PollClock {
  std::uint32_t ms = 0;
  std::uint32_t now_ms() const override { return ms; }
};

// Records every question put to it and gives the same answer to each, so a test can count prompts
// and pick either outcome.
struct Answer final : Ask {
  bool yes = true;
  std::vector<std::pair<std::string, std::string>> asked;
  bool ask_yes_no(std::string_view title, std::string_view text) override {
    asked.emplace_back(title, text);
    return yes;
  }
};

// An input block: source, auto, lock, width x height @ refresh, interlace.
Bytes block(int source, int autodetect, int lock, int w, int h, int r, int i) {
  // Nine bytes with width and height low byte first; for example 1280 becomes 0x00, 0x05 and 720
  // becomes 0xD0, 0x02, as the expected frame in ControlsSendTheirBytes shows.
  return {static_cast<std::uint8_t>(source), static_cast<std::uint8_t>(autodetect),
          static_cast<std::uint8_t>(lock),   static_cast<std::uint8_t>(w & 0xFF),
          static_cast<std::uint8_t>(w >> 8), static_cast<std::uint8_t>(h & 0xFF),
          static_cast<std::uint8_t>(h >> 8), static_cast<std::uint8_t>(r),
          static_cast<std::uint8_t>(i)};
}
// Appends status, clock and limit, the 16-bit values low byte first, turning the 9-byte block into
// the 14-byte form that carries clock data.
Bytes with_clock(Bytes b, int status, int clock, int limit) {
  b.insert(b.end(), {static_cast<std::uint8_t>(status), static_cast<std::uint8_t>(clock & 0xFF),
                     static_cast<std::uint8_t>(clock >> 8), static_cast<std::uint8_t>(limit & 0xFF),
                     static_cast<std::uint8_t>(limit >> 8)});
  return b;
}

struct Fixture {
  RecordingPort port;
  HandClock clock;
  VideoInput model;
  // The reply is set before open because open reads the unit; the frames cleared afterwards are
  // the ones open sent.
  explicit Fixture(Bytes reply, int unit = 0) : model(port, clock, unit) {
    answer(std::move(reply));
    EXPECT_EQ(model.open(), PollOutcome::kApplied);
    port.frames.clear();
  }
  // Keyed on any unit, so the same reply answers polls whether the model reads its own unit or
  // unit 0.
  void answer(Bytes reply) { port.replies[{RecordingPort::kAnyUnit, FN_GETIN}] = std::move(reply); }
  void advance(std::uint32_t ms) { clock.ms += ms; }
};

TEST(VideoInput, ClockAboveTheLimitWarnsInYellow) {
  // The expected text implies 4 kHz per clock unit: 40000 gives 160.000MHz and 37500 gives
  // 150.000MHz, so the clock is above the limit and status is 0.
  Fixture f(with_clock(block(0, 1, 1, 1920, 1080, 60, 0), 0, 40000, 37500));
  EXPECT_EQ(f.model.message_line(), "WARNING: Clock at 160.000MHz greater than 150.000MHz limit");
  EXPECT_EQ(f.model.lock_state(), kClockWarning);
  EXPECT_EQ(lock_colour(f.model.lock_state()), (Rgb{192, 192, 0}));
  // Update sends the block as it stands, the warning's lock state included.
  f.model.set_auto(false);
  ASSERT_TRUE(f.model.update(Standard{1920, 1080, 60, false}).ok());
  // Byte 2 of the sent block is the lock byte, and it carries the warning state rather than the 1
  // that was read.
  EXPECT_EQ(f.port.frames.back().data.at(2), kClockWarning);
  // A clock within the limit, or a status other than 0, clears the warning.
  for (const auto& reply : {with_clock(block(0, 1, 1, 1920, 1080, 60, 0), 0, 37500, 37500),
                            with_clock(block(0, 1, 1, 1920, 1080, 60, 0), 1, 40000, 37500)}) {
    f.answer(reply);
    f.advance(kPollMs);
    // Each reply comes after a full kPollMs, the normal interval, so tick is due and applies it.
    EXPECT_EQ(f.model.tick(), PollOutcome::kApplied);
    EXPECT_EQ(f.model.message_line(), "");
    EXPECT_EQ(f.model.lock_state(), kLocked);
  }
}

TEST(VideoInput, NoClockWarningBeforeALimitIsKnown) {
  // Only 9 bytes here, so no limit is known at open; the 42-byte details reply then gives a limit
  // field of 0.
  Fixture f(block(0, 1, 1, 1920, 1080, 60, 0));  // a unit with short records
  f.model.open_details();
  Bytes details = with_clock(block(0, 1, 1, 1920, 1080, 60, 0), 0, 40000, 0);
  details.resize(42, 0);
  f.answer(details);
  f.advance(kPollMs);
  EXPECT_EQ(f.model.tick(), PollOutcome::kApplied);
  // A zero limit leaves the limit unknown, so the 40000 clock raises no warning and the lock stays
  // as read.
  EXPECT_EQ(f.model.limit(), std::nullopt);
  EXPECT_EQ(f.model.message_line(), "");
  EXPECT_EQ(f.model.lock_state(), kLocked);
}

TEST(VideoInput, LockColours) {
  EXPECT_EQ(lock_colour(0), (Rgb{192, 0, 0}));
  EXPECT_EQ(lock_colour(1), (Rgb{0, 192, 0}));
  EXPECT_EQ(lock_colour(2), (Rgb{192, 192, 0}));
  // Only lock states 0 to 2 have a colour; anything else, as read from a unit, has none.
  EXPECT_EQ(lock_colour(3), std::nullopt);
  EXPECT_EQ(lock_colour(255), std::nullopt);
}

TEST(VideoInput, PollKeepsTypedValuesExceptAfterASourceOrUnitChange) {
  Fixture f(block(0, 0, 1, 1024, 768, 60, 0));
  EXPECT_EQ(f.model.fields(), (Standard{1024, 768, 60, false}));  // opening fills them
  // With auto detect off (byte 1 is 0) the typed values are sent, and the next poll must not
  // overwrite them.
  ASSERT_TRUE(f.model.update("800", "600", "75", true).ok());
  f.answer(block(0, 0, 1, 1280, 1024, 50, 0));
  f.advance(kQuickPollMs);
  EXPECT_EQ(f.model.tick(), PollOutcome::kApplied);
  EXPECT_EQ(f.model.fields(), (Standard{800, 600, 75, true}));
  const int filled = f.model.fields_filled();

  ASSERT_TRUE(f.model.choose_source(1));
  f.answer(block(1, 0, 0, 720, 576, 50, 1));
  f.advance(kQuickPollMs);
  f.model.tick();
  EXPECT_EQ(f.model.fields(), (Standard{720, 576, 50, true}));
  // A source change makes the next poll refill the fields once, which fields_filled counts.
  EXPECT_EQ(f.model.fields_filled(), filled + 1);

  ASSERT_TRUE(f.model.update(Standard{1, 2, 3, false}).ok());
  f.answer(block(1, 0, 0, 640, 480, 60, 0));
  // choose_unit reads at once, so the fields show the new unit's block without a tick.
  EXPECT_EQ(f.model.choose_unit(2), PollOutcome::kApplied);
  EXPECT_EQ(f.model.fields(), (Standard{640, 480, 60, false}));

  // With auto detect on every poll fills the fields.
  f.model.set_auto(true);
  f.answer(block(1, 1, 1, 1920, 1080, 50, 0));
  f.advance(kQuickPollMs);
  f.model.tick();
  EXPECT_EQ(f.model.fields(), (Standard{1920, 1080, 50, false}));
  // While auto detect is on the typed fields cannot be used.
  EXPECT_FALSE(f.model.manual_enabled());
}

TEST(VideoInput, PollRhythmAndDetails) {
  Fixture f(with_clock(block(0, 1, 1, 1920, 1080, 60, 0), 0, 37125, 41250), 1);
  EXPECT_EQ(f.model.due_ms(), kPollMs);
  f.advance(kPollMs - 1);
  // One millisecond short of due, tick does nothing and returns no outcome.
  EXPECT_EQ(f.model.tick(), std::nullopt);
  f.advance(1);
  EXPECT_EQ(f.model.tick(), PollOutcome::kApplied);
  EXPECT_EQ(f.model.ms_until_due(), kPollMs);
  // Each send sets the next poll to kQuickPollMs; the next poll after that goes back to kPollMs.
  f.model.save();  // a send brings the next poll forward, once
  EXPECT_EQ(f.model.ms_until_due(), kQuickPollMs);

  f.model.open_details();
  // Opening the details view puts polling back on the full interval, cancelling the quick poll
  // that save asked for.
  EXPECT_EQ(f.model.ms_until_due(), kPollMs);
  Bytes details = with_clock(block(0, 1, 1, 1920, 1080, 60, 0), 0, 0, 0);
  details.resize(42, 0);
  f.answer(details);
  f.advance(kPollMs);
  f.model.tick();
  // A clock of 0 in the details record reads as not present rather than as 0 MHz.
  EXPECT_EQ(f.model.details_lines()[0], "   Source: DVI");
  EXPECT_NE(std::find(f.model.details_lines().begin(), f.model.details_lines().end(),
                      "Pixel Clk: Not present"),
            f.model.details_lines().end());
  f.model.close_details();
  EXPECT_EQ(f.model.ms_until_due(), kQuickPollMs);
  f.advance(kQuickPollMs);
  f.model.tick();
  // In order: the due poll, save's frame, the details poll asking with data 1, the clear sent on
  // closing the details, and the quick poll that closing set up.
  const std::vector<SentFrame> expected = {
      {1, FN_GETIN, {}, true},      {1, 21, {}, false},      {1, FN_GETIN, {1}, true},
      {1, FN_CLRQ, {}, false},      {1, FN_GETIN, {}, true},
  };
  EXPECT_EQ(f.port.frames, expected);
}

TEST(VideoInput, HostileReplies) {
  struct Case {
    const char* what;
    std::optional<Bytes> reply;
    PollOutcome outcome;
  };
  // Accepted lengths are 9, 14 and 42 bytes, so 8, 13 and 43 sit one off each side of them.
  const Case cases[] = {
      {"no reply", std::nullopt, PollOutcome::kNoReply},
      {"empty", Bytes{}, PollOutcome::kBadLength},
      {"8 bytes", Bytes(8, 0xFF), PollOutcome::kBadLength},
      {"13 bytes", Bytes(13, 0xFF), PollOutcome::kBadLength},
      {"43 bytes", Bytes(43, 0xFF), PollOutcome::kBadLength},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f(block(1, 0, 1, 720, 576, 50, 1));
    if (c.reply) f.answer(*c.reply);
    else f.port.replies.clear();
    f.advance(kPollMs);
    EXPECT_EQ(f.model.tick(), c.outcome);
    // Only a missing reply sets the message; a reply of the wrong length is dropped quietly.
    EXPECT_EQ(f.model.message_line(),
              c.outcome == PollOutcome::kNoReply ? " Error reading remote states" : "");
    EXPECT_EQ(f.model.source(), 1);
    EXPECT_EQ(f.model.fields(), (Standard{720, 576, 50, true}));
    EXPECT_EQ(f.model.ms_until_due(), kPollMs);  // polling goes on
  }
  // Sources without a choosable button, and stray bits in the auto byte.
  for (int source = 0; source < 8; ++source) {
    SCOPED_TRACE(source);
    // 0xFE in the auto byte reads as off, so the stray high bits do not turn auto detect on; lock
    // 7, size 0xFFFF, rate 255 and interlace 0xFF all come through unchanged.
    Fixture f(block(source, 0xFE, 7, 0xFFFF, 0xFFFF, 255, 0xFF));
    // Only sources 0 to 3 map to a button.
    EXPECT_EQ(f.model.source_button(), source < 4 ? std::optional(source) : std::nullopt);
    EXPECT_FALSE(f.model.auto_detect());
    EXPECT_EQ(f.model.lock_state(), 7);
    EXPECT_EQ(lock_colour(f.model.lock_state()), std::nullopt);
    EXPECT_EQ(f.model.fields(), (Standard{65535, 65535, 255, true}));
  }
}

TEST(VideoInput, TypedValuesOutOfRangeAreRefused) {
  struct Case {
    const char *width, *height, *refresh, *message;
  };
  // "8OO" holds letters, not zeros; an empty or signed field fails the same check as one out of
  // range.
  const Case cases[] = {
      {"70000", "600", "60", "Image width must be a number from 0 to 65535"},
      {"-5", "600", "60", "Image width must be a number from 0 to 65535"},
      {"", "600", "60", "Image width must be a number from 0 to 65535"},
      {"8OO", "600", "60", "Image width must be a number from 0 to 65535"},
      {"800", "65536", "60", "Image height must be a number from 0 to 65535"},
      {"800", "600", "300", "Refresh / Frame rate must be a number from 0 to 255"},
      {"800", "600", "-1", "Refresh / Frame rate must be a number from 0 to 255"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    Fixture f(block(0, 0, 1, 1024, 768, 60, 0));
    // A refused update sends nothing and returns the message for the first bad field.
    const Status s = f.model.update(c.width, c.height, c.refresh, false);
    EXPECT_EQ(s.error, c.message);
    EXPECT_TRUE(f.port.frames.empty());
  }
  Fixture f(block(0, 0, 1, 1024, 768, 60, 0));
  // Spaces around a number are accepted; 65535 is sent as 0xFF, 0xFF and 0 as 0, 0, with the lock
  // byte 1 as read.
  ASSERT_TRUE(f.model.update(" 65535", "0", "255 ", true).ok());
  EXPECT_EQ(f.port.frames,
            (std::vector<SentFrame>{{0, FN_SETIN, {0, 0, 1, 0xFF, 0xFF, 0, 0, 255, 1}, false}}));
  Fixture on(block(0, 1, 1, 1024, 768, 60, 0));
  // The read block has auto detect on, so typed values are refused and nothing is sent.
  EXPECT_FALSE(on.model.update("800", "600", "60", false).ok());
  EXPECT_TRUE(on.port.frames.empty());
}

TEST(VideoInput, ControlsSendTheirBytes) {
  Fixture f(block(0, 1, 1, 1024, 768, 60, 0), 3);
  EXPECT_FALSE(f.model.choose_source(2));  // the SD buttons are disabled
  EXPECT_TRUE(f.model.choose_source(1));
  f.model.set_auto(false);
  ASSERT_TRUE(f.model.update(Standard{1280, 720, 50, false}).ok());
  // choose_source sends the source alone, set_auto sends source and auto, and update sends the
  // full block.
  const std::vector<SentFrame> expected = {
      {3, FN_SETIN, {1}, false},
      {3, FN_SETIN, {1, 0}, false},
      {3, FN_SETIN, {1, 0, 1, 0x00, 0x05, 0xD0, 0x02, 50, 0}, false},  // the lock as read
  };
  EXPECT_EQ(f.port.frames, expected);
}

TEST(VideoInput, AllUnitsAsksOnceReadsUnitZeroAndSendsToAll) {
  Fixture f(block(0, 1, 1, 1024, 768, 60, 0), 2);
  Answer no;
  no.yes = false;
  // A refused prompt leaves the unit as it was.
  EXPECT_FALSE(f.model.choose_all(no));
  EXPECT_EQ(f.model.unit(), 2);
  Answer yes;
  EXPECT_TRUE(f.model.choose_all(yes));
  EXPECT_EQ(yes.asked, (std::vector<std::pair<std::string, std::string>>{
                           {" Gang input", " Link all settings to unit 0"}}));
  // When all units are already chosen, no question is put.
  EXPECT_TRUE(f.model.choose_all(yes));  // already all: nothing asked
  EXPECT_EQ(yes.asked.size(), 1u);
  f.model.choose_source(0);
  f.advance(kQuickPollMs);
  f.model.tick();
  // Sends go to every unit while the poll reads unit 0.
  EXPECT_EQ(f.port.frames, (std::vector<SentFrame>{{kEveryUnit, FN_SETIN, {0}, false},
                                                   {0, FN_GETIN, {}, true}}));
  // Closing returns to the unit chosen before all units.
  EXPECT_EQ(f.model.unit_after_close(), 2);
}

TEST(VideoInput, CopyTextReplaysTheModelsFrames) {
  Fixture f(block(1, 0, 0, 1024, 768, 60, 0));
  Answer yes;
  f.model.choose_all(yes);
  ASSERT_TRUE(f.model.update("1920", "1080", "50", true).ok());
  EXPECT_EQ(f.model.copy_text(),
            "; Set video input channel\r\n"
            "send 7 -1 FN_SETIN 1 0 0 &1920 &1080 50 1\r\n");
  // Replaying the Copy text must give the last frame the port recorded.
  EXPECT_EQ(testing::replay_copy_text(f.model.copy_text()),
            std::vector<SentFrame>{f.port.frames.back()});

  // With auto detect on the line carries the whole block, auto detect set.
  f.model.set_auto(true);
  EXPECT_EQ(f.model.copy_text(),
            "; Set video input channel\r\n"
            "send 7 -1 FN_SETIN 1 1 0 &1920 &1080 50 1\r\n");
  // Replay turns "&1920" into two bytes low first, 0x80, 0x07, and "&1080" into 0x38, 0x04; unit
  // -1 replays as kEveryUnit.
  EXPECT_EQ(testing::replay_copy_text(f.model.copy_text()),
            (std::vector<SentFrame>{
                {kEveryUnit, FN_SETIN, {1, 1, 0, 0x80, 0x07, 0x38, 0x04, 50, 1}, false}}));
}

TEST(VideoInput, Standards) {
  const std::pair<const char*, std::optional<Standard>> cases[] = {
      {"1920x1080@60", Standard{1920, 1080, 60, false}},
      {"720X576@50i", Standard{720, 576, 50, true}},
      {"0x0@0", Standard{}},
      {" 800x600@60", Standard{800, 600, 60, false}},
      {"65536x1@1", std::nullopt},
      {"-1x1@1", std::nullopt},
      {"1x1@256", std::nullopt},
      {"1920x1080", std::nullopt},
      {"1920@60x1080", std::nullopt},
      {"x@", std::nullopt},
      {"i", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, standard] : cases) {
    SCOPED_TRACE(text);
    // Text is width x height @ rate with an optional trailing i for interlace, the x in either
    // case; a missing rate, a misplaced part or a value out of range gives no standard.
    EXPECT_EQ(parse_standard(text).value, standard);
  }
}

}  // namespace
}  // namespace murivel::config
