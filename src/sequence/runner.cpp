/*
 * Runs a sequence file live over a link, one line at a time. `start_run` reads the source, plus an
 * optional standard include pushed on top of it so that it runs first, and builds a `Run` that
 * holds the language state and a stack of open files. A host loop such as `run_headless` calls
 * `run_step` again and again. Each step macro-expands the next line and sends its first word
 * through `kStatements` to a `Run` handler, or calls a procedure of that name. Handlers move the
 * current file's cursor or push loop, call and file records; WAIT sets `wake_`, and `run_step`
 * then idles until the run clock passes it. Errors go through `fail`, which ends the run and shows
 * one error box; `stop_run` takes everything down and restores the unit.
 */
#include "sequence/runner.h"

#include <algorithm>
#include <vector>

#include "core/text.h"
#include "diagnostics/render.h"
#include "link/exchanges.h"
#include "link/frame.h"
#include "link/link.h"
#include "platform/clock.h"
#include "sequence/language.h"

namespace murivel::sequence {
namespace {

using Lines = std::vector<SourceLine>;

// Indexed by month - 1, so month 1 gives "Jan"; the result is the middle part of `date_text`.
constexpr std::array<const char*, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::string date_text(const platform::LocalTime& t) {
  // The day is padded to two columns with a blank, and the year is cut to its last two digits.
  return format("%2d-%s-%02d", t.day, kMonths[(t.month - 1) % 12], t.year % 100);
}

std::string time_text(const platform::LocalTime& t) {
  // Time of day with three-digit milliseconds, used for @S and @T.
  return format("%02d:%02d:%02d.%03d", t.hour, t.minute, t.second, t.ms);
}

}  // namespace

// --- Clock -------------------------------------------------------------------

std::uint32_t LinkClock::now_ms() const {
  // Run-clock milliseconds come from the link, so the run clock and the link's own timing agree.
  return link_.clock_ms();
}

void LinkClock::reset() {
  link_.reset_clock();
}

// Works out the steady-clock instant of run-clock time `ms`. The base is the steady time minus the
// link's run time. The pair is read again, up to three times, when the steady millisecond changed
// while it was read. For example, before = 10500 and run = 500 give base 10000, so moment(700) is
// steady millisecond 10700. The result treats `platform::steady_ms` as milliseconds of
// steady_clock's epoch.
std::chrono::steady_clock::time_point LinkClock::moment(std::uint32_t ms) const {
  // The link counts whole steady milliseconds from its base; find the base.
  std::int64_t base = 0;
  for (int i = 0; i < 3; ++i) {
    const std::int64_t before = platform::steady_ms();
    const std::uint32_t run = link_.clock_ms();
    base = before - run;
    if (platform::steady_ms() == before) break;
  }
  return std::chrono::steady_clock::time_point(std::chrono::milliseconds(base + ms));
}

// Splits run-clock ms into hours, minutes, seconds and fiftieths of a second, each printed with at
// least two digits. For example, 3723460 gives "01", "02", "03" and "23", because 460 / 20 = 23.
std::array<std::string, 4> clock_fields(std::uint32_t ms) {
  const std::uint32_t values[4] = {ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000 / 20};
  std::array<std::string, 4> out;
  for (int i = 0; i < 4; ++i) out[i] = format("%02u", values[i]);
  return out;
}

// The file section appears only when a file is known; the line appears only when it is above 0,
// and the edit question only with a file.
std::string RunError::text() const {
  std::string out = "ERROR: " + message;
  if (!file.empty()) {
    out += "\n\nSequence: " + file + "\n";
    if (line > 0) out += format("Line: %d\n\n", line);
    if (offer_edit) out += "Edit sequence file ?\n";
  }
  return out;
}

// --- The records of one run -----------------------------------------------------

namespace {

// A position in a list of lines: a file's own lines or a procedure body.
struct Cursor {
  // Shared, so the cursors kept in loop and call records refer to the same list as the file's own
  // cursor, and a procedure's copied body stays alive while it is being walked.
  std::shared_ptr<Lines> lines;
  std::size_t index = 0;
  bool valid() const { return lines && index < lines->size(); }
};

// A loop opened by REPEAT. AGAIN counts `remaining` down, UNTIL LOOP adds `start_time`, and @I/@J
// read `iteration`.
struct LoopFrame {
  std::int32_t remaining;  // -1 endless
  int iteration = 1;
  Cursor start;
  std::uint32_t start_time;
  int first_line;  // number of the first body line, for END
};

// `return_to` already points past the calling line, because `run_step` advances the index before
// it executes a line.
struct CallFrame {
  Cursor return_to;
  CallValues values;
};

// Loops and calls are kept per file, so END or the end of a file only sees the loops that this
// file opened.
struct FileContext {
  std::string path;  // as written
  Cursor next;
  int current = 0;  // number of the line being executed
  std::vector<LoopFrame> loops;
  std::vector<CallFrame> calls;
};

}  // namespace

// Every handler takes the text after its command word. The order of the rows in `kStatements` is
// the index that `Language::command_row` answers, which is how `execute` finds the handler.
struct Runner::Run {
  using Handler = Outcome (Run::*)(std::string_view rest);
  static const std::array<StatementRow<Handler>, 22> kStatements;

