/*
 * Implements the sequence source language for two engines, the compiler and the runner, whose
 * differences sit in two Dialect tables and in branches on engine(). Free functions split source
 * files into numbered lines and split lines into quote-aware tokens. They also parse numbers, byte
 * operands and times. Language keeps the state a source file builds up as it is read: the macro
 * symbol table, the radix and the field rate. expand rewrites a line by macro substitution until a
 * pass changes nothing, and set_radix and set_rate change how later numbers and times are read.
 */
#include "sequence/language.h"

#include <algorithm>
#include <array>
#include <fstream>

#include "sequence/image.h"

namespace murivel::sequence {
namespace {

constexpr std::array<std::string_view, 5> kCompilerWaitKeywords{"FOR", "UNTIL", "ELAPSED",
                                                                "TIMECODE", "EVENT"};
constexpr std::array<std::string_view, 3> kRunnerWaitKeywords{"FOR", "UNTIL", "EVENT"};
constexpr std::array<std::string_view, 1> kCompilerUntilKeywords{"ELAPSED"};
constexpr std::array<std::string_view, 2> kRunnerUntilKeywords{"ELAPSED", "LOOP"};

// piece_length caps the characters that form one source line. A max_expand_tokens of 0 means
// expand applies no token limit, and output_byte_limit bounds OUTPUT operands.
const Dialect kCompiler{.engine = Engine::kCompiler,
                        .piece_length = 241,
                        .keep_blank_lines = true,
                        .max_expand_tokens = 0,
                        .output_byte_limit = 90,
                        .too_many_bytes = "Too many parameters!",
                        .output_empty = "OUTPUT requires at least 1 byte.",
                        .wait_delimiters = " +=,\t",
                        .wait_keywords = kCompilerWaitKeywords,
                        .until_keywords = kCompilerUntilKeywords};
const Dialect kRunner{.engine = Engine::kRunner,
                      .piece_length = 133,
                      .keep_blank_lines = false,
                      .max_expand_tokens = 89,
                      .output_byte_limit = 240,
                      .too_many_bytes = "Too many parameters",
                      .output_empty = "OUTPUT requires at least 1 character.",
                      .wait_delimiters = " =,\t",
                      .wait_keywords = kRunnerWaitKeywords,
                      .until_keywords = kRunnerUntilKeywords};

// ASCII-only case mapping, independent of the C locale.
char upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}
char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

std::string upper_case(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = upper(c);
  return out;
}

// A ";" outside quotes ends the line; trailing blanks and tabs go.
std::string clean_line(std::string_view text) {
  bool quoted = false;
  std::size_t end = text.size();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '"') quoted = !quoted;
    if (text[i] == ';' && !quoted) {
      end = i;
      break;
    }
  }
  while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
  return std::string(text.substr(0, end));
}

// leading decimal digits with optional sign, as the C library reads an int
long read_leading_int(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
  long v = 0;
  for (; i < s.size() && is_digit(s[i]); ++i) v = std::min(v * 10 + (s[i] - '0'), 1L << 40);
  return neg ? -v : v;
}

// Runner at-codes replace "@x" everywhere; output stops once past 240 characters.
std::string apply_at_codes(std::string_view line, const AtCodeHook& hook) {
  std::string out;
  for (std::size_t i = 0; i < line.size() && out.size() <= kMaxLineLength;) {
    if (line[i] != '@') {
      out += line[i++];
      continue;
    }
    if (i + 1 < line.size() && hook) out += hook(upper(line[i + 1]));
    i += 2;
  }
  return out;
}

// The compiler drops "@" and the character after it outside quotes.
std::string strip_at_codes(std::string_view line) {
  std::string out;
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '"') quoted = !quoted;
    if (line[i] == '@' && !quoted) {
      ++i;
      continue;
    }
    out += line[i];
  }
  return out;
}

}  // namespace

const Dialect& dialect(Engine engine) {
  return engine == Engine::kCompiler ? kCompiler : kRunner;
}

// --- Source files ------------------------------------------------------------

