/*
 * Turns a sequence source file and its includes into a flash image held in a byte vector.
 * Compiler::run writes an optional legend record and a call to the body, then compiles the
 * standard include and the source through include_file. include_file feeds each line to
 * compile_line, which expands macros, finds the first word in kStatements or among the procedure
 * symbols, and runs the handler that emits opcodes. stack_ tracks open PROC and REPEAT blocks, and
 * start_ records where top-level code begins so run can patch the call's target. compile adds
 * writing the image to disk.
 */
#include "sequence/compiler.h"

#include <array>
#include <cstdlib>
#include <new>
#include <string_view>
#include <utility>

#include "platform/paths.h"
#include "sequence/image.h"
#include "sequence/language.h"

namespace murivel::sequence {
namespace {

constexpr int kFlashRate = 50;
constexpr std::size_t kMaxIncludeDepth = 10;
// Counts the top-level entry, so push refuses once 100 blocks are on the stack.
constexpr std::size_t kStackSize = 100;
// Checked as kCodeLimit + 10, so an image of up to 8202 bytes is accepted.
constexpr std::size_t kCodeLimit = 8192;
enum Block : std::uint8_t { kTopLevel = 1, kInProc = 2, kInLoop = 3 };

std::string full_path(const std::filesystem::path& path) {
  std::error_code ec;
  auto abs = std::filesystem::absolute(path, ec);
  // When the path cannot be made absolute, it is shown as given.
  return ec ? path.string() : abs.lexically_normal().string();
}

class Compiler {
 public:
  explicit Compiler(const CompileOptions& options)
      : options_(options), lang_(Engine::kCompiler, kFlashRate), file_(options.source.string()) {
    // This bottom entry is never popped, so stack_.back() is always valid.
    stack_.push_back(kTopLevel);
  }

  CompileResult run();

  using Handler = Status (Compiler::*)(std::string_view rest);
  static const std::array<StatementRow<Handler>, 22> kStatements;

 private:
  void emit(std::uint8_t byte) {
    // Only the first byte emitted with no open PROC or REPEAT sets start_. The header of at least
    // five bytes comes first, so a real start is never 0.
    if (stack_.back() == kTopLevel && start_ == 0) start_ = code_.size();
    code_.push_back(byte);
  }
  void emit_packed(std::int32_t value) {
    std::vector<std::uint8_t> bytes;
    write_packed(bytes, value);
    for (auto b : bytes) emit(b);
  }
  Status push(Block block) {
    if (stack_.size() >= kStackSize) return fail("Compiler stack overflow");
    stack_.push_back(block);
    return {};
  }
  // Pops the innermost block; the top level is never popped.
  bool pop(Block expected) {
    // On a mismatch the block is still removed, and false lets the handler fail.
    if (stack_.size() <= 1) return false;
    const auto got = stack_.back();
    stack_.pop_back();
    return got == expected;
  }

  bool report(std::string message) {
    // The error always names the file and line being compiled at that moment.
    error_ = CompileError{full_path(file_), line_, std::move(message)};
    return false;
  }
  bool include(std::string_view spec);
  bool include_file(const std::string& name, const std::string& not_found_note = {});
  Status compile_line(std::string_view text, bool& skip_rest);

  Status send(std::string_view rest);
  Status output(std::string_view rest);
  Status wait(std::string_view rest);
  Status rate(std::string_view rest);
  Status call(std::string_view rest);
  Status proc(std::string_view rest);
  Status endproc(std::string_view rest);
  Status repeat(std::string_view rest);
  Status again(std::string_view rest);
  Status until(std::string_view rest);
  Status end(std::string_view rest);
  Status include_statement(std::string_view rest);
  Status define(std::string_view rest) { return lang_.define(rest); }
  Status set(std::string_view rest) { return lang_.set(rest); }
  Status forget(std::string_view rest) { return lang_.forget(rest); }
  Status radix(std::string_view rest) { return lang_.set_radix(rest); }
  Status exit(std::string_view rest);
  Status nothing(std::string_view) { return {}; }
  Status exec(std::string_view) { return fail("EXEC is not used in FLASH sequence files."); }

