/*
 * Checks the editor's file and text operations. A fixture gives each test its own empty temporary
 * folder, named after the test and removed before and after. The file tests cover load limits, tab
 * expansion, line-end detection, byte-exact round trips through decode_file and encode_file,
 * backups and failed saves. The editing tests write selections into strings as '[' and ']' and
 * turn them back into offsets. The last test checks where layout_pages puts rows, rules and
 * headers for given page metrics.
 */
#include "editor/text.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/text.h"

namespace murivel::editor {
namespace {

namespace fs = std::filesystem;

class EditorFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // Naming the folder after the current test keeps tests from sharing files, and removing it
    // first clears leftovers from an earlier failed run.
    dir_ = fs::temp_directory_path() /
           ("editor-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
    return dir_ / name;
  }
  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

  fs::path dir_;
};

TEST_F(EditorFiles, SizeLimitAndMissingOrUnusableNames) {
  // 31999 characters load, and 32000 are refused as too big.
  EXPECT_EQ(load_file(write("fits.seq", std::string(31999, 'x'))).problem, LoadProblem::kNone);
  const auto big = write("big.seq", std::string(32000, 'x'));
  const auto refused = load_file(big);
  EXPECT_EQ(refused.problem, LoadProblem::kTooBig);
  EXPECT_EQ(refused.message, "File " + big.string() + " is too big to edit");

  const auto missing = load_file(dir_ / "new.seq");
  EXPECT_EQ(missing.problem, LoadProblem::kMissing);
  EXPECT_EQ(missing.message, "Can't find file " + (dir_ / "new.seq").string() + ", create one?");
  ASSERT_TRUE(create_file(dir_ / "new.seq").ok());
  EXPECT_EQ(load_file(dir_ / "new.seq").problem, LoadProblem::kNone);
  EXPECT_EQ(create_file(dir_ / "no" / "such.seq").error,
            "Unable to create file " + (dir_ / "no" / "such.seq").string());

  // Loading a directory is reported as a bad name, not as a missing file.
  const auto folder = load_file(dir_);
  EXPECT_EQ(folder.problem, LoadProblem::kBadName);
  EXPECT_EQ(folder.message, "Error in filename: " + dir_.string());
}

TEST(EditorText, LoadingExpandsTabsAndKeepsCarriageReturns) {
  struct Case {
    std::string bytes;
    std::u16string shown;
    bool crlf;
  } cases[] = {
      {"a\tb", u"a       b", false},
      {"\tx\n12345678\ty", u"        x\n12345678        y", false},
      // A carriage return counts as a column.
      {"a\r\tb", u"a\u240D      b", false},
      {"x\r\n\ty\r\n", u"x\n        y\n", true},
      // Mixed line ends: only the stray carriage returns show.
      {"x\r\ny\nz\r", u"x\u240D\ny\nz\u240D", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    const Loaded loaded = decode_file(c.bytes);
    EXPECT_EQ(loaded.text, c.shown);
    EXPECT_EQ(loaded.format.crlf, c.crlf);
  }
}

TEST_F(EditorFiles, FilesWithoutTabsSaveBackByteForByte) {
  const std::string fixtures[] = {
      "RATE 50\r\nSEND 7 0 FN_SETOUT 3\r\nWAIT 00:00:05\r\n",  // CR LF
      "a\r\nb\nc\rd",                                          // every kind of line end
      "REM caf\xE9 ; Latin-1\n",                               // not UTF-8
      "REM caf\xC3\xA9 \xE2\x9C\x93\n",                        // UTF-8
  };
  for (const auto& bytes : fixtures) {
    SCOPED_TRACE(bytes);
    const auto path = write("show.seq", bytes);
    const auto loaded = load_file(path);
    ASSERT_EQ(loaded.problem, LoadProblem::kNone);
    // A file without tabs should come back unchanged whatever its line ends or encoding.
    ASSERT_TRUE(save_file(path, encode_file(loaded.loaded.text, loaded.loaded.format)).ok());
    EXPECT_EQ(read(path), bytes);
  }
  // A line typed into a CR LF file gets the file's line end.
  auto crlf = decode_file("a\r\nb\r\n");
  crlf.text += u"c\n";
  // The typed "\n" is written as CR LF because the format recorded on decoding says CR LF.
  EXPECT_EQ(encode_file(crlf.text, crlf.format), "a\r\nb\r\nc\r\n");
}

TEST_F(EditorFiles, SaveKeepsThePreviousVersionAsItsOwnBackup) {
  const auto seq = write("show.seq", "one");
  const auto inc = write("show.inc", "include");
  ASSERT_TRUE(save_file(seq, "two").ok());
  ASSERT_TRUE(save_file(inc, "include 2").ok());
  ASSERT_TRUE(save_file(seq, "three").ok());
  EXPECT_EQ(read(seq), "three");
  // The backup holds the version just before the last save, not the first one.
  EXPECT_EQ(read(dir_ / "show.seq.bak"), "two");
  EXPECT_EQ(read(dir_ / "show.inc.bak"), "include");
  // A new file has nothing to back up.
  ASSERT_TRUE(save_file(dir_ / "fresh.seq", "x").ok());
  EXPECT_FALSE(fs::exists(dir_ / "fresh.seq.bak"));

  // A ".bak" file is saved in place: no further backup, nothing renamed.
  const auto bak = write("old.BAK", "before");
  ASSERT_TRUE(save_file(bak, "after").ok());
  EXPECT_EQ(read(bak), "after");
  // Six entries: show.seq, show.inc, their two .bak files, fresh.seq and old.BAK. The upper-case
  // ".BAK" is treated like ".bak".
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator{}), 6);
}

