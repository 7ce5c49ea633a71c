#pragma once
// A line that tells what the program's own message leaves out, printed after it.
#include <optional>
#include <string>
#include <string_view>

namespace murivel::cli {

enum class OperandSource {
  kSequence,  // a source line: names are DEFINEs, std.inc gives the FN_ names
  kData,      // DATA of send and get: numbers and strings only
};

// For "Converting 'X' to an integer." (or "... an number."): whether X is an
// unknown name or a number out of range; for REPEAT's messages, what it takes.
// None for any other message.
std::optional<std::string> converting_hint(std::string_view message, OperandSource source,
                                           bool no_std = false);

}  // namespace murivel::cli
