/*
 * Checks the sequence language's parsing layer through its free functions and `Language` objects:
 * number tokens with sign, prefix, suffix and range; operand byte lists and their size limits;
 * time tokens and their conversion to fields and milliseconds; source splitting and tokenising;
 * macro expansion; and the DEFINE, SET, FORGET, RADIX, REPEAT, EXIT IF, RATE and WAIT statements.
 * Most tests walk a case table and compare the result or the exact error text. A `Language` keeps
 * its macros, radix and rate between calls, so in the stateful tests each case sees what the
 * earlier ones defined, changed or forgot.
 */
#include "sequence/language.h"

#include <gtest/gtest.h>

namespace murivel::sequence {
namespace {

// The accepted range is -32768..65535. A trailing letter is a base suffix only when it is not a
// digit of the current radix: "10d" in radix 16 is 0x10d, and "1b" in radix 12 is 1×12+11 = 23
// rather than binary. "0x", "+" and "h" have no digits and give 0. A 15-character token is
// rejected for its value without being flagged too long.
TEST(Numbers, SignBaseSuffixAndRange) {
  struct Case {
    const char* token;
    int radix;
    // std::nullopt means the token is rejected.
    std::optional<std::int32_t> value;
  };
  const Case cases[] = {
      {"10", 16, 16},       {"10d", 16, 0x10d}, {"0x10", 16, 16},
      {"101b", 10, 5},      {"1Fh", 10, 31},    {"1fH", 16, 31},
      {"-0x10", 10, -16},   {"+7", 10, 7},      {"-32768", 10, -32768},
      {"65535", 10, 65535}, {"-32769", 10, {}}, {"65536", 10, {}},
      {"0x10000", 10, {}},  {"0x", 10, 0},      {"+", 10, 0},
      {"h", 10, 0},         {"12", 2, {}},      {"1b", 12, 23},
      {"FN_X", 10, {}},     {"--5", 10, {}},    {"999999999999999", 10, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.token) + " radix " + std::to_string(c.radix));
    const NumberToken n = parse_number(c.token, c.radix);
    // No token in the table is over 15 characters, so none of them may be flagged too long.
    EXPECT_FALSE(n.too_long);
    EXPECT_EQ(n.value, c.value);
  }
  // The length limit falls between 15 characters (accepted) and 16 (flagged).
  EXPECT_TRUE(parse_number("1234567890123456", 10).too_long);
  EXPECT_FALSE(parse_number("123456789012345", 10).too_long);
}

// A plain number is one byte, and a negative one wraps: -1 gives 0xFF and -128 gives 0x80. A '&'
// number is two bytes, low byte first: 300 = 0x012C gives 2C 01. A quoted string adds its bytes
// without the quotes, so an empty string adds nothing, and an unterminated one runs to the end of
// the text.
TEST(ByteOperands, NumbersWideNumbersAndStrings) {
  using Bytes = std::vector<std::uint8_t>;
  struct Case {
    const char* text;
    std::optional<Bytes> bytes;
    const char* error;
  };
  const Case cases[] = {
      {"255 -1 -128", Bytes{0xFF, 0xFF, 0x80}, ""},
      {"&300,&-1", Bytes{0x2C, 0x01, 0xFF, 0xFF}, ""},
      {"\"a;b\" \"\" \"x y\"", Bytes{'a', ';', 'b', 'x', ' ', 'y'}, ""},
      {"\"open", Bytes{'o', 'p', 'e', 'n'}, ""},
      {"256", {}, "Converting '256' to an integer."},
      {"&65536", {}, "Converting '&65536' to an integer."},
      {"7 FN_SETOUT", {}, "Converting 'FN_SETOUT' to an integer."},
      {"1234567890123456", {}, "Symbol '1234567890123456' is too long"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Radix 10, a limit of 90 bytes and the compiler engine's messages.
    auto r = operand_bytes(c.text, 10, 90, Engine::kCompiler);
    EXPECT_EQ(r.value, c.bytes);
    EXPECT_EQ(r.error, c.error);
  }
}

TEST(ByteOperands, LimitCountsEveryKindWithTheEngineMessage) {
  // Builds "1 1 1 …": 91 one-byte operands, one past the limit.
  std::string ninety_one(91 * 2, ' ');
  for (std::size_t i = 0; i < ninety_one.size(); i += 2) ninety_one[i] = '1';
  EXPECT_EQ(operand_bytes(ninety_one, 10, 90, Engine::kCompiler).error, "Too many parameters!");
  // 89 string bytes plus a two-byte '&' number make 91, so strings and wide numbers count toward
  // the same limit.
  EXPECT_EQ(operand_bytes("\"" + std::string(89, 'x') + "\" &1", 10, 90, Engine::kCompiler).error,
            "Too many parameters!");
  // The runner's version of the message has no exclamation mark.
  EXPECT_EQ(operand_bytes("\"" + std::string(241, 'x') + "\"", 10, 240, Engine::kRunner).error,
            "Too many parameters");
  // Exactly 90 bytes passes, so the limit is inclusive.
  EXPECT_TRUE(operand_bytes("\"" + std::string(90, 'x') + "\"", 10, 90, Engine::kCompiler).ok());

  // OUTPUT: the runner takes 240 bytes and names a bad operand differently.
  Language runner(Engine::kRunner, 50);
  std::string hundred;
  for (int i = 0; i < 100; ++i) hundred += "1 ";
  // With the second argument true, the 100 one-byte operands fit; without it, the same text is
  // over the limit.
  EXPECT_TRUE(runner.bytes(hundred, true).ok());
  EXPECT_EQ(runner.bytes(hundred).error, "Too many parameters");
  EXPECT_EQ(runner.bytes("1 x", true).error, "Converting 'x' to an number.");
  EXPECT_EQ(Language(Engine::kCompiler, 50).bytes("1 x", true).error,
            "Converting 'x' to an integer.");
  // 241 characters fail on line length before any operand is read.
  EXPECT_EQ(runner.bytes(std::string(241, ' ')).error, "Max. line length exeeded.");
}

// A time is h:m:s, optionally followed by a decimal fraction of one or two digits or by a frame
// count after ':' or '-'. At rate 50, "00:00:02:10" is 2×50+10 = 110 fields and 2000+10×20 = 2200
// ms. ".05" gives 2050 ms and 102 fields, truncated from 102.5. Frame 26 still converts to 1520 ms
// but not to fields, and frame 50 converts to neither. "24:60:60" is the largest accepted form:
// 90060 s. A trailing ':' with no frame count is accepted.
TEST(Times, SyntaxAndBothConversions) {
  struct Case {
    const char* token;
    std::optional<std::int32_t> fields;  // at rate 50
    std::optional<std::int32_t> ms;
  };
  const Case cases[] = {
      {"0:0:5", 250, 5000},
      {"00:00:05.", 250, 5000},
      {"00:00:02:10", 110, 2200},
      {"00:00:02-10", 110, 2200},
      {"00:00:02.5", 125, 2500},
      {"00:00:02.05", 102, 2050},
      {"00:00:02:5", 105, 2100},
      {"24:60:60", 4503000, 90060000},
      {"00:00:01:25", 75, 1500},
      {"00:00:01:26", std::nullopt, 1520},
      {"00:00:01:50", std::nullopt, std::nullopt},
      {"00:00:05.123", std::nullopt, std::nullopt},
      {"25:00:00", std::nullopt, std::nullopt},
      {"00:61:00", std::nullopt, std::nullopt},
      {"00:00", std::nullopt, std::nullopt},
      {"00:00:05x1", std::nullopt, std::nullopt},
      {"1:2:3:", 186150, 3723000},
      {"-1:00:00", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.token);
    auto t = parse_time(c.token);
    // The conversions run only when the token parses; a failed parse must show up as nullopt in
    // both columns.
    EXPECT_EQ(t ? time_to_fields(*t, 50) : std::nullopt, c.fields);
    EXPECT_EQ(t ? time_to_milliseconds(*t, 50) : std::nullopt, c.ms);
  }
}

// The rate matters only for a nonzero frame count. A fraction or whole seconds convert at rate 0,
// -5 or 250, and frame 0 converts at rate 0. Five frames give 5×1000/25 = 200 ms at rate 25 and 50
// ms at rate 100, but fail at 0 and at 101.
TEST(Times, OnlyAFrameCountNeedsAUsableRate) {
  struct Case {
    const char* token;
    int rate;
    std::optional<std::int32_t> ms;
  };
  const Case cases[] = {
      {"00:00:00.10", 0, 100},          {"00:00:02", -5, 2000},
      {"00:00:02", 250, 2000},          {"00:00:01:00", 0, 1000},
      {"00:00:00:05", 0, std::nullopt}, {"00:00:00:05", 101, std::nullopt},
      {"00:00:00:05", 25, 200},         {"00:00:00:05", 100, 50},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.token) + " at " + std::to_string(c.rate));
    // The result of parse_time is dereferenced without a check, so every token in this table must
    // parse.
    EXPECT_EQ(time_to_milliseconds(*parse_time(c.token), c.rate), c.ms);
  }
}

