/*
 * Drives the RemoteConfig model against a recording port and a fake host, checking which frames it
 * sends and which questions it asks. A model is built from a port, a host, an opening unit,
 * per-unit installed values and a primary unit. read fetches the record with FN_GETCFG and form
 * exposes the controls. apply builds the record, asks before writing with kFnWriteConfig, and may
 * offer to adopt the unit's address and secret as the remote link. A failed read leaves nothing
 * that apply may write, and check_remote_link's decision table is tested on its own.
 */
#include "setup/remote_config.h"

#include <gtest/gtest.h>

#include "core/function_codes.h"
#include "support/recording_port.h"

namespace murivel::setup {
namespace {

using testing::RecordingPort;

// A host that answers its questions from a list and records them.
struct FakeHost final : ConfigHost {
  // Each question is logged as title and text joined by "|" and gets the preset answer.
  bool ask(std::string_view title, std::string_view text) override {
    questions.push_back(std::string(title) + "|" + std::string(text));
    return answer;
  }
  RemoteLink remote_link() const override { return link; }
  // Stores the adopted link and counts saves, so a test can check there was exactly one.
  Status adopt_remote_link(const RemoteLink& l) override {
    link = l;
    ++saves;
    return {};
  }
  void set_shared_secret(const std::string& key) override { link.key = key; }
  void set_current_unit(int unit) override { current = unit; }

  bool answer = true;
  RemoteLink link;
  std::vector<std::string> questions;
  int saves = 0;
  // Starts at -2, a value no test passes, so any set_current_unit call can be seen.
  int current = -2;
};

// The host and secret match the fake host's link from SetUp, so the link check finds nothing to
// ask unless a test changes them. Bytes 19 and 57 hold markers no control here touches, to show
// the write sends them back as read.
std::vector<std::uint8_t> record(std::uint8_t services = 0x3F) {
  std::vector<std::uint8_t> r(kConfigSize, 0);
  const std::uint8_t host[4] = {192, 168, 1, 20};
  std::copy(host, host + 4, r.begin() + cfg::kHost);
  const std::string secret = "sesame";
  std::copy(secret.begin(), secret.end(), r.begin() + cfg::kSecret);
  r[cfg::kServices] = services;
  r[19] = 0x5A;
  r[57] = 0x11;
  return r;
}

// Lays out an interface record with state byte 1 and the address lowest octet first at bytes 20 to
// 23, as decode_interface_state expects.
std::vector<std::uint8_t> interface_record(Ipv4 actual) {
  std::vector<std::uint8_t> r(kInterfaceSize, 0);
  r[1] = 1;
  for (int i = 0; i < 4; ++i) r[20 + i] = actual[3 - i];
  return r;
}

class RemoteConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every FN_GETCFG read, for any unit, gets the standard record.
    port.replies[{RecordingPort::kAnyUnit, FN_GETCFG}] = record();
    host.link.address = ipv4_to_network({192, 168, 1, 20});
    host.link.key = "sesame";
    host.link.port = 5000;
  }
  // Only frames not marked as reads count as writes, so the configuration reads are filtered out.
  std::vector<testing::SentFrame> writes() const {
    std::vector<testing::SentFrame> out;
    for (const auto& f : port.frames)
      if (!f.read) out.push_back(f);
    return out;
  }
  RecordingPort port;
  FakeHost host;
};

// Applying the form just read rebuilds the held bytes, so nothing is asked or sent.
TEST_F(RemoteConfigTest, OkWithoutChangesSendsAndAsksNothing) {
  RemoteConfig model(port, host, 1, {16, 16, 0, 0}, 0);
  ASSERT_TRUE(model.read().ok());
  auto result = model.apply(model.form());
  EXPECT_TRUE(result.errors.empty());
  EXPECT_TRUE(writes().empty());
  EXPECT_TRUE(host.questions.empty());
}