std::vector<SourceLine> split_source(std::string_view content, Engine engine) {
  const Dialect& rules = dialect(engine);
  std::vector<SourceLine> lines;
  int number = 0;
  std::size_t pos = 0;
  while (pos < content.size()) {
    // A piece ends after its line feed or at the piece length, whichever comes first.
    std::size_t len = 0;
    while (len < rules.piece_length && pos + len < content.size()) {
      if (content[pos + len++] == '\n') break;
    }
    std::string_view piece = content.substr(pos, len);
    pos += len;
    ++number;
    // The explicit length 4 keeps the NUL in the set, since a plain literal would end at it. Text
    // after the first CR, LF, Ctrl-Z or NUL in a piece is dropped.
    const auto cut = piece.find_first_of(std::string_view("\r\n\x1a\0", 4));
    std::string text = clean_line(piece.substr(0, cut));
    if (text.empty() && !rules.keep_blank_lines) continue;
    lines.push_back({number, std::move(text)});
  }
  return lines;
}

// Directories are refused before opening. The file is read in 64 KiB chunks and refused as soon as
// it passes kMaxSourceBytes; the gcount test keeps the final partial chunk.
Result<std::vector<SourceLine>> read_source(const std::filesystem::path& path, Engine engine) {
  const auto cant_open = [&] { return fail(with_arg(kCantOpenSource, path.string())); };
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return cant_open();
  std::ifstream in(path, std::ios::binary);
  if (!in) return cant_open();
  std::string content;
  std::array<char, 65536> chunk{};
  while (in.read(chunk.data(), chunk.size()) || in.gcount() > 0) {
    content.append(chunk.data(), static_cast<std::size_t>(in.gcount()));
    if (content.size() > kMaxSourceBytes) return fail(with_arg(kSourceTooLarge, path.string()));
  }
  if (in.bad()) return cant_open();
  return split_source(content, engine);
}

// Absolute names are only tested as given, with no searched folders. A relative name is tried
// against the working directory, then in the including file's folder unless that is the working
// directory. searched records each folder tried, and path changes only on a hit in the including
// file's folder.
IncludeLookup find_include(const std::filesystem::path& name,
                           const std::filesystem::path& including_file) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const auto is_file = [&ec](const fs::path& p) {
    return fs::exists(p, ec) && !fs::is_directory(p, ec);
  };
  IncludeLookup lookup{name, {}, false};
  if (name.is_absolute()) {
    lookup.found = is_file(name);
    return lookup;
  }
  const fs::path cwd = fs::current_path(ec);
  lookup.searched.push_back(cwd);
  if (is_file(name)) {
    lookup.found = true;
    return lookup;
  }
  if (including_file.empty() || !including_file.has_parent_path()) return lookup;
  const fs::path folder = including_file.parent_path();
  const fs::path absolute_folder = fs::absolute(folder, ec).lexically_normal();
  // Appending an empty component before normalizing gives both paths a trailing separator, so the
  // comparison does not depend on one being present.
  const fs::path normal_cwd = (cwd / "").lexically_normal();
  if ((absolute_folder / "").lexically_normal() == normal_cwd) return lookup;
  lookup.searched.push_back(absolute_folder);
  const fs::path there = (folder / name).lexically_normal();
  if (is_file(there)) {
    lookup.path = there;
    lookup.found = true;
  }
  return lookup;
}

// Two folders read " (looked in /a and /b)" and three "/a, /b and /c". Trailing slashes are
// removed except on a lone "/".
std::string searched_folders(const IncludeLookup& lookup) {
  if (lookup.searched.empty()) return {};
  std::string text = " (looked in ";
  for (std::size_t i = 0; i < lookup.searched.size(); ++i) {
    if (i != 0) text += i + 1 == lookup.searched.size() ? " and " : ", ";
    std::string folder = lookup.searched[i].string();
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    text += folder;
  }
  return text + ")";
}

// --- Tokens ------------------------------------------------------------------