TEST(Source, PiecesCommentsAndBlankLinesPerEngine) {
  const std::string long_line(250, 'x');
  const std::string text =
      "SEND 7 0 1 ; note\r\n\n  \t\nREM \"a;b\" ;c\x1a junk\n" + long_line + "\n";
  const auto compiler = split_source(text, Engine::kCompiler);
  ASSERT_EQ(compiler.size(), 6u);
  EXPECT_EQ(compiler[0].text, "SEND 7 0 1");
  EXPECT_EQ(compiler[1].text, "");
  EXPECT_EQ(compiler[2].text, "");
  EXPECT_EQ(compiler[3].text, "REM \"a;b\"");
  EXPECT_EQ(compiler[4].text, std::string(241, 'x'));
  EXPECT_EQ(compiler[5].number, 6);
  EXPECT_EQ(compiler[5].text, std::string(9, 'x'));

  // The runner's pieces are 133 + 117 characters for the long line; its second piece is numbered 6
  // here too.
  const auto runner = split_source(text, Engine::kRunner);  // blank lines dropped, 133 a piece
  ASSERT_EQ(runner.size(), 4u);
  EXPECT_EQ(runner[1].number, 4);
  EXPECT_EQ(runner[2].text, std::string(133, 'x'));
  EXPECT_EQ(runner[3].number, 6);
}

