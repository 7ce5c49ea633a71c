/*
 * Tests PanelModel against a RecordingHost that logs every request to the window as text and
 * answers entry dialogs from a queue. The fixture writes a four-line project: a slot with an
 * absolute file, a used slot without a file, an empty slot, and a slot with a relative file. It
 * then opens the project with the link flag set. The tests check the mode after each click,
 * behaviour without a link, cut, paste and undo, delete, add and rename rules, button views, drop
 * hit-testing and drops, and saving a new project.
 */
#include "buttons/panel.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>

namespace murivel::buttons {
namespace {

namespace fs = std::filesystem;

// Records what the panel asks of its window; dialogs answer from a queue.
class RecordingHost : public PanelHost {
 public:
  std::vector<std::string> log;
  std::deque<std::optional<Entry>> entries;
  std::vector<Entry> dialog_initial;
  bool delete_answer = true;

  // Title and text are logged together, so tests compare the whole message.
  void error_box(std::string_view title, std::string_view text) override {
    log.push_back("box" + std::string(title) + ": " + std::string(text));
  }
  void start_run(const fs::path& file) override { log.push_back("run " + file.string()); }
  void open_editor(const fs::path& file) override { log.push_back("edit " + file.string()); }
  // The initial entry is recorded for later checks. An empty queue answers nullopt, as if the
  // dialog were cancelled.
  std::optional<Entry> entry_dialog(const Entry& initial, bool rename) override {
    log.push_back(rename ? "rename dialog" : "add dialog");
    dialog_initial.push_back(initial);
    if (entries.empty()) return std::nullopt;
    auto e = entries.front();
    entries.pop_front();
    return e;
  }
  bool confirm_delete() override {
    log.push_back("delete?");
    return delete_answer;
  }
  void install(const fs::path& source, const fs::path& output, const std::string& legend) override {
    log.push_back("install " + source.string() + " -> " + output.string() + " as " + legend);
  }
};

class Panel : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("panel-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "wall.efx") << "\"Opening\",\"/seq/show1.seq\"\n"
                                       "\"Empty\",\"\"\n"
                                       "\n"
                                       "\"Rel\",\"sub/rel.seq\"\n";
    // The second argument is whether a link to the unit is there; with false, Run and Install are
    // disabled.
    ASSERT_TRUE(model.open(dir / "wall.efx", true));
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string last() const { return host.log.empty() ? "" : host.log.back(); }

  fs::path dir;
  RecordingHost host;
  // Declared after host, so host is constructed first and outlives the model's use of it.
  PanelModel model{host};
};

TEST_F(Panel, ClicksByModeAndTheModeAfter) {
  struct Case {
    Mode mode;
    int button;
    std::string logged;  // the last request to the host ("" for none)
    Mode after;
  };
  // Slot 1 has no file, so Run, Edit and Install show an error. Edit stays in Edit, while Install
  // and a successful Edit, Install or Rename return to Run. Slot 3's relative file is resolved
  // against the project folder. Cut moves to Paste mode.
  const Case cases[] = {
      {Mode::kRun, 0, "run /seq/show1.seq", Mode::kRun},
      {Mode::kRun, 1, "box Run: No sequence file associated with button", Mode::kRun},
      {Mode::kRun, 3, "run " + (dir / "sub/rel.seq").string(), Mode::kRun},
      {Mode::kEdit, 0, "edit /seq/show1.seq", Mode::kRun},
      {Mode::kEdit, 1, "box Edit: No sequence file associated with button", Mode::kEdit},
      {Mode::kInstall, 0, "install /seq/show1.seq -> /seq/show1.sfb as Opening", Mode::kRun},
      {Mode::kInstall, 1, "box Install: No sequence file associated with button", Mode::kRun},
      {Mode::kNew, 2, "add dialog", Mode::kRun},
      {Mode::kNew, 0, "", Mode::kNew},  // a used slot is no Spare
      {Mode::kRename, 0, "rename dialog", Mode::kRun},
      {Mode::kCut, 2, "", Mode::kPaste},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.logged);
    host.log.clear();
    model.choose_mode(c.mode);
    model.click(c.button);
    EXPECT_EQ(last(), c.logged);
    EXPECT_EQ(model.mode(), c.after);
  }
  // No click here changes the project: the empty queue cancels the dialogs.
  EXPECT_FALSE(model.modified());
}

TEST_F(Panel, WithoutALinkRunRefusesAndActionsFallBackToEdit) {
  ASSERT_TRUE(model.open(dir / "wall.efx", false));
  EXPECT_FALSE(model.mode_enabled(Mode::kRun));
  EXPECT_FALSE(model.mode_enabled(Mode::kInstall));
  model.click(0);
  EXPECT_EQ(last(), "box Run: No link to remote unit");
  model.choose_mode(Mode::kEdit);
  model.click(0);
  // Without a link, a successful Edit stays in Edit instead of returning to the disabled Run mode.
  EXPECT_EQ(model.mode(), Mode::kEdit);
}

TEST_F(Panel, CutThenPasteTwiceAndUndo) {
  EXPECT_FALSE(model.mode_enabled(Mode::kPaste));
  model.choose_mode(Mode::kCut);
  model.click(0);
  EXPECT_FALSE(model.slot(0).used());
  EXPECT_TRUE(model.mode_enabled(Mode::kPaste));
  EXPECT_TRUE(model.spare_view());
  // The click right after Cut pastes; after that, Paste has to be chosen again for the second
  // copy.
  model.click(5);  // Paste mode after Cut
  model.choose_mode(Mode::kPaste);
  model.click(6);
  EXPECT_EQ(model.slot(5), (Slot{"Opening", "/seq/show1.seq"}));
  EXPECT_EQ(model.slot(6), model.slot(5));
  EXPECT_TRUE(model.modified());

  // Only one step is kept: undoing the second paste leaves nothing more to undo.
  model.undo();  // the second paste
  EXPECT_FALSE(model.slot(6).used());
  EXPECT_FALSE(model.can_undo());

  // Cutting an empty slot empties the clipboard and changes nothing else.
  model.choose_mode(Mode::kCut);
  model.click(20);
  EXPECT_FALSE(model.can_paste());
}

TEST_F(Panel, DeleteAsksAndLeavesTheSequenceFile) {
  std::ofstream(dir / "sub.seq") << "REM x\n";
  ASSERT_TRUE(model.open(dir / "wall.efx", true));
  model.choose_mode(Mode::kRename);
  host.entries.push_back(Entry{"Gone", (dir / "sub.seq").string()});
  model.click(0);
  EXPECT_EQ(model.slot(0), (Slot{"Gone", (dir / "sub.seq").string()}));

  model.choose_mode(Mode::kDelete);
  // A refused confirmation keeps the slot and stays in Delete mode. An accepted one empties the
  // slot, returns to Run, and leaves the sequence file on disk.
  host.delete_answer = false;
  model.click(0);
  EXPECT_TRUE(model.slot(0).used());
  EXPECT_EQ(model.mode(), Mode::kDelete);
  host.delete_answer = true;
  model.click(0);
  EXPECT_FALSE(model.slot(0).used());
  EXPECT_EQ(model.mode(), Mode::kRun);
  EXPECT_TRUE(fs::exists(dir / "sub.seq"));
  model.undo();
  EXPECT_EQ(*model.slot(0).caption, "Gone");
}

TEST_F(Panel, AddAndRenameRules) {
  struct Case {
    Entry entry;
    std::optional<Slot> stored;
  };
  // A name with no extension gets .seq, another extension is kept, and an empty file name is
  // allowed. An empty legend or a quote stores nothing.
  const Case cases[] = {
      {{"Show", "show1"}, Slot{"Show", "show1.seq"}},
      {{"Show", "show1.txt"}, Slot{"Show", "show1.txt"}},
      {{"Show", ""}, Slot{"Show", ""}},
      {{"", "show1"}, std::nullopt},             // an empty legend stores nothing
      {{"Say \"hi\"", "show1"}, std::nullopt},  // the file format has no escape for quotes
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry.legend + "|" + c.entry.filename);
    // Reopened for each case, so every case starts from the file with nothing modified.
    ASSERT_TRUE(model.open(dir / "wall.efx", true));
    model.choose_mode(Mode::kNew);
    host.entries.push_back(c.entry);
    model.click(2);
    EXPECT_EQ(model.slot(2).used(), c.stored.has_value());
    if (c.stored) {
      EXPECT_EQ(model.slot(2), *c.stored);
    }
    EXPECT_EQ(model.modified(), c.stored.has_value());
  }
  // The box raised by the last case, the quoted legend.
  EXPECT_EQ(last(), "box Add Sequence Button: A legend or file name cannot contain a double quote (\").");