namespace {

bool is_delimiter(char c, std::string_view delimiters) {
  for (char d : delimiters)
    if (c == d) return true;
  return false;
}

// One token starting at `pos` (after delimiters); answers its end.
std::size_t token_end(std::string_view text, std::size_t pos, std::string_view delimiters) {
  bool quoted = false;
  while (pos < text.size()) {
    const char c = text[pos];
    if (c == '"')
      quoted = !quoted;
    else if (!quoted && is_delimiter(c, delimiters))
      break;
    ++pos;
  }
  return pos;
}

std::size_t skip_delimiters(std::string_view text, std::size_t pos, std::string_view delimiters) {
  while (pos < text.size() && is_delimiter(text[pos], delimiters)) ++pos;
  return pos;
}

// Token views into `text`, which must outlive them.
std::vector<std::string_view> split_views(std::string_view text, std::string_view delimiters) {
  std::vector<std::string_view> tokens;
  tokens.reserve(16);
  std::size_t pos = 0;
  while (true) {
    pos = skip_delimiters(text, pos, delimiters);
    if (pos == text.size()) break;
    const std::size_t end = token_end(text, pos, delimiters);
    tokens.push_back(text.substr(pos, end - pos));
    pos = end;
  }
  return tokens;
}

}  // namespace

// Owned copies of the split_views tokens, for callers that keep them past the text.
std::vector<std::string> split_tokens(std::string_view text, std::string_view delimiters) {
  const auto views = split_views(text, delimiters);
  return std::vector<std::string>(views.begin(), views.end());
}

// The rest starts one character after the head, skipping only the delimiter that ended it. "DEFINE
// X 1" split on blanks gives the head DEFINE and the rest " X 1", and a line of delimiters alone
// gives an empty head.
LineHead split_head(std::string_view line, std::string_view delimiters) {
  const std::size_t start = skip_delimiters(line, 0, delimiters);
  if (start == line.size()) return {};
  const std::size_t end = token_end(line, start, delimiters);
  LineHead head{std::string(line.substr(start, end - start)), {}};
  if (end < line.size()) head.rest = line.substr(end + 1);
  return head;
}

bool quotes_balanced(std::string_view text) {
  return std::ranges::count(text, '"') % 2 == 0;
}

// --- Numbers, byte operands, times -------------------------------------------

