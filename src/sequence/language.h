#pragma once
// The sequence language shared by the flash compiler and the live runner:
// reading sources, tokens, numbers, byte operands, times, symbols and macro
// expansion. Each engine differs in a few rules; `Engine` selects them.
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "core/text.h"

namespace murivel::sequence {

enum class Engine { kCompiler, kRunner };

struct CommandWord {
  std::string_view word;
  bool raw = false;  // handed its text without macro expansion
};

// One row of an engine's statement table: the word, its raw flag and its
// handler. The engine's command words are read from this table, so the words
// and the handlers cannot disagree.
template <class Handler>
struct StatementRow {
  std::string_view word;
  bool raw;
  Handler handler;
};

template <class Handler, std::size_t N>
constexpr std::array<CommandWord, N> command_words(
    const std::array<StatementRow<Handler>, N>& rows) {
  std::array<CommandWord, N> words{};
  for (std::size_t i = 0; i < N; ++i) words[i] = {rows[i].word, rows[i].raw};
  return words;
}

// Each engine's command words, defined beside its statement table.
std::span<const CommandWord> compiler_commands();
std::span<const CommandWord> runner_commands();

// The rules in which the two engines differ.
struct Dialect {
  Engine engine;
  std::size_t piece_length;  // characters per source piece
  bool keep_blank_lines;
  std::size_t max_expand_tokens;  // lines with more tokens are not expanded; 0 = no limit
  std::size_t output_byte_limit;
  std::string_view too_many_bytes;
  std::string_view output_empty;
  std::string_view wait_delimiters;
  std::span<const std::string_view> wait_keywords;
  std::span<const std::string_view> until_keywords;
};
const Dialect& dialect(Engine engine);

// Delimiter sets: statement words and symbols; byte operands.
inline constexpr std::string_view kWordDelimiters = " =,\t";
inline constexpr std::string_view kByteDelimiters = " ,\t";
inline constexpr std::size_t kMaxLineLength = 240;
inline constexpr std::size_t kMaxSendBytes = 90;
inline constexpr std::size_t kMaxNumberLength = 15;
inline constexpr std::size_t kCompilerNameLength = 16;
// The field rates RATE accepts.
inline constexpr int kMinRate = 25;
inline constexpr int kMaxRate = 100;
inline bool rate_in_range(int rate) {
  return rate >= kMinRate && rate <= kMaxRate;
}

// --- Source files ------------------------------------------------------------

struct SourceLine {
  int number;  // 1-based, one per piece
  std::string text;
};

// Cuts `content` into numbered pieces and cleans each line (comment and
// trailing blanks removed). Blank lines are kept or dropped by the dialect.
std::vector<SourceLine> split_source(std::string_view content, Engine engine);
// Sources are small; the bound keeps a device or an endless pipe named as a
// source from being read until memory runs out.
inline constexpr std::size_t kMaxSourceBytes = std::size_t{16} << 20;
inline constexpr std::string_view kCantOpenSource = "Can't open file: %s";
inline constexpr std::string_view kSourceTooLarge = "File is larger than 16 MiB: %s";
// Fails with kCantOpenSource or kSourceTooLarge (with the path).
Result<std::vector<SourceLine>> read_source(const std::filesystem::path& path, Engine engine);

// Where an included or called file is read from. A relative name follows the
// working folder first; when it is not there, the including file's own folder
// is tried, so a sequence finds its companions wherever it is run from.
struct IncludeLookup {
  std::filesystem::path path;                   // the file to read
  std::vector<std::filesystem::path> searched;  // absolute folders, in order
  bool found = false;
};
IncludeLookup find_include(const std::filesystem::path& name,
                           const std::filesystem::path& including_file);
// " (looked in A and B)" for a relative name, empty for an absolute one.
std::string searched_folders(const IncludeLookup& lookup);

// --- Tokens ------------------------------------------------------------------

// Tokens separated by runs of `delimiters`; a quoted stretch never splits.
std::vector<std::string> split_tokens(std::string_view text, std::string_view delimiters);

// The first token of a line and the text after the delimiter that ends it.
struct LineHead {
  std::string word;
  std::string_view rest;
};
LineHead split_head(std::string_view line, std::string_view delimiters = kWordDelimiters);

bool quotes_balanced(std::string_view text);
using murivel::iequals;

// --- Numbers, byte operands, times -------------------------------------------

// A number token: sign, "0x" prefix or h/b/d suffix, digits of the radix,
// range -32768..65535. `too_long` marks a token of 16 or more characters.
struct NumberToken {
  std::optional<std::int32_t> value;
  bool too_long = false;
};
NumberToken parse_number(std::string_view token, int radix);
std::string too_long_message(std::string_view token);
std::string converting_message(std::string_view token);

inline constexpr std::string_view kConvertingInteger = "Converting '%s' to an integer.";
// REPEAT's two messages name no token.
inline constexpr std::string_view kRepeatNotNumber = "Can't convert to integer: ";
inline constexpr std::string_view kRepeatOutOfRange = "Repeat parameter error: ";
inline constexpr std::string_view kConvertingNumber =
    "Converting '%s' to an number.";  // runner OUTPUT

// Operand texts -> bytes: numbers (one byte, at most 255), "&" numbers (two
// bytes, little-endian) and quoted strings; at most `limit` bytes. The error is
// the language's own message; `converting` names a token that is no operand.
Result<std::vector<std::uint8_t>> operand_bytes(std::span<const std::string> tokens, int radix,
                                                std::size_t limit, Engine engine,
                                                std::string_view converting = kConvertingInteger);
Result<std::vector<std::uint8_t>> operand_bytes(std::string_view text, int radix, std::size_t limit,
                                                Engine engine,
                                                std::string_view converting = kConvertingInteger);

// h:m:s with an optional frame count (":" or "-") or hundredths (".").
struct TimeValue {
  int hours = 0, minutes = 0, seconds = 0;
  int frames = 0;      // after ":" or "-"
  int hundredths = 0;  // after "."
};
std::optional<TimeValue> parse_time(std::string_view token);
// Fields at `rate` (frames at most rate / 2); none when the frames break that.
std::optional<std::int32_t> time_to_fields(const TimeValue& t, int rate);
// Milliseconds at `rate` (frames below rate). Only a frame count needs the rate,
// and only a rate RATE would accept converts one.
std::optional<std::int32_t> time_to_milliseconds(const TimeValue& t, int rate);

// --- Symbols -----------------------------------------------------------------

struct Symbol {
  enum class Kind { kMacro, kProcedure } kind = Kind::kMacro;
  std::string body;  // macro: tokens each followed by one blank
  int param_count = 0;
  std::size_t offset = 0;           // compiler procedure: its image offset
  std::vector<SourceLine> lines;    // runner procedure: its body
  std::vector<std::string> params;  // runner procedure: parameter names
  std::uint64_t serial = 0;         // creation order, for listings newest first
};

// Values of a runner procedure call in progress, by parameter name.
using CallValues = std::map<std::string, std::string, std::less<>>;

// Runner at-codes: the letter (upper case) -> its text.
using AtCodeHook = std::function<std::string(char code)>;

// What a WAIT statement asks for: the keyword and the tokens after it (the
// first is the time; the runner reads further ones as a time expression).
struct WaitRequest {
  std::string keyword;  // upper case, empty when the time came first
  std::optional<std::uint8_t> event;
  std::vector<std::string> operands;
};

// What an UNTIL statement asks for.
struct UntilRequest {
  std::string keyword;                // "ELAPSED", "LOOP" or empty
  std::vector<std::string> operands;  // after the optional TIME; never empty
};

// The state of one compilation or run: symbols, radix, rate, and the statements
// both engines share.
class Language {
 public:
  Language(Engine engine, int rate);