TEST_F(RemoteConfigTest, ChangedTimeZoneIsWrittenOnceAfterTheQuestion) {
  RemoteConfig model(port, host, 1, {16, 16, 0, 0}, 0);
  ASSERT_TRUE(model.read().ok());
  ConfigForm form = model.form();
  form.time_zone = "-3";
  auto result = model.apply(form);
  EXPECT_TRUE(result.written);
  EXPECT_EQ(host.questions, std::vector<std::string>{"Config|Update remote configuration"});
  const auto w = writes();
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w[0].unit, 1);
  EXPECT_EQ(w[0].fn, kFnWriteConfig);
  // The written data is the read record with the switch flags cleared (0x3F becomes 0x0F) and the
  // zone byte set to -6 half hours, 0xFA.
  std::vector<std::uint8_t> expected = record(0x0F);
  expected[cfg::kTimeZone] = 0xFA;
  EXPECT_EQ(w[0].data, expected);  // bytes 19 and 57 as read, switch flags clear
  // The record held is the new one: a second OK sends nothing more.
  host.questions.clear();
  (void)model.apply(form);
  EXPECT_EQ(writes().size(), 1u);
}

// The question comes before any write, and answering no leaves the port with only the read.
TEST_F(RemoteConfigTest, NoToTheQuestionSendsNothing) {
  host.answer = false;
  RemoteConfig model(port, host, 0, {16, 0, 0, 0}, 0);
  ASSERT_TRUE(model.read().ok());
  ConfigForm form = model.form();
  form.unit_id = "2";
  EXPECT_FALSE(model.apply(form).written);
  EXPECT_TRUE(writes().empty());
}

// Refusal happens before the question. Errors list unit id before time zone, although the form set
// the zone first.
TEST_F(RemoteConfigTest, RefusedFieldsAskAndSendNothing) {
  RemoteConfig model(port, host, 0, {16, 0, 0, 0}, 0);
  ASSERT_TRUE(model.read().ok());
  ConfigForm form = model.form();
  form.time_zone = "13";
  form.unit_id = "4";
  auto result = model.apply(form);
  EXPECT_EQ(result.errors, (std::vector<Field>{Field::kUnitId, Field::kTimeZone}));
  EXPECT_TRUE(writes().empty());
  EXPECT_TRUE(host.questions.empty());
}

// With opening unit -1, every frame, read or write, goes to primary unit 1, while opening_unit
// still reports -1.
TEST_F(RemoteConfigTest, AllUnitsReadsAndWritesThePrimaryUnit) {
  RemoteConfig model(port, host, -1, {16, 16, 0, 0}, 1);
  ASSERT_TRUE(model.read().ok());
  ConfigForm form = model.form();
  form.tftp = false;
  (void)model.apply(form);
  for (const auto& f : port.frames) EXPECT_EQ(f.unit, 1);
  EXPECT_EQ(model.opening_unit(), -1);
}

// A port that never answers fails read and reread with their own errors. A 97-byte reply, too
// short for the DNS bytes 94 to 97, is refused.
TEST_F(RemoteConfigTest, ReadFailuresAndRecordLength) {
  RecordingPort silent;
  RemoteConfig a(silent, host, 0, {16, 0, 0, 0}, 0);
  EXPECT_EQ(a.read().error, kReadFailed);
  EXPECT_EQ(a.reread().error, kRereadFailed);
  port.replies[{RecordingPort::kAnyUnit, FN_GETCFG}] = std::vector<std::uint8_t>(97, 0);
  RemoteConfig b(port, host, 0, {16, 0, 0, 0}, 0);
  EXPECT_EQ(b.read().error, kReadFailed);
}

// Unit buttons appear only when at least two units are installed, and then only for the installed
// ones. choose_unit tells the host the new unit and reads from it.
TEST_F(RemoteConfigTest, UnitButtonsNeedTwoInstalledUnits) {
  RemoteConfig one(port, host, 0, {16, 0, 0, 0}, 0);
  EXPECT_EQ(one.unit_buttons(), (std::array<bool, 4>{false, false, false, false}));
  RemoteConfig two(port, host, 0, {16, 0, 16, 0}, 0);
  EXPECT_EQ(two.unit_buttons(), (std::array<bool, 4>{true, false, true, false}));
  ASSERT_TRUE(two.choose_unit(2).ok());
  EXPECT_EQ(host.current, 2);
  EXPECT_EQ(port.frames.back().unit, 2);
}