  // The hook captures `this`; the Run is owned through `run_` and is never moved, so the pointer
  // stays valid for the whole run.
  Run(Runner& runner, int rate) : r(runner), lang(Engine::kRunner, rate) {
    lang.at_codes = [this](char code) { return at_code(code); };
  }

  Runner& r;
  Language lang;
  std::vector<FileContext> files;
  // Procedure nesting counted across all open files, checked against `kMaxProcedureDepth`; each
  // file's `calls` holds the matching return records.
  int depth = 0;
  // -1 means no event is awaited; 0..3 select a test in `event_test`.
  int event = -1;
  // The run-clock time that relative WAITs count from; `wait` treats 0 as not set and takes the
  // current time instead.
  std::uint32_t reference = 0;
  // @S: the wall-clock moment of the run clock's base, worked out again
  // whenever the base moved (the run's start, a later opening of the link).
  std::chrono::system_clock::time_point started;
  // Default-constructed, so the first @S always differs from it and works out `started`.
  std::chrono::steady_clock::time_point started_base{};

  // Null once every file has been popped.
  FileContext* top() { return files.empty() ? nullptr : &files.back(); }
  RunHost& host() { return *r.host_; }
  std::uint32_t now() const { return r.clock_.now_ms(); }
  // `fail` reaches `stop_run`, which resets the runner's `run_`. Callers therefore return the
  // kStopped answer at once and touch no member afterwards.
  Outcome error(std::string message) {
    r.fail(std::move(message));
    return Outcome::kStopped;
  }

  // A new file starts at its first line and its path is shown on the host's message line.
  void push_file(std::string path, Lines lines) {
    FileContext file;
    file.path = std::move(path);
    file.next = Cursor{std::make_shared<Lines>(std::move(lines)), 0};
    files.push_back(std::move(file));
    host().message_line(files.back().path);
  }
  // False when no file is left.
  bool pop_file() {
    // The message line switches back to the file that now resumes.
    files.pop_back();
    if (files.empty()) return false;
    host().message_line(files.back().path);
    return true;
  }

  // Texts for the runner's @ codes; an unknown letter, or one with nothing to show, gives an empty
  // text.
  std::string at_code(char code) {
    const FileContext* file = top();
    switch (code) {
      case 'B':
        // @B is the bell control character.
        return "\x07";
      case 'D':
        return date_text(platform::local_time(std::chrono::system_clock::now()));
      case 'E': {
        // @E is elapsed run time with hundredths. For example, 3723460 ms gives "01:02:03.46".
        const std::uint32_t ms = now();
        return format("%02u:%02u:%02u.%02u", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60,
                      ms % 1000 / 10);
      }
      case 'F':
        return file ? file->path : std::string();
      case 'I':
        if (file && !file->loops.empty()) return std::to_string(file->loops.back().iteration);
        return {};
      case 'J':
        if (file && file->loops.size() >= 2)
          return std::to_string(file->loops[file->loops.size() - 2].iteration);
        return {};
      case 'S': {
        // @S is worked out again only when the run clock's base has moved, such as after a clock
        // reset.
        if (const auto base = r.clock_.moment(0); base != started_base) {
          started_base = base;
          // Maps the steady base onto the wall clock: wall time now minus the steady time that has
          // passed since the base.
          started = std::chrono::system_clock::now() -
                    std::chrono::duration_cast<std::chrono::system_clock::duration>(
                        std::chrono::steady_clock::now() - base);
        }
        const platform::LocalTime t = platform::local_time(started);
        return date_text(t) + " " + time_text(t);
      }
      case 'T':
        return time_text(platform::local_time(std::chrono::system_clock::now()));
      default:
        return {};
    }
  }