  const Dialect& rules() const { return *dialect_; }
  Engine engine() const { return dialect_->engine; }

  int radix = 10;
  int rate;
  AtCodeHook at_codes;  // runner only

  // The command word `word` names (any letter case); none for other words.
  const CommandWord* find_command(std::string_view word) const;
  // The row of the engine's statement table that holds `command`.
  std::size_t command_row(const CommandWord& command) const {
    return static_cast<std::size_t>(&command - commands_.data());
  }
  const Symbol* find_symbol(std::string_view name) const;
  bool has_symbol(std::string_view name) const { return find_symbol(name) != nullptr; }
  void remove_symbol(std::string_view name);
  // Creates or replaces a symbol; the compiler refuses names over 16 characters.
  Status add_symbol(std::string name, Symbol symbol);
  // A macro created by the engine itself (for example _UNIT).
  Status predefine(std::string name, std::string body);
  const std::map<std::string, Symbol, std::less<>>& symbols() const { return symbols_; }

  // Runner: binds the values written after a procedure's name to its parameter
  // names (a procedure without parameters ignores them).
  Result<CallValues> call_values(const Symbol& procedure, std::string_view name,
                                 std::string_view rest) const;

  // Multi-pass macro expansion. `call` holds a runner procedure's values.
  Result<std::string> expand(std::string_view line, const CallValues* call = nullptr) const;

  // Statements both engines share; `rest` is the text after the command word.
  Status define(std::string_view rest);
  Status set(std::string_view rest);
  Status forget(std::string_view rest);
  Status set_radix(std::string_view rest);
  Result<std::int32_t> repeat_count(std::string_view rest) const;
  // True when the rest of the current file is to be skipped.
  Result<bool> exit_if(std::string_view rest) const;
  // Sets the rate; answers it.
  Result<int> set_rate(std::string_view rest);
  // An unknown event: the runner answers no value and an empty error (the
  // line is abandoned silently).
  Result<WaitRequest> parse_wait(std::string_view rest) const;
  Result<UntilRequest> parse_until(std::string_view rest) const;
  // A time token in the engine's unit at the current rate (fields or ms).
  Result<std::int32_t> convert_time(std::string_view token) const;
  // Byte operands of SEND/GET/OUTPUT/POLL with the current radix; `output`
  // selects OUTPUT's limit and messages.
  Result<std::vector<std::uint8_t>> bytes(std::string_view rest, bool output = false) const;

 private:
  // Appends the macro body with `values` substituted to `out`.
  Status substitute(const Symbol& macro, std::span<const std::string_view> values, std::string& out,
                    std::size_t& count) const;
  Result<int> count_params(std::string_view body) const;

  const Dialect* dialect_;
  std::span<const CommandWord> commands_;
  std::map<std::string, Symbol, std::less<>> symbols_;
  std::uint64_t next_serial_ = 1;
};

}  // namespace murivel::sequence
