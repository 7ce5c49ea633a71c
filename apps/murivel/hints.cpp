/*
 * Builds the extra line printed after a sequence conversion error. converting_hint pulls the
 * quoted token out of the message and classifies it. It may be a number refused for its digits
 * under the RADIX in force, a number out of range, or a name. For names, the advice depends on
 * whether the operand came from DATA and whether std.inc was left out.
 */
#include "hints.h"

#include <cctype>

#include "sequence/image.h"
#include "sequence/language.h"

namespace murivel::cli {
namespace {

// True for letters, digits and underscores that do not start with a digit.
bool is_name(std::string_view token) {
  if (token.empty() || std::isdigit(static_cast<unsigned char>(token[0]))) return false;
  for (char c : token)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  return true;
}

}  // namespace

std::optional<std::string> converting_hint(std::string_view message, OperandSource source,
                                           bool no_std) {
  // REPEAT's messages name no token; the hint says what REPEAT takes.
  if (message == sequence::kRepeatNotNumber || message == sequence::kRepeatOutOfRange)
    return "REPEAT takes FOREVER or a whole number -1..10000 (-1 repeats for ever)";
  constexpr std::string_view kHead = "Converting '";
  const auto at = message.find(kHead);
  const auto end = message.rfind("' to an ");
  // This also rejects an end quote found before the token, which would make the substr length
  // wrap.
  if (at == std::string_view::npos || end == std::string_view::npos || end < at + kHead.size())
    return std::nullopt;
  const std::string token(message.substr(at + kHead.size(), end - at - kHead.size()));
  // A leading & marks a 16-bit value; it is stripped before the digits are checked.
  const bool wide = token.starts_with('&');
  const std::string_view digits = std::string_view(token).substr(wide ? 1 : 0);

  std::string_view unsigned_digits = digits;
  if (unsigned_digits.starts_with('-')) unsigned_digits.remove_prefix(1);
  const bool all_digits = !unsigned_digits.empty() &&
                          unsigned_digits.find_first_not_of("0123456789") == std::string_view::npos;
  // For example, 300 is decimal but over 255 for a byte, so it is out of range. 12, which fits,
  // must have been refused for its digits.
  if (all_digits || sequence::parse_number(digits, 10).value) {
    // A decimal value that would fit was refused for its digits: RADIX is in force.
    if (const auto decimal = sequence::parse_number(digits, 10).value;
        decimal && (wide || *decimal <= 255))
      return token + " is not a number in the RADIX in force";
    return token + (wide ? " is out of range: a 16-bit value takes -32768..65535"
                         : " is out of range: a byte takes at most 255, a 16-bit value written "
                           "&N takes -32768..65535");
  }
  if (is_name(token)) {
    // DATA takes no names at all, so its hint comes before those about DEFINE and std.inc.
    if (source == OperandSource::kData)
      return token + " is not a number: DATA takes numbers, &16-bit numbers and \"strings\"";
    if (no_std && sequence::function_code(token))
      return token + " is defined in std.inc, which --no-std leaves out";
    if (token.starts_with("FN_")) return token + " is not the name of a function code";
    return token + " is not a number and no DEFINE gives it a value";
  }
  return token + " is not a number";
}

}  // namespace murivel::cli