  // A time expression: [TIME] t1 [sign t2 [factor]], in milliseconds. `used`
  // answers how many operands it took.
  Outcome time_expression(const std::vector<std::string>& ops, std::int64_t& ms,
                          std::size_t& used) {
    // Callers hand at least one operand. A leading TIME must be followed by a time, so `ops[i]`
    // below exists.
    std::size_t i = 0;
    if (!ops.empty() && iequals(ops[0], "time")) {
      if (ops.size() < 2) return error("Parameter expected");
      i = 1;
    }
    // If t1 converts to 10000 ms, t2 to 1000 ms and the factor is 3, then "t1 + t2 3" answers
    // 13000 ms with `used` = 4.
    auto t1 = lang.convert_time(ops[i++]);
    if (!t1.ok()) return error(t1.error);
    ms = *t1.value;
    if (i < ops.size()) {
      int sign = 1;
      // The sign is optional; a second time with no sign is added.
      if (ops[i] == "-" || ops[i] == "+") {
        sign = ops[i] == "-" ? -1 : 1;
        if (++i >= ops.size()) return error("Time offset parameter expected.");
      }
      auto t2 = lang.convert_time(ops[i++]);
      if (!t2.ok()) return error(t2.error);
      std::int64_t offset = *t2.value;
      if (i < ops.size()) {
        // The factor is a plain number in the current radix, not a time.
        const NumberToken factor = parse_number(ops[i], lang.radix);
        if (factor.too_long) return error(too_long_message(ops[i]));
        if (!factor.value) return error(converting_message(ops[i]));
        offset *= *factor.value;
        ++i;
      }
      ms += sign * offset;
    }
    // Callers compare `used` with the operand count to reject trailing operands.
    used = i;
    return Outcome::kOk;
  }

  void render(const link::FrameRecord& record) {
    // Each text line of the decoded frame goes to the host's output.
    diagnostics::render_record(record, [this](std::string_view line) { host().output(line); });
  }

  // --- Statements ---

  Outcome send(std::string_view rest) {
    // Bytes use the current radix. The first three are the command's fixed fields and the rest are
    // its data; the send result is not checked.
    auto bytes = lang.bytes(rest);
    if (!bytes.ok()) return error(bytes.error);
    const auto& b = *bytes.value;
    if (b.size() < 3) return error("Send requires at least 3 parameters.");
    (void)r.link_.send_command(b[0], b[1], b[2], std::span(b).subspan(3));
    return Outcome::kOk;
  }

  Outcome get(std::string_view rest) {
    auto bytes = lang.bytes(rest);
    if (!bytes.ok()) return error(bytes.error);
    const auto& b = *bytes.value;
    if (b.size() < 3) return error("Get requires at least 3 parameters.");
    // With no reply, one line names the function byte, b[2].
    if (auto record = r.link_.get_data(b[0], b[1], b[2], std::span(b).subspan(3)))
      render(*record);
    else
      host().output(format("Error: Reading data for function %d", b[2]));
    return Outcome::kOk;
  }

  Outcome output(std::string_view rest) {
    // `true` selects OUTPUT's byte limit and messages from the dialect.
    auto bytes = lang.bytes(rest, true);
    if (!bytes.ok()) return error(bytes.error);
    if (bytes.value->empty()) return error(std::string(lang.rules().output_empty));
    // The bytes go out as they are, with no command framing.
    r.link_.send_raw(*bytes.value);
    return Outcome::kOk;
  }

  Outcome poll(std::string_view rest) {
    // The raw text is measured before conversion, so an overlong line is refused even if its bytes
    // would fit.
    if (rest.size() > kMaxLineLength) return error("Max. line length exeeded.");
    auto bytes = lang.bytes(rest);
    if (!bytes.ok()) return error(bytes.error);
    const auto& b = *bytes.value;
    if (b.empty()) return error("POLL requires at least two parameters.");
    if (b.size() != 2 && b.size() != 4) return error("POLL requires two or four parameters.");
    // The four-byte form marks the address with the extension bit; the two-byte form sends zeros
    // for the last two bytes.
    const std::uint8_t address = b.size() == 4 ? (b[0] | link::kExtensionBit) : b[0];
    if (b.size() == 2)
      r.link_.send_poll(address, b[1], 0, 0);
    else
      r.link_.send_poll(address, b[1], b[2], b[3]);
    // Waits at most one second for a reply frame, sleeping on link input for the time left rather
    // than spinning.
    const std::int64_t deadline = platform::steady_ms() + 1000;
    std::optional<link::FrameRecord> record;
    while (!(record = r.link_.receive_frame())) {
      const std::int64_t left = deadline - platform::steady_ms();
      if (left <= 0) break;
      r.link_.wait_for_input(static_cast<int>(left));
    }
    if (record) {
      render(*record);
    } else {
      // The address printed here includes the extension bit when four bytes were given.
      host().output(format("Device: %d Address: %d failed poll. ", address, b[1]));
    }
    return Outcome::kOk;
  }

