/*
 * Drives the Set EDID and EDID Capture models against two fakes. FakeUnits replays canned replies
 * per unit, records each command frame and serves /etc listings and file bytes. AnsweringUi
 * records each question and error and gives one fixed answer. The listing tests pin which lines
 * count as sendable table names. The SetEdid tests cover selection, sorting with a shared
 * EdidSort, deletes confirmed by a fresh listing, making a default and switching units; the
 * CaptureEdid tests cover the DVI check, the channel mask and capture frames.
 */
#include "transfer/edid_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "core/function_codes.h"
#include "fixture.h"

namespace murivel::transfer::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Names = std::vector<std::string>;

// Copies exactly the view's characters, so an embedded zero stays in and no terminator is added:
// bytes("Beta.edid") is 9 bytes.
Bytes bytes(std::string_view s) {
  return Bytes(s.begin(), s.end());
}

// Units with an /etc each; the frames sent are the test's oracle. Deletes and
// listings work on the current unit's files, as on a wall unit.
class FakeUnits : public UnitLink {
 public:
  // Wraps the payload stored for the current unit and code in a record: a length counting the
  // three header bytes after it plus the payload, then 0x17, the unit and the code. A 17-byte
  // readout thus starts with 20; a code with no stored reply gets no answer.
  std::optional<Bytes> get_data(std::uint8_t fn, std::span<const std::uint8_t>) override {
    asked.push_back(fn);
    auto it = replies[current].find(fn);
    if (it == replies[current].end()) return std::nullopt;
    Bytes record{static_cast<std::uint8_t>(3 + it->second.size()), 0x17,
                 static_cast<std::uint8_t>(current), fn};
    record.insert(record.end(), it->second.begin(), it->second.end());
    return record;
  }
  void send_command(std::uint8_t fn, std::span<const std::uint8_t> data) override {
    frames.push_back({fn, Bytes(data.begin(), data.end())});
    const std::string text(data.begin(), data.end());
    // keep_files makes a unit that accepts the delete command but keeps the file.
    if (fn == FN_SHELLCMD && !keep_files && text.starts_with("delete /etc/")) {
      auto& names = files[current];
      // The name lies between the 12-character "delete /etc/" and the frame's trailing zero byte:
      // for the 21-byte "delete /etc/mon.edid\0" this is substr(12, 8), "mon.edid".
      std::erase(names, text.substr(12, text.size() - 13));
    }
  }
  // /etc/dir.txt as the unit writes it, or a file's bytes.
  std::optional<Bytes> fetch(const std::string& remote) {
    // Every fetch is logged, so tests can count how often the list was read again.
    fetched.push_back(remote);
    if (remote == "/etc/dir.txt") {
      // raw_listing replaces the generated listing when a test needs exact listing text.
      if (raw_listing) return bytes(*raw_listing);
      std::string text;
      // Each name ends with a line feed, the whole-line form the parser keeps.
      for (const auto& n : files[current]) text += n + "\n";
      return bytes(text);
    }
    auto it = contents.find(remote);
    // A name with no stored contents fails the fetch, as dvi.edid does in the view test.
    if (it == contents.end()) return std::nullopt;
    return it->second;
  }

  int current = 0;
  std::map<int, Names> files;
  std::map<std::string, Bytes> contents;
  std::optional<std::string> raw_listing;
  bool keep_files = false;
  std::map<int, std::map<std::uint8_t, Bytes>> replies;
  std::vector<std::uint8_t> asked;
  std::vector<std::pair<std::uint8_t, Bytes>> frames;
  std::vector<std::string> fetched;
};

class AnsweringUi : public Interaction {
 public:
  // Questions and errors are kept as title|text so tests compare them whole; every question gets
  // the same answer.
  bool ask_yes_no(std::string_view title, std::string_view text) override {
    questions.push_back(std::string(title) + "|" + std::string(text));
    return answer;
  }
  void show_error(std::string_view title, std::string_view text) override {
    errors.push_back(std::string(title) + "|" + std::string(text));
  }
  // Every picker answers with no choice.
  std::optional<std::string> choose_open_file(std::string_view, const std::vector<FileType>&,
                                              std::string_view) override {
    return std::nullopt;
  }
  std::optional<std::string> choose_save_file(std::string_view) override { return std::nullopt; }
  std::optional<std::string> choose_remote_name(std::string_view,
                                                TransferContext::Direction) override {
    return std::nullopt;
  }
  ProgressView& progress_view() override { return view; }

  bool answer = false;
  std::vector<std::string> questions, errors;
  ProgressView view;
};