NumberToken parse_number(std::string_view token, int radix) {
  if (token.size() > kMaxNumberLength) return {std::nullopt, true};
  std::string s;
  for (char c : token) s += lower(c);
  std::string_view body = s;
  bool negative = false;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  int base = radix;
  if (body.starts_with("0x")) {
    base = 16;
    body.remove_prefix(2);
  } else if (!body.empty()) {
    const char last = body.back();
    if (last == 'h') {
      base = 16;
      body.remove_suffix(1);
    } else if ((last == 'b' || last == 'd') && radix <= 10) {
      base = last == 'b' ? 2 : 10;
      body.remove_suffix(1);
    }
  }
  long long value = 0;
  for (char c : body) {
    int digit = 16;
    if (is_digit(c))
      digit = c - '0';
    else if (c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    if (digit >= base) return {};
    value = std::min(value * base + digit, 1LL << 20);
  }
  if (negative ? value > 32768 : value > 65535) return {};
  return {static_cast<std::int32_t>(negative ? -value : value), false};
}

std::string too_long_message(std::string_view token) {
  return with_arg("Symbol '%s' is too long", token);
}

std::string converting_message(std::string_view token) {
  return with_arg(kConvertingInteger, token);
}

Result<std::vector<std::uint8_t>> operand_bytes(std::span<const std::string> tokens, int radix,
                                                std::size_t limit, Engine engine,
                                                std::string_view converting) {
  using Bytes = std::vector<std::uint8_t>;
  Bytes out;
  auto too_many = [&] { return fail(std::string(dialect(engine).too_many_bytes)); };
  for (const std::string& token : tokens) {
    if (token.starts_with('"')) {
      // Characters up to the closing quote are copied as bytes. Without one, the rest of the token
      // is copied, since substr takes npos as "to the end".
      const auto close = token.find('"', 1);
      const std::string_view text =
          std::string_view(token).substr(1, close == std::string::npos ? close : close - 1);
      if (out.size() + text.size() > limit) return too_many();
      out.insert(out.end(), text.begin(), text.end());
      continue;
    }
    // "&" makes a 16-bit value stored low byte first, so &300 in radix 10 gives 2C 01. Without
    // "&", values above 255 fail, and negatives keep their low byte, so -1 gives FF.
    const bool wide = token.starts_with('&');
    const std::string_view digits = std::string_view(token).substr(wide ? 1 : 0);
    const NumberToken n = parse_number(digits, radix);
    if (n.too_long) return fail(too_long_message(digits));
    if (!n.value || (!wide && *n.value > 255)) return fail(with_arg(converting, token));
    // Limits are checked before appending, so the result never exceeds limit.
    if (out.size() + (wide ? 2 : 1) > limit) return too_many();
    const auto v = static_cast<std::uint16_t>(*n.value);
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    if (wide) out.push_back(static_cast<std::uint8_t>(v >> 8));
  }
  return out;
}

Result<std::vector<std::uint8_t>> operand_bytes(std::string_view text, int radix, std::size_t limit,
                                                Engine engine, std::string_view converting) {
  return operand_bytes(split_tokens(text, kByteDelimiters), radix, limit, engine, converting);
}

// Takes H:M:S with one or two digits each, then optionally ":" or "-" with frames, or "." with
// hundredths. A single hundredths digit means tenths, so "0:1:2.5" gives 1 minute, 2 seconds and
// 50 hundredths.
std::optional<TimeValue> parse_time(std::string_view token) {
  std::size_t i = 0;
  auto field = [&](int& out) {
    if (i >= token.size() || !is_digit(token[i])) return false;
    out = token[i++] - '0';
    if (i < token.size() && is_digit(token[i])) out = out * 10 + (token[i++] - '0');
    return true;
  };
  auto colon = [&] { return i < token.size() && token[i++] == ':'; };
  TimeValue t;
  if (!field(t.hours) || !colon() || !field(t.minutes) || !colon() || !field(t.seconds))
    return std::nullopt;
  // The upper bounds are inclusive, so 24:60:60 passes.
  if (t.hours > 24 || t.minutes > 60 || t.seconds > 60) return std::nullopt;
  if (i == token.size()) return t;
  const char separator = token[i++];
  if (i == token.size()) return t;  // a separator alone adds nothing
  if (!is_digit(token[i])) return std::nullopt;
  const int d1 = token[i++] - '0';
  int d2 = -1;
  if (i < token.size() && is_digit(token[i])) d2 = token[i++] - '0';
  if (i != token.size()) return std::nullopt;
  if (separator == ':' || separator == '-')
    t.frames = d2 < 0 ? d1 : 10 * d1 + d2;
  else if (separator == '.')
    t.hundredths = d2 < 0 ? 10 * d1 : 10 * d1 + d2;
  else
    return std::nullopt;
  return t;
}

std::optional<std::int32_t> time_to_fields(const TimeValue& t, int rate) {
  // Frames may reach half the rate. At rate 50, 00:00:02.50 gives 50 * 2 + 0 + 50 * 50 / 100 = 125
  // fields.
  if (t.frames > rate / 2) return std::nullopt;
  const long long seconds = 3600LL * t.hours + 60LL * t.minutes + t.seconds;
  return static_cast<std::int32_t>(rate * seconds + t.frames + rate * t.hundredths / 100);
}

std::optional<std::int32_t> time_to_milliseconds(const TimeValue& t, int rate) {
  // Frames need a rate that passes rate_in_range and must stay below it. At rate 50, 00:00:01:10
  // gives 1000 + 1000 * 10 / 50 = 1200 ms.
  if (t.frames > 0 && (!rate_in_range(rate) || t.frames >= rate)) return std::nullopt;
  const int frames_ms = t.frames > 0 ? 1000 * t.frames / rate : 0;
  const long long seconds = 3600LL * t.hours + 60LL * t.minutes + t.seconds;
  return static_cast<std::int32_t>(1000 * seconds + frames_ms + 10 * t.hundredths);
}

// --- Language ----------------------------------------------------------------

Language::Language(Engine engine, int start_rate)
    : rate(start_rate),
      dialect_(&dialect(engine)),
      commands_(engine == Engine::kCompiler ? compiler_commands() : runner_commands()) {}

const CommandWord* Language::find_command(std::string_view word) const {
  // Called for every token of every expansion pass: reject on length and first letter.
  if (word.empty() || word.size() > 7) return nullptr;
  const char first = upper(word[0]);
  for (const auto& c : commands_)
    if (c.word.size() == word.size() && c.word[0] == first && iequals(c.word, word)) return &c;
  return nullptr;
}

const Symbol* Language::find_symbol(std::string_view name) const {
  auto it = symbols_.find(name);
  return it == symbols_.end() ? nullptr : &it->second;
}

void Language::remove_symbol(std::string_view name) {
  auto it = symbols_.find(name);
  if (it != symbols_.end()) symbols_.erase(it);
}

Status Language::add_symbol(std::string name, Symbol symbol) {
  // The flash symbol record holds 16 characters; longer names are refused rather
  // than silently merged with another name sharing the first 16.
  if (engine() == Engine::kCompiler && name.size() > kCompilerNameLength)
    return fail(too_long_message(name));
  // serial grows with every add, including a SET that replaces a name, and an entry with the same
  // name is overwritten.
  symbol.serial = next_serial_++;
  symbols_[std::move(name)] = std::move(symbol);
  return {};
}

// The body is stored untouched and param_count stays 0, so expand substitutes it without taking
// arguments.
Status Language::predefine(std::string name, std::string body) {
  Symbol macro;
  macro.body = std::move(body);
  return add_symbol(std::move(name), std::move(macro));
}

// The compiler counts every "?", capped at 17; the runner takes the highest N among tokens ?N or
// &?N. For "SEND ?1 ?3" the runner gives 3 and the compiler 2, and ?0, ?x or ?10000 fail in the
// runner.
Result<int> Language::count_params(std::string_view body) const {
  if (engine() == Engine::kCompiler) {
    return static_cast<int>(std::min<std::ptrdiff_t>(std::ranges::count(body, '?'), 17));
  }
  int count = 0;
  for (const std::string& token : split_tokens(body, " \t\r\n")) {
    std::string_view name = token;
    if (name.starts_with('&')) name.remove_prefix(1);
    if (!name.starts_with('?')) continue;
    const long n = read_leading_int(name.substr(1));
    if (n <= 0 || n > 9999) return fail(with_arg("Argument: %s out of range", token));
    count = std::max(count, static_cast<int>(n));
  }
  return count;
}

Status Language::substitute(const Symbol& macro, std::span<const std::string_view> values,
                            std::string& out, std::size_t& count) const {
  const std::string_view body = macro.body;
  if (engine() == Engine::kCompiler) {
    // Compiler: "?" followed by a digit 1..9 becomes that value plus a space, and "?" followed by
    // any other character drops both. count grows by the characters written, excluding the added
    // spaces.
    for (std::size_t i = 0; i < body.size();) {
      if (body[i] != '?') {
        out += body[i++];
        ++count;
        continue;
      }
      if (i + 1 < body.size() && body[i + 1] >= '1' && body[i + 1] <= '9') {
        const std::size_t d = static_cast<std::size_t>(body[i + 1] - '0');
        if (d > values.size()) return fail("Can't substitute parameter");
        out += values[d - 1];
        out += ' ';
        count += values[d - 1].size();
      }
      i += 2;  // "?" and the character after it
    }
    return {};
  }
  // Runner: each value ?1..?k must appear in the body. The body is rebuilt token by token with
  // single spaces, keeping any "&" prefix.
  const auto body_tokens = split_tokens(body, " \t\r\n");
  CallValues named;
  for (std::size_t k = 1; k <= values.size(); ++k) {
    const std::string key = "?" + std::to_string(k);
    const bool used = std::ranges::any_of(body_tokens, [&](const std::string& t) {
      return t == key || (t.starts_with('&') && std::string_view(t).substr(1) == key);
    });
    if (!used) return fail(with_arg("Value error %s", key));
    named[key] = std::string(values[k - 1]);
  }
  const std::size_t before = out.size();
  for (const std::string& token : body_tokens) {
    std::string_view t = token;
    if (t.starts_with('&')) {
      out += '&';
      t.remove_prefix(1);
    }
    if (t.starts_with('?')) {
      auto it = named.find(t);
      if (it == named.end()) return fail("Can't substitute parameter");
      out += it->second;
    } else {
      out += t;
    }
    out += ' ';
  }
  count += out.size() - before;
  return {};
}

Result<CallValues> Language::call_values(const Symbol& procedure, std::string_view name,
                                         std::string_view rest) const {
  CallValues values;
  // Arguments bind to parameter names in order, and their count must match exactly; a procedure
  // without parameters ignores rest.
  if (procedure.params.empty()) return values;
  const auto tokens = split_tokens(rest, " ,\t\r\n");
  if (tokens.size() > procedure.params.size())
    return fail(with_arg("Too many parameters to %s", name));
  if (tokens.size() < procedure.params.size())
    return fail(with_arg("Insufficient parameters to %s", name));
  for (std::size_t i = 0; i < tokens.size(); ++i) values[procedure.params[i]] = tokens[i];
  return values;
}

// Each pass rewrites the whole line, and the first pass that changes nothing ends the loop. With
// DEFINE A B and DEFINE B 5, "SEND A" becomes "SEND B ", then "SEND 5 ", and the third pass
// returns it. A macro that expands to itself fails after 10 passes.
Result<std::string> Language::expand(std::string_view line, const CallValues* call) const {
  const bool runner = engine() == Engine::kRunner;
  std::string current(line);
  for (int pass = 0; pass < 10; ++pass) {
    if (runner) current = apply_at_codes(current, at_codes);
    if (!quotes_balanced(current)) return fail("String termination missing");
    // tokens are views into copy, which lives until the end of the pass. The compiler strips
    // at-codes here, while the runner has already replaced them.
    const std::string copy = runner ? current : strip_at_codes(current);
    const auto tokens = split_views(copy, runner ? " =,\t\r\n" : kWordDelimiters);
    // A runner line with more than 89 tokens is returned without expansion.
    if (dialect_->max_expand_tokens != 0 && tokens.size() > dialect_->max_expand_tokens)
      return current;

    std::string out;
    out.reserve(copy.size() + 64);
    std::size_t count = 0;
    bool changed = false;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
      std::string_view token = tokens[i];
      // A raw command word as the first token returns this pass's line unchanged. Later in the
      // line, it drops itself and every token after it.
      if (const CommandWord* word = find_command(token); word != nullptr && word->raw) {
        if (i == 0) return current;
        break;  // a raw word later in the line cuts it there
      }
      if (token.starts_with('&')) {
        if (count > kMaxLineLength) return fail("Expansion exeeds max line length");
        out += '&';
        ++count;
        token.remove_prefix(1);
      }
      const Symbol* symbol = nullptr;
      const auto value =
          runner && call != nullptr ? call->find(token) : CallValues::const_iterator{};
      // Runner procedure arguments replace their parameter names. changed is set only if the text
      // differs, so a name bound to itself forces no further passes.
      if (runner && call != nullptr && value != call->end()) {
        changed = changed || value->second != token;
        out += value->second;
        count += value->second.size();
      } else if ((symbol = find_symbol(token)) != nullptr && symbol->kind == Symbol::Kind::kMacro) {
        changed = true;
        const auto n = static_cast<std::size_t>(symbol->param_count);
        if (n == 0) {
          out += symbol->body;
          count += symbol->body.size();
        } else {
          // The macro consumes the next n tokens as its values and must find all of them on the
          // line.
          if (i + n >= tokens.size()) return fail(with_arg("Insufficient parameters to %s", token));
          if (Status s = substitute(*symbol, std::span(tokens).subspan(i + 1, n), out, count); !s)
            return fail(s.error);
          i += n;
        }
      } else {
        out += token;
        count += token.size();
      }
      out += ' ';
      // count excludes the separating spaces, so this checks only the characters of the tokens
      // written so far.
      if (count >= kMaxLineLength) return fail("Expansion exeeds max line length");
    }
    current = std::move(out);
    if (!changed) return current;
  }
  return fail("Unable to expand line after 10 passes");
}