  // Rename adds no extension and keeps the file when Filename is empty.
  model.choose_mode(Mode::kRename);
  host.entries.push_back(Entry{"Renamed", "other"});
  model.click(0);
  EXPECT_EQ(model.slot(0), (Slot{"Renamed", "other"}));
  host.entries.push_back(Entry{"Again", ""});
  model.menu_rename(0);
  EXPECT_EQ(model.slot(0), (Slot{"Again", "other"}));
  EXPECT_EQ(host.dialog_initial.back().legend, "Renamed");
}

TEST_F(Panel, Views) {
  // A used slot shows its caption and is enabled in Run mode, while an empty slot is hidden like a
  // default ButtonView.
  EXPECT_EQ(model.title(), " Sequence Buttons: " + (dir / "wall.efx").string());
  const ButtonView hidden{};
  EXPECT_EQ(model.view(0).text, "Opening");
  EXPECT_TRUE(model.view(0).enabled);
  EXPECT_EQ(model.view(2).visible, hidden.visible);
  // In New mode, used buttons stay visible but disabled, and empty ones show as flat, enabled
  // "Spare". All of page 1 is Spare.
  model.choose_mode(Mode::kNew);
  EXPECT_FALSE(model.view(0).enabled);
  EXPECT_TRUE(model.view(0).visible);
  EXPECT_EQ(model.view(2).text, "Spare");
  EXPECT_TRUE(model.view(2).flat && model.view(2).enabled);
  model.select_page(1);
  EXPECT_EQ(model.view(0).text, "Spare");
  model.select_page(10);  // out of range: ignored
  EXPECT_EQ(model.page(), 1);
}

