/*
 * Prepares and finishes the file-transfer commands. open_unit_files takes the shared options out
 * of the scanner, checks the operand count and installs the interrupt handlers. It then opens the
 * link and wraps it in a TransferLink with the chosen TFTP port. When a flow ends, flow_status and
 * failed_flow turn the console's record of errors, results and interrupts into an exit status.
 */
#include "file_options.h"

#include <unistd.h>

#include <cstdlib>
#include <iostream>

#include "core/text.h"
#include "interrupt.h"

namespace murivel::cli {

transfer::ConsoleOptions UnitFiles::console_options() const {
  transfer::ConsoleOptions options;
  options.assume_yes = assume_yes;
  // The progress bar is drawn only when standard error is a terminal.
  options.progress_bar = ::isatty(STDERR_FILENO) != 0;
  options.interrupted = [] { return interrupted(); };
  options.abandon = [] { abandon_interrupted(); };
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
  // missing_value stays set on the scanner, so this also reports a valueless option taken earlier
  // through the same scanner.
  if (scanner.missing_value()) return usage_error(command, "an option is missing its value");
  std::uint16_t port = 0;
  if (port_text) {
    auto given = parse_port(*port_text);
    if (!given) return usage_error(command, "--tftp-port takes 1..65535");
    port = *given;
  } else {
    port = environment_tftp_port();
  }
  std::string unknown;
  operands = scanner.operands(&unknown);
  if (!unknown.empty()) return usage_error(command, "unknown option " + unknown);
  if (operands.size() < min) return usage_error(command, "missing operand");
  if (operands.size() > max) return usage_error(command, "too many operands");
  // The handlers go in after every usage check and before the link opens, so a signal from here on
  // is recorded by the handler.
  catch_interrupts();
  if (auto status = open_for(command, choice, files.open)) return *status;
  files.link = std::make_unique<shell::TransferLink>(*files.open.link, port);
  return std::nullopt;
}

int flow_status(const transfer::ConsoleInteraction& ui, std::string_view subject) {
  // An interrupt outranks every other outcome.
  if (interrupted()) return interrupted_exit();
  // The error is already on standard error, so nothing more is printed.
  if (!ui.last_error().empty()) return kExitFailed;
  if (ui.last_result() == transfer::TftpResult::kOk) return kExitOk;
  // A transfer that ran and failed; none at all means a question was declined.
  if (ui.last_result()) {
    // The status line begins with a blank, as the dialog shows it.
    std::string text = ui.last_result_text();
    // Leading blanks are dropped: " X" with subject a.bin is printed as "X: a.bin".
    text.erase(0, text.find_first_not_of(' '));
    if (!subject.empty()) text += ": " + std::string(subject);
    return failed(text);
  }
  return kExitFailed;
}

int failed_flow(const transfer::ConsoleInteraction& ui, std::string_view subject) {
  const int status = flow_status(ui, subject);
  // A flow known to have failed never answers 0, so a status of 0 becomes 1.
  return status == kExitOk ? kExitFailed : status;
}

std::string unit_file_label(std::string_view remote) {
  if (remote.starts_with('/')) return std::string(remote);
  return "BF:" + std::string(remote);
}

std::uint16_t environment_tftp_port() {
  const char* env = std::getenv("MURIVEL_TFTP_PORT");
  // Warns only for a set, non-empty value that parse_port rejects; the port itself comes from
  // shell::default_tftp_port.
  if (env != nullptr && *env != '\0' && !parse_port(env))
    std::cerr << "Warning: MURIVEL_TFTP_PORT=" << env << " is not a port 1..65535; using "
              << transfer::kTftpPort << "\n";
  return shell::default_tftp_port();
}

}  // namespace murivel::cli
