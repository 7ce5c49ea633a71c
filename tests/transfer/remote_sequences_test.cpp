/*
 * Tests the sequence-map code: parsing map lines and folder listings, the written form of the map,
 * the key/character form, and the RemoteSequences model driven through a link that answers from a
 * UnitStore. StoreLink wraps each store reply in the record get_data returns and logs every
 * command frame, so flow tests can check both what the unit now holds (through map_on_unit) and
 * the exact frames sent. Each flow test first puts files into /sequence and then calls open. Open
 * fetches the listing before the map, which the unreadable-map test relies on. The test then
 * checks the model and finally what write_map does.
 */
#include "transfer/remote_sequences.h"

#include "fixture.h"
#include "link/exchanges.h"

namespace murivel::transfer::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(SequenceMap, LinesGiveKeyFileAndComment) {
  // Each case pairs one map line with the entry it should give; file and comment are expected
  // empty wherever key is 0.
  struct Case {
    std::string line;
    int key;  // 0: the line maps nothing
    std::string file, comment;
  };
  // Worked keys: "'7" takes the character after the apostrophe, '7' = 55; "'\xC1" is 0xC1 = 193,
  // and clearing bit 7 leaves 0x41 = 65. When both '#' and ';' appear, the text after ';' is the
  // comment. '=' also separates key from file, and tokens after the file are dropped. Keys 0, 256,
  // 300 and -1 and names over 80 characters give no entry, while an embedded NUL stays in the file
  // name.
  const Case cases[] = {
      {"65 show.sfb ; opening", 65, "show.sfb", "opening"},
      {"'7 show.sfb", 55, "show.sfb", ""},
      {"'\xC1 show.sfb", 65, "show.sfb", ""},  // bit 7 cleared
      {"32\tshow.sfb # with a hash", 32, "show.sfb", "with a hash"},
      {"66 a.sfb # hash ; semicolon", 66, "a.sfb", "semicolon"},
      {"67=b.sfb extra tokens", 67, "b.sfb", ""},
      {"  68   c.sfb;", 68, "c.sfb", ""},
      {"; only a comment", 0, "", ""},
      {"", 0, "", ""},
      {"65", 0, "", ""},
      {"0 show.sfb", 0, "", ""},
      {"256 show.sfb", 0, "", ""},
      {"300 show.sfb", 0, "", ""},
      {"-1 show.sfb", 0, "", ""},
      {"abc show.sfb", 0, "", ""},
      {"' show.sfb", 0, "", ""},       // bare apostrophe, then the file as key
      {"'\x80 show.sfb", 0, "", ""},   // code 0 once bit 7 is cleared
      {"65 " + std::string(81, 'x'), 0, "", ""},
      {"65 " + std::string(80, 'x'), 65, std::string(80, 'x'), ""},
      {std::string("65 a\0b.sfb", 10), 65, std::string("a\0b.sfb", 7), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    auto entry = parse_map_line(c.line);
    // ASSERT ends the test on a mismatch, so an absent entry is never dereferenced below.
    ASSERT_EQ(entry.has_value(), c.key != 0);
    if (!entry) continue;
    EXPECT_EQ(entry->key, c.key);
    EXPECT_EQ(entry->file, c.file);
    EXPECT_EQ(entry->comment, c.comment);
  }
}

TEST(SequenceMap, ListingRowsAndMapMark) {
  struct Case {
    std::string text;
    std::vector<std::string> files;
    bool has_map;
  };
  // A row must end in ".sfb" compared without case: "B.SFB" and a bare ".sfb" count, "sfb" and
  // "x.sfbx" do not. The map counts only as "seqmap.conf" in lower case. 76 + 4 = 80 characters is
  // kept, 81 is dropped, and a line holding NUL, 0x01, 0x7F or any byte above 0x7F is dropped
  // whole.
  const Case cases[] = {
      {"a.sfb\nB.SFB\nseqmap.conf\nnotes.txt\n", {"a.sfb", "B.SFB"}, true},
      {"a.sfb\r\nb.sfb\r\n", {"a.sfb", "b.sfb"}, false},
      {"a.sfb\nb.sfb", {"a.sfb"}, false},  // an unterminated last line is no row
      {"a.sfb\nseqmap.conf", {"a.sfb"}, true},  // ...but a map it names is not ignored
      {"SEQMAP.CONF\n.sfb\nsfb\nx.sfbx\n", {".sfb"}, false},
      {std::string(76, 'n') + ".sfb\n" + std::string(77, 'n') + ".sfb\n",
       {std::string(76, 'n') + ".sfb"}, false},  // 80 characters at most
      {"\n\n\r\n", {}, false},
      {"", {}, false},
      {std::string("a.sfb\0\nb.sfb\n", 13), {"b.sfb"}, false},
      {std::string("\0a.sfb\n\x01" "b.sfb\nc\x7F.sfb\n\xC3\xA9.sfb\n", 28), {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto listing = parse_sequence_listing(c.text);
    EXPECT_EQ(listing.files, c.files);
    EXPECT_EQ(listing.has_map, c.has_map);
  }
}

TEST(SequenceMap, WrittenForm) {
  // Row fields are character, dec, file and comment in that order, as the "7"/55 pair shows.
  std::vector<SequenceRow> rows = {
      {"A", "65", "show.sfb", "  opening"},
      {"", "", "unmapped.sfb", "not written"},
      {"", "32", "blank.sfb", ""},
      {"7", "55", "a_very_long_name_indeed.sfb", "x"},
      {"", "33", "a#b.sfb", ""},  // read from "33 a#b.sfb ;": must read back the same
  };
  // Only rows with a dec are written, in row order, followed by the extra lines verbatim. The file
  // is padded to 16 characters before " ; ", so "show.sfb" (8) gets 8 more spaces, while a longer
  // name gets a single space. A comment's leading spaces are trimmed. An empty comment writes no
  // ';' unless the name holds '#'.
  EXPECT_EQ(map_text(rows, {"# kept", "90 gone.sfb"}),
            "65 show.sfb         ; opening\n"
            "32 blank.sfb\n"
            "55 a_very_long_name_indeed.sfb ; x\n"
            "33 a#b.sfb          ; \n"
            "# kept\n"
            "90 gone.sfb\n");
  EXPECT_EQ(key_character(65), "A");
  // Space (32) has a key but no shown character.
  EXPECT_EQ(key_character(32), "");
  EXPECT_EQ(key_character(0xC1), "");  // letters are ASCII letters only
}

TEST(SequenceMap, NamesThatCannotSurviveTheFileAreRefused) {
  // Each refused name holds a character the line parser treats as a separator or comment start:
  // space, tab, '=', ';' or '#'.
  for (std::string name : {"my show.sfb", "a#b.sfb", "a=b.sfb", "a;b.sfb", "a\tb.sfb"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(check_mappable_name(name).ok());
  }
  EXPECT_TRUE(check_mappable_name("show-2.sfb").ok());
}

TEST(MapCharacter, FieldRules) {
  // A form built from a row shows no character for dec 32, matching key_character(32).
  MapCharacterForm form(SequenceRow{"", "32", "a.sfb", "c"});
  EXPECT_EQ(form.dec, "32");
  EXPECT_EQ(form.character, "");
  form.character = "z";
  // Leaving the character field sets dec from it: 'z' gives 122.
  form.leave_char();
  EXPECT_EQ(form.dec, "122");
  form.dec = "300";
  // 300 does not fit a byte, so leaving dec clears the character; 48 then gives "0".
  form.leave_dec();
  EXPECT_EQ(form.character, "");
  form.dec = "48";
  form.leave_dec();
  EXPECT_EQ(form.character, "0");
  // The leave_ calls alone never mark the form changed; clear does, and it empties everything but
  // the file.
  EXPECT_FALSE(form.changed);
  form.clear();
  EXPECT_TRUE(form.changed);
  EXPECT_EQ(form.dec + form.character + form.comment, "");
  EXPECT_EQ(form.file, "a.sfb");
}

// The unit as the flows see it: requests answered by the store, commands
// recorded and carried out.
class StoreLink : public UnitLink {
 public:
  StoreLink(UnitStore& store, std::uint16_t port) : store_(store), port_(port) {}
  std::uint16_t tftp_port() override { return port_; }
  std::optional<Bytes> get_data(std::uint8_t code, std::span<const std::uint8_t> data) override {
    // The postfix decrement lets exactly server_answers kFnTftpServer requests through. With 1,
    // the first call sees 1 and passes, and the next sees 0 and gets nullopt. Other codes are
    // never limited.
    if (code == kFnTftpServer && server_answers-- <= 0) return std::nullopt;
    auto reply = store_.answer(code, data);
    if (!reply) return std::nullopt;
    // The record is a length byte that counts the three header bytes plus the reply, then 0x17, 0
    // and the code. For example, a 5-byte reply gives 8, 0x17, 0, code and then the five bytes.
    Bytes record{static_cast<std::uint8_t>(3 + reply->size()), 0x17, 0, code};
    record.insert(record.end(), reply->begin(), reply->end());
    return record;
  }
  void send_command(std::uint8_t code, std::span<const std::uint8_t> data) override {
    // The frame is logged before the store carries it out. The store's reply is dropped because a
    // command returns nothing to its caller.
    frames.push_back({code, Bytes(data.begin(), data.end())});
    store_.answer(code, data);
  }
  struct Frame {
    std::uint8_t code;
    Bytes data;
    // A defaulted == lets tests compare whole frame lists at once.
    bool operator==(const Frame&) const = default;
  };
  std::vector<Frame> frames;
  // Count of kFnTftpServer requests still answered; tests lower it to starve open of the map.
  int server_answers = 1000;

 private:
  UnitStore& store_;
  std::uint16_t port_;
};

// Declines every question, cancels every file or name chooser, and keeps each error as
// "title|text" so tests can assert that none appeared.
class QuietUi : public Interaction {
 public:
  bool ask_yes_no(std::string_view, std::string_view) override { return false; }
  void show_error(std::string_view title, std::string_view text) override {
    errors.push_back(std::string(title) + "|" + std::string(text));
  }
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
  ProgressView view;
  std::vector<std::string> errors;
};

Bytes text_bytes(std::string_view s) {
  return {s.begin(), s.end()};
}

class RemoteSequenceFlows : public UnitFixture {
 protected:
  void SetUp() override {
    // This must run first: store_ and server_, which the link needs, come from the fixture's
    // setup.
    UnitFixture::SetUp();
    link_ = std::make_unique<StoreLink>(*store_, server_->port());
    model_ = std::make_unique<RemoteSequences>(*link_, ui_);
  }
  void put(const std::string& name, std::string_view content) {
    StoreError error{};
    // Names put under /sequence/ land in flash/sequence/ on disk, where map_on_unit reads the map
    // back.
    ASSERT_TRUE(store_->write_file("/sequence/" + name, text_bytes(content), error));
  }
  std::string map_on_unit() {
    auto bytes = stored("flash/sequence/seqmap.conf");
    return {bytes.begin(), bytes.end()};
  }
  std::unique_ptr<StoreLink> link_;
  QuietUi ui_;
  std::unique_ptr<RemoteSequences> model_;
};

TEST_F(RemoteSequenceFlows, OpenAppliesTheMapAndOkWritesItBackWithWhatItDidNotShow) {
  put("show.sfb", "x");
  put("intro.sfb", "x");
  put("startup.sfb", "x");
  // The map holds a CRLF comment line, lines for two listed files, a line for an unlisted file and
  // a key of 300 that parses to nothing. Only the two listed files get keys and no error is shown.
  // The other three lines survive the write unchanged after the rows, with CRLF reduced to LF.
  put("seqmap.conf",
      "# wall one\r\n65 show.sfb ; opening\n'7 intro.sfb\n90 gone.sfb ; not here\n300 x.sfb\n");
  model_->open();
  ASSERT_EQ(model_->map_state(), MapState::kRead);
  ASSERT_EQ(model_->rows().size(), 3u);  // listed in name order by this unit
  const auto& rows = model_->rows();
  EXPECT_EQ(rows[0].file, "intro.sfb");
  EXPECT_EQ(rows[0].dec + "|" + rows[0].character, "55|7");
  EXPECT_EQ(rows[1].dec + "|" + rows[1].character + "|" + rows[1].comment, "65|A|opening");
  EXPECT_TRUE(ui_.errors.empty());

  // startup.sfb allows row actions but cannot be made the startup sequence again.
  model_->select(2);  // startup.sfb
  EXPECT_TRUE(model_->row_actions_enabled());
  EXPECT_FALSE(model_->make_startup_enabled());
  model_->select(0);
  MapCharacterForm form(rows[0]);
  // 65 is already show.sfb's key, so apply_mapping refuses it.
  form.dec = "65";
  form.edited();
  EXPECT_EQ(model_->apply_mapping(form).error, kDuplicateKey);
  form.dec = "32";
  form.comment = "  blank key";
  ASSERT_TRUE(model_->apply_mapping(form).ok());
  EXPECT_TRUE(model_->map_changed());
  EXPECT_EQ(model_->write_map(), RemoteSequences::MapWrite::kWritten);
  // Rows come out in name order with the new key 32 and the trimmed comment.
  EXPECT_EQ(map_on_unit(),
            "32 intro.sfb        ; blank key\n"
            "65 show.sfb         ; opening\n"
            "# wall one\n"
            "90 gone.sfb ; not here\n"
            "300 x.sfb\n");
}

TEST_F(RemoteSequenceFlows, DeletingTheLastMappedRowDeletesTheMap) {
  put("show.sfb", "x");
  put("seqmap.conf", "65 show.sfb\n");
  model_->open();
  model_->select(0);
  // remove sends a delete for the file. With no mapped row left, write_map then deletes the map
  // instead of writing an empty one.
  model_->remove();
  EXPECT_TRUE(model_->rows().empty());
  EXPECT_FALSE(model_->selected());
  EXPECT_EQ(model_->write_map(), RemoteSequences::MapWrite::kDeleted);
  // Both commands end in a NUL that the lengths count: 25 + 1 = 26 and 28 + 1 = 29.
  const std::string del("delete /sequence/seqmap.conf\0", 29);
  ASSERT_EQ(link_->frames.size(), 2u);
  EXPECT_EQ(link_->frames[0].data, text_bytes(std::string("delete /sequence/show.sfb\0", 26)));
  EXPECT_EQ(link_->frames[1], (StoreLink::Frame{link::FN_SHELLCMD, text_bytes(del)}));
  EXPECT_FALSE(std::filesystem::exists(folder_ / "flash/sequence/seqmap.conf"));
}

TEST_F(RemoteSequenceFlows, AMapThatCouldNotBeReadIsNeverReplaced) {
  put("show.sfb", "x");
  put("seqmap.conf", "65 show.sfb\n90 other.sfb\n");
  link_->server_answers = 1;  // the listing comes, the map does not
  model_->open();
  // With the map unread, rows show no keys but stay editable.
  ASSERT_EQ(model_->map_state(), MapState::kUnreadable);
  ASSERT_EQ(model_->rows().size(), 1u);
  EXPECT_EQ(model_->rows()[0].dec, "");
  model_->select(0);
  MapCharacterForm form(model_->rows()[0]);
  form.dec = "66";
  form.edited();
  ASSERT_TRUE(model_->apply_mapping(form).ok());
  // Answers are restored before the write, so the refusal comes from the unreadable state and not
  // from a failing link; both original lines, one naming an unlisted file, stay on the unit.
  link_->server_answers = 1000;
  EXPECT_EQ(model_->write_map(), RemoteSequences::MapWrite::kRefused);
  EXPECT_EQ(map_on_unit(), "65 show.sfb\n90 other.sfb\n");
}

TEST_F(RemoteSequenceFlows, RunStopStartupAndDecodeFetch) {
  put("show.sfb", "\x10");
  model_->open();
  // No map file on the unit gives kAbsent rather than kUnreadable.
  ASSERT_EQ(model_->map_state(), MapState::kAbsent);
  model_->select(0);
  model_->run();
  model_->stop();
  auto image = model_->fetch_selected();
  ASSERT_TRUE(image);
  EXPECT_EQ(*image, Bytes{0x10});
  // make_startup drops the selection, and the refreshed listing shows startup.sfb after show.sfb.
  model_->make_startup();
  EXPECT_FALSE(model_->selected());
  ASSERT_EQ(model_->rows().size(), 2u);
  EXPECT_EQ(model_->rows()[1].file, "startup.sfb");
  // Run and make-startup carry the bare name with no NUL, unlike the deletes above; stop carries
  // nothing.
  const std::vector<StoreLink::Frame> sent = {
      {link::FN_RUNSEQ, text_bytes("show.sfb")},
      {link::FN_STOPSEQ, {}},
      {link::kFnMakeStartup, text_bytes("show.sfb")},
  };
  EXPECT_EQ(link_->frames, sent);
  // No mapping changed, so nothing is written.
  EXPECT_EQ(model_->write_map(), RemoteSequences::MapWrite::kUnchanged);
}

TEST_F(RemoteSequenceFlows, SortPutsEmptyFieldsLastInBothDirections) {
  for (auto name : {"b.sfb", "a.sfb", "C.sfb", "d.sfb"}) put(name, "x");
  put("seqmap.conf", "9 a.sfb\n10 C.sfb\n");
  model_->open();
  // Sorts by the column, then spells the row order with each file's first letter.
  auto order = [this](Column c) {
    model_->sort_by(c);
    std::string s;
    for (const auto& r : model_->rows()) s += r.file.substr(0, 1);
    return s;
  };
  model_->select(*model_->find("a.sfb"));
  // Keys are a = 9 and C = 10, so descending gives C then a, with unmapped b and d last; the
  // second call reverses only the mapped rows.
  EXPECT_EQ(order(Column::kDec), "Cabd");  // descending first, by number
  EXPECT_EQ(order(Column::kDec), "aCbd");
  // The selection follows a.sfb through the sorts.
  EXPECT_EQ(model_->rows()[*model_->selected()].file, "a.sfb");
  EXPECT_EQ(order(Column::kFilename), "dCba");  // without regard to case
  EXPECT_EQ(order(Column::kFilename), "abCd");
  EXPECT_EQ(order(Column::kChar), "abCd");  // 9 and 10 show no character: all empty
}

}  // namespace
}  // namespace murivel::transfer::testing