  Outcome wait(std::string_view rest) {
    auto request = lang.parse_wait(rest);
    // An empty error means the event was not known; the line is dropped without a box.
    if (!request.ok()) return request.error.empty() ? Outcome::kAbandon : error(request.error);
    const WaitRequest& w = *request.value;
    const std::uint32_t t_now = now();
    std::int64_t wake = 0;
    if (w.keyword == "EVENT") {
      // More than one operand after EVENT drops the line. Otherwise the first test comes
      // `kEventFirstTestMs` after now, and `run_step` then checks `event`.
      if (w.operands.size() > 1) return Outcome::kAbandon;
      wake = std::int64_t{t_now} + kEventFirstTestMs;
      event = *w.event;
    } else {
      std::int64_t t = 0;
      std::size_t used = 0;
      if (Outcome o = time_expression(w.operands, t, used); o != Outcome::kOk) return o;
      if (used < w.operands.size()) return Outcome::kAbandon;
      // UNTIL names an absolute run-clock time; a negative one means wake at once.
      if (w.keyword == "UNTIL") {
        wake = std::max<std::int64_t>(t, 0);
      } else {
        // For example, with reference 1000 and t 500, at now 1200 the wake time is 1500. At now
        // 1600 the whole interval has passed, so the wake time is 1600.
        if (reference == 0) reference = t_now;
        // Relative waits count from the previous wake time, so errors do not add up;
        // a run late by the whole interval goes on at once.
        wake = std::int64_t{t_now} - reference < t ? reference + t : t_now;
      }
      event = -1;
    }
    // Clamped into the run clock's 32-bit range.
    r.wake_ = static_cast<std::uint32_t>(std::clamp<std::int64_t>(wake, 0, UINT32_MAX));
    // The next relative WAIT counts from this wake time, not from when it is executed.
    reference = r.wake_;
    return Outcome::kOk;
  }

  Outcome rate(std::string_view rest) {
    auto result = lang.set_rate(rest);
    return result.ok() ? Outcome::kOk : error(result.error);
  }

  // The shared statements go to `Language`; a failed Status becomes an error box.
  Outcome define(std::string_view rest) { return checked(lang.define(rest)); }
  Outcome forget(std::string_view rest) { return checked(lang.forget(rest)); }
  Outcome radix(std::string_view rest) { return checked(lang.set_radix(rest)); }
  Outcome checked(const Status& s) { return s ? Outcome::kOk : error(s.error); }
  // Accepts a statement and does nothing; SPEED is mapped to it.
  Outcome nothing(std::string_view) { return Outcome::kOk; }

  Outcome set(std::string_view rest) {
    const auto tokens = split_tokens(rest, kWordDelimiters);
    // SET _UNIT also moves the host's current unit. Without a value, it is left to the language's
    // own SET to report.
    if (!tokens.empty() && tokens[0] == "_UNIT") {
      if (tokens.size() < 2) return checked(lang.set(rest));
      const NumberToken n = parse_number(tokens[1], lang.radix);
      // A value that is no number drops the line silently; one outside 0..3 raises an error.
      if (!n.value) return Outcome::kAbandon;
      if (*n.value < 0 || *n.value > 3) return error("Unit - value out of range");
      // The language's SET runs first so its checks apply; then `predefine` rewrites the body.
      if (Status s = lang.set(rest); !s) return error(s.error);
      // The body is the value's text alone, like the one defined at the start.
      if (Status s = lang.predefine("_UNIT", tokens[1]); !s) return error(s.error);
      host().set_current_unit(*n.value);
      return Outcome::kOk;
    }
    return checked(lang.set(rest));
  }

  Outcome symbols(std::string_view) {
    std::vector<std::pair<const std::string*, const Symbol*>> list;
    for (const auto& [name, symbol] : lang.symbols()) list.emplace_back(&name, &symbol);
    // Newest first: a higher serial means the symbol was created later.
    std::ranges::sort(list, [](auto a, auto b) { return a.second->serial > b.second->serial; });
    for (const auto& [name, symbol] : list) {
      if (symbol->kind == Symbol::Kind::kMacro) {
        host().output("MACRO: " + *name + " = " + symbol->body);
      } else {
        host().output(" PROC: " + *name);
        // Each parameter name of a procedure is printed on its own indented line.
        for (const std::string& p : symbol->params) host().output("       " + p);
      }
    }
    return Outcome::kOk;
  }

  Outcome rem(std::string_view rest) {
    // REM is raw, so the text is echoed without macro expansion.
    host().output(rest);
    return Outcome::kOk;
  }