// Body tokens are joined with a space after each, so "X 1 2" defines X as "1 2 ". Command names
// are refused, and the runner accepts a second definition of a macro with the same joined body.
Status Language::define(std::string_view rest) {
  const auto tokens = split_tokens(rest, kWordDelimiters);
  if (tokens.empty()) return fail("Define requires at least 2 parameters.");
  const std::string& name = tokens[0];
  if (tokens.size() == 1) return fail(with_arg("Macro '%s' has no body.", name));
  std::string body;
  for (std::size_t i = 1; i < tokens.size(); ++i) body += tokens[i] + " ";
  if (find_command(name) != nullptr)
    return fail(with_arg(engine() == Engine::kCompiler ? "Attempt to redefine: '%s'"
                                                       : "Attempt to redefine command: '%s'",
                         name));
  if (const Symbol* old = find_symbol(name)) {
    // The runner tolerates an include file read twice.
    if (engine() == Engine::kRunner && old->kind == Symbol::Kind::kMacro && old->body == body)
      return {};
    return fail(with_arg("Attempt to redefine: '%s'", name));
  }
  auto params = count_params(body);
  if (!params.ok()) return params.failure();
  Symbol macro;
  macro.body = std::move(body);
  macro.param_count = *params.value;
  return add_symbol(name, std::move(macro));
}

