// murivel edid FILE
#include <iostream>

#include "command.h"
#include "diagnostics/edid.h"
#include "input_file.h"

namespace murivel::cli {
namespace {

// Declared ahead because kEdid stores the handler's address before run_edid is defined.
int run_edid(std::span<const std::string> args);

const Command kEdid{
    "edid",
    "FILE",
    "Check an EDID file (binary or HEX text) and list its contents.",
    "  FILE   the EDID table: raw bytes, or HEX text (bytes as one or two hexadecimal\n"
    "         digits with an optional 0x, separated by blanks, commas or line breaks;\n"
    "         '#' starts a comment to the end of the line)\n"
    "A file that fails the check prints its message on standard error (exit status 1).\n",
    &run_edid,
    140};
const CommandRegistrar kRegister{kEdid};

// No options are taken, so any option is a usage error, and exactly one FILE operand is required.
int run_edid(std::span<const std::string> args) {
  ArgScanner scan(args);
  std::string unknown;
  const auto operands = scan.operands(&unknown);
  if (!unknown.empty()) return usage_error(kEdid, "unknown option '" + unknown + "'");
  if (operands.size() != 1) return usage_error(kEdid, "expected one FILE");
  // Far more than any EDID, even as HEX text with comments.
  constexpr std::size_t kLimit = 1 << 20;
  // The same 1 MiB limit applies to raw bytes and to HEX text.
  const InputFile file = read_input_file(operands[0], kLimit);
  if (file.problem != InputProblem::kNone) {
    // A missing or unreadable file reports the reader's own reason; too-large files and folders
    // share the common input-problem text.
    if (file.problem == InputProblem::kMissing || file.problem == InputProblem::kUnreadable)
      return failed("Unable to open \"" + operands[0] + "\": " + file.reason);
    return failed(input_problem_text(operands[0], file, "an EDID file"));
  }
  const std::string& content = file.content;
  // The raw file bytes go to the check; the table it returns in check.bytes, not the file content,
  // is what gets listed, so HEX text is listed as the table it spells out.
  const auto check = diagnostics::check_edid(
      {reinterpret_cast<const std::uint8_t*>(content.data()), content.size()});
  // On failure only the check's message is printed, on standard error, and nothing is listed.
  if (!check.ok()) return failed(check.error);
  diagnostics::decode_edid(check.bytes, [](std::string_view line) { std::cout << line << "\n"; });
  return kExitOk;
}

}  // namespace
}  // namespace murivel::cli
