/*
 * Checks how the shell finds, remembers and enters the project file, each test under a fresh HOME
 * from TempHome. store_project_location writes the chosen path into wall.prj in the project folder
 * and answers a warning (title and text) when it cannot make the folder or write the file.
 * resolve_project_file reads that path back, makes its folder the working folder and answers it,
 * or falls back to wall.efx in the project folder. enter_start_folder combines the two at
 * start-up. Every test changes the working folder, which TearDown puts back.
 */
#include "shell/project.h"

#include <fstream>

#include "home_fixture.h"
#include "platform/paths.h"

namespace murivel::shell {
namespace {

namespace fs = std::filesystem;
using ProjectLocation = testing::TempHome;

// With no wall.prj the project folder is created on the way, so this works on an empty HOME.
TEST_F(ProjectLocation, NoLocationFileMeansWallEfxInProjectFolder) {
  // Resolving enters (and creates) the project folder, so wall.efx lands there.
  EXPECT_EQ(resolve_project_file(), (project() / "wall.efx").string());
  EXPECT_EQ(fs::current_path(), project());
}

TEST_F(ProjectLocation, StoredLocationIsResolvedAndItsFolderEntered) {
  fs::create_directories(home_ / "shows");
  const std::string file = (home_ / "shows" / "gala.efx").string();
  // No value means no warning; the file holds the path plus one newline.
  EXPECT_FALSE(store_project_location(file).has_value());
  EXPECT_EQ(platform::read_file(project() / "wall.prj"), file + "\n");
  EXPECT_EQ(resolve_project_file(), file);
  EXPECT_EQ(fs::current_path(), home_ / "shows");
}

// The stored line ends in CRLF and names a folder that does not exist, so resolving answers
// wall.efx in the project folder instead.
TEST_F(ProjectLocation, UnenterableFolderFallsBackToWorkingFolder) {
  fs::create_directories(project());
  std::ofstream(project() / "wall.prj") << (home_ / "gone" / "x.efx").string() << "\r\n";
  EXPECT_EQ(resolve_project_file(), (project() / "wall.efx").string());
}

TEST_F(ProjectLocation, WarnsWhenFolderCannotBeCreated) {
  fs::create_directories(docs());
  // A regular file at the project folder's path stops the folder from being created.
  std::ofstream(project()) << "in the way";
  auto w = store_project_location("/x/wall.efx");
  ASSERT_TRUE(w.has_value());
  EXPECT_EQ(w->title, "Project");
  EXPECT_EQ(w->text, "Unable to create the directory \"" + project().string() +
                         "\" to save current the project location.\n\n");
}

TEST_F(ProjectLocation, WarnsWhenLocationFileCannotBeWritten) {
  // A folder in place of wall.prj makes the write fail while the project folder itself exists.
  fs::create_directories(project() / "wall.prj" / "in-the-way");
  auto w = store_project_location("/x/wall.efx");
  ASSERT_TRUE(w.has_value());
  EXPECT_EQ(w->text, "Unable to write to \"" + (project() / "wall.prj").string() +
                         "\" to save current the project location.\n\n"
                         "Check that the directory \"" +
                         docs().string() +
                         "/Dezadoruvuzuvov\" exists and has the correct permissions.");
}

TEST_F(ProjectLocation, AReadOnlyLocationFileIsKept) {
  fs::create_directories(project());
  // Every level is opened to all so the unprivileged child can reach the file; only the file's
  // read-only mode can refuse the write.
  for (const auto& dir : {home_, docs(), project()}) fs::permissions(dir, fs::perms::all);
  const fs::path file = project() / "wall.prj";
  std::ofstream(file) << "/shows/gala.efx\n";
  fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  // Runs as the unprivileged user because root could write the read-only file anyway.
  const int code = testing::as_nobody([] {
    const auto w = store_project_location("/x/wall.efx");
    return w && w->title == "Project" && w->text.starts_with("Unable to write to") ? 0 : 1;
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(platform::read_file(file), "/shows/gala.efx\n");
}

TEST_F(ProjectLocation, NoDocumentsFolderIsSilent) {
  // Without HOME there is no documents folder, and storing answers no warning at all.
  unsetenv("HOME");
  EXPECT_FALSE(store_project_location("/x/wall.efx").has_value());
}

}  // namespace
}  // namespace murivel::shell

namespace murivel::shell {
namespace {

TEST_F(ProjectLocation, StartWithoutArgumentEntersProjectFolder) {
  EXPECT_FALSE(enter_start_folder("", true).has_value());
  EXPECT_EQ(fs::current_path(), project());
}

// The second argument decides whether the file is remembered; in both calls the answer is no
// warning.
TEST_F(ProjectLocation, StartWithButtonFileEntersItsFolderAndRemembersIt) {
  fs::create_directories(home_ / "show");
  const auto file = home_ / "show" / "gala.efx";
  EXPECT_FALSE(enter_start_folder(file.string(), true).has_value());
  EXPECT_EQ(fs::current_path(), home_ / "show");
  EXPECT_EQ(platform::read_file(project() / "wall.prj"), file.string() + "\n");
  // A refused file is not remembered.
  EXPECT_FALSE(enter_start_folder((home_ / "other.efx").string(), false).has_value());
  EXPECT_EQ(platform::read_file(project() / "wall.prj"), file.string() + "\n");
}

}  // namespace
}  // namespace murivel::shell