  Outcome include_file(std::string name, std::string called = {}) {
    // The nesting limit counts every open file, the main source included.
    if (files.size() >= static_cast<std::size_t>(kMaxOpenFiles))
      return error(with_arg("Include file nested too deep: %s", name));
    // With no open file, the lookup has no including folder to fall back on.
    const std::string& including = files.empty() ? std::string() : files.back().path;
    IncludeLookup lookup = find_include(name, including);
    // CALL takes the lower-case extension when only that file exists.
    if (!lookup.found && !called.empty()) {
      IncludeLookup lower = find_include(called, including);
      if (lower.found) lookup = std::move(lower);
    }
    if (lookup.found) {
      auto lines = read_source(lookup.path, Engine::kRunner);
      if (lines) {
        push_file(lookup.path.string(), std::move(*lines));
        return Outcome::kOk;
      }
      // Only the size error is reported as it is; any other read failure becomes the generic
      // "Reading file" box with the folders tried.
      if (lines.error == with_arg(kSourceTooLarge, lookup.path.string())) return error(lines.error);
    }
    // One box, with the file and line of the INCLUDE and the folders tried.
    return error(with_arg("Reading file: %s", name) + searched_folders(lookup));
  }

  Outcome include(std::string_view rest) {
    std::string_view name = rest;
    while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.remove_prefix(1);
    if (name.starts_with('"')) {
      if (name.size() < 2 || !name.ends_with('"'))
        return error("Include filename mismatched quotes.");
      name = name.substr(1, name.size() - 2);
    }
    if (name.empty()) return error("Include filename expected.");
    return include_file(std::string(name));
  }

  Outcome call(std::string_view rest) {
    const auto tokens = split_tokens(rest, kWordDelimiters);
    if (tokens.empty()) return error("Filename expected");
    // Only the first token names the file; any further tokens are ignored.
    return include_file(tokens[0] + ".SEQ", tokens[0] + ".seq");
  }

  Outcome exit(std::string_view rest) {
    auto result = lang.exit_if(rest);
    if (!result.ok()) return error(result.error);
    // Leaving the last open file ends the whole run.
    if (*result.value && !pop_file()) {
      r.stop_run();
      return Outcome::kStopped;
    }
    return Outcome::kOk;
  }

  Outcome proc(std::string_view rest) {
    auto tokens = split_tokens(rest, kWordDelimiters);
    if (tokens.empty()) return error("Procedure name expected.");
    const std::string name = tokens[0];
    // A procedure name may not shadow a command word or an existing symbol.
    if (lang.find_command(name) != nullptr || lang.has_symbol(name))
      return error(with_arg("Attempt to redefine %s", name));
    FileContext& file = *top();
    Lines& lines = *file.next.lines;
    const auto from = lines.begin() + static_cast<std::ptrdiff_t>(file.next.index);
    // The first later line that contains "ENDPROC" anywhere in its text closes the body.
    const auto end = std::find_if(from, lines.end(), [](const SourceLine& l) {
      return l.text.find("ENDPROC") != std::string::npos;
    });
    if (end == lines.end()) return error("ENDPROC expected.");
    Symbol procedure;
    procedure.kind = Symbol::Kind::kProcedure;
    procedure.params.assign(tokens.begin() + 1, tokens.end());
    // The body keeps its ENDPROC line, so running the copy ends by returning through `endproc`.
    procedure.lines.assign(from, end + 1);
    // Erasing the body leaves `next.index` on the line after ENDPROC, so the body is skipped where
    // it is written and runs only when called.
    lines.erase(from, end + 1);
    return checked(lang.add_symbol(name, std::move(procedure)));
  }

  Outcome call_procedure(const Symbol& procedure, const std::string& name, std::string_view rest) {
    FileContext* file = top();
    if (file == nullptr) return error(with_arg("Internal error during procedure %s", name));
    // The limit counts procedure calls in all open files together.
    if (depth + 1 > kMaxProcedureDepth) return error("Max procedure nesting depth exceded.");
    auto values = lang.call_values(procedure, name, rest);
    if (!values.ok()) return error(values.error);
    // The depth is counted only once the values bind, so a failed call leaves it unchanged.
    ++depth;
    // Each call walks its own copy of the body, so FORGET or SET of the name
    // inside the body cannot pull the lines away.
    file->calls.push_back(CallFrame{file->next, std::move(*values.value)});
    file->next = Cursor{std::make_shared<Lines>(procedure.lines), 0};
    return Outcome::kOk;
  }

  Outcome endproc(std::string_view) {
    FileContext& file = *top();
    // Both the file's call records and the overall depth must show an open call; ENDPROC outside a
    // call is an error.
    if (file.calls.empty()) return error("Unexpected procedure end.");
    if (depth == 0) return error("Procedure underflow");
    --depth;
    file.next = file.calls.back().return_to;
    file.calls.pop_back();
    return Outcome::kOk;
  }