  const CompileOptions& options_;
  Language lang_;
  std::vector<std::uint8_t> code_;
  std::vector<std::uint8_t> stack_;
  std::size_t start_ = 0;  // 0 = not set; the header always precedes the body
  std::string file_;
  int line_ = 0;
  std::size_t depth_ = 0;
  bool exit_file_ = false;
  std::optional<CompileError> error_;
};

// One row per statement: word, raw (not macro-expanded first), handler.
constexpr std::array<StatementRow<Compiler::Handler>, 22> Compiler::kStatements{{
    {"SEND", false, &Compiler::send},
    {"WAIT", false, &Compiler::wait},
    {"SET", true, &Compiler::set},
    {"GET", true, &Compiler::nothing},
    {"DEFINE", true, &Compiler::define},
    {"CALL", false, &Compiler::call},
    {"INCLUDE", true, &Compiler::include_statement},
    {"OUTPUT", false, &Compiler::output},
    {"POLL", false, &Compiler::nothing},
    {"RATE", false, &Compiler::rate},
    {"FORGET", true, &Compiler::forget},
    {"SYMBOLS", false, &Compiler::nothing},
    {"PROC", true, &Compiler::proc},
    {"ENDPROC", false, &Compiler::endproc},
    {"REPEAT", false, &Compiler::repeat},
    {"AGAIN", false, &Compiler::again},
    {"UNTIL", false, &Compiler::until},
    {"END", false, &Compiler::end},
    {"EXEC", false, &Compiler::exec},
    {"REM", true, &Compiler::nothing},
    {"RADIX", true, &Compiler::radix},
    {"EXIT", true, &Compiler::exit},
}};
constexpr auto kCompilerWords = command_words(Compiler::kStatements);

CompileResult Compiler::run() {
  if (!std::filesystem::is_regular_file(options_.source)) {
    report(with_arg("Can't open file: %s", options_.source.string()));
    // line_ is still 0 here, so the error belongs to no line.
    return {{}, error_};
  }
  (void)lang_.predefine("__SC__", "1");  // short names: never refused
  if (options_.title) {
    // Legend record: opcode, the title's bytes, then a NUL terminator.
    code_.push_back(kOpLegend);
    code_.insert(code_.end(), options_.title->begin(), options_.title->end());
    code_.push_back(0);
  }
  const std::size_t call_at = code_.size();
  // The two zero bytes after kOpCallProc are patched with the body's offset once the source is
  // compiled.
  code_.insert(code_.end(), {kOpCallProc, 0, 0, 0, kOpEnd});
  if (code_.size() > kCodeLimit + 10) {  // a title alone may not overflow the image
    report("Compiled code exceeds size limit");
    return {{}, error_};
  }

  // The standard include is compiled before _UNIT is predefined, so only the source sees it.
  if (options_.standard_include && !include_file(options_.standard_include->string()))
    return {{}, error_};
  (void)lang_.predefine("_UNIT", std::to_string(options_.unit));
  if (!include_file(options_.source.string())) return {{}, error_};
  // A PROC or REPEAT still open at the end of the source leaves more than the top-level entry.
  if (stack_.size() != 1) {
    report("Unexpected end");
    return {{}, error_};
  }
  // If the source emitted no top-level code, this byte itself sets start_, and the call then
  // targets a bare kOpEndProc.
  emit(kOpEndProc);
  // The offset is stored low byte first: 0x012C is stored as 0x2C, 0x01. The size limit keeps
  // every offset within 16 bits.
  code_[call_at + 1] = static_cast<std::uint8_t>(start_ & 0xFF);
  code_[call_at + 2] = static_cast<std::uint8_t>(start_ >> 8);
  return {std::move(code_), std::nullopt};
}

bool Compiler::include_file(const std::string& name, const std::string& not_found_note) {
  if (depth_ >= kMaxIncludeDepth) return report(with_arg("Include file nested too deep: %s", name));
  auto lines = read_source(name, Engine::kCompiler);
  // The not-found note, such as the list of searched folders, is appended to the reader's message.
  if (!lines) return report(lines.error + not_found_note);

  // file_ and line_ are restored after the include, so later errors name the including file's line
  // again.
  const std::string saved_file = std::exchange(file_, name);
  const int saved_line = std::exchange(line_, 0);
  ++depth_;
  bool ok = true;
  for (const SourceLine& line : *lines) {
    line_ = line.number;
    bool skip_rest = false;
    if (Status s = compile_line(line.text, skip_rest); !s) {
      // A failure already reported deeper keeps its first message; otherwise the status's message
      // is recorded here.
      ok = error_.has_value() ? false : report(s.error);
      break;
    }
    if (error_) {
      ok = false;
      break;
    }
    // EXIT ends only this file; the file that included it goes on with its next line.
    if (skip_rest) break;
  }
  --depth_;
  file_ = saved_file;
  line_ = saved_line;
  return ok;
}

Status Compiler::compile_line(std::string_view text, bool& skip_rest) {
  auto expanded = lang_.expand(text);
  if (!expanded.ok()) return expanded.failure();
  const LineHead head = split_head(*expanded.value);
  // A line with no words emits nothing.
  if (head.word.empty()) return {};

  Status result;
  if (const CommandWord* command = lang_.find_command(head.word)) {
    // command_row maps the matched word to its row in kStatements, whose handler takes the rest of
    // the line.
    result = (this->*kStatements[lang_.command_row(*command)].handler)(head.rest);
  } else if (const Symbol* sym = lang_.find_symbol(head.word);
             sym != nullptr && sym->kind == Symbol::Kind::kProcedure) {
    // A procedure called by its bare name emits the same four-byte shape as the header's call:
    // opcode, offset low, offset high, zero.
    const std::size_t target = sym->offset;
    emit(kOpCallProc);
    emit(static_cast<std::uint8_t>(target & 0xFF));
    emit(static_cast<std::uint8_t>(target >> 8));
    emit(0);
  } else {
    return fail(with_arg("'%s' is not a valid command.", head.word));
  }
  if (!result) return result;
  // The flag is cleared here, so an EXIT affects only the file that holds it.
  if (exit_file_) {
    exit_file_ = false;
    skip_rest = true;
  }
  // Checked after every line; a failed compile returns no image.
  if (code_.size() > kCodeLimit + 10) return fail("Compiled code exceeds size limit");
  return {};
}

Status Compiler::send(std::string_view rest) {
  auto bytes = lang_.bytes(rest);
  if (!bytes.ok()) return bytes.failure();
  auto& b = *bytes.value;
  if (b.size() < 3) return fail("Send requires at least 3 parameters.");
  // A unit of -1 addresses all units: flag in the address byte, unit byte 0.
  const auto tokens = split_tokens(rest, kByteDelimiters);
  // When the second operand parses as -1 in the current radix, the message goes to all units: the
  // flag is set on the first byte and the unit byte becomes 0.
  if (tokens.size() > 1 && parse_number(tokens[1], lang_.radix).value == -1) {
    b[0] |= kAllUnitsFlag;
    b[1] = 0;
  }
  emit(kOpSend);
  // The byte count precedes the bytes, so the reader knows the length.
  emit(static_cast<std::uint8_t>(b.size()));
  for (auto byte : b) emit(byte);
  return {};
}

Status Compiler::output(std::string_view rest) {
  auto bytes = lang_.bytes(rest, true);
  if (!bytes.ok()) return bytes.failure();
  if (bytes.value->empty()) return fail(std::string(lang_.rules().output_empty));
  emit(kOpOutput);
  emit(static_cast<std::uint8_t>(bytes.value->size()));
  for (auto byte : *bytes.value) emit(byte);
  return {};
}

Status Compiler::wait(std::string_view rest) {
  auto request = lang_.parse_wait(rest);
  if (!request.ok()) return request.failure();
  const auto& operands = request.value->operands;
  if (operands.size() > 1)
    return fail(with_arg("Additional parameters not supported: %s", operands[1]));
  // A WAIT for an event emits its one event byte; any other WAIT is converted as a time.
  if (request.value->event) {
    emit(kOpWaitEvent);
    emit(*request.value->event);
    return {};
  }
  auto fields = lang_.convert_time(operands[0]);
  if (!fields.ok()) return fields.failure();
  emit(kOpWaitFor);
  emit_packed(*fields.value);
  return {};
}

Status Compiler::rate(std::string_view rest) {
  auto r = lang_.set_rate(rest);
  if (!r.ok()) return r.failure();
  emit(kOpRate);
  emit(static_cast<std::uint8_t>(*r.value));
  return {};
}

Status Compiler::call(std::string_view rest) {
  const auto tokens = split_tokens(rest, kWordDelimiters);
  if (tokens.empty()) return fail("Filename expected.");
  // CALL does not read the file; it emits the name, at most 16 characters, NUL-terminated after
  // kOpInclude.
  if (tokens[0].size() > 16) return fail("Filename greater than 16 chars.");
  emit(kOpInclude);
  for (char c : tokens[0]) emit(static_cast<std::uint8_t>(c));
  emit(0);
  return {};
}

Status Compiler::proc(std::string_view rest) {
  const auto tokens = split_tokens(rest, kWordDelimiters);
  // A PROC with no name is accepted and emits nothing.
  if (tokens.empty()) return {};
  const std::string& name = tokens[0];
  // Any top-level byte sets start_, and from then on no procedure may be defined.
  if (start_ != 0)
    return fail(with_arg("Procedure must be defined before body of sequence: %s", name));
  if (lang_.find_command(name) != nullptr || lang_.has_symbol(name))
    return fail(with_arg("Attempt to redefine %s", name));
  if (tokens.size() > 1) return fail("PROC variables not used in FLASH seq files");
  Symbol procedure;
  procedure.kind = Symbol::Kind::kProcedure;
  // The offset is where the procedure's first byte will be emitted, and calls by name jump there.
  procedure.offset = code_.size();
  if (Status s = lang_.add_symbol(name, std::move(procedure)); !s) return s;
  return push(kInProc);
}

Status Compiler::endproc(std::string_view) {
  // Emitted before the pop, while kInProc is still on top, so this byte can never be taken as the
  // start of top-level code.
  emit(kOpEndProc);
  if (!pop(kInProc)) return fail("ENDPROC not expected");
  return {};
}

Status Compiler::repeat(std::string_view rest) {
  auto count = lang_.repeat_count(rest);
  if (!count.ok()) return count.failure();
  emit(kOpRepeat);
  emit_packed(*count.value);
  return push(kInLoop);
}

Status Compiler::again(std::string_view) {
  // Popping first means a mismatched block is dropped even though the compile fails.
  if (!pop(kInLoop)) return fail("AGAIN without matching REPEAT");
  emit(kOpAgain);
  return {};
}

Status Compiler::until(std::string_view rest) {
  if (!pop(kInLoop)) return fail("UNTIL before matching REPEAT");
  auto request = lang_.parse_until(rest);
  if (!request.ok()) return request.failure();
  const auto& operands = request.value->operands;
  if (operands.size() > 1)
    return fail(with_arg("Additional parameters not supported: %s", operands[1]));
  auto fields = lang_.convert_time(operands[0]);
  if (!fields.ok()) return fields.failure();
  // The keyword ELAPSED selects kOpUntilElapsed; any other keyword gives kOpUntil.
  emit(request.value->keyword == "ELAPSED" ? kOpUntilElapsed : kOpUntil);
  emit_packed(*fields.value);
  return {};
}

Status Compiler::end(std::string_view) {
  // END is only checked for position and emits nothing.
  if (stack_.back() != kTopLevel) return fail("Unexpected END");
  return {};
}

Status Compiler::exit(std::string_view rest) {
  auto defined = lang_.exit_if(rest);
  if (!defined.ok()) return defined.failure();
  // compile_line turns this flag into skip_rest after the statement succeeds.
  exit_file_ = *defined.value;
  return {};
}

Status Compiler::include_statement(std::string_view rest) {
  const auto start = rest.find_first_not_of(" \t");
  rest = start == std::string_view::npos ? std::string_view{} : rest.substr(start);
  std::string name;
  if (rest.starts_with('<')) {
    const auto close = rest.find('>', 1);
    // A missing closing ">" takes the rest of the line. "<std.inc>" has close at 8, so 7
    // characters give std.inc.
    name = std::string(rest.substr(1, close == std::string_view::npos ? close : close - 1));
    if (!name.empty() && options_.include_folder) {
      std::string folder = *options_.include_folder;
      // Leading spaces are dropped and a slash is added, so folder "inc" and name "a.inc" give
      // "inc/a.inc".
      folder.erase(0, folder.find_first_not_of(' '));
      if (!folder.empty() && folder.back() != '/') folder += '/';
      name = folder + name;
    }
  } else if (rest.starts_with('"')) {
    const auto close = rest.find('"', 1);
    name = std::string(rest.substr(1, close == std::string_view::npos ? close : close - 1));
  } else {
    name = std::string(rest);
  }
  if (name.empty()) return fail("Include filename expected.");
  if (depth_ >= kMaxIncludeDepth) return fail(with_arg("Include file nested too deep: %s", name));
  // The search starts from the current file; when nothing is found, the bare name is read and its
  // failure lists the folders searched.
  const IncludeLookup lookup = find_include(name, file_);
  const bool read = lookup.found ? include_file(lookup.path.string())
                                 : include_file(name, searched_folders(lookup));
  // include_file has already set error_, so this empty message is never recorded over it.
  if (!read) return fail(std::string());  // already reported
  return {};
}

}  // namespace

CompileResult compile_image(const CompileOptions& options) {
  try {
    Compiler compiler(options);
    return compiler.run();
  } catch (const std::bad_alloc&) {
    // An allocation failure anywhere in compiling becomes an error that belongs to no line.
    return {{}, CompileError{full_path(options.source), 0, "Out of memory, SEND abandonded"}};
  }
}

CompileResult compile(const CompileOptions& options) {
  CompileResult result = compile_image(options);
  if (!result.ok()) return result;
  const auto out = options.output.value_or(default_output_path(options.source));
  const std::string_view bytes(reinterpret_cast<const char*>(result.image.data()),
                               result.image.size());
  // When writing fails, the image stays in the result, but the error makes ok() false.
  if (const Status written = platform::write_file_atomic(out, bytes, 0644); !written)
    result.error = CompileError{full_path(options.source), 0,
                                with_arg("Unable to open file: %s", out.string()) +
                                    platform::out_of_space_reason(written)};
  return result;
}

std::string error_text(const CompileError& error) {
  std::string text = "File: " + error.file + "\n";
  // A line of 0 drops the line number and shows "Error: " instead.
  text += error.line != 0 ? "Error line: " + std::to_string(error.line) + " - " : "Error: ";
  return text + error.message;
}

std::filesystem::path default_output_path(const std::filesystem::path& source) {
  auto out = std::filesystem::absolute(source).lexically_normal();
  // The path is made absolute before the extension changes, so a relative "a/b.seq" becomes an
  // absolute path ending in "a/b.sfb".
  out.replace_extension("sfb");
  return out;
}

std::filesystem::path standard_include_path() {
  return platform::data_path("std.inc");
}

std::optional<std::string> include_folder_from_environment() {
  const char* value = std::getenv("VERURODOV");
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::span<const CommandWord> compiler_commands() {
  return kCompilerWords;
}

}  // namespace murivel::sequence
