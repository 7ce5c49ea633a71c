/*
 * Checks two editor helpers for sequence sources: classify_line, which splits a line into colour
 * spans, and check_source, which returns the first fault or nothing. A span is a start, a length
 * and a syntax class, and text with no class gets no span. check_source reads a standard include
 * path from its options and reports faults in included files against the include rather than a
 * line of the checked source.
 */
#include "editor/source_check.h"

#include <gtest/gtest.h>

#include <fstream>

#include "editor/text.h"

namespace murivel::editor {
namespace {

namespace fs = std::filesystem;

TEST(SourceColours, PiecesOfALine) {
  using K = SyntaxClass;
  struct Case {
    std::u16string line;
    std::vector<std::tuple<std::size_t, std::size_t, K>> spans;
  } cases[] = {
      {u"send 7 0 FN_SETOUT &0x0005 ; route",
       {{0, 4, K::kStatement}, {5, 1, K::kNumber}, {7, 1, K::kNumber},
        {9, 9, K::kFunctionName}, {19, 7, K::kNumber}, {27, 7, K::kComment}}},
      {u"WAIT 00:00:15.5", {{0, 4, K::kStatement}, {5, 10, K::kTime}}},
      {u"REM \"a ; b\" look_a", {{0, 3, K::kStatement}, {4, 7, K::kString}}},
      {u"\"open", {{0, 5, K::kString}}},
      {u"  look_b -3 fn_go", {{9, 2, K::kNumber}, {12, 5, K::kFunctionName}}},
      {u"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(to_utf8(c.line));
    const auto spans = classify_line(c.line);
    ASSERT_EQ(spans.size(), c.spans.size());
    for (std::size_t i = 0; i < spans.size(); ++i) {
      EXPECT_EQ(spans[i].start, std::get<0>(c.spans[i]));
      EXPECT_EQ(spans[i].length, std::get<1>(c.spans[i]));
      EXPECT_EQ(spans[i].kind, std::get<2>(c.spans[i]));
    }
  }
}

TEST(SourceCheck, FindsTheFirstFaultAndItsLine) {
  const fs::path dir = fs::temp_directory_path() / "editor-source-check";
  fs::create_directories(dir);
  const fs::path source = dir / "show.seq";
  const fs::path include = dir / "bad.inc";
  std::ofstream(include) << "RATE 50\nNOSUCH 1\n";
  CheckOptions options;
  // MURIVEL_BIN_DIR comes from the build, so check_source uses the built standard include.
  options.standard_include = fs::path(MURIVEL_BIN_DIR) / "std.inc";

  // A source with no fault gives an empty result.
  EXPECT_FALSE(check_source("RATE 50\nSEND 7 0 FN_SETOUT 3\nWAIT 00:00:05\n", source, options));

  auto problem = check_source("RATE 50\nSEND 7 0 FN_SETOUT 3\nBOGUS 1\n", source, options);
  ASSERT_TRUE(problem);
  // Lines count from 1: the third line of the source holds BOGUS.
  EXPECT_EQ(problem->line, 3);
  EXPECT_EQ(problem->message, "'BOGUS' is not a valid command.");

  // A fault in an included file names that file and marks no line here.
  problem = check_source("INCLUDE " + include.string() + "\n", source, options);
  ASSERT_TRUE(problem);
  EXPECT_EQ(problem->line, 0);
  EXPECT_NE(problem->message.find(include.string()), std::string::npos);
  EXPECT_NE(problem->message.find("Error line: 2 - 'NOSUCH' is not a valid command."),
            std::string::npos);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace murivel::editor