// SET needs an existing symbol and replaces it with a fresh macro, which gets a new serial.
Status Language::set(std::string_view rest) {
  const auto tokens = split_tokens(rest, kWordDelimiters);
  if (tokens.empty()) return fail("Set requires a parameter.");
  const std::string& name = tokens[0];
  if (find_command(name) != nullptr || !has_symbol(name))
    return fail(with_arg("'%s' is not a defined symbol.", name));
  if (tokens.size() == 1) return fail(with_arg("Macro '%s' has no body.", name));
  Symbol macro;
  for (std::size_t i = 1; i < tokens.size(); ++i) macro.body += tokens[i] + " ";
  auto params = count_params(macro.body);
  if (!params.ok()) return params.failure();
  macro.param_count = *params.value;
  remove_symbol(name);
  return add_symbol(name, std::move(macro));
}

Status Language::forget(std::string_view rest) {
  const auto tokens = split_tokens(rest, kWordDelimiters);
  if (tokens.empty()) return fail("Forget requires a parameter.");
  if (find_command(tokens[0]) != nullptr || !has_symbol(tokens[0]))
    return fail(with_arg("'%s' is not a defined symbol.", tokens[0]));
  remove_symbol(tokens[0]);
  return {};
}

// The new radix is always read in radix 10, so "16" and "10h" both give 16.
Status Language::set_radix(std::string_view rest) {
  const auto tokens = split_tokens(rest, " =\t");
  if (tokens.empty()) return fail("RADIX requires a parameter.");
  const NumberToken n = parse_number(tokens[0], 10);
  if (n.too_long) return fail(too_long_message(tokens[0]));
  if (!n.value) return fail(converting_message(tokens[0]));
  if (*n.value < 2 || *n.value > 16) return fail("Radix must be between 2..16 -");
  radix = *n.value;
  return {};
}

