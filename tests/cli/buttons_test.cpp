// murivel buttons: a project file edited, listed, installed and run against murivel sim.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "support/files.h"
#include "tool.h"

namespace murivel::testing {
namespace {

namespace fs = std::filesystem;

// Fixture with a scratch home that holds a shows folder with one sequence and the file it
// includes; the project path is set but no file is written there.
class CliButtons : public ::testing::Test {
 protected:
  void SetUp() override {
    // env is captured once, so every tool call shares it, including the TFTP port that
    // InstallAndRunAgainstTheSimulatedUnit adds.
    env = home.env();
    fs::create_directories(fs::path(home.path) / "shows");
    // The include is named relative to the sequence's own folder.
    std::ofstream(fs::path(home.path) / "shows" / "looks.inc") << "DEFINE LOOK 3\n";
    // opening.seq names looks.inc by bare name and uses LOOK, which only that include defines.
    std::ofstream(fs::path(home.path) / "shows" / "opening.seq")
        << "INCLUDE looks.inc\nREM opening\nSEND 7 0 FN_SETOUT LOOK\n";
    // show.efx does not exist yet; the first buttons set must create it, since list then reads it.
    project = (fs::path(home.path) / "shows" / "show.efx").string();
  }
  // Runs the tool with this fixture's env, so every call sees the scratch home.
  ToolResult tool(std::vector<std::string> args) { return run_tool(args, env); }

