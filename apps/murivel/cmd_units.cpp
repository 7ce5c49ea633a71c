// murivel units: the Setup dialog's "Auto" presence poll and "Set Unit ID".
#include <iostream>

#include "command.h"
#include "core/function_codes.h"
#include "core/text.h"
#include "link_options.h"
#include "setup/setup_model.h"
#include "shell/unit_commands.h"

namespace murivel::cli {
namespace {

// Finds the installed units with the Setup dialog's presence poll, or gives every connected unit
// one id. The verb must be the first argument and is dropped before the link options are scanned;
// each verb takes only its own flag. scan builds an AppState from the opened settings and steps a
// PresencePoll until it is done. It prints one line per unit and the primary. With --save it
// merges the units found, the primary and the current unit into the settings read from the file.
int run_units(std::span<const std::string> args);

const std::string kDetails =
    "scan asks units 0..3 whether they are there, as the Setup dialog's Auto does,\n"
    "and prints Unit N: installed or not installed, then Primary: N (the lowest\n"
    "installed unit). --save stores the installed units, the primary and the\n"
    "current unit in the settings file.\n"
    "set-id N gives every connected unit the id N (0..3) after asking; --yes answers Yes.\n" +
    std::string(kLinkHelp);
const Command kUnits{"units",
                     "scan [LINK] [--save] | set-id [LINK] [--yes] N",
                     "Find the installed units, or give all units one id.",
                     kDetails,
                     &run_units,
                     140};
const CommandRegistrar kRegister{kUnits};

int run_units(std::span<const std::string> args) {
  if (args.empty() || (args[0] != "scan" && args[0] != "set-id"))
    return usage_error(kUnits, "the first word is scan or set-id");
  const std::string verb = args[0];
  ArgScanner scanner(args.subspan(1));
  LinkChoice choice;
  if (auto taken = take_link_options(scanner, choice); !taken)
    return usage_error(kUnits, taken.error);
  // The other verb's flag is not taken, so "set-id --save" leaves --save to be reported as unknown
  // below.
  const bool save = verb == "scan" && scanner.flag("save");
  const bool yes = verb == "set-id" && scanner.flag("yes");
  std::string unknown;
  const auto operands = scanner.operands(&unknown);
  if (!unknown.empty()) return usage_error(kUnits, "unknown option " + unknown);
  std::optional<int> id;
  if (verb == "set-id") {
    if (operands.size() != 1) return usage_error(kUnits, "set-id takes one unit id");
    id = parse_number<int>(operands[0], 0, 3);
    if (!id) return usage_error(kUnits, "the unit id is 0..3");
  } else if (!operands.empty()) {
    return usage_error(kUnits, "unexpected " + operands[0]);
  }

  OpenLink open;
  if (auto status = open_for(kUnits, choice, open)) return *status;
  link::Link& link = *open.link;

  if (verb == "set-id") {
    // Declining the question ends with status OK and nothing sent.
    if (!yes &&
        !ask_yes(setup::kSetIdTitle, format(std::string(setup::kSetIdQuestion).c_str(), *id)))
      return kExitOk;
    const auto byte = static_cast<std::uint8_t>(*id);
    // The id is the single data byte, and the frame goes to unit 255 rather than to the current
    // unit.
    if (auto sent = link.send_command(link::kDeviceAddress, 255, FN_SETID, std::span(&byte, 1));
        !sent) {
      return failed(sent.error);
    }
    return kExitOk;
  }

  shell::AppState app;
  app.settings = open.settings;
  app.settings.id = open.unit;
  // 1 for a TCP link, 0 otherwise.
  app.settings.ip = open.tcp ? 1 : 0;
  // As the Setup dialog opens: the current unit becomes the primary unit (0 for
  // all units), so a stale Master never outlives the poll.
  app.settings.master = static_cast<std::uint8_t>(app.settings.id < 0 ? 0 : app.settings.id);
  link.set_master(app.settings.master);
  // Keeps the link's current unit in step with each unit change reported to app's observers during
  // the poll.
  app.unit_observers.push_back([&link](int unit) { link.set_current_unit(unit); });
  shell::PresencePoll poll;
  // step answers true once the poll is done; the empty callback discards the text it passes.
  while (!poll.step(link, app, [](const std::string&) {})) {
  }
  for (int i = 0; i < 4; ++i)
    std::cout << "Unit " << i << ": " << (poll.marks()[i] ? "installed" : "not installed") << "\n";
  std::cout << "Primary: " << int(app.settings.master) << "\n";
  if (save) {
    // Settings are read afresh from the file, so only the unit flags, master and id change and the
    // file's other keys stay as saved.
    shell::Settings settings;
    if (auto read = shell::read_settings(settings); !read) {
      return failed(read.error);
    }
    for (int i = 0; i < 4; ++i) settings.unit[i] = app.settings.unit[i];
    settings.master = app.settings.master;
    settings.id = app.settings.id;
    if (auto saved = shell::save_settings(settings); !saved) {
      return failed(saved.error);
    }
  }
  return kExitOk;
}

}  // namespace
}  // namespace murivel::cli
