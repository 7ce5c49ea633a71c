#include "sequence/compiler.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <fstream>

namespace murivel::sequence {
namespace {

namespace fs = std::filesystem;

// Writes two uppercase hex digits and a blank for each byte, buf holding those three characters
// plus the terminator; the final blank is dropped, and an empty input gives "".
std::string hex(const std::vector<std::uint8_t>& bytes) {
  std::string out;
  char buf[4];
  for (auto b : bytes) {
    std::snprintf(buf, sizeof buf, "%02X ", b);
    out += buf;
  }
  if (!out.empty()) out.pop_back();
  return out;
}

class CompileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The seed and the test name make the folder distinct for each test and run, and anything left
    // from before is removed first.
    dir_ = fs::temp_directory_path() /
           ("seq-compile-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    saved_cwd_ = fs::current_path();
    fs::current_path(dir_);  // include names are relative to the working folder
  }
  void TearDown() override {
    // Restores the working directory before deleting the folder it pointed at.
    fs::current_path(saved_cwd_);
    fs::remove_all(dir_);
  }

  fs::path write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ / name, std::ios::binary) << text;
    return dir_ / name;
  }
  // Always compiles show.seq in the test folder, which the error tests compare against the
  // reported file.
  CompileResult build(const std::string& source, CompileOptions options = {}) {
    options.source = write("show.seq", source);
    return compile_image(options);
  }
  std::string image(const std::string& source, CompileOptions options = {}) {
    auto r = build(source, std::move(options));
    // When a case that should compile fails, prints the source and the formatted error, then still
    // returns the hex of whatever image came back.
    EXPECT_TRUE(r.ok()) << source << ": " << (r.error ? error_text(*r.error) : "");
    return hex(r.image);
  }

  fs::path dir_;
  fs::path saved_cwd_;
};

TEST_F(CompileTest, StatementsGiveTheirRecords) {
  struct Case {
    const char* source;
    const char* image;
  };
  // With unit 2: SEND 7 -1 adds 0x80 to address 7 and sends unit 0, while 255 goes out unchanged.
  // WAIT 00:00:04 at the default 50 Hz is 200 fields, packed as 01 C8 00. REPEAT with no count
  // stores -1 as 00 FF. 127 fits a one-byte packed number, but 128 needs two.
  const Case cases[] = {
      {"", "08 05 00 00 10 09"},
      {"SEND 7 0 6 2\n", "08 05 00 00 10 02 04 07 00 06 02 09"},
      {"SEND 7 -1 6 2\n", "08 05 00 00 10 02 04 87 00 06 02 09"},
      {"SEND 7 255 6 2\n", "08 05 00 00 10 02 04 07 FF 06 02 09"},
      {"OUTPUT \"AT\" 13\n", "08 05 00 00 10 04 03 41 54 0D 09"},
      {"WAIT 00:00:04\nWAIT FOR 00:00:02\n", "08 05 00 00 10 05 01 C8 00 05 00 64 09"},
      {"WAIT EVENT dvi-los\n", "08 05 00 00 10 0E 01 09"},
      {"RATE 60\nWAIT 0:0:1\n", "08 05 00 00 10 0F 3C 05 00 3C 09"},
      {"REPEAT\nAGAIN\nREPEAT FOREVER\nAGAIN\n", "08 05 00 00 10 0A 00 FF 0B 0A 00 FF 0B 09"},
      {"REPEAT 127\nAGAIN\nREPEAT 128\nAGAIN\n", "08 05 00 00 10 0A 00 7F 0B 0A 01 80 00 0B 09"},
      {"REPEAT 3\nUNTIL 0:0:1\nREPEAT\nUNTIL ELAPSED TIME 0:0:2\n",
       "08 05 00 00 10 0A 00 03 0C 00 32 0A 00 FF 0D 00 64 09"},
      {"CALL intro\n", "08 05 00 00 10 01 69 6E 74 72 6F 00 09"},
      {"PROC blink\nSEND 7 0 1\nENDPROC\nblink extra ignored\n",
       "08 0B 00 00 10 02 03 07 00 01 09 08 05 00 00 09"},
      {"GET 7 0 3\nPOLL 7 0\nSYMBOLS\nREM x\nEND\nDEFINE A 1\nFORGET A\nRADIX 2\n",
       "08 05 00 00 10 09"},
      {"DEFINE A 1\nSET A 2\nSEND 7 0 A\n", "08 05 00 00 10 02 03 07 00 02 09"},
      {"SEND 7 _UNIT 1\nEXIT IF DEFINED __SC__\nSEND 7 0 2\n", "08 05 00 00 10 02 03 07 02 01 09"},
  };
  // In the PROC case the procedure's records come right after END at offset 5, so the leading CALL
  // moves to 0B, where the main body calls offset 5 and ignores the extra word. In the last case
  // _UNIT takes unit 2, and EXIT IF DEFINED __SC__ stops compiling before the final SEND.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    CompileOptions options;
    options.unit = 2;
    EXPECT_EQ(image(c.source, options), c.image);
  }
}