// After choose_unit fails, apply refuses with the read error even though the form still holds unit
// 0's valid values. So those values never reach unit 1.
TEST_F(RemoteConfigTest, AfterAFailedUnitReadNothingIsWritten) {
  RemoteConfig model(port, host, 0, {16, 16, 0, 0}, 0);
  ASSERT_TRUE(model.read().ok());
  ConfigForm shown = model.form();  // unit 0's values stay in the controls
  shown.time_zone = "-3";
  port.replies.clear();
  EXPECT_EQ(model.choose_unit(1).error, kReadFailed);
  auto result = model.apply(shown);
  EXPECT_EQ(result.status.error, kReadFailed);
  EXPECT_FALSE(result.written);
  EXPECT_TRUE(writes().empty());
  EXPECT_TRUE(host.questions.empty());
}

TEST(RemoteLinkCheck, DecisionTable) {
  RemoteLink link{ipv4_to_network({10, 0, 0, 5}), 5000, "key"};
  struct Case {
    const char* name;
    bool dhcp;
    Ipv4 host;
    std::optional<Ipv4> actual;
    std::string secret;
    bool ask;
    Ipv4 address;
  } cases[] = {
      {"equal", false, {10, 0, 0, 5}, {}, "key", false, {10, 0, 0, 5}},
      {"other secret", false, {10, 0, 0, 5}, {}, "new", true, {10, 0, 0, 5}},
      {"other address", false, {10, 0, 0, 6}, {}, "key", true, {10, 0, 0, 6}},
      {"zero", false, {0, 0, 0, 0}, {}, "new", false, {0, 0, 0, 0}},
      {"all ones", false, {255, 255, 255, 255}, {}, "new", false, {255, 255, 255, 255}},
      {"dhcp lease", true, {10, 0, 0, 5}, Ipv4{10, 0, 0, 77}, "key", true, {10, 0, 0, 77}},
      {"dhcp same", true, {1, 1, 1, 1}, Ipv4{10, 0, 0, 5}, "key", false, {10, 0, 0, 5}},
      {"dhcp unread", true, {1, 1, 1, 1}, std::nullopt, "key", false, {10, 0, 0, 5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ConfigBytes r{};
    r[cfg::kDhcp] = c.dhcp;
    std::copy(c.host.begin(), c.host.end(), r.begin() + cfg::kHost);
    std::copy(c.secret.begin(), c.secret.end(), r.begin() + cfg::kSecret);
    std::optional<InterfaceState> actual;
    if (c.actual) {
      actual.emplace();
      actual->host = *c.actual;
    }
    const AdoptCheck check = check_remote_link(r, actual, link);
    EXPECT_EQ(check.ask, c.ask);
    EXPECT_EQ(check.address, c.address);
  }
}

TEST_F(RemoteConfigTest, AdoptingTheLeaseSavesAddressSecretAndDefaultPort) {
  auto r = record();
  r[cfg::kDhcp] = 1;
  port.replies[{RecordingPort::kAnyUnit, FN_GETCFG}] = r;
  // The interface record is asked with the data byte 1; the fake answers by code,
  // so give it a port of its own for the second read.
  struct TwoRecords final : UnitPort {
    RecordingPort& inner;
    std::vector<std::uint8_t> second;
    explicit TwoRecords(RecordingPort& p) : inner(p) {}
    bool send(int u, std::uint8_t fn, std::span<const std::uint8_t> d) override {
      return inner.send(u, fn, d);
    }
    std::optional<std::vector<std::uint8_t>> get(int u, std::uint8_t fn,
                                                 std::span<const std::uint8_t> d) override {
      // Requests whose first data byte is 1 are the interface state read and get the prepared
      // record; all others go to the recording port.
      if (!d.empty() && d[0] == 1) return second;
      return inner.get(u, fn, d);
    }
  } both(port);
  both.second = interface_record({10, 9, 8, 7});
  // A zero port in the host's link is saved as 5000, and the adopt question comes before the write
  // question.
  host.link.port = 0;
  RemoteConfig model(both, host, 0, {16, 0, 0, 0}, 0);
  ASSERT_TRUE(model.read().ok());
  ASSERT_TRUE(model.interface_state());
  ConfigForm form = model.form();
  form.secret = "opensesame";
  auto result = model.apply(form);
  EXPECT_TRUE(result.adopted);
  EXPECT_EQ(host.saves, 1);
  EXPECT_EQ(host.link.address, ipv4_to_network({10, 9, 8, 7}));
  EXPECT_EQ(host.link.key, "opensesame");
  EXPECT_EQ(host.link.port, 5000);
  EXPECT_EQ(host.questions.front(), " IP settings|Set IP settings to match remote and save");
}

}  // namespace
}  // namespace murivel::setup
