// murivel run: plays a sequence source live, as the desktop program's run window does.
#include <signal.h>

#include <atomic>
#include <iostream>

#include "command.h"
#include "link_options.h"
#include "sequence/compiler.h"
#include "sequence/runner.h"
#include "shell/settings.h"

namespace murivel::cli {
namespace {

int run_run(std::span<const std::string> args);

const std::string kDetails =
    "  --no-std       skip the standard include file std.inc\n"
    "The output pane (REM, SYMBOLS, GET and POLL answers) goes to standard output;\n"
    "an error goes to standard error with the file and line. Ctrl+C stops the run.\n" +
    std::string(kLinkHelp);
const Command kRun{"run",
                   "[LINK] [--no-std] SOURCE",
                   "Run a sequence source live on the units.",
                   kDetails,
                   &run_run,
                   70};
const CommandRegistrar kRegister{kRun};

std::atomic<bool> g_stop{false};

extern "C" void on_stop_signal(int) {
  g_stop = true;
}

class ConsoleHost : public sequence::RunHost {
 public:
  ConsoleHost(link::Link& link, int unit, bool verbose)
      : link_(link), unit_(unit), verbose_(verbose) {}
  bool failed = false;

  void output(std::string_view text) override { std::cout << text << std::endl; }
  void message_line(std::string_view text) override {
    if (verbose_ && !text.empty()) std::cerr << text << "\n";
  }
  void notice(std::string_view text) override { std::cerr << text << "\n"; }
  void error_box(const sequence::RunError& error) override {
    // The box's text without its closing question.
    sequence::RunError shown = error;
    shown.offer_edit = false;
    std::string text = shown.text();
    while (text.ends_with('\n')) text.pop_back();
    std::cout.flush();
    std::cerr << text << "\n";
    failed = true;
  }
  int current_unit() const override { return unit_; }
  void set_current_unit(int unit) override {
    unit_ = unit;
    link_.set_current_unit(unit);
  }
  bool yield() override { return g_stop; }

 private:
  link::Link& link_;
  int unit_;
  bool verbose_;
};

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
  auto opened = open_link(choice);
  if (!opened) return usage_error(kRun, opened.error);
  OpenLink& open = *opened;
  if (!open.error.empty()) {
    std::cerr << open.error << "\n";
    return kExitFailed;
  }
  shell::Settings settings;
  (void)shell::read_settings(settings);  // open_link has read it already
  sequence::StartOptions options;
  options.rate = settings.field_rate;
  if (!no_std) options.standard_include = sequence::standard_include_path();

  // Ctrl+C ends the run cleanly: the sleep is cut short and the run stopped.
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  sequence::LinkClock clock(*open.link);
  sequence::Runner runner(*open.link, clock);
  ConsoleHost host(*open.link, open.unit, choice.verbose);
  if (runner.start_run(host, operands[0], options))
    sequence::run_headless(runner, g_stop, run_keepalive(open));
  if (g_stop) {
    std::cerr << "Run stopped\n";
    return kExitFailed;
  }
  return host.failed ? kExitFailed : kExitOk;
}

}  // namespace
}  // namespace murivel::cli
