/*
 * Tests reading and writing of button project text and files. They cover per-line slot parsing,
 * the 280-slot limit laid out as pages of 28, the exact text written, saving that keeps the old
 * file when writes fail, the file-name helpers, and the text checks. File tests use a temporary
 * folder per process that is removed after each test.
 */
#include "buttons/button_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/paths.h"

namespace murivel::buttons {
namespace {

namespace fs = std::filesystem;

// One used slot as project_text writes it: both fields quoted, comma-separated, ending in a
// newline.
std::string used(const std::string& caption, const std::string& file) {
  return "\"" + caption + "\",\"" + file + "\"\n";
}

TEST(ButtonFileRead, SlotsFromLines) {
  // A 200-character path shows that lines are read whole, not cut at a fixed length.
  const std::string long_path = "/shows/" + std::string(200, 'p') + ".seq";
  struct Case {
    std::string line;
    std::optional<std::string> caption;
    std::string file;
  };
  const Case cases[] = {
      {"\"Intro\",\"/shows/intro.seq\"", "Intro", "/shows/intro.seq"},
      {"\"Intro\",\"/shows/intro.seq\"\r", "Intro", "/shows/intro.seq"},
      {"\"Left, then right\",\"a.seq\"", "Left, then right", "a.seq"},  // quoted comma
      {"\"Intro\",\"\"", "Intro", ""},  // a used slot without a file
      {"Plain,b.seq", "Plain", "b.seq"},
      {"\"A\",\"b.seq\",extra", "A", "b.seq"},  // a third field is dropped
      {"\"R&D\",\"c.seq\"", "R&D", "c.seq"},
      {"\"Long\",\"" + long_path + "\"", "Long", long_path},  // whole lines, however long
      {"\"Intro\"", std::nullopt, ""},  // one field: unused
      {"", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line.substr(0, 40));
    // The slot after it must not move, whatever the line held.
    const Project p = parse_project(c.line + "\n" + used("Next", "n.seq"));
    EXPECT_EQ(p.entries[0].caption, c.caption);
    EXPECT_EQ(p.entries[0].file, c.file);
    EXPECT_EQ(p.entries[1], (Slot{"Next", "n.seq"}));
  }
}

TEST(ButtonFileRead, ThreeHundredLinesKeepTheFirst280) {
  std::string text;
  for (int i = 0; i < 300; ++i) text += used("B" + std::to_string(i), "f.seq");
  const Project p = parse_project(text);
  EXPECT_EQ(*p.entries[0].caption, "B0");
  EXPECT_EQ(*p.at(9, 27).caption, "B279");
  EXPECT_EQ(*p.at(1, 0).caption, "B28");  // page 1 starts at line 29
}

TEST(ButtonFileWrite, ExactTextAndRoundTrip) {
  Project p;
  p.at(0, 0) = {"Opening", "/shows/show.seq"};
  p.at(0, 2) = {"No file", ""};
  p.at(9, 27) = {"Last, really", "last.seq"};
  const std::string text = project_text(p);
  std::string expected = "\"Opening\",\"/shows/show.seq\"\n\n\"No file\",\"\"\n";
  // Unused slots are written as empty lines: slots 3 to 278 are 276 of them. Nothing follows the
  // last slot.
  expected += std::string(276, '\n');
  expected += "\"Last, really\",\"last.seq\"\n";
  EXPECT_EQ(text, expected);
  EXPECT_EQ(parse_project(text), p);
}

class ProjectFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("buttons-" + std::to_string(::getpid()));
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};

TEST_F(ProjectFiles, SaveAndLoad) {
  Project p;
  p.at(3, 5) = {"Finale", "finale.seq"};
  ASSERT_TRUE(save_project(dir / "wall.efx", p).ok());
  auto back = load_project(dir / "wall.efx");
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, p);
  EXPECT_FALSE(load_project(dir / "missing.efx").ok());
}

