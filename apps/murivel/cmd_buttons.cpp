// murivel buttons: the Sequence Buttons panel on a project file, headless.
#include <filesystem>
#include <iostream>

#include "buttons/button_file.h"
#include "buttons/panel.h"
#include "command.h"
#include "core/text.h"
#include "file_options.h"
#include "interrupt.h"
#include "link_options.h"
#include "run_host.h"
#include "sequence/compiler.h"
#include "sequence/runner.h"
#include "shell/project.h"
#include "shell/settings.h"
#include "transfer/bootflash.h"

namespace murivel::cli {
namespace {

// Declared ahead so kButtons can name it.
int run_buttons(std::span<const std::string> args);

const std::string kDetails =
    "Actions (PAGE 1..10 and SLOT 1..28 as the panel numbers them; FILE defaults to\n"
    "the current project named in wall.prj, and is taken as given when the first\n"
    "operand is not a number):\n"
    "  list [FILE]                          page, slot, caption and file of each used slot,\n"
    "                                       separated by tabs\n"
    "  check FILE                           the start-up check of a button file (exit 0 or 1)\n"
    "  set [FILE] PAGE SLOT CAPTION [SEQUENCE]  give a slot its caption and sequence file\n"
    "                                       (a name without extension gets \".seq\")\n"
    "  clear [FILE] PAGE SLOT               empty a slot (the sequence file stays)\n"
    "  run [LINK] [--no-std] [FILE] PAGE SLOT   run the slot's sequence live\n"
    "  install [LINK] [--no-std] [--yes] [--tftp-port P] [FILE] (PAGE SLOT | --all)\n"
    "                                       compile with the caption as legend and put the\n"
    "                                       image into /sequence/ on the unit; one line per image\n"
    "A relative sequence file name is taken from the project file's folder.\n" +
    std::string(kLinkHelp);
const Command kButtons{"buttons",
                       "ACTION [OPTIONS] [FILE] [PAGE SLOT ...]",
                       "The Sequence Buttons panel's project file: list, check, set, clear, run, install.",
                       kDetails,
                       &run_buttons,
                       72};
const CommandRegistrar kRegister{kButtons};


// Any integer within ±1000000 counts as a number, so split_file reads "3" as PAGE and any other
// word as FILE.
bool is_number(const std::string& text) {
  return parse_number(text, -1000000, 1000000).has_value();
}

// The project file and the slot operands, FILE being optional in front.
struct Target {
  std::filesystem::path file;
  std::vector<std::string> rest;
};

// Takes the first operand as FILE when it is not a number; otherwise it uses resolve_project_file.
// ["wall.efx","2","5"] gives file wall.efx and rest ["2","5"], while ["2","5"] keeps both words in
// rest.
Target split_file(const std::vector<std::string>& operands) {
  Target t;
  std::size_t first = 0;
  if (!operands.empty() && !is_number(operands[0])) {
    t.file = operands[0];
    first = 1;
  } else {
    t.file = shell::resolve_project_file();
  }
  t.rest.assign(operands.begin() + static_cast<std::ptrdiff_t>(first), operands.end());
  return t;
}

// PAGE and SLOT (1-based) as the index into the project's entries.
std::optional<int> slot_index(const std::string& page, const std::string& slot) {
  // Page 2, slot 5 gives (2 - 1) * kSlotsPerPage + 4. A page outside 1..kPages or a slot outside
  // 1..kSlotsPerPage gives nullopt.
  auto p = parse_number<int>(page, 1, buttons::kPages);
  auto s = parse_number<int>(slot, 1, buttons::kSlotsPerPage);
  if (!p || !s) return std::nullopt;
  return (*p - 1) * buttons::kSlotsPerPage + (*s - 1);
}

const char* kBadSlot = "PAGE must be 1..10 and SLOT 1..28";

// A project that may not exist yet (set on a new project). One that exists but
// cannot be read is an error: saving over it would lose its buttons.
Result<buttons::Project> load_or_new(const std::filesystem::path& file) {
  std::error_code ec;
  // symlink_status looks at the link itself, so a dangling symlink still counts as existing and
  // goes to load_project instead of yielding an empty project.
  if (!std::filesystem::exists(std::filesystem::symlink_status(file, ec))) return buttons::Project{};
  return buttons::load_project(file);
}

int list(const std::vector<std::string>& operands) {
  // With no operand the current project is listed. An empty path from resolve_project_file means
  // there is no project folder.
  if (operands.size() > 1) return usage_error(kButtons, "list takes at most FILE");
  const std::filesystem::path file =
      operands.empty() ? std::filesystem::path(shell::resolve_project_file()) : std::filesystem::path(operands[0]);
  if (file.empty()) return failed("No project folder");
  std::error_code ec;
  // A folder is caught here so the message names it as a folder, rather than leaving the report to
  // load_project.
  if (std::filesystem::is_directory(file, ec))
    return failed(file.string() + ": is a folder, not a button file");
  auto project = buttons::load_project(file);
  if (!project) return failed(project.error);
  // Slot index i prints as page i / kSlotsPerPage + 1 and slot i % kSlotsPerPage + 1, the inverse
  // of slot_index.
  for (int i = 0; i < buttons::kSlots; ++i) {
    const auto& s = project->entries[static_cast<std::size_t>(i)];
    if (!s.used()) continue;
    std::cout << i / buttons::kSlotsPerPage + 1 << '\t' << i % buttons::kSlotsPerPage + 1 << '\t'
              << *s.caption << '\t' << s.file << '\n';
  }
  return kExitOk;
}

int check(const std::vector<std::string>& operands) {
  if (operands.size() != 1) return usage_error(kButtons, "check takes one FILE");
  std::error_code ec;
  if (std::filesystem::is_directory(operands[0], ec))
    return failed(operands[0] + ": is a folder, not a button file");
  if (buttons::check_button_file(operands[0])) return kExitOk;
  return failed(with_arg("Not a button file: %s", operands[0]));
}

int edit(const std::vector<std::string>& operands, bool set) {
  const Target t = split_file(operands);
  // set takes PAGE SLOT CAPTION and an optional SEQUENCE (3 or 4 words); clear takes exactly PAGE
  // SLOT.
  const std::size_t want_min = set ? 3 : 2, want_max = set ? 4 : 2;
  if (t.rest.size() < want_min || t.rest.size() > want_max)
    return usage_error(kButtons, set ? "set takes [FILE] PAGE SLOT CAPTION [SEQUENCE]"
                                     : "clear takes [FILE] PAGE SLOT");
  if (t.file.empty()) return failed("No project folder");
  auto index = slot_index(t.rest[0], t.rest[1]);
  if (!index) return usage_error(kButtons, kBadSlot);
  auto loaded = load_or_new(t.file);
  if (!loaded) return failed(loaded.error);
  // The whole project is copied, one slot is changed and all of it is saved back, so the other
  // slots keep what was loaded.
  buttons::Project project = *loaded;
  buttons::Slot& slot = project.entries[static_cast<std::size_t>(*index)];
  if (set) {
    const std::string caption = t.rest[2];
    const std::string sequence = t.rest.size() > 3 ? t.rest[3] : std::string();
    if (caption.empty()) return failed("The caption must not be empty");
    // Caption and sequence go through the same entry check; an absent SEQUENCE is checked as an
    // empty string.
    for (const std::string* text : {&caption, &sequence})
      if (Status ok = buttons::check_entry_text(*text); !ok) return failed(ok.error);
    slot = {caption, buttons::add_extension(sequence)};
  } else {
    // Clearing resets only the slot entry; the sequence file it named is left on disk.
    slot = {};
  }
  if (Status saved = buttons::save_project(t.file, project); !saved) return failed(saved.error);
  return kExitOk;
}

// The used slot with a file, or the panel's message.
std::optional<buttons::Slot> slot_with_file(const Target& t, std::string& error) {
  // The caller tells these errors apart by value. kBadSlot becomes a usage error, and kNoFile is
  // held back until the link has been checked.
  auto index = slot_index(t.rest[0], t.rest[1]);
  if (!index) {
    error = kBadSlot;
    return std::nullopt;
  }
  auto project = buttons::load_project(t.file);
  if (!project) {
    error = project.error;
    return std::nullopt;
  }
  const auto& slot = project->entries[static_cast<std::size_t>(*index)];
  if (!slot.has_file()) {
    error = buttons::kNoFile;
    return std::nullopt;
  }
  return slot;
}

int run(ArgScanner& scanner) {
  LinkChoice choice;
  if (auto taken = take_link_options(scanner, choice); !taken)
    return usage_error(kButtons, taken.error);
  const bool no_std = scanner.flag("no-std");
  std::string unknown;
  const Target t = split_file(scanner.operands(&unknown));
  if (!unknown.empty()) return usage_error(kButtons, "unknown option " + unknown);
  if (t.rest.size() != 2) return usage_error(kButtons, "run takes [FILE] PAGE SLOT");
  std::string error;
  auto slot = slot_with_file(t, error);
  if (!slot && error == kBadSlot) return usage_error(kButtons, error);
  // Any error other than a bad or empty slot ends the command before a link is opened.
  if (!slot && error != buttons::kNoFile) return failed(error);

  OpenLink open;
  if (auto status = open_for(kButtons, choice, open)) return *status;
  // As on the panel: Run needs a link that answered the check made on opening.
  if (open.link->probe_link(2, open.unit) != link::ProbeResult::kAnswered)
    return failed(std::string(buttons::kNoLink));
  // An empty slot is reported only here, after the link check, in the same order as the panel.
  if (!slot) return failed(error);
  const shell::Settings& settings = open.settings;
  sequence::StartOptions options;
  options.rate = settings.field_rate;
  // --no-std leaves standard_include unset.
  if (!no_std) options.standard_include = sequence::standard_include_path();

  // Installed before the run starts, so an interrupt sets the flag that is handed to run_headless.
  catch_interrupts();

  link::Link& link = *open.link;
  sequence::LinkClock clock(link);
  sequence::Runner runner(link, clock);
  ConsoleRunHost host(link, open.unit, choice.verbose);
  host.no_std = no_std;
  // A relative slot file is resolved against the project file's folder and made absolute; folder
  // is held for the whole run.
  const auto source = std::filesystem::absolute(buttons::resolve_file(slot->file, t.file));
  buttons::SourceFolder folder(source);
  // run_headless runs only when start_run accepted the source. For the exit code, an interrupt
  // takes precedence over the host's failure flag.
  if (runner.start_run(host, source, options))
    sequence::run_headless(runner, interrupt_flag(), run_keepalive(open));
  if (interrupted()) return interrupted_exit();
  return host.failed ? kExitFailed : kExitOk;
}

int install(ArgScanner& scanner) {
  const bool all = scanner.flag("all");
  const bool no_std = scanner.flag("no-std");
  std::vector<std::string> operands;
  UnitFiles files;
  // open_unit_files handles the link options and hands back the remaining operands in operands.
  if (auto status = open_unit_files(kButtons, scanner, 0, 3, operands, files)) return *status;
  const Target t = split_file(operands);
  // --all takes no PAGE SLOT; otherwise exactly two words must follow FILE.
  if (t.rest.size() != (all ? 0u : 2u))
    return usage_error(kButtons, "install takes [FILE] PAGE SLOT, or [FILE] --all");
  auto project = buttons::load_project(t.file);
  if (!project) return failed(project.error);

  std::vector<int> chosen;
  if (all) {
    // --all picks every slot that has a file, in slot order. With none, the loop below does
    // nothing and the exit is kExitOk.
    for (int i = 0; i < buttons::kSlots; ++i)
      if (project->entries[static_cast<std::size_t>(i)].has_file()) chosen.push_back(i);
  } else {
    auto index = slot_index(t.rest[0], t.rest[1]);
    if (!index) return usage_error(kButtons, kBadSlot);
    if (!project->entries[static_cast<std::size_t>(*index)].has_file())
      return failed(std::string(buttons::kNoFile));
    chosen.push_back(*index);
  }

  int status = kExitOk;
  for (int i : chosen) {
    const auto& slot = project->entries[static_cast<std::size_t>(i)];
    sequence::CompileOptions options;
    options.source = std::filesystem::absolute(buttons::resolve_file(slot.file, t.file));
    buttons::SourceFolder folder(options.source);
    options.output = buttons::install_output(options.source);
    // The slot's caption is compiled in as the sequence's legend.
    options.title = *slot.caption;
    if (!no_std) options.standard_include = sequence::standard_include_path();
    options.include_folder = sequence::include_folder_from_environment();
    options.unit = files.open.unit;
    const auto compiled = sequence::compile(options);
    // A slot that fails to compile or transfer is reported and skipped. The rest still install,
    // and the final status is kExitFailed.
    if (!compiled.ok()) {
      std::cerr << sequence::error_text(*compiled.error) << "\n";
      status = kExitFailed;
      continue;
    }
    transfer::ConsoleInteraction ui(files.console_options(), std::cin, std::cerr);
    // flow_status reads how the flow ended from the interaction.
    (void)transfer::download_file(*files.link, ui, options.output->string(), "/sequence/");
    if (flow_status(ui) != kExitOk) {
      status = kExitFailed;
      continue;
    }
    // Printed only after a successful transfer, one line per installed image.
    std::cout << "/sequence/" << options.output->filename().string() << "\n";
  }
  return status;
}

int run_buttons(std::span<const std::string> args) {
  // No arguments print the help with a usage exit; an explicit help request exits with kExitOk.
  if (args.empty() || wants_help(args)) {
    print_command_help(kButtons);
    return args.empty() ? kExitUsage : kExitOk;
  }
  const std::string action = args[0];
  ArgScanner scanner(args.subspan(1));
  // run and install take their own options from the scanner. The other actions accept none, so any
  // option left over is reported as unknown.
  if (action == "run") return run(scanner);
  if (action == "install") return install(scanner);
  std::string unknown;
  const auto operands = scanner.operands(&unknown);
  if (!unknown.empty()) return usage_error(kButtons, "unknown option " + unknown);
  if (action == "list") return list(operands);
  if (action == "check") return check(operands);
  if (action == "set") return edit(operands, true);
  if (action == "clear") return edit(operands, false);
  return usage_error(kButtons, "unknown action " + action);
}

}  // namespace
}  // namespace murivel::cli