TEST(EdidListing, OnlyWholeLinesNamingATableThatCanBeSent) {
  struct Case {
    std::string listing;
    Names names;
  };
  const std::string long_name = std::string(76, 'x') + ".edid";  // 81 characters
  // Kept names are whole lines ending in LF or CRLF that end in .edid in any case, sit directly in
  // /etc, hold only name characters and have at most 80 characters: the 80-character name passes,
  // the 81-character one does not. A bare ".edid" still counts; "edid" does not.
  const Case cases[] = {
      {"DVI.EDID\nfoo.edid.bak\nmon.edid", {"DVI.EDID"}},  // no line feed: not listed
      {"a.edid\r\nb.Edid\r\n", {"a.edid", "b.Edid"}},
      {"readme.txt\nedid\n\n.edid\n", {".edid"}},
      {"x.edid\r\r\n", {}},                       // a CR inside the name
      {"../startup.edid\nsub/a.edid\n", {}},      // nothing outside /etc
      {"a?.edid\nb\x01.edid\nc\xff.edid\n", {}},  // characters a name cannot hold
      {std::string("nul\0.edid\n", 10), {}},
      {long_name.substr(1) + "\n" + long_name + "\n", {long_name.substr(1)}},
      {std::string(100000, 'a') + ".edid\n", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.listing.substr(0, 40));
    EXPECT_EQ(parse_edid_listing(bytes(c.listing)), c.names);
  }
  // The command text has no terminator; the frame sent for it in the delete test ends in a zero
  // byte.
  EXPECT_EQ(edid_delete_command("mon.edid"), "delete /etc/mon.edid");
  EXPECT_FALSE(check_edid_name("show.sfb"));
  EXPECT_EQ(check_edid_name("").error, "No filename entered");
}

class SetEdid : public ::testing::Test {
 protected:
  // Unit 0 holds dvi.edid, the default table, among mixed-case names. Fetches go to the fake, and
  // pauses are summed instead of slept.
  SetEdid() {
    units.files[0] = {"mon.edid", "dvi.edid", "Beta.edid", "alpha.edid"};
    units.files[1] = {"other.edid"};
    model.set_fetch([this](const std::string& r) { return units.fetch(r); });
    model.set_pause([this](int ms) { paused += ms; });
  }
  FakeUnits units;
  AnsweringUi ui;
  EdidSort sort;
  std::vector<int> selected_units;
  int paused = 0;
  EdidFiles model{units, ui, sort,
                  [this](int u) {
                    selected_units.push_back(u);
                    units.current = u;
                  },
                  0};
};

TEST_F(SetEdid, SelectionEnablesTheButtonsButNeverMakeDefaultForTheDefault) {
  ASSERT_TRUE(model.read_list());
  EXPECT_EQ(model.names(), (Names{"mon.edid", "dvi.edid", "Beta.edid", "alpha.edid"}));
  EXPECT_FALSE(model.selected());
  EXPECT_FALSE(model.delete_enabled() || model.view_enabled() || model.make_default_enabled());
  ASSERT_TRUE(model.select(1));
  EXPECT_TRUE(model.delete_enabled() && model.view_enabled());
  EXPECT_FALSE(model.make_default_enabled());
  EXPECT_FALSE(model.make_default_selected());
  // Renaming index 0 puts a second default-named entry, differing only in case, in the next
  // listing.
  units.files[0][0] = "DVI.Edid";
  ASSERT_TRUE(model.read_list());
  model.select(0);
  EXPECT_FALSE(model.make_default_enabled()) << "any letter case";
  model.select(2);
  EXPECT_TRUE(model.make_default_enabled());
  model.clear_selection();
  EXPECT_FALSE(model.delete_enabled());
  // Four names make index 4 out of range, so select fails.
  EXPECT_FALSE(model.select(4));
  // Reading, selecting and the button checks send no frames.
  EXPECT_TRUE(units.frames.empty());
}

TEST_F(SetEdid, HeaderClicksSortWithoutLetterCaseAndTheDirectionOutlivesTheDialog) {
  ASSERT_TRUE(model.read_list());
  model.select_name("mon.edid");
  ASSERT_TRUE(model.sort_by_name());  // the first click sorts descending
  // Descending without letter case gives mon, dvi, Beta, alpha, since b sorts after a whatever its
  // case; the selection stays on mon.edid.
  EXPECT_EQ(model.names(), (Names{"mon.edid", "dvi.edid", "Beta.edid", "alpha.edid"}));
  EXPECT_EQ(*model.selected_name(), "mon.edid");
  ASSERT_TRUE(model.sort_by_name());
  EXPECT_EQ(model.names(), (Names{"alpha.edid", "Beta.edid", "dvi.edid", "mon.edid"}));
  // The selection follows its name to the end of the ascending list.
  EXPECT_EQ(model.selected(), 3);

  // The next dialog goes on from there; one name does not turn the direction.
  EdidFiles again(units, ui, sort, nullptr, 0);
  again.set_fetch([this](const std::string& r) { return units.fetch(r); });
  again.read_list();
  EXPECT_TRUE(again.sort_by_name());
  EXPECT_EQ(again.names().front(), "mon.edid");
  units.files[0] = {"b.edid"};
  again.read_list();
  EXPECT_FALSE(again.sort_by_name());
  EXPECT_TRUE(sort.descending);
}