TEST_F(ProjectFiles, SaveFailingHalfWayKeepsTheOldFile) {
  const fs::path file = dir / "wall.efx";
  Project old;
  old.at(0, 0) = {"Old", "old.seq"};
  ASSERT_TRUE(save_project(file, old).ok());
  const std::string before = *platform::read_file(file);

  Project big;
  // Every slot is filled, about 280 × 106 bytes, which is far beyond the 4 KiB limit.
  for (auto& s : big.entries) s = {std::string(40, 'c'), std::string(60, 'f')};
  // Writes stop after 4 KiB, as on a full disk.
  signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit limited = saved;
  limited.rlim_cur = 4096;
  setrlimit(RLIMIT_FSIZE, &limited);
  const Status status = save_project(file, big);
  // The limit is restored before any check runs, so later tests and cleanup can write freely.
  setrlimit(RLIMIT_FSIZE, &saved);

  EXPECT_FALSE(status.ok());
  // A full disk says so (a size limit stands in for it here).
  EXPECT_EQ(status.error, "Unable to write to \"" + file.string() +
                              "\": File too large: the project changes were not saved.");
  EXPECT_EQ(*platform::read_file(file), before);
  // The folder holds only the project file: no partly written file is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST(ButtonFileNames, AddExtensionResolveAndInstallOutput) {
  // .seq is added only when the name has no extension; a dot in a folder name does not count, and
  // an empty name stays empty.
  EXPECT_EQ(add_extension("show1"), "show1.seq");
  EXPECT_EQ(add_extension("show1.txt"), "show1.txt");
  EXPECT_EQ(add_extension("/my.shows/show1"), "/my.shows/show1.seq");
  EXPECT_EQ(add_extension(""), "");
  EXPECT_EQ(add_extension(std::string(256, 'x')), std::string(256, 'x'));
  // A relative file is resolved against the project file's folder, and an absolute one is kept.
  EXPECT_EQ(resolve_file("a/show.seq", "/p/wall.efx"), fs::path("/p/a/show.seq"));
  EXPECT_EQ(resolve_file("/abs/show.seq", "/p/wall.efx"), fs::path("/abs/show.seq"));
  // The installed output swaps any case of the .seq suffix for .sfb.
  EXPECT_EQ(install_output("/seq/show1.seq"), fs::path("/seq/show1.sfb"));
  EXPECT_EQ(install_output("/seq/show1.SEQ"), fs::path("/seq/show1.sfb"));
  // Ampersands and commas are allowed, while double quotes and line breaks are refused.
  EXPECT_TRUE(check_entry_text("R&D, part 2").ok());
  EXPECT_FALSE(check_entry_text("say \"hi\"").ok());
  EXPECT_FALSE(check_entry_text("two\nlines").ok());
}

TEST(ButtonFileCheck, LinesAndFields) {
  struct Case {
    std::string text;
    bool ok;
  };
  // A line counts only with at least two fields. Up to 281 newline characters pass and 282 fail.
  const Case cases[] = {
      {"", true},
      {"\"Intro\",\"/shows/intro.seq\"\n\n\n", true},
      {"\"Intro\",\"/shows/intro.seq\"\r\n", true},
      {"\"Two words\", \"C:/a b.seq\"\n", true},
      {"\"Intro\",\"\"\n", true},  // what the panel writes for a slot without a file
      {"\"Intro\"\n", false},
      {"\"Intro\",\n", false},
      {"\"\"\"\"\n", false},
      {"plain text\n", false},  // one field only
      {std::string(280, '\n'), true},
      {std::string(281, '\n'), true},
      {std::string(282, '\n'), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    EXPECT_EQ(check_button_text(c.text), c.ok);
  }
}

TEST(ButtonFileCheck, LongLinesCountOnce) {
  // The panel reads whole lines, so the check counts them the same way.
  const std::string line = "\"" + std::string(60, 'c') + "\",\"" + std::string(200, 'f') + "\"\n";
  std::string text;
  for (int i = 0; i < 280; ++i) text += line;
  EXPECT_TRUE(check_button_text(text));
  text += line + line;
  EXPECT_FALSE(check_button_text(text));
}

TEST(ButtonFileCheck, MissingFileIsAccepted) {
  // A project file that does not exist yet passes the check.
  EXPECT_TRUE(check_button_file("/nonexistent/folder/wall.efx"));
}

}  // namespace
}  // namespace murivel::buttons
