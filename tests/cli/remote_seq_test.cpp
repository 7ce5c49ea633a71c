// murivel remote-seq end to end against `murivel sim` in its own process: a
// compiled example stored on the unit, mapped to a key, started by that key.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "tool.h"
#include "support/files.h"

namespace murivel::testing {
namespace {

namespace fs = std::filesystem;

class RemoteSeq : public SimWallTest {
 protected:
  fs::path on_unit(const std::string& name) const {
    return fs::path(sim.files) / "flash" / "sequence" / name;
  }
  // Compiles an example (include names are relative to the working folder).
  fs::path compile(const std::string& name) {
    const fs::path out = fs::path(home.path) / (name + ".sfb");
    const fs::path saved = fs::current_path();
    fs::current_path(fs::path(MURIVEL_SOURCE_DIR) / "examples");
    auto r = run_tool({"compile", "-o", out.string(), name + ".seq"}, env);
    fs::current_path(saved);
    EXPECT_EQ(r.status, 0) << r.err;
    return out;
  }
};

TEST_F(RemoteSeq, MappedKeyStartsTheStoredSequence) {
  const fs::path image = compile("show");
  ASSERT_EQ(tool({"put", image.string(), "/sequence/show.sfb"}).status, 0);
  std::ofstream(on_unit("seqmap.conf"), std::ios::binary) << "# keypad\n'7 other.sfb\n";

  auto map = tool({"remote-seq", "map", "show.sfb", "65", "--comment", "opening"});
  ASSERT_EQ(map.status, 0) << map.err;
  EXPECT_EQ(read_all(on_unit("seqmap.conf")),
            "65 show.sfb         ; opening\n# keypad\n'7 other.sfb\n");
  auto list = tool({"remote-seq", "list"});
  EXPECT_EQ(list.out, "A\t65\tshow.sfb\topening\n");

  // A key mapped to a file that is not stored starts nothing.
  ASSERT_EQ(tool({"send", "FN_SEQIRN", "55"}).status, 0);
  EXPECT_EQ(tool({"get", "FN_READSEQ"}).out.substr(0, 24), "No sequence file running");
  ASSERT_EQ(tool({"send", "FN_SEQIRN", "65"}).status, 0);
  auto running = tool({"get", "FN_READSEQ"});
  EXPECT_EQ(running.out.substr(0, 32), "Sequence file \"show.sfb\" running") << running.err;

  ASSERT_EQ(tool({"remote-seq", "stop"}).status, 0);
  EXPECT_EQ(tool({"get", "FN_READSEQ"}).out.substr(0, 24), "No sequence file running");
  ASSERT_EQ(tool({"remote-seq", "run", "missing.sfb"}).status, 0);  // sent; the unit ignores it
  EXPECT_EQ(tool({"get", "FN_READSEQ"}).out.substr(0, 24), "No sequence file running");

  auto decoded = tool({"remote-seq", "decode", "show.sfb"});
  EXPECT_EQ(decoded.status, 0) << decoded.err;
  EXPECT_EQ(decoded.out.substr(0, 6), "00000:");
}

TEST_F(RemoteSeq, RefusalsAndDeletes) {
  std::ofstream(on_unit("a.sfb")) << "\x10";
  std::ofstream(on_unit("b c.sfb")) << "\x10";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {{"remote-seq", "startup", "STARTUP.SFB"}, 1,
       "startup.sfb cannot be made the startup sequence again\n"},
      {{"remote-seq", "map", "none.sfb", "65"}, 1, "File not found: none.sfb\n"},
      {{"remote-seq", "map", "a.sfb", "256"}, 1,
       "Character code must be a number from 1 to 255\n"},
      {{"remote-seq", "map", "b c.sfb", "66"}, 1,
       "A file name with blanks, \"=\", \";\" or \"#\" cannot be mapped: b c.sfb\n"},
      {{"remote-seq", "frobnicate"}, 2, ""},
      {{"remote-seq", "run"}, 2, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[1]);
    auto r = tool(c.args);
    EXPECT_EQ(r.status, c.status);
    if (!c.err.empty()) {
      EXPECT_EQ(r.err, c.err);
    }
  }
  ASSERT_EQ(tool({"remote-seq", "map", "a.sfb", "'a"}).status, 0);
  EXPECT_EQ(tool({"remote-seq", "map", "b c.sfb", "97"}).err,
            "Selected character mapping is already used\n");
  EXPECT_EQ(read_all(on_unit("seqmap.conf")), "97 a.sfb\n");
  ASSERT_EQ(tool({"remote-seq", "rm", "a.sfb"}).status, 0);
  EXPECT_FALSE(fs::exists(on_unit("a.sfb")));
  EXPECT_FALSE(fs::exists(on_unit("seqmap.conf")));  // its last mapping went with it
}

TEST_F(RemoteSeq, AMapThatCannotBeReadLeavesTheRowsUsableAndUnmapped) {
  std::ofstream(on_unit("a.sfb")) << "\x10";
  // Listed as "seqmap.conf" (a carriage return ends a listing line), but no
  // file of that name can be read.
  std::ofstream(on_unit("seqmap.conf\rjunk")) << "65 a.sfb\n";
  auto list = tool({"remote-seq", "list"});
  EXPECT_EQ(list.status, 1);
  EXPECT_EQ(list.out, "\t\ta.sfb\t\n");
  EXPECT_NE(list.err, "");
  EXPECT_EQ(tool({"remote-seq", "list", "--map"}).out, "");
  EXPECT_EQ(tool({"remote-seq", "map", "a.sfb", "65"}).status, 1);  // never written blind
  EXPECT_EQ(tool({"remote-seq", "rm", "a.sfb"}).status, 0);
  EXPECT_FALSE(fs::exists(on_unit("a.sfb")));

  // A map that maps nothing is what OK deletes: --map prints nothing for it.
  fs::remove(on_unit("seqmap.conf\rjunk"));
  std::ofstream(on_unit("seqmap.conf")) << "; only a comment\n";
  auto map = tool({"remote-seq", "list", "--map"});
  EXPECT_EQ(map.status, 0) << map.err;
  EXPECT_EQ(map.out, "");
}

}  // namespace
}  // namespace murivel::testing