TEST_F(EditorFiles, FailedSaveLeavesFileAndBackupAsTheyWere) {
  const auto seq = write("show.seq", "current");
  write("show.seq.bak", "previous");
  // Something in the way of the temporary copy makes the write fail.
  fs::create_directories(dir_ / ".show.seq.save~" / "busy");
  const auto status = save_file(seq, "new text");
  EXPECT_FALSE(status.ok());
  EXPECT_EQ(status.error, "Unable to save file " + seq.string());
  EXPECT_EQ(read(seq), "current");
  EXPECT_EQ(read(dir_ / "show.seq.bak"), "previous");
}

TEST(EditorText, InMemoryTextTooLongIsRefusedNotDropped) {
  // 32767 characters can be handed back, and one more is refused with a message rather than cut
  // short.
  EXPECT_TRUE(text_for_caller(std::u16string(32767, u'x')).ok());
  const auto r = text_for_caller(std::u16string(32768, u'x'));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error,
            "The text has 32768 characters, more than the 32767 that can be handed back; it was "
            "not returned");
}

// Positions are written into the text as '[' (anchor) and ']' (caret).
struct Marked {
  std::u16string text;
  std::size_t start = 0, end = 0;
};
// '[' is removed before ']' is searched for, so both offsets are positions in the unmarked text.
// ']' must follow '['.
Marked unmark(std::u16string s) {
  Marked m;
  m.start = s.find(u'[');
  s.erase(m.start, 1);
  m.end = s.find(u']');
  s.erase(m.end, 1);
  m.text = s;
  return m;
}
std::u16string mark(std::u16string text, std::size_t anchor, std::size_t caret) {
  // Inserting at the caret first leaves the anchor offset valid when anchor <= caret, as in every
  // case here.
  text.insert(caret, u"]");
  text.insert(anchor, u"[");
  return text;
}

