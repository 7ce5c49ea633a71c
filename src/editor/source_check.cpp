/*
 * Serves the sequence editor in two ways: classify_line splits one source line into coloured
 * spans, and check_source compiles a whole text to report a problem. classify_line walks the line
 * once, skipping separators, and tags each token as a comment, string, time, number, function name
 * or statement word; a token that matches none gets no span. check_source writes the text to a new
 * temporary folder, compiles that copy with the caller's include settings, removes the folder, and
 * rewrites the compiler's message so that it names the user's file instead of the copy.
 */
#include "editor/source_check.h"

#include <system_error>

#include "core/function_codes.h"
#include "core/text.h"
#include "platform/paths.h"
#include "sequence/compiler.h"
#include "sequence/language.h"

namespace murivel::editor {

namespace fs = std::filesystem;

namespace {

bool is_blank(char16_t c) {
  // Spaces, tabs, commas and equals signs all separate tokens and are never coloured.
  return c == u' ' || c == u'\t' || c == u',' || c == u'=';
}

bool is_digit(char16_t c) {
  return c >= u'0' && c <= u'9';
}

std::string ascii_upper(std::u16string_view word) {
  std::string out;
  for (char16_t c : word) {
    // Any character above ASCII makes the whole word empty, so it can match no function or
    // statement name.
    if (c > 0x7F) return {};
    out.push_back(c >= u'a' && c <= u'z' ? static_cast<char>(c - 32) : static_cast<char>(c));
  }
  return out;
}

bool is_statement_word(const std::string& upper) {
  // A word counts when either the compiler's or the runner's command list holds it.
  for (auto words : {sequence::compiler_commands(), sequence::runner_commands()})
    for (const auto& c : words)
      if (c.word == upper) return true;
  return false;
}

bool is_function_name(const std::string& upper) {
  for (const auto& f : kFunctionCodes)
    if (f.name == upper) return true;
  return false;
}

// 12, -3, &7, &-38, 0x1F, &0x0005, 12h
bool is_number(std::u16string_view t) {
  // The & and - prefixes are each optional, in that order, and a digit must follow them, so 0x1F
  // passes but x1F does not.
  if (!t.empty() && t[0] == u'&') t.remove_prefix(1);
  if (!t.empty() && t[0] == u'-') t.remove_prefix(1);
  if (t.empty() || !is_digit(t[0])) return false;
  if (t.size() > 2 && t[0] == u'0' && (t[1] == u'x' || t[1] == u'X')) t.remove_prefix(2);
  // After the prefixes only the set of characters is checked, so 12h and &0x0005 both pass.
  for (char16_t c : t) {
    const bool hex = (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
    if (!is_digit(c) && !hex && c != u'h' && c != u'H') return false;
  }
  return true;
}

// 00:00:05, 1:02:03:12, 00:00:15.5
bool is_time(std::u16string_view t) {
  bool colon = false;
  for (char16_t c : t) {
    if (c == u':') {
      colon = true;
    } else if (!is_digit(c) && c != u'.') {
      return false;
    }
  }
  // Needs at least one colon and a leading digit, with dots allowed as in 00:00:15.5; `t` is never
  // empty here because classify_line passes only non-empty tokens.
  return colon && is_digit(t.front());
}

}  // namespace

std::vector<SyntaxSpan> classify_line(std::u16string_view line) {
  std::vector<SyntaxSpan> spans;
  std::size_t i = 0;
  while (i < line.size()) {
    const char16_t c = line[i];
    if (is_blank(c)) {
      ++i;
      continue;
    }
    if (c == u';') {
      // A semicolon outside a string comments out the rest of the line.
      spans.push_back({i, line.size() - i, SyntaxClass::kComment});
      break;
    }
    if (c == u'"') {
      const auto close = line.find(u'"', i + 1);
      // An unclosed quote runs the string to the end of the line.
      const std::size_t end = close == std::u16string_view::npos ? line.size() : close + 1;
      spans.push_back({i, end - i, SyntaxClass::kString});
      i = end;
      continue;
    }
    std::size_t end = i;
    // A token ends at a separator, a semicolon or a quote, so 12;x gives a number and then a
    // comment.
    while (end < line.size() && !is_blank(line[end]) && line[end] != u';' && line[end] != u'"')
      ++end;
    const auto token = line.substr(i, end - i);
    const std::string upper = ascii_upper(token);
    // The order sets priority: a word that is both a function name and a statement word is
    // coloured as a function name.
    if (is_time(token)) {
      spans.push_back({i, token.size(), SyntaxClass::kTime});
    } else if (is_number(token)) {
      spans.push_back({i, token.size(), SyntaxClass::kNumber});
    } else if (!upper.empty() && is_function_name(upper)) {
      spans.push_back({i, token.size(), SyntaxClass::kFunctionName});
    } else if (!upper.empty() && is_statement_word(upper)) {
      spans.push_back({i, token.size(), SyntaxClass::kStatement});
    }
    i = end;
  }
  return spans;
}

std::optional<CheckProblem> check_source(std::string_view bytes, const fs::path& source,
                                         const CheckOptions& options) {
  std::error_code ec;
  // The compiler works from a file, so the text goes to source.seq in a new temporary folder,
  // readable and writable by its owner only.
  const auto folder = platform::make_temporary_folder("murivel-check-");
  const fs::path temp = folder ? *folder / "source.seq" : fs::path();
  if (!folder || !platform::write_file_atomic(temp, bytes, 0600)) {
    if (folder) fs::remove_all(*folder, ec);
    return CheckProblem{0, "The text could not be checked: no room for a temporary copy"};
  }

  sequence::CompileOptions compile;
  compile.source = temp;
  compile.standard_include = options.standard_include;
  compile.include_folder = options.include_folder;
  compile.unit = options.unit;
  const auto result = sequence::compile_image(compile);
  // The folder is removed before the result is looked at, so the copy is gone whatever the
  // outcome.
  fs::remove_all(*folder, ec);
  if (result.ok()) return std::nullopt;

  // The compiler names the temporary copy; the user knows the file by its own name.
  const std::string temp_name = fs::absolute(temp, ec).lexically_normal().string();
  const std::string shown = source.empty() ? std::string("(new file)") : source.string();
  auto own_name = [&](std::string text) {
    for (auto at = text.find(temp_name); at != std::string::npos; at = text.find(temp_name, at))
      text.replace(at, temp_name.size(), shown), at += shown.size();
    return text;
  };
  const auto& error = *result.error;
  CheckProblem problem;
  problem.message = own_name(error.message);
  // An error in the copy keeps its bare message and its line; an error in another file, such as an
  // included one, carries no line, so the full error text becomes the message, with its line
  // breaks turned into spaces to keep it on one line.
  if (error.file == temp_name || error.file == temp.string()) {
    problem.line = error.line;
  } else {
    problem.message = own_name(sequence::error_text(error));
    for (auto at = problem.message.find('\n'); at != std::string::npos;
         at = problem.message.find('\n', at))
      problem.message.replace(at, 1, " ");
  }
  return problem;
}

}  // namespace murivel::editor
