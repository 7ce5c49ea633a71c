// murivel align against a simulated unit in its own process.
#include <gtest/gtest.h>

#include "tool.h"

namespace murivel::testing {
namespace {

// Fixture that runs align subcommands against the simulated wall that SimWallTest starts;
// sim_options are handed to the simulator when it starts.
class AlignCommand : public SimWallTest {
 protected:
  // With no options the simulator starts with its defaults; AlignTwoUnits and AlignFrames pass
  // their own flags through here.
  explicit AlignCommand(std::vector<std::string> sim_options = {}) : SimWallTest(sim_options) {}
  // args is taken by value so "align" can be put in front without touching the caller's vector,
  // e.g. {"show"} runs as {"align", "show"}.
  ToolResult align(std::vector<std::string> args) const {
    args.insert(args.begin(), "align");
    return tool(args);
  }
};

class AlignTwoUnits : public AlignCommand {
 protected:
  // A second unit gives the later --unit and Master checks more than one unit to work with.
  AlignTwoUnits() : AlignCommand({"--units", "2"}) {}
};

// Every step shares one simulator and one home, so order matters: the split must be set before
// bezel can derive offsets for it, and later checks read what earlier steps left.
TEST_F(AlignTwoUnits, BezelSendsOffsetsThatShowReadsBack) {
  auto r = align({"split", "2", "2"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The expected offsets are the tool's answer for these four numbers; the settings file keeps the
  // inputs written with three decimals.
  r = align({"bezel", "520", "310", "500", "290"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "columns: 0 -38\nrows: 0 -37\n");
  // Calls run_tool directly rather than align, to read the stored settings and confirm that bezel
  // kept its inputs.
  r = run_tool({"settings", "show"}, home.env());
  EXPECT_NE(r.out.find("BEZEL = \"520.000,310.000,500.000,290.000\"\n"), std::string::npos);

  r = align({"show"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Only the text before the first "A " is compared; the grid printed after it depends on the
  // channel map, which MapActions checks.
  EXPECT_EQ(r.out.substr(0, r.out.find("A ")), "split: 2x2\ncolumns: 0 -38\nrows: 0 -37\n");
  // --sequence prints the same settings as a send script with CRLF line ends: the split first,
  // then one line per column and row offset.
  r = align({"show", "--sequence"});
  EXPECT_EQ(r.out,
            "; Alignment settings for split of (x,y) 2,2\r\n"
            "send 7 0 FN_SPLIT 2 2\r\n"
            "send 7 0 FN_ALGNCOL 0 &0\r\n"
            "send 7 0 FN_ALGNCOL 1 &-38\r\n"
            "send 7 0 FN_ALGNROW 0 &0\r\n"
            "send 7 0 FN_ALGNROW 1 &-37\r\n"
            "\r\n");

  // One offset changed and read back from the same unit.
  r = align({"offset", "row", "1", "-40"});
  // ASSERT stops here if the change failed, since the show that follows would otherwise test
  // nothing.
  ASSERT_EQ(r.status, 0) << r.err;
  r = align({"show"});
  EXPECT_NE(r.out.find("rows: 0 -40\n"), std::string::npos) << r.out;

  // A refused value says which field and sends nothing.
  struct Refusal {
    // Each refusal gives the exit status and the exact standard error; the first bezel case shows
    // that every bad field gets its own line.
    std::vector<std::string> args;
    int status;
    std::string err;
  } refusals[] = {
      {{"bezel", "520", "310", "abc", "1e999"}, 1, "Picture width: Error\nPicture height: Error\n"},
      {{"bezel", "520", "310", "0.001", "290"}, 1, "Picture width: Error\n"},
      {{"offset", "column", "5", "3"}, 1, "The split 2x2 has 2 tile columns\n"},
      {{"identify", "J10"}, 1, "J10 holds no channel\n"},
  };
  for (const auto& c : refusals) {
    // The trace names only the subcommand, so the two bezel cases are told apart by their expected
    // messages.
    SCOPED_TRACE(c.args[0]);
    r = align(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
  }
  // Columns still read 0 -38 after all the refusals, so none of them changed the unit.
  r = align({"show"});
  EXPECT_NE(r.out.find("columns: 0 -38\n"), std::string::npos) << r.out;

  // The alignment comes from the master, whichever unit is current.
  r = align({"show", "--unit", "3"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("columns: 0 -38\n"), std::string::npos) << r.out;
  // With Master set to 3 the reads go to unit 3, and show then fails with status 1.
  ASSERT_EQ(run_tool({"settings", "set", "Master", "3"}, home.env()).status, 0);
  r = align({"show"});
  EXPECT_EQ(r.status, 1);
  // The leading space is part of the message the tool prints.
  EXPECT_EQ(r.err, " Error reading remote states\n");
}

TEST_F(AlignCommand, MapActions) {
  // Swaps what cells A1 and J10 show; after this A1 is blank and J10 holds 0:1, which A1 held
  // before.
  auto r = align({"swap", "A1", "J10"});
  ASSERT_EQ(r.status, 0) << r.err;
  r = align({"show"});
  EXPECT_NE(r.out.find("A - 0:2 0:3 0:4 - - - - - -\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("J - - - - - - - - - 0:1\n"), std::string::npos) << r.out;
  // A run 5 wide starting at column 9 has only columns 9 and 10 inside the grid, so two cells come
  // back, numbered upward from 0:1.
  r = align({"allocate", "--start", "I9", "--width", "5", "--height", "1"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "I9 0:1\nI10 0:2\n");  // cut at the grid's edge
  // --map-sequence prints the map as a script with CRLF line ends; the checks find the lines for
  // I9 and I10 that allocate just set.
  r = align({"show", "--map-sequence"});
  EXPECT_NE(r.out.find("DEFINE I9 0\r\n"), std::string::npos);
  EXPECT_NE(r.out.find("send 7 0 FN_SETLOC I10  9  8\r\n"), std::string::npos);
  // identify, its off form, saving the map and restoring defaults with the question pre-answered
  // are only required to succeed.
  EXPECT_EQ(align({"identify", "I9"}).status, 0);
  EXPECT_EQ(align({"identify", "off"}).status, 0);
  EXPECT_EQ(align({"save", "--map"}).status, 0);
  EXPECT_EQ(align({"default", "--yes"}).status, 0);
  // The grid shown has rows A to J, so K1 falls outside it and is refused as a usage error with
  // status 2.
  r = align({"place", "K1", "0:1"});
  EXPECT_EQ(r.status, 2);
}

class AlignFrames : public AlignCommand {
 protected:
  // --frames makes the simulator print the frames it receives, one per line, so sim.read_line can
  // check what the tool sent.
  AlignFrames() : AlignCommand({"--frames"}) {}
};

TEST_F(AlignFrames, AllocateReturnsTheMonitorsToVideoAfterPlacing) {
  auto r = align({"allocate", "--start", "A1", "--width", "1", "--height", "1"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "A1 0:1\n");
  bool placed = false, video = false;
  // Reads until output runs dry or the video frame is found; video counts only once placed is set,
  // so the order of the two frames is checked too.
  for (std::string line = sim.read_line(); !line.empty() && !video; line = sim.read_line()) {
    placed = placed || line == "07 00 19 00 00 00";  // channel 1 to A1
    video = placed && line == "07 00 2A 00 00";      // then drawn plainly
  }
  EXPECT_TRUE(video);
}

TEST_F(AlignFrames, AllocateStartsFromTheUnitsMap) {
  // Channel 16 moved off its default cell: allocating over that cell must still
  // return the monitor that really shows channel 16 to video.
  ASSERT_EQ(align({"place", "J10", "0:16"}).status, 0);
  // Allocating D1 to G1 covers the default cell of channel 16, which the place above moved to J10.
  auto r = align({"allocate", "--start", "D1", "--width", "4", "--height", "1"});
  ASSERT_EQ(r.status, 0) << r.err;
  bool video = false;
  // Stops at the first matching frame or when the simulator's output ends; EXPECT_TRUE fails if
  // the frame never came.
  for (std::string line = sim.read_line(); !line.empty() && !video; line = sim.read_line())
    video = line == "07 00 2A 0F 00";
  EXPECT_TRUE(video);
}

}  // namespace
}  // namespace murivel::testing