  ScratchHome home;
  std::map<std::string, std::string> env;
  std::string project;
};

TEST_F(CliButtons, SetListClearCheck) {
  // Given "opening", the tool stores opening.seq, as the listing shows; "end.txt" is kept as
  // written.
  EXPECT_EQ(tool({"buttons", "set", project, "1", "1", "Opening", "opening"}).status, 0);
  EXPECT_EQ(tool({"buttons", "set", project, "10", "28", "Last, really", "end.txt"}).status, 0);
  // A button with no file lists with an empty last field, leaving a trailing tab.
  EXPECT_EQ(tool({"buttons", "set", project, "2", "3", "No file"}).status, 0);
  auto list = tool({"buttons", "list", project});
  EXPECT_EQ(list.status, 0) << list.err;
  // The listing is ordered by position, not by when each button was set: 1 1, 2 3, then 10 28. A
  // comma inside a legend passes through unchanged.
  EXPECT_EQ(list.out,
            "1\t1\tOpening\topening.seq\n2\t3\tNo file\t\n10\t28\tLast, really\tend.txt\n");
  EXPECT_EQ(tool({"buttons", "check", project}).status, 0);

  // Clearing 2 3 removes only that row; the other two keep their order.
  EXPECT_EQ(tool({"buttons", "clear", project, "2", "3"}).status, 0);
  EXPECT_EQ(tool({"buttons", "list", project}).out,
            "1\t1\tOpening\topening.seq\n10\t28\tLast, really\tend.txt\n");

  // A double quote is refused with status 1 and the message below.
  const auto quote = tool({"buttons", "set", project, "1", "2", "Say \"hi\""});
  EXPECT_EQ(quote.status, 1);
  EXPECT_EQ(quote.err, "A legend or file name cannot contain a double quote (\").\n");
  // 10 28 was accepted above, so 11 as the first number and 29 as the second are out of range and
  // give usage status 2.
  EXPECT_EQ(tool({"buttons", "set", project, "11", "1", "x"}).status, 2);
  EXPECT_EQ(tool({"buttons", "set", project, "1", "29", "x"}).status, 2);
  const auto missing = tool({"buttons", "list", project + ".none"});
  EXPECT_EQ(missing.status, 1);

  // A line with one field fails check with status 1.
  std::ofstream(fs::path(home.path) / "bad.efx") << "one field only\n";
  EXPECT_EQ(tool({"buttons", "check", (fs::path(home.path) / "bad.efx").string()}).status, 1);
}

TEST_F(CliButtons, AProjectThatCannotBeReadIsNeverReplaced) {
  ASSERT_EQ(tool({"buttons", "set", project, "1", "1", "Opening", "opening"}).status, 0);
  const auto before = read_all(project);
  // Both folders get full permissions, so only the project's own mode can block reading it.
  for (const auto& dir : {fs::path(home.path), fs::path(home.path) / "shows"})
    fs::permissions(dir, fs::perms::all);
  // The project is left write-only: the tool could write it but not read it, and must refuse
  // rather than replace it.
  fs::permissions(project, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write);
  const auto r = run_tool({"buttons", "set", project, "1", "2", "New", "new"}, env, {}, true);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Unable to open the project \"" + project + "\".\n");
  // The file is compared byte for byte with its content before the failed set.
  EXPECT_EQ(read_all(project), before);
}

TEST_F(CliButtons, InstallAndRunAgainstTheSimulatedUnit) {
  // Port 0 lets the simulator pick its TCP port, and --no-serial leaves it with no pty.
  SimProcess sim{{"--port", "0", "--no-serial"}};
  ASSERT_FALSE(sim.tcp.empty()) << sim.output;
  // Points the tool's TFTP transfers at the simulator's own port, so install writes into the
  // simulator's files.
  env["MURIVEL_TFTP_PORT"] = sim.tftp_port;
  ASSERT_EQ(tool({"buttons", "set", project, "1", "1", "Opening", "opening.seq"}).status, 0);
  ASSERT_EQ(tool({"buttons", "set", project, "1", "2", "Empty"}).status, 0);

  // install prints the path of the image on the unit; opening.seq becomes opening.sfb in
  // /sequence.
  auto installed = tool({"buttons", "install", "--tcp", sim.tcp, "--no-log", project, "1", "1"});
  EXPECT_EQ(installed.status, 0) << installed.err;
  EXPECT_EQ(installed.out, "/sequence/opening.sfb\n");
  // The simulator keeps its flash under sim.files, so the upload can be checked on disk.
  const fs::path image = fs::path(sim.files) / "flash" / "sequence" / "opening.sfb";
  ASSERT_TRUE(fs::exists(image));
  std::ifstream in(image, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), {}};
  // The expected prefix is built with an explicit length of 9 so the embedded NUL after the legend
  // is compared too.
  EXPECT_TRUE(bytes.starts_with(std::string("\x11Opening\0", 9))) << "the caption is the legend";
  // ls over the same link shows the image and nothing else in /sequence.
  EXPECT_EQ(tool({"ls", "--tcp", sim.tcp, "--no-log", "/sequence"}).out, "opening.sfb\n");

  auto ran = tool({"buttons", "run", "--tcp", sim.tcp, "--no-log", project, "1", "1"});
  EXPECT_EQ(ran.status, 0) << ran.err;
  // run prints the sequence's name without folder or extension.
  EXPECT_EQ(ran.out, "opening\n");

  // Slot 2 has a legend but no file and slot 3 was never set; both give the same error.
  for (const char* slot : {"2", "3"}) {
    auto none = tool({"buttons", "run", "--tcp", sim.tcp, "--no-log", project, "1", slot});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.err, "No sequence file associated with button\n");
  }
}

TEST_F(CliButtons, RunNeedsALinkThatAnswers) {
  ASSERT_EQ(tool({"buttons", "set", project, "1", "1", "Opening", "opening.seq"}).status, 0);
  // A serial line with no unit on it: it opens, but nothing answers the check.
  const int line = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_TRUE(line >= 0 && grantpt(line) == 0 && unlockpt(line) == 0);
  // Slot 2 has no file, yet the error is still about the link, so the link is checked first.
  for (const char* slot : {"1", "2"}) {  // the link is checked before the slot
    auto r = tool({"buttons", "run", "--serial", ptsname(line), "--no-log", project, "1", slot});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "No link to remote unit\n");
  }
  // Closes the pseudo-terminal after both runs are done.
  close(line);
}

}  // namespace
}  // namespace murivel::testing
