// murivel render HEX
#include <iostream>

#include "command.h"
#include "core/text.h"
#include "diagnostics/render.h"

namespace murivel::cli {
namespace {

// Turns one reply frame, given as hexadecimal text, into the unit state text. The operands are
// joined with blanks and tabs dropped, checked digit by digit, and paired into bytes. A leading
// length byte makes the record that render_record reads. Each rendered line goes to standard
// output.
int run_render(std::span<const std::string> args);

const Command kRender{
    "render",
    "HEX...",
    "Render one reply frame as the unit state text.",
    "  HEX    the frame in hexadecimal: address byte, unit byte, function code and\n"
    "         data (for example \"17 00 23 01 00 ...\"); blanks between bytes allowed\n",
    &run_render,
    130};
const CommandRegistrar kRegister{kRender};

int run_render(std::span<const std::string> args) {
  ArgScanner scan(args);
  std::string unknown;
  const auto operands = scan.operands(&unknown);
  if (!unknown.empty()) return usage_error(kRender, "unknown option '" + unknown + "'");
  if (operands.empty()) return usage_error(kRender, "missing frame");
  std::string digits;
  for (const auto& operand : operands) {
    for (char c : operand) {
      if (c == ' ' || c == '\t') continue;
      // Each character is parsed alone in base 16 within 0..15, so any non-hex character such as
      // 'g' is a usage error.
      if (!parse_number(std::string_view(&c, 1), 0, 15, 16))
        return usage_error(kRender, std::string("not a hexadecimal digit: '") + c + "'");
      digits.push_back(c);
    }
  }
  // For example, "17 0" leaves three digits and fails here.
  if (digits.size() % 2 != 0) return usage_error(kRender, "odd number of hexadecimal digits");
  // The length byte counts the frame bytes, so a frame holds at most 255. One
  // of fewer than 3 bytes is rendered as the renderer does it: as nothing.
  const std::size_t count = digits.size() / 2;
  if (count == 0 || count > 255)
    return usage_error(kRender, "a frame has 1 to 255 bytes (address, unit, code, data)");
  // The record starts with the byte count: "17 00 23" gives 03 17 00 23.
  std::vector<std::uint8_t> record{static_cast<std::uint8_t>(count)};
  for (std::size_t i = 0; i < digits.size(); i += 2)
    record.push_back(
        *parse_number<std::uint8_t>(std::string_view(digits).substr(i, 2), 0, 255, 16));
  diagnostics::render_record(record, [](std::string_view line) { std::cout << line << "\n"; });
  return kExitOk;
}

}  // namespace
}  // namespace murivel::cli