TEST(Source, EndlessInputIsRefusedNotReadIntoMemory) {
  // A device named as a source would otherwise be read until memory runs out.
  const auto endless = read_source("/dev/zero", Engine::kCompiler);
  EXPECT_FALSE(endless);
  EXPECT_EQ(endless.error, "File is larger than 16 MiB: /dev/zero");
  // A path that cannot be opened fails with its own message, for the runner engine as well.
  const auto missing = read_source("/nonexistent/a.seq", Engine::kRunner);
  EXPECT_FALSE(missing);
  EXPECT_EQ(missing.error, "Can't open file: /nonexistent/a.seq");
}

// '=', ',' and blanks split words, but a quoted part stays whole with its quotes, even when the
// quote starts inside a token. The byte delimiters do not include '='. split_head skips the
// leading blanks and returns the first word and the text after the blanks that follow it.
TEST(Tokens, QuotesKeepDelimiters) {
  EXPECT_EQ(split_tokens("a=b, \"c d\",e\"f g\"", kWordDelimiters),
            (std::vector<std::string>{"a", "b", "\"c d\"", "e\"f g\""}));
  EXPECT_EQ(split_tokens("x=1", kByteDelimiters), std::vector<std::string>{"x=1"});
  const LineHead head = split_head("  DEFINE X = 1, 2");
  EXPECT_EQ(head.word, "DEFINE");
  EXPECT_EQ(head.rest, "X = 1, 2");
}

// Expansion cases run through one engine's language with a few macros.
struct ExpandCase {
  const char* line;
  const char* result;  // nullptr when it fails
  const char* error;
};

// A failed ASSERT_TRUE returns from this helper, so the cases after the first unexpected failure
// are not run.
void run_expansions(Language& lang, std::span<const ExpandCase> cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    auto r = lang.expand(c.line);
    if (c.result != nullptr) {
      ASSERT_TRUE(r.ok()) << r.error;
      EXPECT_EQ(*r.value, c.result);
    } else {
      EXPECT_FALSE(r.ok());
      EXPECT_EQ(r.error, c.error);
    }
  }
}