  Outcome repeat(std::string_view rest) {
    auto count = lang.repeat_count(rest);
    if (!count.ok()) return error(count.error);
    FileContext& file = *top();
    // The body always runs at least once: REPEAT 0 runs it once.
    const std::int32_t n = *count.value == 0 ? 1 : *count.value;
    // `next` already points at the first body line; when REPEAT is the last line, 0 is stored for
    // END's message.
    const int first = file.next.valid() ? (*file.next.lines)[file.next.index].number : 0;
    file.loops.push_back(LoopFrame{n, 1, file.next, now(), first});
    return Outcome::kOk;
  }

  void jump_back(FileContext& file) {
    LoopFrame& loop = file.loops.back();
    file.next = loop.start;
    ++loop.iteration;
  }

  Outcome again(std::string_view) {
    FileContext* file = top();
    if (file == nullptr) return error("AGAIN before matching REPEAT");
    // AGAIN with no open loop in this file is ignored.
    if (file->loops.empty()) return Outcome::kOk;
    LoopFrame& loop = file->loops.back();
    // For example, REPEAT 3: the first AGAIN leaves 2 and jumps, the second leaves 1 and jumps,
    // and the third reaches 0 and closes the loop, so the body ran three times. An endless loop
    // (-1) always jumps.
    if (loop.remaining == -1) {
      jump_back(*file);
    } else if (--loop.remaining <= 0) {
      file->loops.pop_back();
    } else {
      jump_back(*file);
    }
    return Outcome::kOk;
  }

  Outcome until(std::string_view rest) {
    FileContext* file = top();
    if (file == nullptr) return error("UNTIL before matching REPEAT");
    if (file->loops.empty()) return Outcome::kOk;
    // TIME stays with the operands: the time expression reads it, and complains
    // itself when no time follows it.
    auto operands = split_tokens(rest, kWordDelimiters);
    const bool loop = !operands.empty() && iequals(operands[0], "LOOP");
    if (loop || (!operands.empty() && iequals(operands[0], "ELAPSED")))
      operands.erase(operands.begin());
    if (operands.empty()) return error("Time parameter expected");
    std::int64_t t = 0;
    std::size_t used = 0;
    if (Outcome o = time_expression(operands, t, used); o != Outcome::kOk) return o;
    // LOOP counts from the moment the loop was opened. For example, a start at 2000 with a time of
    // 5000 repeats until run time 7000. ELAPSED, or no keyword, uses the run clock as it is.
    if (loop) t += file->loops.back().start_time;
    // Repeat while the time lies ahead; end the loop once it is reached.
    if (std::int64_t{now()} < t)
      jump_back(*file);
    else
      file->loops.pop_back();
    return Outcome::kOk;
  }