TEST_F(SetEdid, DeleteLeavesTheListOnlyWhenAFreshListingAgrees) {
  ASSERT_TRUE(model.read_list());
  model.select_name("mon.edid");
  // A delete sends FN_SHELLCMD with the command and a trailing zero byte. The name leaves the list
  // once a fresh listing no longer shows it, and the selection is cleared.
  EXPECT_EQ(model.delete_selected(), DeleteOutcome::kDeleted);
  ASSERT_EQ(units.frames.size(), 1u);
  EXPECT_EQ(units.frames[0].first, FN_SHELLCMD);
  EXPECT_EQ(units.frames[0].second, bytes(std::string_view("delete /etc/mon.edid\0", 21)));
  EXPECT_EQ(model.names(), (Names{"dvi.edid", "Beta.edid", "alpha.edid"}));
  EXPECT_FALSE(model.delete_enabled());

  units.keep_files = true;  // a unit that does not delete
  model.select_name("alpha.edid");
  // The unit keeps the file, so the listing still names it and it stays in the list.
  EXPECT_EQ(model.delete_selected(), DeleteOutcome::kStillListed);
  EXPECT_EQ(model.names().back(), "alpha.edid");
  EXPECT_EQ(paused, 400);  // three looks

  // The default table goes only after a question; No sends nothing.
  units.frames.clear();
  model.select_name("dvi.edid");
  // dvi.edid is the default table, so a question comes first, and AnsweringUi's false answer
  // declines it.
  EXPECT_EQ(model.delete_selected(), DeleteOutcome::kDeclined);
  EXPECT_TRUE(units.frames.empty());
  ASSERT_EQ(ui.questions.size(), 1u);
  EXPECT_TRUE(ui.questions[0].starts_with(" Set EDID|dvi.edid is the table"));
  ui.answer = true;
  units.keep_files = false;
  EXPECT_EQ(model.delete_selected(), DeleteOutcome::kDeleted);
}

TEST_F(SetEdid, MakeDefaultSendsTheBareNameAndReadsTheListAgain) {
  ASSERT_TRUE(model.read_list());
  model.select_name("Beta.edid");
  const auto reads = units.fetched.size();
  // The default is set by name alone, with no /etc/ prefix and no trailing zero. Then one fetch
  // reads the list again and the selection is gone.
  ASSERT_TRUE(model.make_default_selected());
  ASSERT_EQ(units.frames.size(), 1u);
  EXPECT_EQ(units.frames[0].first, kFnEdidDefault);
  EXPECT_EQ(units.frames[0].second, bytes("Beta.edid"));
  EXPECT_EQ(units.fetched.size(), reads + 1);
  EXPECT_FALSE(model.selected());
}

TEST_F(SetEdid, AnotherUnitsListIsReadBeforeAnythingActsOnIt) {
  ASSERT_TRUE(model.read_list());
  model.select(0);
  // Switching calls the selector with 1, reads unit 1's listing and drops the selection, while the
  // unit to return to on close stays 0.
  model.choose_unit(1);
  EXPECT_EQ(selected_units, std::vector<int>{1});
  EXPECT_EQ(model.names(), Names{"other.edid"});
  EXPECT_FALSE(model.selected());
  EXPECT_EQ(model.unit_after_close(), 0);

  model.capture_closed(false);
  // Two reads so far: the first list and the one after switching units.
  EXPECT_EQ(units.fetched.size(), 2u) << "no capture: no new read";
  units.files[1].push_back("ch02.edid");
  // A closed capture that captured something reads the current unit's list again, picking up
  // ch02.edid.
  model.capture_closed(true);
  EXPECT_EQ(model.names(), (Names{"other.edid", "ch02.edid"}));
}

