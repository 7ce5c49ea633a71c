// put, fetch, ls and rm end to end against `murivel sim` in its own process.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "tool.h"
#include "support/files.h"

namespace murivel::testing {
namespace {

namespace fs = std::filesystem;

using UnitFiles = SimWallTest;

TEST_F(UnitFiles, PutListFetchGiveAnIdenticalCopy) {
  // Several blocks and a short last one, with every byte value.
  std::string content;
  // 5000 bytes are nine 512-byte blocks and 392 over. The i / 256 term shifts the i * 7 pattern
  // each time i passes a multiple of 256.
  for (int i = 0; i < 5000; ++i) content.push_back(static_cast<char>((i * 7 + i / 256) & 0xFF));
  std::ofstream(local("show.sfb"), std::ios::binary) << content;

  auto put = tool({"put", local("show.sfb"), "/sequence/show.sfb"});
  EXPECT_EQ(put.status, 0) << put.err;
  auto ls = tool({"ls", "/sequence"});
  EXPECT_EQ(ls.status, 0) << ls.err;
  EXPECT_EQ(ls.out, "show.sfb\n");
  auto fetch = tool({"fetch", "/sequence/show.sfb", local("copy.sfb")});
  EXPECT_EQ(fetch.status, 0) << fetch.err;
  EXPECT_EQ(read_all(local("copy.sfb")), content);
  // sim.files mirrors the unit's storage, so the remote path /sequence/show.sfb is stored under
  // flash/sequence.
  EXPECT_EQ(read_all(fs::path(sim.files) / "flash" / "sequence" / "show.sfb"), content);
}

TEST_F(UnitFiles, NameRulesAndOverwriteQuestion) {
  std::ofstream(local("a.sfb")) << "first";
  auto refused = tool({"put", local("a.sfb"), "a-name-over-16-chars.sfb"});
  EXPECT_EQ(refused.status, 1);
  // The unit's refusal text is passed through unchanged, \r\n included, with status 1.
  EXPECT_EQ(refused.err,
            "ERROR: Filename format\r\n\r\nFilename greater than Bootflash: maximum of 16 "
            "characters\n");
  auto bad_char = tool({"fetch", "/sequence/a?.sfb"});
  EXPECT_EQ(bad_char.status, 1);
  EXPECT_EQ(bad_char.err, "ERROR: Filename format\r\n\r\n? - is an invalid filename character\n");

  // Without a remote name the file goes to Bootflash under its local name, which is what the
  // overwrite prompt below calls BF:a.sfb.
  ASSERT_EQ(tool({"put", local("a.sfb")}).status, 0);
  std::ofstream(local("a.sfb")) << "second";
  // The Bootflash file exists: No keeps it, --yes replaces it.
  auto declined = tool({"put", local("a.sfb")}, "n\n");
  EXPECT_EQ(declined.status, 1);
  // The prompt goes to standard error with no line end; answering n exits with 1 and leaves the
  // old content.
  EXPECT_EQ(declined.err, "File BF:a.sfb exists, overwrite? [y/N] ");
  EXPECT_EQ(read_all(fs::path(sim.files) / "bootflash" / "a.sfb"), "first");
  EXPECT_EQ(tool({"put", "--yes", local("a.sfb")}).status, 0);
  EXPECT_EQ(read_all(fs::path(sim.files) / "bootflash" / "a.sfb"), "second");
}

TEST_F(UnitFiles, RemoveDeletesOnlyWhatIsThere) {
  std::ofstream(local("gone.sfb")) << "x";
  ASSERT_EQ(tool({"put", local("gone.sfb"), "/etc/gone.sfb"}).status, 0);
  ASSERT_EQ(tool({"put", local("gone.sfb")}).status, 0);

  // The cases run in order on one unit: the second removal from Bootflash finds nothing left, and
  // after every case neither listing shows gone.sfb.
  struct Case {
    std::string remote, listed_at, err;
    int status;
  };
  const Case cases[] = {
      {"/etc/gone.sfb", "/etc", "", 0},
      {"gone.sfb", "BF:", "", 0},
      {"gone.sfb", "BF:", "File not found: gone.sfb\n", 1},
      {"/nowhere/x.sfb", "/", "Error: File not found: the listing of /nowhere on the unit\n", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.remote);
    auto rm = tool({"rm", c.remote});
    EXPECT_EQ(rm.status, c.status);
    EXPECT_EQ(rm.err, c.err);
    EXPECT_EQ(tool({"ls", c.listed_at}).out.find("gone.sfb"), std::string::npos);
  }
}

TEST_F(UnitFiles, FailedFetchLeavesNoFileAndTheServerMustBeReachable) {
  auto missing = tool({"fetch", "/sequence/none.sfb", local("none.sfb")});
  EXPECT_EQ(missing.status, 1);
  // A missing remote file leaves no empty local copy behind.
  EXPECT_EQ(missing.err, "Error: File not found: /sequence/none.sfb on the unit\n");
  EXPECT_FALSE(fs::exists(local("none.sfb")));

  // --tftp-port wins over the environment.
  env.erase("MURIVEL_TFTP_PORT");
  auto by_option = tool({"ls", "--tftp-port", sim.tftp_port, "/"});
  EXPECT_EQ(by_option.status, 0) << by_option.err;
  EXPECT_EQ(tool({"ls", "--tftp-port", "0"}).status, 2);
}

}  // namespace
}  // namespace murivel::testing
