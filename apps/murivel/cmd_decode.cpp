// murivel decode
#include <algorithm>
#include <iostream>
#include <optional>

#include "command.h"
#include "core/text.h"
#include "input_file.h"
#include "sequence/decoder.h"
#include "shell/settings.h"

namespace murivel::cli {
namespace {

// Declared ahead because kDecode stores the handler's address before run_decode is defined.
int run_decode(std::span<const std::string> args);

const Command kDecode{"decode",
                      "[--rate N] IMAGE",
                      "List a binary sequence file: offsets, bytes and records.",
                      "  --rate N   field rate assumed until the first RATE record;\n"
                      "             default the FieldRate setting\n",
                      &run_decode,
                      20};
// Each command file keeps its registrar in its own unnamed namespace, so the shared name kRegister
// never clashes between files.
const CommandRegistrar kRegister{kDecode};

// Why the bytes are no sequence image, if they plainly are not one: the
// compiler always starts an image with its title or its body call.
std::optional<std::string> wrong_kind(std::span<const std::uint8_t> bytes) {
  // An empty file gets its own message rather than the generic one, since no first byte exists to
  // test.
  if (bytes.empty()) return "empty file, not a binary sequence file";
  // A first byte of 0x08 or 0x11 is accepted at once, skipping the scan over the whole file that
  // the text test below would make.
  if (bytes[0] == 0x08 || bytes[0] == 0x11) return std::nullopt;
  // Counts as text only when every byte is a tab, line feed, carriage return or printable ASCII
  // 0x20..0x7E; for example "SEND 1\n" is text, while a single 0x00 anywhere makes it not text.
  const bool text = std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) {
    return b == '\t' || b == '\n' || b == '\r' || (b >= 0x20 && b < 0x7F);
  });
  if (text)
    return "a text file, not a binary sequence file (compile a source with 'murivel compile')";
  // Non-text files whose first byte is 0x01..0x10 fall through to nullopt, so nullopt means "not
  // plainly wrong", not "a valid image".
  if (bytes[0] == 0 || bytes[0] > 0x11) return "not a binary sequence file";
  return std::nullopt;
}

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

  // --rate, when given, wins over the FieldRate setting, and the settings are read only when it is
  // absent.
  int rate = 0;
  if (rate_text) {
    // Accepts only 1..255; for example "0" or "256" is a usage error, not a clamped value.
    const auto number = parse_number<int>(*rate_text, 1, 255);
    if (!number) return usage_error(kDecode, "--rate must be a number 1..255");
    rate = *number;
  } else {
    shell::Settings settings;
    // A settings file that cannot be read ends the command even though only one value is wanted
    // from it.
    if (auto read = shell::read_settings(settings); !read) {
      return failed(read.error);
    }
    rate = settings.field_rate;
  }

  const std::string& path = operands[0];
  // The limit is one below kMaxListedImage, so a file of exactly kMaxListedImage bytes is reported
  // as too large, matching the "bytes or more" message.
  const InputFile file = read_input_file(path, sequence::kMaxListedImage - 1);
  switch (file.problem) {
    case InputProblem::kNone:
      break;
    case InputProblem::kMissing:
    case InputProblem::kUnreadable:
      std::cerr << " Error reading file: " << path << "\n";
      return kExitFailed;
    case InputProblem::kTooLarge:
      std::cerr << path << ": " << sequence::kMaxListedImage
                << " bytes or more, too large for a sequence image; not listed\n";
      return kExitFailed;
    case InputProblem::kFolder:
      return failed(input_problem_text(path, file, "a binary sequence file"));
  }
  // A byte view over the file's string, with no copy; it is valid only while file is alive.
  const std::span bytes(reinterpret_cast<const std::uint8_t*>(file.content.data()),
                        file.content.size());
  // The listing is what the decoder makes of any bytes (for plainly wrong ones,
  // its error line); the reason they are no image follows on standard error.
  sequence::decode_listing([](std::string_view line) { std::cout << line << "\n"; }, bytes, rate);
  if (const auto wrong = wrong_kind(bytes)) {
    // Flushing standard output first keeps the whole listing ahead of the error line when both
    // streams go to the same place.
    std::cout.flush();
    std::cerr << path << ": " << *wrong << "\n";
    return kExitFailed;
  }
  // Any bytes not plainly wrong end with success once they are listed, whatever the decoder made
  // of them.
  return kExitOk;
}

}  // namespace
}  // namespace murivel::cli