TEST_F(SetEdid, ViewChecksTheTableBeforeShowingIt) {
  const auto table = file_bytes(std::filesystem::path(MURIVEL_SOURCE_DIR) /
                                "tests/data/edid/digital-1.3-dvi-dell-3007wfp.bin");
  ASSERT_EQ(table.size(), 128u);
  units.contents["/etc/mon.edid"] = table;
  Bytes broken = table;
  // Flipping one bit of byte 20 breaks the table's checksum, so the view must refuse it.
  broken[20] ^= 1;
  units.contents["/etc/alpha.edid"] = broken;
  // An empty file, like the missing dvi.edid, reports an upload error, not a format error.
  units.contents["/etc/Beta.edid"] = {};
  ASSERT_TRUE(model.read_list());

  model.select_name("mon.edid");
  auto shown = model.view_selected();
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->bytes, table);
  ASSERT_FALSE(shown->lines.empty());
  // The first decoded line is the indented version.
  EXPECT_EQ(shown->lines[0], "        Version: 1.3");

  for (const char* name : {"alpha.edid", "Beta.edid", "dvi.edid"}) {
    model.select_name(name);
    EXPECT_FALSE(model.view_selected());
  }
  EXPECT_EQ(ui.errors, (Names{" EDID error|Unknown EDID file format, checksum error",
                              " EDID error|Error uploading EDID file",
                              " EDID error|Error uploading EDID file"}));
}

class CaptureEdid : public ::testing::Test {
 protected:
  CaptureEdid() {
    readout[0] = 0;  // DVI
    units.replies[0][FN_READOUT] = readout;
    units.replies[0][kFnCapturable] = {9, 9, 9, 9, 0x06, 0x80};  // channels 2, 3 and 16
  }
  FakeUnits units;
  AnsweringUi ui;
  // The readout is 17 bytes; the short-reply test shows 16 is refused.
  Bytes readout = Bytes(17, 0);
  EdidCapture model{units, ui, [this](int u) { units.current = u; }, 0};
};

TEST_F(CaptureEdid, TheMaskEnablesChannelsAndEachPressSendsACapture) {
  ASSERT_EQ(model.open(), CaptureOpening::kReady);
  // The mask bytes 0x06 and 0x80, low byte first, give 0x8006: bits 1, 2 and 15, so channel n is
  // bit n - 1.
  EXPECT_EQ(model.mask(), 0x8006);
  EXPECT_FALSE(model.channel_enabled(1));
  EXPECT_TRUE(model.channel_enabled(2) && model.channel_enabled(16));
  // Channel 1 is outside the mask, so no frame is sent and nothing counts as captured yet.
  EXPECT_FALSE(model.capture(1));
  EXPECT_FALSE(model.captured());
  EXPECT_TRUE(model.capture(2));
  model.suppress_vendor_block = true;
  // With suppress_vendor_block set, the capture frame carries a second byte, 1, after the channel.
  EXPECT_TRUE(model.capture(16));
  EXPECT_TRUE(model.captured());
  EXPECT_EQ(units.frames, (std::vector<std::pair<std::uint8_t, Bytes>>{
                              {kFnEdidCapture, {2}}, {kFnEdidCapture, {16, 1}}}));
}

TEST_F(CaptureEdid, ComponentOutputIsRefusedWithItsMessageAndNoFrame) {
  // Each nonzero output mode tried here, including one with its high bit set, is refused.
  for (std::uint8_t mode : {1, 2, 0x83}) {
    readout[0] = mode;
    units.replies[0][FN_READOUT] = readout;
    ui.errors.clear();
    EXPECT_EQ(model.open(), CaptureOpening::kNotDvi);
    EXPECT_EQ(ui.errors, Names{" EDID Capture|To capture a monitor EDID table DVI output must be "
                               "enabled"});
    EXPECT_FALSE(model.capture(2));
  }
  EXPECT_TRUE(units.frames.empty());
  // The output check comes first, so refused units are never asked for their mask.
  EXPECT_EQ(std::count(units.asked.begin(), units.asked.end(), kFnCapturable), 0);
  EXPECT_FALSE(model.captured());
}

TEST_F(CaptureEdid, MissingOrShortRepliesLeaveEveryChannelDisabled) {
  // Five bytes stop short of the mask's two bytes at indices 4 and 5.
  units.replies[0][kFnCapturable] = {0, 0, 0, 0, 0xFF};
  EXPECT_EQ(model.open(), CaptureOpening::kNoMask);
  units.replies[0][FN_READOUT] = Bytes(16, 0);
  // A 16-byte readout is one byte short, so the settings count as missing and the mask stays 0.
  EXPECT_EQ(model.open(), CaptureOpening::kNoSettings);
  EXPECT_EQ(model.mask(), 0);
  // Another unit is read afresh; one with component output disables all, no box.
  units.replies[1][FN_READOUT] = Bytes(17, 1);
  // Switching units reads the new unit's settings. Component output there sets the message line
  // instead of showing an error box, and the unit to return to stays 0.
  EXPECT_EQ(model.choose_unit(1), CaptureOpening::kNotDvi);
  EXPECT_EQ(model.message_line(), kNeedsDvi);
  EXPECT_TRUE(ui.errors.empty());
  EXPECT_EQ(model.unit_after_close(), 0);
}

}  // namespace
}  // namespace murivel::transfer::testing
