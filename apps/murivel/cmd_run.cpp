// murivel run: plays a sequence source live, as the desktop program's run window does.
#include <atomic>
#include <filesystem>
#include <iostream>

#include "command.h"
#include "interrupt.h"
#include "link_options.h"
#include "run_host.h"
#include "sequence/compiler.h"
#include "sequence/runner.h"
#include "shell/settings.h"

namespace murivel::cli {
namespace {

int run_run(std::span<const std::string> args);

const std::string kDetails =
    "  --no-std       skip the standard include file std.inc\n"
    "The output pane (REM, SYMBOLS, GET and POLL answers) goes to standard output;\n"
    "an error goes to standard error with the file and line. A run goes on when its\n"
    "TCP link is lost, then ends with exit status 1. Ctrl+C stops the run (exit\n"
    "status 130).\n" +
    std::string(kLinkHelp);
const Command kRun{"run",
                   "[LINK] [--no-std] SOURCE",
                   "Run a sequence source live on the units.",
                   kDetails,
                   &run_run,
                   70};
const CommandRegistrar kRegister{kRun};

int run_run(std::span<const std::string> args) {
  ArgScanner scanner(args);
  LinkChoice choice;
  if (auto taken = take_link_options(scanner, choice); !taken)
    return usage_error(kRun, taken.error);
  const bool no_std = scanner.flag("no-std");
  std::string unknown;
  auto operands = scanner.operands(&unknown);
  if (!unknown.empty()) return usage_error(kRun, "unknown option " + unknown);
  if (operands.size() != 1) return usage_error(kRun, "one SOURCE expected");
  OpenLink open;
  if (auto status = open_for(kRun, choice, open)) return *status;
  const shell::Settings& settings = open.settings;
  sequence::StartOptions options;
  options.rate = settings.field_rate;
  if (!no_std) options.standard_include = sequence::standard_include_path();

  // Ctrl+C ends the run cleanly: the sleep is cut short and the run stopped.
  catch_interrupts();

  sequence::LinkClock clock(*open.link);
  sequence::Runner runner(*open.link, clock);
  ConsoleRunHost host(*open.link, open.unit, choice.verbose);
  host.no_std = no_std;
  if (runner.start_run(host, operands[0], options))
    sequence::run_headless(runner, interrupt_flag(), run_keepalive(open));
  std::error_code ec;
  if (host.failed && std::filesystem::is_directory(operands[0], ec))
    std::cerr << operands[0] << ": is a folder, not a sequence source\n";
  if (interrupted()) return interrupted_exit();
  // The runner carries on without its link, as the desktop program's does, but
  // such a run did not reach the units. What the unit sent last is read first,
  // so that a close behind it is seen.
  for (int i = 0; i < 16 && open.tcp && open.link->tcp_connected(); ++i)
    (void)open.link->receive_frame();
  if (!host.failed && open.tcp && !open.link->tcp_connected()) {
    if (!choice.verbose) std::cerr << "Server disconnected\n";
    return kExitFailed;
  }
  return host.failed ? kExitFailed : kExitOk;
}

}  // namespace
}  // namespace murivel::cli