TEST(PanelDrop, PointsToSlots) {
  // Four columns of 100 and seven rows of 40 give 28 slots, with right and bottom edges excluded.
  // For example, (210, 140) is column (210 − 10) / 100 = 2, row (140 − 20) / 40 = 3, so slot 3 × 4
  // + 2 = 14.
  const GridArea grid{10, 20, 400, 280};  // 100 x 40 per button
  struct Case {
    int x, y;
    std::optional<int> slot;
  };
  const Case cases[] = {
      {10, 20, 0},        {109, 59, 0},         {110, 20, 1},          {409, 299, 27},
      {410, 299, std::nullopt}, {409, 300, std::nullopt}, {9, 20, std::nullopt}, {210, 140, 14},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    EXPECT_EQ(slot_at(grid, c.x, c.y), c.slot);
  }
}

TEST_F(Panel, DropsOpenAddOrWaitForIt) {
  const GridArea grid{0, 0, 400, 280};
  // Only a single file with a .seq suffix, in any case, is taken.
  model.drop({"/x/a.seq", "/x/b.seq"}, grid, 250, 10);  // two files: ignored
  model.drop({"/x/a.txt"}, grid, 250, 10);              // not a sequence: ignored
  EXPECT_TRUE(host.log.empty());

  host.entries.push_back(std::nullopt);
  // Point (250, 10) is column 2, row 0, the empty slot 2. The Add dialog opens with the file's
  // stem as legend and the full path as file name. Cancelling it leaves no pending file.
  model.drop({"/x/Fade.SEQ"}, grid, 250, 10);  // on the empty slot 2
  EXPECT_EQ(last(), "add dialog");
  EXPECT_EQ(host.dialog_initial.back().legend, "Fade");
  EXPECT_EQ(host.dialog_initial.back().filename, "/x/Fade.SEQ");
  EXPECT_FALSE(model.pending_file());

  // On a used slot, the panel switches to New mode and keeps the file until the next Add click
  // uses it.
  model.drop({"/x/Fade.seq"}, grid, 10, 10);  // on a used slot: waits for the next Add
  EXPECT_EQ(model.mode(), Mode::kNew);
  EXPECT_EQ(model.pending_file(), "/x/Fade.seq");
  host.entries.push_back(Entry{"Fade", "/x/Fade.seq"});
  model.click(10);
  EXPECT_EQ(model.slot(10), (Slot{"Fade", "/x/Fade.seq"}));
  EXPECT_FALSE(model.pending_file());
}

TEST_F(Panel, NewProjectAndSave) {
  // A file that does not exist makes switch_project return false, yet it leaves an empty project
  // that save() then writes to that path.
  EXPECT_FALSE(model.switch_project(dir / "new.efx"));
  EXPECT_FALSE(model.slot(0).used());
  model.choose_mode(Mode::kNew);
  host.entries.push_back(Entry{"First", "first"});
  model.click(0);
  ASSERT_TRUE(model.save().ok());
  EXPECT_FALSE(model.modified());
  auto back = load_project(dir / "new.efx");
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back->entries[0], (Slot{"First", "first.seq"}));
}

}  // namespace
}  // namespace murivel::buttons