// Expansion repeats until nothing changes: A becomes B, then 7. Output tokens are joined by single
// spaces with a trailing one. A REM after the arguments drops the rest of the line. DEFINE and REM
// lines, in any case, come back untouched. An at-code outside quotes is removed. In SETOUT, ?1 and
// ?2 take 0 and 5, the unused argument 1 is appended, and FN_SETOUT then becomes 22. The compiler
// consumes one argument per parameter reference, so TWICE needs two arguments and drops the 2. A
// macro that expands to itself stops after 10 passes.
TEST(Expansion, CompilerPassesRawWordsAtCodesAndParameters) {
  Language lang(Engine::kCompiler, 50);
  for (const char* def : {"A B", "B 7", "LOOPY LOOPY", "SETOUT send 7 ?1 FN_SETOUT ?2",
                          "FN_SETOUT 22", "TWICE ?1 ?1", "BAD ?5", "W 300", "DROP x?y"})
    ASSERT_TRUE(lang.define(def)) << def;
  const ExpandCase cases[] = {
      {"SEND 7 0 A", "SEND 7 0 7 ", ""},
      {"SEND 7,0=1\t2", "SEND 7 0 1 2 ", ""},
      {"SEND 7 0 1 2 REM note", "SEND 7 0 1 2 ", ""},
      {"DEFINE  X = A", "DEFINE  X = A", ""},  // raw: untouched
      {"rem A @Z", "rem A @Z", ""},
      {"SEND 7 0 1 2@Z \"x@y\"", "SEND 7 0 1 2 \"x@y\" ", ""},
      {"SETOUT 0 5 1", "send 7 0 22 5 1 ", ""},
      {"SEND &W", "SEND &300 ", ""},
      {"TWICE 1", nullptr, "Insufficient parameters to TWICE"},
      {"TWICE 1 2", "1 1 ", ""},
      {"BAD 1", nullptr, "Can't substitute parameter"},
      {"DROP 9", "x ", ""},
      {"SEND LOOPY", nullptr, "Unable to expand line after 10 passes"},
      {"SEND \"A", nullptr, "String termination missing"},
      {"SEND \"A B\" A", "SEND \"A B\" 7 ", ""},
  };
  run_expansions(lang, cases);
}

// One 120-character copy fits on the line, but two push the expansion past the maximum line
// length.
TEST(Expansion, LineLengthLimit) {
  Language lang(Engine::kCompiler, 50);
  ASSERT_TRUE(lang.define("L " + std::string(120, 'x')));
  EXPECT_EQ(lang.expand("SEND L").error, "");
  EXPECT_EQ(lang.expand("SEND L L").error, "Expansion exeeds max line length");
}

// The runner passes at-codes to the host callback in upper case: "@i" reaches it as 'I'. It
// replaces them even inside quotes and in raw REM lines, and an unknown code becomes empty. The
// runner consumes one argument per distinct parameter, so "TWICE 5 6" keeps 6. A body that uses ?2
// without ?1 fails, naming ?1. A CALL after the arguments ends the line the way REM does.
TEST(Expansion, RunnerParametersAtCodesAndCallValues) {
  Language lang(Engine::kRunner, 50);
  lang.at_codes = [](char code) { return code == 'I' ? std::string("3") : std::string(); };
  for (const char* def : {"A B", "B 7", "TWICE ?1 ?1", "PAIR ?2 &?1", "GAP ?2"})
    ASSERT_TRUE(lang.define(def)) << def;
  const ExpandCase cases[] = {
      {"SEND 7 0 A", "SEND 7 0 7 ", ""},
      {"TWICE 5 6", "5 5 6 ", ""},  // one value in the runner
      {"PAIR 1 2", "2 &1 ", ""},
      {"GAP 1 2", nullptr, "Value error ?1"},
      {"REM pass @i, \"@x\"", "REM pass 3, \"\"", ""},  // at-codes even in raw lines
      {"SEND 7 0 1 2 CALL x", "SEND 7 0 1 2 ", ""},     // CALL is raw here
  };
  run_expansions(lang, cases);

  // call_values checks the argument count against the procedure's parameter names. The values it
  // returns are then substituted for those names by expand, with the quoted value kept whole.
  Symbol fade;
  fade.kind = Symbol::Kind::kProcedure;
  fade.params = {"speed", "text"};
  EXPECT_EQ(lang.call_values(fade, "fade", "9").error, "Insufficient parameters to fade");
  EXPECT_EQ(lang.call_values(fade, "fade", "9 1 2").error, "Too many parameters to fade");
  auto call = lang.call_values(fade, "fade", "9, \"a b\"");
  ASSERT_TRUE(call.ok());
  EXPECT_EQ(*lang.expand("SEND 7 0 1 speed text B", &*call.value).value, "SEND 7 0 1 9 \"a b\" 7 ");
  // A default Symbol, which has no parameter list, accepts any number of values.
  EXPECT_TRUE(lang.call_values(Symbol{}, "plain", "1 2 3").ok());

  std::string many = "SEND";
  for (int i = 0; i < 89; ++i) many += " A";
  // Even though A is a macro, none of its 89 copies is replaced in a line of 90 tokens.
  EXPECT_EQ(*lang.expand(many).value, many);  // 90 tokens: left alone
}

