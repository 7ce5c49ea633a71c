// murivel decode
#include <iostream>

#include "command.h"
#include "core/text.h"
#include "platform/paths.h"
#include "sequence/decoder.h"
#include "shell/settings.h"

namespace murivel::cli {
namespace {

int run_decode(std::span<const std::string> args);

const Command kDecode{"decode",
                      "[--rate N] IMAGE",
                      "List a binary sequence file: offsets, bytes and records.",
                      "  --rate N   field rate assumed until the first RATE record;\n"
                      "             default the FieldRate setting\n",
                      &run_decode,
                      20};
const CommandRegistrar kRegister{kDecode};

int run_decode(std::span<const std::string> args) {
  if (wants_help(args)) {
    print_command_help(kDecode);
    return kExitOk;
  }
  ArgScanner scan(args);
  const auto rate_text = scan.option("rate");
  if (scan.missing_value()) return usage_error(kDecode, "option needs a value");
  std::string unknown;
  const auto operands = scan.operands(&unknown);
  if (!unknown.empty()) return usage_error(kDecode, "unknown option '" + unknown + "'");
  if (operands.size() != 1) return usage_error(kDecode, "expected one IMAGE");

  int rate = 0;
  if (rate_text) {
    const auto number = parse_number<int>(*rate_text, 1, 255);
    if (!number) return usage_error(kDecode, "--rate must be a number 1..255");
    rate = *number;
  } else {
    shell::Settings settings;
    if (auto read = shell::read_settings(settings); !read) {
      std::cerr << read.error << "\n";
      return kExitFailed;
    }
    rate = settings.field_rate;
  }

  const auto content = platform::read_file(operands[0]);
  if (!content) {
    std::cerr << " Error reading file: " << operands[0] << "\n";
    return kExitFailed;
  }
  if (content->size() >= sequence::kMaxListedImage) {
    std::cerr << operands[0] << ": " << content->size()
              << " bytes, too large for a sequence image; not listed\n";
    return kExitFailed;
  }
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(content->data());
  sequence::decode_listing([](std::string_view line) { std::cout << line << "\n"; },
                           std::span(bytes, content->size()), rate);
  return kExitOk;
}

}  // namespace
}  // namespace murivel::cli