// No operand or FOREVER gives -1, the same as an explicit -1. Other counts are read in the current
// radix and must lie in -1..10000.
Result<std::int32_t> Language::repeat_count(std::string_view rest) const {
  const auto tokens = split_tokens(rest, kWordDelimiters);
  if (tokens.empty() || iequals(tokens[0], "FOREVER")) return -1;
  const NumberToken n = parse_number(tokens[0], radix);
  if (n.too_long) return fail(too_long_message(tokens[0]));
  if (!n.value) return fail(std::string(kRepeatNotNumber));
  if (*n.value < -1 || *n.value > 10000) return fail(std::string(kRepeatOutOfRange));
  return *n.value;
}

// Accepts "IF name" or "IF DEFINED name" and answers whether name is a symbol; tokens after the
// name are ignored.
Result<bool> Language::exit_if(std::string_view rest) const {
  const auto tokens = split_tokens(rest, kWordDelimiters);
  if (tokens.empty()) return fail("IF expected.");
  if (!iequals(tokens[0], "IF")) return fail("IF expected not: ");
  std::size_t i = 1;
  if (i < tokens.size() && iequals(tokens[i], "DEFINED")) ++i;
  if (i >= tokens.size()) return fail("EXIT IF requires a symbol name.");
  return has_symbol(tokens[i]);
}