// The cases share two `Language` objects and run in order. X is defined before its redefinition is
// refused, and forgotten before the second FORGET fails. The compiler limits names to 16
// characters, while the runner accepts 17. Command names such as "send" or "Rem" cannot be defined
// or forgotten. The runner accepts a repeated DEFINE only when the body is identical.
TEST(Statements, DefineSetForgetPerEngine) {
  Language compiler(Engine::kCompiler, 50);
  Language runner(Engine::kRunner, 50);
  struct Case {
    Language* lang;
    const char* statement;  // word and rest
    const char* error;      // "" = accepted
  };
  const Case cases[] = {
      {&compiler, "DEFINE X = 1, 2", ""},
      {&compiler, "DEFINE", "Define requires at least 2 parameters."},
      {&compiler, "DEFINE Y", "Macro 'Y' has no body."},
      {&compiler, "DEFINE send 1", "Attempt to redefine: 'send'"},
      {&compiler, "DEFINE X = 1, 2", "Attempt to redefine: 'X'"},
      {&compiler, "DEFINE ABCDEFGHIJKLMNOPQ 1", "Symbol 'ABCDEFGHIJKLMNOPQ' is too long"},
      {&compiler, "DEFINE ABCDEFGHIJKLMNOP 1", ""},
      {&compiler, "SET X 3", ""},
      {&compiler, "SET", "Set requires a parameter."},
      {&compiler, "SET Nope 1", "'Nope' is not a defined symbol."},
      {&compiler, "SET X", "Macro 'X' has no body."},
      {&compiler, "FORGET", "Forget requires a parameter."},
      {&compiler, "FORGET Rem", "'Rem' is not a defined symbol."},
      {&compiler, "FORGET X", ""},
      {&compiler, "FORGET X", "'X' is not a defined symbol."},
      {&runner, "DEFINE X 1 2", ""},
      {&runner, "DEFINE X 1 2", ""},  // identical body: an include read twice
      {&runner, "DEFINE X 1 3", "Attempt to redefine: 'X'"},
      {&runner, "DEFINE speed 1", "Attempt to redefine command: 'speed'"},
      {&runner, "DEFINE ABCDEFGHIJKLMNOPQ 1", ""},
      {&runner, "DEFINE Q ?0", "Argument: ?0 out of range"},
      {&runner, "DEFINE Q2 &?", "Argument: &? out of range"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.statement);
    const LineHead head = split_head(c.statement);
    // Any word other than DEFINE or SET is sent to forget.
    Status s = head.word == "DEFINE" ? c.lang->define(head.rest)
               : head.word == "SET"  ? c.lang->set(head.rest)
                                     : c.lang->forget(head.rest);
    EXPECT_EQ(s.error, c.error);
  }
  // The stored body carries a trailing space, as expansions do.
  EXPECT_EQ(compiler.find_symbol("ABCDEFGHIJKLMNOP")->body, "1 ");
}

