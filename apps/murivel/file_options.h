#pragma once
// What put, fetch, ls and rm share: the LINK options, --yes, --tftp-port, the
// link to the unit as the transfer flows see it, and the exit status of a flow.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command.h"
#include "link_options.h"
#include "shell/transfer_link.h"
#include "transfer/console.h"

namespace murivel::cli {

inline constexpr std::string_view kFileSynopsis = "[LINK] [--yes] [--tftp-port P]";
inline constexpr std::string_view kFileHelp =
    "Options:\n"
    "  --yes             answer every question Yes\n"
    "  --tftp-port P     the unit's TFTP server port (default: MURIVEL_TFTP_PORT, else 69);\n"
    "                    the address comes from the unit itself\n"
    "Questions are asked on the terminal; a progress bar is drawn on standard error\n"
    "when it is a terminal. On failure the program's text goes to standard error\n"
    "(exit status 1); Ctrl+C cancels the transfer (exit status 130).\n";

struct UnitFiles {
  OpenLink open;
  std::unique_ptr<shell::TransferLink> link;
  bool assume_yes = false;

  // Console answers with --yes and the progress bar filled in.
  transfer::ConsoleOptions console_options() const;
};

// Takes the options out of `scanner`, checks that there are `min`..`max`
// operands and opens the link. Answers an exit status when the command ends
// here (a usage error, or a link that did not open); else fills `operands`.
std::optional<int> open_unit_files(const Command& command, ArgScanner& scanner, std::size_t min,
                                   std::size_t max, std::vector<std::string>& operands,
                                   UnitFiles& files);

// The exit status once a flow is over: 0 when its transfer succeeded, 128 + the
// signal after an interrupt. A failed transfer's result text goes to standard
// error followed by `subject` (what was transferred); the flow's own messages
// are already there.
int flow_status(const transfer::ConsoleInteraction& ui, std::string_view subject = {});
// The same for a flow known to have failed: never 0.
int failed_flow(const transfer::ConsoleInteraction& ui, std::string_view subject = {});

// A remote name as messages show it: a folder path as it is, a Bootflash name
// with "BF:" in front.
std::string unit_file_label(std::string_view remote);

// MURIVEL_TFTP_PORT, else 69; a value that is no port is warned about.
std::uint16_t environment_tftp_port();

}  // namespace murivel::cli
