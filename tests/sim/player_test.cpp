#include "sim/player.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>

#include "sequence/compiler.h"
#include "sequence/image.h"

namespace murivel::sim {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

struct Sent {
  std::int64_t field;  // at 50 fields a second unless the test says otherwise
  Bytes frame;
  bool operator==(const Sent&) const = default;
};

// Records what the show does, at the time the test's hand-moved clock shows.
struct Recorder final : ShowHost {
  std::int64_t now = 0;
  int rate = 50;
  std::vector<Sent> sent;
  std::vector<std::string> logs;
  std::vector<Bytes> outputs;
  std::map<std::string, Bytes> files;
  bool dvi_sync = true;

  void send(std::span<const std::uint8_t> f) override {
    sent.push_back({now * rate / 1000000, Bytes(f.begin(), f.end())});
  }
  void output(std::span<const std::uint8_t> b) override { outputs.emplace_back(b.begin(), b.end()); }
  std::optional<Bytes> load(std::string_view name) override {
    auto it = files.find(std::string(name));
    if (it == files.end()) return std::nullopt;
    return it->second;
  }
  bool event(int n) override { return n == 0 ? dvi_sync : n == 1 ? !dvi_sync : n == 3; }
  void log(std::string_view t) override { logs.emplace_back(t); }
};

// Moves the clock from due time to due time until `until_us` or the show's end.
void play_until(Player& p, Recorder& r, std::int64_t until_us) {
  for (int guard = 0; guard < 1000000 && p.playing(); ++guard) {
    auto due = p.run_due(r.now, r);
    if (!due || *due > until_us) break;
    ASSERT_GT(*due, r.now) << "the show asked to run again at the same time";
    r.now = *due;
  }
}

Bytes image_of(std::initializer_list<int> bytes) {
  Bytes b;
  for (int v : bytes) b.push_back(static_cast<std::uint8_t>(v));
  return b;
}

// A header that runs a body at offset 5: 08 05 00 00 10, then the body.
Bytes with_body(std::initializer_list<int> body) {
  Bytes b = image_of({0x08, 0x05, 0x00, 0x00, 0x10});
  for (int v : body) b.push_back(static_cast<std::uint8_t>(v));
  return b;
}

Bytes frame(int unit, int fn, std::initializer_list<int> data = {}) {
  Bytes f = {7, static_cast<std::uint8_t>(unit), static_cast<std::uint8_t>(fn)};
  for (int v : data) f.push_back(static_cast<std::uint8_t>(v));
  return f;
}

Bytes compile_example(const std::string& name) {
  const fs::path folder = fs::path(MURIVEL_SOURCE_DIR) / "examples";
  const fs::path before = fs::current_path();
  fs::current_path(folder);  // the examples include their files by relative name
  sequence::CompileOptions options;
  options.source = folder / name;
  options.standard_include = fs::path(MURIVEL_SOURCE_DIR) / "data" / "std.inc";
  auto result = sequence::compile_image(options);
  fs::current_path(before);
  EXPECT_TRUE(result.ok()) << (result.error ? sequence::error_text(*result.error) : "");
  return result.image;
}

// The sample show: an intro from another stored sequence, then looks in an
// endless loop with an inner counted loop, until ten minutes have passed.
TEST(Player, SampleShowSendsEachFrameOnItsField) {
  Recorder r;
  r.files["intro"] = compile_example("intro.seq");
  Player p;
  p.start("show.sfb", compile_example("show.seq"), 0);
  play_until(p, r, 50'000'000);
  ASSERT_GE(r.sent.size(), 13u);
  const int vfd = FN_VFDMSG, out = FN_SETOUT, freeze = FN_FREEZE;
  EXPECT_EQ(r.sent[0].field, 0);
  EXPECT_EQ(r.sent[0].frame[2], vfd);
  const std::vector<Sent> expected = {
      {0, frame(0, out, {0, 1})},      // intro
      {100, frame(0, out, {0, 1})},    // look_a, after the intro's two seconds
      {100, frame(0, out, {1, 1})},
      {1100, frame(0, out, {0, 2})},   // look_b, 20 s later
      {1100, frame(0, out, {1, 3})},
      {1875, frame(0, freeze, {1})},   // 15.5 s later
      {1937, frame(0, freeze, {0})},   // 1 s and 12 fields
      {2037, frame(0, freeze, {1})},
      {2099, frame(0, freeze, {0})},
      {2199, frame(0, freeze, {1})},
      {2261, frame(0, freeze, {0})},
      {2361, frame(0, out, {0, 1})},   // the outer loop goes round
  };
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(r.sent[i + 1], expected[i]);
  }
  EXPECT_EQ(p.clock_us() / 1000, 47'220);
  EXPECT_TRUE(r.logs.empty());
}

TEST(Player, SampleShowLeavesItsLoopAfterTenMinutesThenWaitsForLossOfSignal) {
  Recorder r;
  r.files["intro"] = compile_example("intro.seq");
  Player p;
  p.start("show.sfb", compile_example("show.seq"), 0);
  play_until(p, r, 700'000'000);
  // Passes of 45.22 s from second 2: the first to end after 600 s ends at 635.08 s.
  ASSERT_TRUE(p.playing());
  EXPECT_EQ(r.sent.back().frame[2], FN_FREEZE);
  EXPECT_EQ(r.sent.back().field, 31754 - 100);
  const std::size_t before = r.sent.size();
  r.dvi_sync = false;  // the next field sees the loss
  r.now = 700'000'000;
  auto due = p.run_due(r.now, r);
  ASSERT_TRUE(due.has_value());
  r.now = *due;
  EXPECT_FALSE(p.run_due(r.now, r).has_value());
  ASSERT_EQ(r.sent.size(), before + 1);
  EXPECT_EQ(r.sent.back().frame[2], FN_VFDMSG);
  EXPECT_EQ(r.sent.back().field, 35001);
  EXPECT_FALSE(p.playing());
  EXPECT_TRUE(p.failure().empty());
}

// Hand-built images for the records the compiler does not write and the loop,
// call and rate rules.
TEST(Player, RecordsRunAtTheirFields) {
  struct Case {
    const char* name;
    Bytes image;
    std::vector<std::int64_t> fields;  // of the frames sent, at 50 a second
  };
  const Case cases[] = {
      {"procedure called twice from a counted loop",
       // 05: REPEAT 2 { CALL 20 } END ... 20: SEND, WAIT 10, ENDPROC
       image_of({0x08, 0x0E, 0x00, 0x00, 0x10,                         // header, body at 14
                 0x02, 0x03, 0x07, 0x00, 0x16, 0x05, 0x00, 0x0A, 0x09,      // 5: procedure
                 0x0A, 0x00, 0x02, 0x08, 0x05, 0x00, 0x00, 0x0B, 0x09}),    // 14: body
       {0, 10}},
      {"REPEAT 0 skips its body, nested loops included",
       with_body({0x0A, 0x00, 0x00, 0x0A, 0x00, 0x02, 0x02, 0x03, 0x07, 0x00, 0x16, 0x0B, 0x0B,
                  0x02, 0x03, 0x07, 0x00, 0x17, 0x09}),
       {0}},
      {"UNTIL goes round until the time from the loop's start is reached",
       with_body({0x05, 0x00, 0x05, 0x0A, 0x00, 0xFF, 0x02, 0x03, 0x07, 0x00, 0x16, 0x05, 0x00,
                  0x03, 0x0C, 0x00, 0x08, 0x09}),
       {5, 8, 11}},
      {"UNTIL ELAPSED counts from the show's start",
       with_body({0x05, 0x00, 0x05, 0x0A, 0x00, 0xFF, 0x02, 0x03, 0x07, 0x00, 0x16, 0x05, 0x00,
                  0x03, 0x0D, 0x00, 0x08, 0x09}),
       {5}},
      {"WAIT UNTIL is absolute and WAIT ELAPSED pads each loop pass",
       with_body({0x06, 0x00, 0x07, 0x0A, 0x00, 0x02, 0x02, 0x03, 0x07, 0x00, 0x16, 0x05, 0x00,
                  0x01, 0x07, 0x00, 0x04, 0x0B, 0x06, 0x00, 0x02, 0x02, 0x03, 0x07, 0x00, 0x17,
                  0x09}),
       {7, 11, 15}},
      {"RATE changes the length of a field from there on",
       with_body({0x05, 0x00, 0x32, 0x0F, 0x19, 0x05, 0x00, 0x19, 0x02, 0x03, 0x07, 0x00, 0x16,
                  0x09}),
       {100}},
      {"WAIT FOR 0 does not wait",
       with_body({0x05, 0x00, 0x00, 0x02, 0x03, 0x07, 0x00, 0x16, 0x09}), {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Recorder r;
    Player p;
    p.start("t.sfb", c.image, 0);
    play_until(p, r, 100'000'000);
    EXPECT_FALSE(p.playing());
    EXPECT_TRUE(r.logs.empty()) << r.logs.front();
    std::vector<std::int64_t> fields;
    for (const Sent& s : r.sent) fields.push_back(s.field);
    EXPECT_EQ(fields, c.fields);
  }
}

TEST(Player, SendVarsTakesTheCallsArgumentsAndOutputGoesToTheLine) {
  Recorder r;
  Player p;
  // 05: CALL 13 with arguments 5 and 22; 13: SEND vars 7, 0, var 1, var 0; ENDPROC
  p.start("t.sfb",
          image_of({0x08, 0x05, 0x00, 0x00, 0x10, 0x08, 0x0E, 0x00, 0x02, 0x00, 0x05, 0x00, 0x16,
                    0x09, 0x03, 0x04, 0x00, 0x07, 0x00, 0x00, 0x04, 0x01, 0x04, 0x00, 0x04, 0x02,
                    0x41, 0x42, 0x09}),
          0);
  play_until(p, r, 1'000'000);
  ASSERT_EQ(r.sent.size(), 1u);
  EXPECT_EQ(r.sent[0].frame, frame(0, 22, {5}));
  ASSERT_EQ(r.outputs.size(), 1u);
  EXPECT_EQ(r.outputs[0], image_of({0x41, 0x42}));
}

TEST(Player, LegendAndCallOfAMissingFileGoOn) {
  Recorder r;
  Player p;
  p.start("t.sfb",
          image_of({0x11, 'H', 'i', 0x00, 0x08, 0x09, 0x00, 0x00, 0x10, 0x01, 'n', 'o', 0x00,
                    0x02, 0x03, 0x07, 0x00, 0x16, 0x09}),
          0);
  play_until(p, r, 1'000'000);
  EXPECT_EQ(p.legend(), "Hi");
  EXPECT_EQ(r.sent.size(), 1u);
  ASSERT_EQ(r.logs.size(), 1u);
  EXPECT_EQ(r.logs[0], "Sequence t.sfb: no sequence file no, going on");
}

TEST(Player, WaitEventLooksOnEveryField) {
  Recorder r;
  r.dvi_sync = false;
  Player p;
  p.start("t.sfb", with_body({0x0E, 0x00, 0x02, 0x03, 0x07, 0x00, 0x16, 0x09}), 0);
  play_until(p, r, 1'000'000);
  EXPECT_TRUE(r.sent.empty());
  EXPECT_EQ(p.next_due(), 1'020'000);
  r.dvi_sync = true;
  r.now = 1'020'000;
  p.run_due(r.now, r);
  ASSERT_EQ(r.sent.size(), 1u);
  EXPECT_EQ(r.sent[0].field, 51);
}

// Field times are rounded down; at a rate that does not divide a second the
// next look at an event must still lie after the present one, or the unit spins.
TEST(Player, WaitEventAtAnUnevenRateAlwaysMovesOn) {
  Recorder r;
  Player p;
  p.start("t.sfb", with_body({0x0F, 49, 0x0E, 0x02}), 0);  // RATE 49, WAIT EVENT 2
  for (int step = 0; step < 200 && p.playing(); ++step) {
    auto due = p.run_due(r.now, r);
    ASSERT_TRUE(due.has_value());
    ASSERT_GT(*due, r.now) << "step " << step;
    r.now = *due;
  }
}

TEST(Player, MalformedImagesStopWithAMessage) {
  struct Case {
    Bytes image;
    const char* message;
  };
  const Case cases[] = {
      {{}, "the image ends without END at offset 00000"},
      {image_of({0x08, 0x05}), "record cut short at offset 00000"},
      {image_of({0x08, 0xFF, 0x00, 0x00, 0x10}), "call to offset 00255 outside the image at offset 00000"},
      {with_body({0x0B}), "AGAIN without REPEAT at offset 00005"},
      {with_body({0x0C, 0x00, 0x01}), "UNTIL without REPEAT at offset 00005"},
      {image_of({0x09}), "ENDPROC without a call at offset 00000"},
      {with_body({0x20}), "unknown record 32 at offset 00005"},
      {with_body({0x0F, 0x00}), "rate 0 outside 25..100 at offset 00005"},
      {with_body({0x0E, 0x07}), "unknown event 7 at offset 00005"},
      {with_body({0x05, 0x07, 0x01}), "bad number at offset 00005"},
      {with_body({0x05, 0x02, 0x01}), "record cut short at offset 00005"},
      {image_of({0x08, 0x00, 0x00, 0x00}), "procedure calls nested too deep at offset 00000"},
      {with_body({0x0A, 0x00, 0x00, 0x02, 0x03, 0x07, 0x00, 0x16, 0x09}),
       "REPEAT without AGAIN or UNTIL at offset 00008"},
      {with_body({0x0A, 0x00, 0x00, 0x44, 0x0B}), "unknown record 68 at offset 00008"},
      {with_body({0x02, 0x05, 0x07, 0x00}), "record cut short at offset 00005"},
      {with_body({0x03, 0x03, 0x04, 0x00}), "variable 0 has no value at offset 00005"},
      {with_body({0x11, 'a', 'b'}), "record cut short at offset 00005"},
      {image_of({0x02, 0x03, 0x07, 0x00, 0x16}), "the image ends without END at offset 00005"},
      {image_of({0x01, 's', 0x00, 0x10}), "sequence files nested too deep at offset 00000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    Recorder r;
    r.files["s"] = image_of({0x01, 's', 0x00, 0x10});  // calls itself
    Player p;
    p.start("bad.sfb", c.image, 0);
    play_until(p, r, 10'000'000);
    EXPECT_FALSE(p.playing());
    ASSERT_EQ(r.logs.size(), 1u);
    EXPECT_EQ(r.logs[0], std::string("Sequence bad.sfb stopped: ") + c.message);
    EXPECT_EQ(p.failure(), r.logs[0]);
  }
}

// A show that sends without ever waiting does not hold the unit: a field's worth
// of records, then the rest on the next field.
TEST(Player, EndlessLoopWithoutWaitsYieldsEveryField) {
  Recorder r;
  Player p;
  p.start("spin.sfb", with_body({0x0A, 0x00, 0xFF, 0x02, 0x03, 0x07, 0x00, 0x16, 0x0B, 0x09}), 0);
  auto due = p.run_due(0, r);
  ASSERT_TRUE(due.has_value());
  EXPECT_EQ(*due, 20'000);
  EXPECT_LE(r.sent.size(), static_cast<std::size_t>(Player::kRecordsPerField));
  EXPECT_GT(r.sent.size(), 100u);
  // A clock far ahead does not make it run every field it missed.
  r.sent.clear();
  EXPECT_EQ(p.run_due(60'000'000, r), 60'020'000);
  EXPECT_LE(r.sent.size(), static_cast<std::size_t>(Player::kRecordsPerField));
}

TEST(Player, RandomBytesNeverCrashOrHang) {
  std::mt19937 random(19);
  const std::uint8_t common[] = {0x01, 0x02, 0x03, 0x05, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0E, 0x0F, 0x10, 0x00};
  for (int i = 0; i < 3000; ++i) {
    Bytes image(random() % 40);
    for (auto& b : image)
      b = random() % 2 ? common[random() % sizeof common] : static_cast<std::uint8_t>(random());
    Recorder r;
    r.files["s"] = image;
    Player p;
    p.start("x.sfb", image, 0);
    for (int step = 0; step < 200 && p.playing(); ++step) {
      auto due = p.run_due(r.now, r);
      if (!due) break;
      r.now = std::max(*due, r.now + 1);
    }
  }
}

}  // namespace
}  // namespace murivel::sim