// set_radix skips a leading '=' and applies suffix rules, so "10h" sets 16. Repeat counts are then
// read in that radix: "10" gives 16. An empty count or "forever" gives -1. The range is 0..10000,
// and a value beyond 32 bits fails to convert. EXIT IF accepts "IF DEFINED name" or just "IF
// name", in any case. RATE takes 25..100 and ignores trailing letters, so "60Hz" sets 60; each
// engine has its own messages.
TEST(Statements, RadixRepeatExitRate) {
  Language lang(Engine::kCompiler, 50);
  EXPECT_EQ(lang.set_radix("").error, "RADIX requires a parameter.");
  EXPECT_EQ(lang.set_radix("z").error, "Converting 'z' to an integer.");
  EXPECT_EQ(lang.set_radix("17").error, "Radix must be between 2..16 -");
  EXPECT_TRUE(lang.set_radix("=10h"));  // suffix rules apply: 16
  EXPECT_EQ(lang.radix, 16);
  EXPECT_EQ(*lang.repeat_count("10").value, 16);
  EXPECT_TRUE(lang.set_radix("10"));

  EXPECT_EQ(*lang.repeat_count("").value, -1);
  EXPECT_EQ(*lang.repeat_count("forever").value, -1);
  EXPECT_EQ(*lang.repeat_count("10000").value, 10000);
  EXPECT_EQ(lang.repeat_count("10001").error, "Repeat parameter error: ");
  EXPECT_EQ(lang.repeat_count("-2").error, "Repeat parameter error: ");
  EXPECT_EQ(lang.repeat_count("many").error, "Can't convert to integer: ");
  EXPECT_EQ(lang.repeat_count("4294967296").error, "Can't convert to integer: ");

  ASSERT_TRUE(lang.predefine("__SC__", "1"));
  EXPECT_TRUE(*lang.exit_if("IF DEFINED __SC__").value);
  EXPECT_TRUE(*lang.exit_if("if __SC__").value);
  EXPECT_FALSE(*lang.exit_if("IF other").value);
  EXPECT_EQ(lang.exit_if("").error, "IF expected.");
  EXPECT_EQ(lang.exit_if("UNLESS x").error, "IF expected not: ");
  EXPECT_EQ(lang.exit_if("IF DEFINED").error, "EXIT IF requires a symbol name.");

  Language runner(Engine::kRunner, 50);
  struct Case {
    const char* rest;
    const char* compiler_error;
    const char* runner_error;
  };
  const Case rates[] = {
      {"", "Frame rate expected.", "RATE value required."},
      {"fast", "Frame rate is not a number: fast", "Illegal RATE value."},
      {"101", "Frame rate out of range (25-100): 101", "Rate must be in range 25..100"},
      {"60Hz", "", ""},
  };
  for (const auto& c : rates) {
    EXPECT_EQ(lang.set_rate(c.rest).error, c.compiler_error) << c.rest;
    EXPECT_EQ(runner.set_rate(c.rest).error, c.runner_error) << c.rest;
  }
  EXPECT_EQ(lang.rate, 60);
}

// Only the compiler has a TIMECODE keyword and reports an unknown event by name; the runner fails
// with an empty message. Operands joined by '+' are split into separate operands. In UNTIL, the
// compiler keeps LOOP as an operand, while the runner reads it as the keyword. At rate 50, frame
// 26 fails in the compiler's convert_time but gives 1520 ms in the runner's.
TEST(Statements, WaitKeywordsAndMessagesPerEngine) {
  Language compiler(Engine::kCompiler, 50);
  Language runner(Engine::kRunner, 50);
  EXPECT_EQ(compiler.parse_wait("").error, "Time parameter expected");
  EXPECT_EQ(runner.parse_wait("").error, "WAIT parameter expected");
  EXPECT_EQ(compiler.parse_wait("timecode").error, "Wait parameter expected");
  EXPECT_EQ(runner.parse_wait("for").error, "WAIT parameter expected");
  EXPECT_EQ(compiler.parse_wait("EVENT HDMI").error, "Invalid event: HDMI");
  auto silent = runner.parse_wait("EVENT HDMI");
  EXPECT_FALSE(silent.ok());
  EXPECT_EQ(silent.error, "");
  // TIMECODE is no runner keyword: it is taken as the time itself.
  EXPECT_EQ(runner.parse_wait("TIMECODE 0:0:1").value->keyword, "");
  auto plus = compiler.parse_wait("ELAPSED 0:0:1+0:0:2");
  EXPECT_EQ(plus.value->operands, (std::vector<std::string>{"0:0:1", "0:0:2"}));
  EXPECT_EQ(*compiler.parse_wait("event dvi-los").value->event, 1);
  EXPECT_EQ(compiler.parse_until("LOOP 0:0:1").value->operands[0], "LOOP");
  EXPECT_EQ(runner.parse_until("LOOP TIME 0:0:1").value->keyword, "LOOP");
  EXPECT_EQ(runner.parse_until("ELAPSED TIME").error, "Time parameter expected");
  EXPECT_EQ(compiler.convert_time("00:00:01:26").error, "Converting time: 00:00:01:26");
  EXPECT_EQ(*runner.convert_time("00:00:01:26").value, 1520);
}

}  // namespace
}  // namespace murivel::sequence
