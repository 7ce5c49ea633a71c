#include "file_options.h"

#include <unistd.h>

#include <iostream>

#include "core/text.h"

namespace murivel::cli {

transfer::ConsoleOptions UnitFiles::console_options() const {
  transfer::ConsoleOptions options;
  options.assume_yes = assume_yes;
  options.progress_bar = ::isatty(STDERR_FILENO) != 0;
  return options;
}

std::optional<int> open_unit_files(const Command& command, ArgScanner& scanner, std::size_t min,
                                   std::size_t max, std::vector<std::string>& operands,
                                   UnitFiles& files) {
  LinkChoice choice;
  if (auto taken = take_link_options(scanner, choice); !taken)
    return usage_error(command, taken.error);
  files.assume_yes = scanner.flag("yes");
  auto port_text = scanner.option("tftp-port");
  if (scanner.missing_value()) return usage_error(command, "an option is missing its value");
  std::uint16_t port = shell::default_tftp_port();
  if (port_text) {
    auto given = parse_port(*port_text);
    if (!given) return usage_error(command, "--tftp-port takes 1..65535");
    port = *given;
  }
  std::string unknown;
  operands = scanner.operands(&unknown);
  if (!unknown.empty()) return usage_error(command, "unknown option " + unknown);
  if (operands.size() < min) return usage_error(command, "missing operand");
  if (operands.size() > max) return usage_error(command, "too many operands");
  auto opened = open_link(choice);
  if (!opened) return usage_error(command, opened.error);
  files.open = std::move(*opened);
  if (!files.open.error.empty()) return fail(files.open.error);
  files.link = std::make_unique<shell::TransferLink>(*files.open.link, port);
  return std::nullopt;
}

int flow_status(const transfer::ConsoleInteraction& ui) {
  if (!ui.last_error().empty()) return kExitFailed;
  if (ui.last_result() == transfer::TftpResult::kOk) return kExitOk;
  // A transfer that ran and failed; none at all means a question was declined.
  if (ui.last_result()) return fail(ui.last_result_text());
  return kExitFailed;
}

int fail(std::string_view text) {
  std::cerr << text << "\n";
  return kExitFailed;
}

}  // namespace murivel::cli