TEST_F(CompileTest, TitleComesFirstAndMovesTheStart) {
  CompileOptions options;
  options.title = "Demo";
  // The LEGEND record 11 "Demo" 00 takes six bytes ahead of the CALL, so the main body moves from
  // 5 to 6 + 5 = 11, or 0B.
  EXPECT_EQ(image("SEND 7 0 6 2\n", options),
            "11 44 65 6D 6F 00 08 0B 00 00 10 02 04 07 00 06 02 09");
}

TEST_F(CompileTest, FailuresNameTheLineAndMessage) {
  struct Case {
    const char* source;
    int line;
    const char* message;
  };
  const Case cases[] = {
      {"RATE 50\nPROC late\nENDPROC\n", 2,
       "Procedure must be defined before body of sequence: late"},
      {"PROC p x\n", 1, "PROC variables not used in FLASH seq files"},
      {"PROC p\nENDPROC\nPROC p\n", 3, "Attempt to redefine p"},
      {"PROC ABCDEFGHIJKLMNOPQ\n", 1, "Symbol 'ABCDEFGHIJKLMNOPQ' is too long"},
      {"\nENDPROC\n", 2, "ENDPROC not expected"},
      {"AGAIN\n", 1, "AGAIN without matching REPEAT"},
      {"PROC p\nAGAIN\n", 2, "AGAIN without matching REPEAT"},
      {"UNTIL 0:0:1\n", 1, "UNTIL before matching REPEAT"},
      {"REPEAT\nUNTIL\n", 2, "Time parameter expected"},
      {"REPEAT\nUNTIL 0:0:1 0:0:2\n", 2, "Additional parameters not supported: 0:0:2"},
      {"REPEAT\nEND\n", 2, "Unexpected END"},
      {"WAIT\n", 1, "Time parameter expected"},
      {"WAIT FOR\n", 1, "Wait parameter expected"},
      {"WAIT EVENT SDI\n", 1, "Invalid event: SDI"},
      {"WAIT 0:0:1 0:0:2\n", 1, "Additional parameters not supported: 0:0:2"},
      {"WAIT 0:0:1:26\n", 1, "Converting time: 0:0:1:26"},
      {"RATE\n", 1, "Frame rate expected."},
      {"CALL\n", 1, "Filename expected."},
      {"CALL abcdefghijklmnopq\n", 1, "Filename greater than 16 chars."},
      {"SEND 7 0\n", 1, "Send requires at least 3 parameters."},
      {"OUTPUT\n", 1, "OUTPUT requires at least 1 byte."},
      {"EXEC x\n", 1, "EXEC is not used in FLASH sequence files."},
      {"FLY 1\n", 1, "'FLY' is not a valid command."},
      {"SEND 7 0 \"x\n", 1, "String termination missing"},
      {"INCLUDE\n", 1, "Include filename expected."},
      {"REPEAT\n", 0, "Unexpected end"},
      {"PROC p\n", 0, "Unexpected end"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    auto r = build(c.source);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error->line, c.line);
    EXPECT_EQ(r.error->message, c.message);
    // The reported file is the full path of the source.
    EXPECT_EQ(r.error->file, (dir_ / "show.seq").string());
  }
}