  Outcome end(std::string_view) {
    const FileContext& file = *top();
    // END complains only about this file's open loops and names the first line of the innermost
    // one.
    if (!file.loops.empty())
      return error(format("End of file in loop from line: %d", file.loops.back().first_line));
    return Outcome::kOk;
  }
};

// One row per statement: word, raw (not macro-expanded first), handler.
// clang-format off
constexpr std::array<StatementRow<Runner::Run::Handler>, 22> Runner::Run::kStatements{{
    {"SEND", false, &Run::send},
    {"GET", false, &Run::get},
    {"WAIT", false, &Run::wait},
    {"DEFINE", true, &Run::define},
    {"INCLUDE", true, &Run::include},
    {"CALL", true, &Run::call},
    {"OUTPUT", false, &Run::output},
    {"POLL", false, &Run::poll},
    {"SPEED", false, &Run::nothing},
    {"FORGET", true, &Run::forget},
    {"SET", true, &Run::set},
    {"SYMBOLS", false, &Run::symbols},
    {"PROC", true, &Run::proc},
    {"ENDPROC", false, &Run::endproc},
    {"REM", true, &Run::rem},
    {"REPEAT", false, &Run::repeat},
    {"AGAIN", false, &Run::again},
    {"UNTIL", false, &Run::until},
    {"END", false, &Run::end},
    {"RADIX", false, &Run::radix},
    {"EXIT", true, &Run::exit},
    {"RATE", false, &Run::rate},
}};
// clang-format on

std::span<const CommandWord> runner_commands() {
  // Built at compile time from the table, so the command words and the dispatch rows always match.
  static constexpr auto kWords = command_words(Runner::Run::kStatements);
  return kWords;
}

// --- Runner ------------------------------------------------------------------

Runner::Runner(link::Link& link, RunClock& clock) : link_(link), clock_(clock) {}

// Destroying the runner ends any active run, so the host still receives its end-of-run calls.
Runner::~Runner() {
  stop_run();
}

// The file and line are taken before `stop_run` clears the files, and the host pointer is copied
// because `stop_run` clears `host_`. Always false, so `start_run` can return it.
bool Runner::fail(std::string message, bool offer_edit) {
  RunError e;
  e.message = std::move(message);
  e.offer_edit = offer_edit;
  if (run_ && !run_->files.empty()) {
    e.file = run_->files.back().path;
    e.line = run_->files.back().current;
  }
  RunHost* host = host_;
  stop_run();
  if (host) host->error_box(e);
  return false;
}

// Stops any active run first. The unit saved here is restored by `stop_run`, unless
// `keep_current_unit` saves a newer one.
bool Runner::start_run(RunHost& host, const std::filesystem::path& source,
                       const StartOptions& options) {
  if (active()) stop_run();
  host_ = &host;
  saved_unit_ = host.current_unit();
  const std::string path = source.string();
  std::error_code ec;
  // Checked before a Run exists, so this box carries no file or line.
  if (!std::filesystem::exists(source, ec))
    return fail(with_arg("Can't open file: %s", path), false);
  run_ = std::make_unique<Run>(*this, options.rate);
  (void)run_->lang.predefine("_UNIT", std::to_string(host.current_unit()));

  auto lines = read_source(source, Engine::kRunner);
  if (!lines)
    return fail(lines.error == with_arg(kSourceTooLarge, path) ? lines.error
                                                                : with_arg("Reading file: %s", path),
                false);
  // An empty source ends quietly: no box and no end-of-run calls.
  if (lines->empty()) {
    // Nothing to run and nothing to say: the host stays as it was.
    run_.reset();
    host_ = nullptr;
    return false;
  }
  run_->push_file(path, std::move(*lines));

  if (options.standard_include) {
    const std::string std_path = options.standard_include->string();
    if (!std::filesystem::exists(*options.standard_include, ec))
      return fail(with_arg("Can't find file: %s", std_path), false);
    auto std_lines = read_source(*options.standard_include, Engine::kRunner);
    if (!std_lines || std_lines->empty())
      return fail(with_arg("Error reading file: %s", std_path), false);
    // Pushed on top of the main file, so the standard include runs first and the main file resumes
    // when it is popped.
    run_->push_file(std_path, std::move(*std_lines));
  }

  // A rate outside the RATE range is allowed; only times that carry a frame count will fail until
  // a RATE line sets one.
  if (!rate_in_range(options.rate))
    host.notice(
        format("FieldRate %d is outside 25..100: times with a frame count need a RATE line.",
               options.rate));
  host.run_started();
  clock_.reset();
  wake_ = 0;
  // Relative WAITs count from the freshly reset clock.
  run_->reference = clock_.now_ms();
  state_ = RunState::kRunning;
  return true;
}

Runner::Outcome Runner::execute(std::string_view text) {
  Run& run = *run_;
  FileContext& file = *run.top();
  // Parameters of the innermost procedure call in this file take part in expansion.
  const CallValues* call = file.calls.empty() ? nullptr : &file.calls.back().values;
  auto expanded = run.lang.expand(text, call);
  if (!expanded.ok()) return run.error(expanded.error);
  const LineHead head = split_head(*expanded.value);
  // A line that expands to nothing is skipped.
  if (head.word.empty()) return Outcome::kOk;
  if (const CommandWord* command = run.lang.find_command(head.word))
    return (run.*Run::kStatements[run.lang.command_row(*command)].handler)(head.rest);
  // Only procedures can be called by name; a macro name left as the first word is not a valid
  // command.
  if (const Symbol* symbol = run.lang.find_symbol(head.word);
      symbol != nullptr && symbol->kind == Symbol::Kind::kProcedure)
    return run.call_procedure(*symbol, head.word, head.rest);
  return run.error(with_arg("'%s' is not a valid command.", head.word));
}

// Executes lines until the host asks for control back or something must wait. `menu` blocks any
// progress.
void Runner::run_step(bool menu) {
  if (menu || host_ == nullptr) return;
  RunHost& host = *host_;
  while (!host.yield()) {
    const std::uint32_t now = clock_.now_ms();
    if (state_ == RunState::kRunning) {
      // A wake time still ahead turns running into waiting, and the host's skip control is
      // enabled.
      if (now < wake_) {
        state_ = RunState::kWaiting;
        host.set_skip_enabled(true);
        continue;
      }
      FileContext& file = *run_->top();
      if (file.next.valid()) {
        const SourceLine& line = (*file.next.lines)[file.next.index];
        // The line number is stored before execution, so an error box names this line.
        file.current = line.number;
        host.show_line(line.number);
        ++file.next.index;
        // The line may erase itself from the list (PROC): execute a copy.
        const std::string text = line.text;
        // Any answer other than kOk ends this step. After a dropped line the state stays running,
        // and the next step goes on with the following line.
        if (execute(text) != Outcome::kOk) return;
      } else if (!run_->pop_file()) {
        stop_run();
        return;
      }
    } else if (state_ == RunState::kWaiting) {
      // While waiting before the wake time, the step returns; the host may sleep until
      // `wake_time()`.
      if (now < wake_) return;  // the host sleeps until wake_time()
      // A pending event is tested once the wake time is reached. While it does not hold, the test
      // is repeated every `kEventRetestMs`.
      if (run_->event < 0 || event_test()) {
        state_ = RunState::kRunning;
        host.set_skip_enabled(false);
        run_->event = -1;
      } else {
        wake_ += kEventRetestMs;
      }
    } else {
      return;
    }
  }
}

// Asks the current unit for its sync state. A reply needs at least seven bytes and 6 as its first
// byte; bytes 4 and 5 are the two states the events test.
bool Runner::event_test() {
  const auto record =
      link_.get_data(link::kDeviceAddress, host_->current_unit(), link::kFnSyncState);
  if (!record || record->size() < 7 || (*record)[0] != 6) return false;
  const std::uint8_t dvi = (*record)[4];
  const std::uint8_t component = (*record)[5];
  switch (run_->event) {
    case 0:
      return dvi != 0;
    case 1:
      return dvi == 0;
    case 2:
      return component != 0;
    case 3:
      return component == 0;
    default:
      return false;
  }
}

void Runner::run_control(RunControl control) {
  if (control == RunControl::kStop) {
    if (active()) stop_run();
  } else if (control == RunControl::kSkip) {
    // Skip ends a wait or a pause at once and drops any pending event.
    if (state_ == RunState::kWaiting || state_ == RunState::kPaused) {
      state_ = RunState::kRunning;
      host_->set_pause_text("Pause");
      host_->set_skip_enabled(false);
      wake_ = clock_.now_ms();
      run_->event = -1;
    }
  } else if (control == RunControl::kPause) {
    // Pause only toggles between waiting and paused. Resuming sets running without changing
    // `wake_`, so a wait that is not yet over turns back into waiting on the next step.
    if (state_ == RunState::kWaiting) {
      state_ = RunState::kPaused;
      host_->set_pause_text("Run");
    } else if (state_ == RunState::kPaused) {
      state_ = RunState::kRunning;
      host_->set_pause_text("Pause");
    }
  }
}

void Runner::stop_run() {
  // The guard stops nested calls, for example from `fail` or from host callbacks, from tearing
  // down twice.
  if (stopping_) return;
  stopping_ = true;
  state_ = RunState::kIdle;
  wake_ = 0;
  RunHost* host = host_;
  if (host) host->run_finished();
  if (run_) run_->files.clear();
  if (host) host->sequence_ended();
  run_.reset();
  if (host) {
    host->message_line("");
    // The unit saved at start is set back only if the run changed it.
    if (host->current_unit() != saved_unit_) host->set_current_unit(saved_unit_);
  }
  host_ = nullptr;
  stopping_ = false;
}

void Runner::keep_current_unit() {
  // Makes the unit chosen during the run the one that stays after it ends.
  if (host_) saved_unit_ = host_->current_unit();
}

// --- Headless host loop ----------------------------------------------------------

void run_headless(Runner& runner, const std::atomic<bool>& stop, const KeepAlive& keepalive) {
  using std::chrono::steady_clock;
  auto keepalive_due = [&]() -> std::optional<steady_clock::time_point> {
    // No keepalive unless both callbacks are set.
    return keepalive.due && keepalive.send ? keepalive.due() : std::nullopt;
  };
  while (runner.active()) {
    if (stop) {
      runner.stop_run();
      break;
    }
    if (auto due = keepalive_due(); due && *due <= steady_clock::now()) keepalive.send();
    runner.run_step();
    // While running, the loop goes straight to the next step; it sleeps only while waiting or
    // paused.
    if (runner.state() != RunState::kWaiting && runner.state() != RunState::kPaused) continue;
    // Waiting sleeps until the run clock's wake moment, while paused checks again every 50 ms.
    // Either sleep is cut short when a keepalive falls due sooner.
    auto when = runner.state() == RunState::kWaiting
                    ? runner.clock().moment(runner.wake_time())
                    : steady_clock::now() + std::chrono::milliseconds(50);
    if (auto due = keepalive_due(); due && *due < when) when = *due;
    // A signal cuts the sleep short; the loop then looks at `stop`.
    platform::sleep_until(when);
  }
}

}  // namespace murivel::sequence
