// murivel send: one command frame, no answer awaited.
#include <iostream>

#include "command.h"
#include "link/frame.h"
#include "link_options.h"

namespace murivel::cli {
namespace {

// Sends one command frame to the unit chosen by the link options. prepare_request opens the link
// and parses the function code and data into request; any status it returns ends the command. A
// failed send reports its error text.
int run_send(std::span<const std::string> args);

const std::string kDetails =
    "FN is a function code (decimal or 0x hexadecimal) or an FN_ name; DATA are the\n"
    "byte operands of a SEND line (numbers, &16-bit numbers, \"strings\").\n" +
    std::string(kLinkHelp);
const Command kSend{"send",
                    "[LINK] [--unit N] FN [DATA...]",
                    "Send one command frame to the current unit (or all units).",
                    kDetails,
                    &run_send,
                    50};
const CommandRegistrar kRegister{kSend};

int run_send(std::span<const std::string> args) {
  UnitRequest request;
  if (auto status = prepare_request(kSend, args, request)) return *status;
  const auto& [open, fn, data] = request;
  // No reply is read, so success only means the frame was sent.
  if (auto sent = open.link->send_command(link::kDeviceAddress, open.unit, fn, data); !sent) {
    return failed(sent.error);
  }
  return kExitOk;
}

}  // namespace
}  // namespace murivel::cli