TEST_F(CompileTest, ErrorTextNamesFileAndLine) {
  EXPECT_EQ(error_text({"/s/a.seq", 3, "Unexpected END"}),
            "File: /s/a.seq\nError line: 3 - Unexpected END");
  EXPECT_EQ(error_text({"/s/a.seq", 0, "Unexpected end"}), "File: /s/a.seq\nError: Unexpected end");
  CompileOptions options;
  options.source = dir_ / "none.seq";
  // A source that can't be opened still gives an error, whose message names the path.
  auto r = compile_image(options);
  EXPECT_EQ(error_text(*r.error), "File: " + (dir_ / "none.seq").string() +
                                      "\nError: Can't open file: " + (dir_ / "none.seq").string());
}

TEST_F(CompileTest, IncludeFormsDepthAndExit) {
  fs::create_directories(dir_ / "lib");
  write("lib/a.inc", "DEFINE FROM_LIB 5\n");
  // EXIT IF with the nonzero FROM_B ends b.inc there, so its last line is never compiled.
  write("b.inc", "DEFINE FROM_B 6\nEXIT IF FROM_B\nbroken line\n");
  write("my file.inc", "DEFINE FROM_BARE 7\n");
  CompileOptions options;
  // a.inc exists only in lib, so <a.inc> must be found through include_folder; the quoted and bare
  // forms, the bare one with a blank in its name, find files in the working folder.
  options.include_folder = "  " + (dir_ / "lib").string();  // leading blanks are skipped
  EXPECT_EQ(image("INCLUDE <a.inc>\nINCLUDE \"b.inc\"\nINCLUDE my file.inc\n"
                  "SEND FROM_LIB FROM_B FROM_BARE\n",
                  options),
            "08 05 00 00 10 02 03 05 06 07 09");

  // self.inc includes itself on its second line, so the depth limit trips there and the error
  // names self.inc, not show.seq.
  write("self.inc", "\nINCLUDE self.inc\n");
  auto r = build("INCLUDE self.inc\n");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error->message, "Include file nested too deep: self.inc");
  EXPECT_EQ(r.error->line, 2);
  EXPECT_EQ(r.error->file, (dir_ / "self.inc").string());

  // Errors inside an included file report that file and its own line number.
  write("bad.inc", "DEFINE OK 1\nSEND 7\n");
  r = build("\nINCLUDE bad.inc\n");
  EXPECT_EQ(error_text(*r.error), "File: " + (dir_ / "bad.inc").string() +
                                      "\nError line: 2 - Send requires at least 3 parameters.");
}

TEST_F(CompileTest, IncludeFallsBackToTheIncludingFilesFolder) {
  fs::create_directories(dir_ / "show");
  write("show/only_here.inc", "DEFINE HERE 1\n");
  write("show/both.inc", "DEFINE BOTH 2\n");
  write("both.inc", "DEFINE BOTH 3\n");  // the working folder comes first
  CompileOptions options;
  // main.seq lives in show, so only_here.inc is found in the including file's folder while
  // both.inc resolves to the working folder's copy, giving HERE 1 and BOTH 3.
  options.source =
      write("show/main.seq", "INCLUDE only_here.inc\nINCLUDE both.inc\nSEND 7 HERE BOTH\n");
  auto r = compile_image(options);
  ASSERT_TRUE(r.ok()) << error_text(*r.error);
  EXPECT_EQ(hex(r.image), "08 05 00 00 10 02 03 07 01 03 09");

  auto missing = build("INCLUDE missing.inc\n");  // the source in the working folder: one folder
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error->message,
            "Can't open file: missing.inc (looked in " + dir_.string() + ")");

  // With the source in show, the message lists both folders searched, the working folder first.
  options.source = write("show/main.seq", "\nINCLUDE gone.inc\n");
  r = compile_image(options);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error->line, 2);
  EXPECT_EQ(r.error->message, "Can't open file: gone.inc (looked in " + dir_.string() + " and " +
                                  (dir_ / "show").string() + ")");
}

