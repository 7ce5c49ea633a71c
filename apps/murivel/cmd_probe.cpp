// murivel probe: the link check.
#include <iostream>

#include "command.h"
#include "link_options.h"

namespace murivel::cli {
namespace {

// Declared ahead because kProbe stores the handler's address before run_probe is defined.
int run_probe(std::span<const std::string> args);

const std::string kDetails = std::string(kLinkHelp);
const Command kProbe{"probe",
                     "[LINK] [--unit N]",
                     "Check that the current unit answers (two polls, up to a second each).",
                     kDetails,
                     &run_probe,
                     40};
const CommandRegistrar kRegister{kProbe};

int run_probe(std::span<const std::string> args) {
  ArgScanner scanner(args);
  LinkChoice choice;
  // Link and unit options are taken first, so anything left over is either an operand or an
  // unknown option.
  if (auto taken = take_link_options(scanner, choice); !taken)
    return usage_error(kProbe, taken.error);
  std::string unknown;
  // Operands are checked before unknown options, so "probe x --bad" reports the operand.
  if (!scanner.operands(&unknown).empty()) return usage_error(kProbe, "no operands expected");
  if (!unknown.empty()) return usage_error(kProbe, "unknown option " + unknown);
  auto opened = open_link(choice);
  // A link that cannot be opened is reported as a usage error, since its cause is the given link
  // options.
  if (!opened) return usage_error(kProbe, opened.error);
  OpenLink& open = *opened;
  // A failed connection says why; an unopened serial port is the probe's "unavailable".
  if (!open.error.empty() && (open.tcp || !open.link)) return failed(open.error);
  // Polls twice, asking the unit chosen by --unit, and succeeds only on kAnswered; any other
  // result prints its probe text.
  const link::ProbeResult result = open.link->probe_link(2, open.unit);
  if (result != link::ProbeResult::kAnswered) return failed(link::probe_text(result));
  return kExitOk;
}

}  // namespace
}  // namespace murivel::cli
