// murivel get: one request and its answer.
#include <cstdio>
#include <iostream>

#include "command.h"
#include "diagnostics/render.h"
#include "link/frame.h"
#include "link_options.h"

namespace murivel::cli {
namespace {

// Declared ahead because kGet stores the handler's address before run_get is defined.
int run_get(std::span<const std::string> args);

const std::string kDetails =
    "FN is a function code (decimal or 0x hexadecimal) or an FN_ name; DATA are the\n"
    "byte operands of a SEND line (numbers, &16-bit numbers, \"strings\").\n"
    "The answer is printed as the state text of its record.\n" +
    std::string(kLinkHelp);
const Command kGet{"get",
                   "[LINK] [--unit N] FN [DATA...]",
                   "Ask the current unit for a record and print its answer.",
                   kDetails,
                   &run_get,
                   60};
const CommandRegistrar kRegister{kGet};

// Writes each line the renderer produces for the record to standard output.
void print_reply(const link::FrameRecord& record) {
  diagnostics::render_record(record, [](std::string_view line) { std::cout << line << "\n"; });
}

int run_get(std::span<const std::string> args) {
  UnitRequest request;
  // prepare_request parses the link options, unit, FN and DATA; any status it returns, usage error
  // or failure, ends the command.
  if (auto status = prepare_request(kGet, args, request)) return *status;
  const auto& [open, fn, data] = request;
  // The request goes to kDeviceAddress, with open.unit selecting the unit; an empty result means
  // no usable answer came back.
  auto record = open.link->get_data(link::kDeviceAddress, open.unit, fn, data);
  if (!record) {
    std::cerr << "Error: Reading data for function " << static_cast<int>(fn) << "\n";
    // A negative unit means no single unit was named, so the message speaks of any unit rather
    // than a numbered one.
    if (open.unit < 0)
      std::cerr << "No unit answered at " << open.where << "\n";
    else
      std::cerr << "No answer from unit " << open.unit << " at " << open.where << "\n";
    return kExitFailed;
  }
  print_reply(*record);
  return kExitOk;
}

}  // namespace
}  // namespace murivel::cli