TEST_F(CompileTest, StandardIncludeNamesFunctionCodesBeforeUnitExists) {
  CompileOptions options;
  options.standard_include = fs::path(MURIVEL_BIN_DIR) / "std.inc";
  options.unit = -1;
  // Unit -1 makes _UNIT come out as 0x87 with unit byte 0, as SEND 7 -1 does; FN_SETOUT and
  // FN_STOPSEQ come out as 0x16 and 0x35.
  EXPECT_EQ(image("RADIX 16\nSEND 7 _UNIT FN_SETOUT 3\nSEND 7 0 FN_STOPSEQ\n", options),
            "08 05 00 00 10 02 04 87 00 16 03 02 03 07 00 35 09");

  // SEEN still being defined shows EXIT IF _UNIT did not stop this file, which fits the standard
  // include being read before _UNIT exists.
  write("std.inc", "EXIT IF _UNIT\nDEFINE SEEN 1\n");
  options.standard_include = dir_ / "std.inc";
  EXPECT_EQ(image("SEND 7 0 SEEN\n", options), "08 05 00 00 10 02 03 07 00 01 09");
}

TEST_F(CompileTest, SizeLimitStopsAtTheLineThatPassesIt) {
  std::string source;
  // Each line compiles to a six-byte SEND record.
  for (int i = 0; i < 2000; ++i) source += "SEND 7 0 6 2\n";
  auto r = build(source);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error->message, "Compiled code exceeds size limit");
  EXPECT_EQ(r.error->line, 1367);  // 5 + 1366 * 6 = 8201 fits, one more does not

  // Keeps 1365 whole lines of 13 characters each, 5 + 1365 * 6 = 8195 bytes, and the seven-byte
  // SEND added below brings the total to 8202; the closing 09 makes 8203.
  source.resize(1365 * 13);
  r = build(source + "SEND 7 0 1 2 3\n");  // exactly 8202 before the final return
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.image.size(), 8203u);
}

TEST_F(CompileTest, DeepNestingFailsInsteadOfEndingTheProgram) {
  std::string source;
  // 99 open REPEATs fit the compiler's stack and fail only at end of input; a hundredth overflows
  // on its own line.
  for (int i = 0; i < 99; ++i) source += "REPEAT\n";
  EXPECT_TRUE(build(source).error->message == "Unexpected end");
  auto r = build(source + "REPEAT\n");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error->message, "Compiler stack overflow");
  EXPECT_EQ(r.error->line, 100);
}

TEST_F(CompileTest, EachCompilationStartsAtRate50) {
  // The second compile's one-second wait is 0x32, 50 fields, so RATE 60 from the first compile did
  // not carry over.
  EXPECT_EQ(image("RATE 60\n"), "08 05 00 00 10 0F 3C 09");
  EXPECT_EQ(image("WAIT 0:0:1\n"), "08 05 00 00 10 05 00 32 09");
}

TEST_F(CompileTest, WritesOnlyOnSuccess) {
  const fs::path out = dir_ / "out.sfb";
  // A stale output file shows that a failing compile leaves it untouched.
  write("out.sfb", "old");
  CompileOptions options;
  options.output = out;
  options.source = write("bad.seq", "SEND 7\n");
  EXPECT_FALSE(compile(options).ok());
  std::ifstream old(out, std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(old)), {}), "old");

  options.source = write("good.seq", "");
  // With no output given, the image goes beside the source with the extension .sfb; six bytes is
  // the empty image.
  options.output.reset();
  EXPECT_TRUE(compile(options).ok());
  EXPECT_EQ(fs::file_size(dir_ / "good.sfb"), 6u);

  options.output = dir_ / "no-such-folder" / "x.sfb";
  auto r = compile(options);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error->line, 0);
  EXPECT_EQ(r.error->message, "Unable to open file: " + options.output->string());

  // No room for the image: the message gives the system's reason. A file-size
  // limit stands in for a full disk (it works for root too).
  std::signal(SIGXFSZ, SIG_IGN);
  // SIGXFSZ is ignored above, so a write past the limit fails with an error the message can report
  // instead of ending the process; the old limit is saved to restore it.
  rlimit old_limit{};
  getrlimit(RLIMIT_FSIZE, &old_limit);
  rlimit small = old_limit;
  small.rlim_cur = 2;
  options.output = dir_ / "full.sfb";
  setrlimit(RLIMIT_FSIZE, &small);
  r = compile(options);
  // The limit is restored before any assertion, so a failing check can't leave later tests limited
  // to two bytes.
  setrlimit(RLIMIT_FSIZE, &old_limit);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error->message,
            "Unable to open file: " + options.output->string() + ": File too large");
  // No partly written image is left behind.
  EXPECT_FALSE(fs::exists(*options.output));
}

}  // namespace
}  // namespace murivel::sequence