TEST(EditorText, TabAndShiftTab) {
  struct Case {
    const char* name;
    bool shift, overwrite;
    std::u16string before, after;  // after: empty when nothing happens
  } cases[] = {
      {"insert to the next stop", false, false, u"ab[]c", u"ab  []c"},
      {"insert on a stop", false, false, u"abcd[]", u"abcd    []"},
      {"single-line selection replaced", false, false, u"a[bc]d", u"a   []d"},
      {"overwrite moves right", false, true, u"a[]bcdef", u"abcd[]ef"},
      {"overwrite at short line", false, true, u"a[]bc", u""},
      {"indent lines", false, false, u"x[1\n2\n]3", u"[    x1\n    2]\n3"},
      {"back to previous stop", true, false, u"abcdef[]", u"abcd[]ef"},
      {"back by four on a stop", true, false, u"abcdefgh[]", u"abcd[]efgh"},
      {"back at line start", true, false, u"ab\n[]cd", u""},
      {"unindent by the least", true, false, u"[  a2\n      a6\n]", u"[a2\n    a6]\n"},
      {"unindent at most four", true, false, u"[      a\n        b]", u"[  a\n    b]"},
      {"unindent none indented", true, false, u"[abc\n    d]", u""},
      {"short line stops", true, false, u"[    a\n\n    b]", u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Marked m = unmark(c.before);
    const auto change = c.shift ? shift_tab(m.text, m.start, m.end)
                                : tab(m.text, m.start, m.end, c.overwrite);
    // An empty expected text means the operation must return no change at all.
    if (c.after.empty()) {
      EXPECT_FALSE(change.has_value());
      continue;
    }
    ASSERT_TRUE(change.has_value());
    std::u16string text = m.text;
    // The change's anchor and caret give the selection after it is applied, which mark writes back
    // into the text.
    apply_change(text, *change);
    EXPECT_EQ(to_utf8(mark(text, change->anchor, change->caret)), to_utf8(c.after));
  }
}

TEST(EditorText, FindHonoursCaseWholeWordAndLimit) {
  // The words start at offsets 0, 5, 10 and 17: "SEND", "send", "sender" and "_send".
  const std::u16string text = u"SEND send sender _send";
  struct Case {
    std::u16string needle;
    std::size_t from;
    SearchOptions options;
    std::size_t limit;
    std::optional<std::size_t> at;
  } cases[] = {
      {u"send", 0, {}, std::u16string::npos, 0},
      {u"send", 0, {true, false}, std::u16string::npos, 5},
      {u"send", 1, {}, std::u16string::npos, 5},
      {u"send", 6, {false, true}, std::u16string::npos, std::nullopt},
      {u"send", 10, {}, 13, std::nullopt},  // the match would end past the limit
      {u"", 0, {}, std::u16string::npos, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(to_utf8(c.needle) + " from " + std::to_string(c.from));
    EXPECT_EQ(find(text, c.needle, c.from, c.options, c.limit), c.at);
  }
}

TEST(EditorText, ReplaceAllWithinSelectionOrDocument) {
  const Marked m = unmark(u"aa a[a aa aa]a aa");
  auto r = replace_all(m.text, u"aa", u"aab", {}, m.start, m.end);
  std::u16string text = m.text;
  apply_change(text, r.change);
  // Each search goes on after the inserted text, so "aab" is not replaced again.
  EXPECT_EQ(r.count, 2);
  EXPECT_EQ(to_utf8(mark(text, r.change.anchor, r.change.caret)), "aa a[a aab aab]a aa");

  r = replace_all(u"x1 X1 x1", u"x1", u"y", {false, true}, 0, 8);
  EXPECT_EQ(r.count, 3);
  EXPECT_EQ(r.change.insert, u"y y y");
  // An empty needle replaces nothing.
  EXPECT_EQ(replace_all(u"abc", u"", u"z", {}, 0, 3).count, 0);
}

TEST(EditorText, PageLayout) {
  // 80 columns wide (with 12 of margins), 20 text rows of height 10.
  const PageMetrics page{920, 280, 10, 10};
  auto layout = layout_pages(u"one\ntwo\n", u"show.seq", page);
  EXPECT_EQ(layout.columns, 80);
  EXPECT_EQ(layout.rows_per_page, 20);
  ASSERT_EQ(layout.pages.size(), 1u);
  EXPECT_EQ(layout.pages[0].rows, (std::vector<std::u16string>{u"one", u"two"}));
  EXPECT_EQ(layout.pages[0].footer, u"Page 1");
  EXPECT_EQ(layout.left, 60);
  EXPECT_EQ(layout.right, 860);
  EXPECT_EQ(layout.top_rule, 40);
  EXPECT_EQ(layout.text_top, 50);
  EXPECT_EQ(layout.bottom_rule, 260);
  EXPECT_EQ(layout.footer_top, 270);

  // A 31999-character line runs over pages; the header keeps the name's end.
  const std::u16string path = u"/home/operator/shows/" + std::u16string(100, u'd') + u"/show.seq";
  layout = layout_pages(std::u16string(31999, u'x'), path, page);
  // 31999 / 80 is 399 full rows, plus one partial row, so 400 rows. At 20 rows a page, rounded up,
  // that is 20 pages.
  EXPECT_EQ(layout.pages.size(), (31999u / 80 + 1 + 19) / 20);
  // A path longer than a page width keeps only its last 80 characters as the header.
  EXPECT_EQ(layout.pages[0].header, path.substr(path.size() - 80));
  EXPECT_EQ(layout.pages.back().footer, u"Page " + to_u16(std::to_string(layout.pages.size())));

  // A line that does not fit what is left of a page begins the next one.
  layout = layout_pages(std::u16string(19, u'\n') + std::u16string(160, u'y'), u"f", page);
  ASSERT_EQ(layout.pages.size(), 2u);
  EXPECT_EQ(layout.pages[0].rows.size(), 19u);
  EXPECT_EQ(layout.pages[1].rows.size(), 2u);

  // Tabs stop every 6 columns in print.
  layout = layout_pages(u"a\tb", u"f", page);
  EXPECT_EQ(layout.pages[0].rows[0], u"a     b");

  // A page narrower than its margins still ends: one column, one row a page.
  layout = layout_pages(u"abc\nd", u"name", PageMetrics{50, 40, 10, 10});
  EXPECT_EQ(layout.columns, 1);
  EXPECT_EQ(layout.rows_per_page, 1);
  EXPECT_EQ(layout.pages.size(), 4u);
  EXPECT_EQ(layout.pages[0].header, u"e");
}

}  // namespace
}  // namespace murivel::editor
