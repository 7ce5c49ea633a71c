// murivel compile
#include <filesystem>
#include <iostream>

#include "command.h"
#include "core/text.h"
#include "hints.h"
#include "sequence/compiler.h"
#include "shell/settings.h"

namespace murivel::cli {
namespace {

// Declared ahead so kCompile can name it.
int run_compile(std::span<const std::string> args);

const Command kCompile{
    "compile",
    "[--no-std] [--title TEXT] [--unit N] [-o OUT] SOURCE",
    "Compile a sequence source into a binary sequence file for a unit's flash.",
    "  --no-std       skip the standard include file std.inc\n"
    "  --title TEXT   write TEXT as the sequence's legend, as Install does\n"
    "  --unit N       the unit _UNIT names: 0..3, or -1 (also 255) for all units;\n"
    "                 default the ID setting\n"
    "  -o, --output OUT  the output file; default SOURCE with the extension sfb\n"
    "On failure the file, the line and the message are printed and nothing is written.\n",
    &run_compile,
    10};
const CommandRegistrar kRegister{kCompile};

// 0..3, or -1 (also written 255) for all units.
std::optional<int> parse_unit(const std::string& text) {
  // "255" maps to -1 before the 0..3 check. "-1" passes as it is, while 4..254 give nullopt.
  const auto value = parse_number<int>(text, -1, 255);
  if (value == 255) return -1;
  if (!value || *value > 3) return std::nullopt;
  return value;
}

int run_compile(std::span<const std::string> args) {
  if (wants_help(args)) {
    print_command_help(kCompile);
    return kExitOk;
  }
  ArgScanner scan(args);
  const bool no_std = scan.flag("no-std");
  const auto title = scan.option("title");
  const auto unit_text = scan.option("unit");
  // --output may also be written -o.
  const auto output = scan.option("output", "-o");
  if (scan.missing_value()) return usage_error(kCompile, "option needs a value");
  std::string unknown;
  const auto operands = scan.operands(&unknown);
  if (!unknown.empty()) return usage_error(kCompile, "unknown option '" + unknown + "'");
  if (operands.size() != 1) return usage_error(kCompile, "expected one SOURCE");

  sequence::CompileOptions options;
  options.source = operands[0];
  // Without -o the output stays unset and is left to sequence::compile.
  if (output) options.output = *output;
  options.title = title;
  if (!no_std) options.standard_include = sequence::standard_include_path();
  options.include_folder = sequence::include_folder_from_environment();
  if (unit_text) {
    auto unit = parse_unit(*unit_text);
    if (!unit) return usage_error(kCompile, "--unit must be 0..3, -1 or 255");
    options.unit = *unit;
  } else {
    shell::Settings settings;
    if (auto read = shell::read_settings(settings); !read) {
      return failed(read.error);
    }
    options.unit = settings.id;
  }

  const auto result = sequence::compile(options);
  if (!result.ok()) {
    std::cerr << sequence::error_text(*result.error) << "\n";
    // converting_hint may add a line, chosen from the compiler's message and from whether --no-std
    // was given.
    if (auto hint = converting_hint(result.error->message, OperandSource::kSequence, no_std))
      std::cerr << *hint << "\n";
    std::error_code ec;
    // A folder given as SOURCE gets its own line after the compiler's message.
    if (std::filesystem::is_directory(options.source, ec))
      std::cerr << operands[0] << ": is a folder, not a sequence source\n";
    return kExitFailed;
  }
  return kExitOk;
}

}  // namespace
}  // namespace murivel::cli