Result<int> Language::set_rate(std::string_view rest) {
  const bool compiler = engine() == Engine::kCompiler;
  const auto tokens = split_tokens(rest, kWordDelimiters);
  if (tokens.empty()) return fail(compiler ? "Frame rate expected." : "RATE value required.");
  // read_leading_int takes only the leading digits, so "50x" sets 50 and a token without digits
  // counts as 0. The rate stored here is used by later convert_time calls.
  const long value = read_leading_int(tokens[0]);
  if (value == 0)
    return fail(compiler ? with_arg("Frame rate is not a number: %s", tokens[0])
                         : "Illegal RATE value.");
  if (value < kMinRate || value > kMaxRate)
    return fail(compiler ? with_arg("Frame rate out of range (25-100): %s", tokens[0])
                         : "Rate must be in range 25..100");
  rate = static_cast<int>(value);
  return rate;
}

// An optional keyword from the dialect's list is removed and upper-cased. EVENT also needs a known
// event name in any letter case, and the compiler splits on "+" as well.
Result<WaitRequest> Language::parse_wait(std::string_view rest) const {
  const bool compiler = engine() == Engine::kCompiler;
  auto tokens = split_tokens(rest, dialect_->wait_delimiters);
  if (tokens.empty()) return fail(compiler ? "Time parameter expected" : "WAIT parameter expected");
  WaitRequest request;
  const auto& keywords = dialect_->wait_keywords;
  if (std::ranges::any_of(keywords, [&](auto k) { return iequals(k, tokens[0]); })) {
    request.keyword = upper_case(tokens[0]);
    tokens.erase(tokens.begin());
    if (tokens.empty())
      return fail(compiler ? "Wait parameter expected" : "WAIT parameter expected");
  }
  if (request.keyword == "EVENT") {
    request.event = event_number(tokens[0]);
    if (!request.event) return fail(compiler ? with_arg("Invalid event: %s", tokens[0]) : "");
  }
  request.operands = std::move(tokens);
  return request;
}

Result<UntilRequest> Language::parse_until(std::string_view rest) const {
  auto tokens = split_tokens(rest, kWordDelimiters);
  UntilRequest request;
  const auto& keywords = dialect_->until_keywords;
  if (!tokens.empty() &&
      std::ranges::any_of(keywords, [&](auto k) { return iequals(k, tokens[0]); })) {
    request.keyword = upper_case(tokens[0]);
    tokens.erase(tokens.begin());
  }
  // An optional TIME word after the keyword is dropped.
  if (!tokens.empty() && iequals(tokens[0], "TIME")) tokens.erase(tokens.begin());
  if (tokens.empty()) return fail("Time parameter expected");
  request.operands = std::move(tokens);
  return request;
}

// The compiler converts to fields and the runner to milliseconds, both at the rate last set.
Result<std::int32_t> Language::convert_time(std::string_view token) const {
  const auto time = parse_time(token);
  std::optional<std::int32_t> value;
  if (time)
    value = engine() == Engine::kCompiler ? time_to_fields(*time, rate)
                                          : time_to_milliseconds(*time, rate);
  if (!value) return fail(with_arg("Converting time: %s", token));
  return *value;
}

Result<std::vector<std::uint8_t>> Language::bytes(std::string_view rest, bool output) const {
  if (rest.size() > kMaxLineLength) return fail("Max. line length exeeded.");
  // OUTPUT uses the dialect's byte limit and anything else uses kMaxSendBytes. Only runner OUTPUT
  // reports conversion errors with kConvertingNumber.
  const bool runner_output = output && engine() == Engine::kRunner;
  return operand_bytes(rest, radix, output ? dialect_->output_byte_limit : kMaxSendBytes, engine(),
                       runner_output ? kConvertingNumber : kConvertingInteger);
}

}  // namespace murivel::sequence
