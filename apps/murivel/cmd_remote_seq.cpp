// murivel remote-seq: the Remote Sequence dialog on the command line, over the
// same model: list, run, stop, make startup, map keypad characters, delete, decode.
#include <iostream>

#include "core/text.h"
#include "file_options.h"
#include "link/exchanges.h"
#include "sequence/decoder.h"
#include "transfer/remote_sequences.h"

namespace murivel::cli {
namespace {

// Parses a verb and its operands, checks them against a fixed table, then serves the verb by one
// of three paths. run, stop and startup send one command over the unit link and return at once.
// decode fetches one stored image and prints its listing. list, map, unmap and rm first open a
// RemoteSequences model, which reads the listing and the map. They then print, remove or remap a
// row through the model and a MapCharacterForm, and write the map back. opened and write_map turn
// the model's read and write outcomes into exit statuses.
int run_remote_seq(std::span<const std::string> args);

const std::string kDetails =
    "Verbs:\n"
    "  list [--map]           one row per sequence of /sequence: Char, Dec, Filename and\n"
    "                         Comment separated by tabs; --map prints the seqmap.conf text\n"
    "                         the dialog would write instead\n"
    "  run NAME               Run: the unit plays the stored sequence NAME\n"
    "  stop                   Stop\n"
    "  startup NAME           Make Startup: the unit copies NAME to startup.sfb\n"
    "  map NAME KEY [--comment TEXT]\n"
    "                         Map Character: KEY is a code 1..255 or 'c for the character c;\n"
    "                         the map is written at once\n"
    "  unmap NAME             remove NAME's mapping (the map is deleted when none stays)\n"
    "  rm NAME                Delete NAME, and its mapping\n"
    "  decode NAME            fetch NAME and print its listing (rate 50)\n" +
    std::string(kFileHelp) + std::string(kLinkHelp);
const std::string kSynopsis = "list|run|stop|startup|map|unmap|rm|decode " +
                              std::string(kFileSynopsis) + " [--map] [--comment TEXT] [NAME [KEY]]";
const Command kRemoteSeq{"remote-seq", kSynopsis,
                         "Manage the sequences stored on the unit and its keypad map.",
                         kDetails, &run_remote_seq, 125};
const CommandRegistrar kRegister{kRemoteSeq};

// Copies the characters byte for byte with no terminator added; the result is the data of the run
// and startup commands.
std::vector<std::uint8_t> bytes_of(std::string_view s) {
  return {s.begin(), s.end()};
}

// After open(): when the listing or the map could not be read, shows why and
// answers the status. As in the dialog, the rows read stay usable, unmapped;
// the map is then never written.
std::optional<int> opened(const transfer::RemoteSequences& model,
                          const transfer::ConsoleInteraction& ui) {
  // Only an unreadable map counts as a failure here; any other map state answers none and the
  // caller goes on.
  if (model.map_state() != transfer::MapState::kUnreadable) return std::nullopt;
  return failed_flow(ui, "the sequence listing and map on the unit");
}

// An unchanged, deleted or written map is success and a refused one fails quietly. Only kFailed
// falls through the switch to failed_flow, which explains why.
int write_map(transfer::RemoteSequences& model, const transfer::ConsoleInteraction& ui) {
  using W = transfer::RemoteSequences::MapWrite;
  switch (model.write_map()) {
    case W::kUnchanged:
    case W::kDeleted:
    case W::kWritten: return kExitOk;
    case W::kRefused: return kExitFailed;  // the refusal is already on stderr
    case W::kFailed: break;
  }
  return failed_flow(ui, std::string(transfer::kMapPath) + " on the unit");
}

int run_remote_seq(std::span<const std::string> args) {
  ArgScanner scanner(args);
  const bool map_only = scanner.flag("map");
  auto comment = scanner.option("comment");
  std::vector<std::string> operands;
  UnitFiles files;
  // One to three operands: the verb, then NAME and KEY where the verb takes them.
  if (auto status = open_unit_files(kRemoteSeq, scanner, 1, 3, operands, files)) return *status;
  const std::string verb = operands[0];
  struct Verb {
    std::string_view name;
    std::size_t operands;
  };
  // Each verb with the exact count of operands after it. For example, 'map show.sfb' without KEY
  // fails the count check below.
  constexpr Verb kVerbs[] = {{"list", 0}, {"run", 1},   {"stop", 0}, {"startup", 1},
                             {"map", 2},  {"unmap", 1}, {"rm", 1},   {"decode", 1}};
  const Verb* chosen = nullptr;
  // The names are distinct, so at most one entry matches.
  for (const Verb& v : kVerbs)
    if (v.name == verb) chosen = &v;
  if (!chosen) return usage_error(kRemoteSeq, "unknown verb " + verb);
  if (operands.size() != 1 + chosen->operands)
    return usage_error(kRemoteSeq, verb + " takes " + std::to_string(chosen->operands) +
                                       " operand(s)");
  // The scanner takes both options for every verb, so a misplaced one is rejected here and never
  // silently ignored.
  if (map_only && verb != "list") return usage_error(kRemoteSeq, "--map belongs to list");
  if (comment && verb != "map") return usage_error(kRemoteSeq, "--comment belongs to map");
  const std::string name = operands.size() > 1 ? operands[1] : std::string();
  // Checked only when a NAME was given. For example, 'run a/b', an empty name, or one longer than
  // kMaxSequenceName fails before the unit is touched.
  if (operands.size() > 1 && (name.empty() || name.size() > transfer::kMaxSequenceName ||
                              name.find('/') != std::string::npos))
    return failed("A sequence is named by a file name of 1 to 80 characters without \"/\"");

  transfer::UnitLink& unit = *files.link;
  // These verbs need neither listing nor map; each sends one command and returns before the model
  // is built.
  if (verb == "run") {
    unit.send_command(link::FN_RUNSEQ, bytes_of(name));
    return kExitOk;
  }
  if (verb == "stop") {
    unit.send_command(link::FN_STOPSEQ, {});
    return kExitOk;
  }
  if (verb == "startup") {
    // Compared without regard to case, so STARTUP.SFB is refused too.
    if (iequals(name, transfer::kStartupName))
      return failed("startup.sfb cannot be made the startup sequence again");
    unit.send_command(link::kFnMakeStartup, bytes_of(name));
    return kExitOk;
  }

  // From here on the console interaction and the model share the same unit link.
  transfer::ConsoleInteraction ui(files.console_options(), std::cin, std::cerr);
  transfer::RemoteSequences model(unit, ui);
  if (verb == "decode") {
    // decode skips open(): it fetches the one image by name, so no listing or map is read.
    auto image = model.fetch_image(name);
    if (!image)
      return failed_flow(ui, std::string(transfer::kSequenceFolder) + name + " on the unit");
    sequence::decode_listing([](std::string_view line) { std::cout << line << "\n"; }, *image,
                             transfer::kRemoteDecodeRate);
    return kExitOk;
  }

  // open's outcome is taken only through map_state in opened; the verbs below go on with whatever
  // rows were read.
  model.open();
  const std::optional<int> unread = opened(model, ui);
  if (verb == "list") {
    if (map_only) {
      // --map fails at once on an unreadable map, before printing anything.
      if (unread) return *unread;
      // What OK would write: nothing when the map maps no key (it is deleted).
      if (model.maps_something()) std::cout << model.map_text();
      return kExitOk;
    }
    // The rows are printed even when the map was unreadable; the exit status then carries that
    // failure.
    for (const auto& row : model.rows())
      std::cout << row.character << '\t' << row.dec << '\t' << row.file << '\t' << row.comment
                << '\n';
    return unread.value_or(kExitOk);
  }
  auto row = model.find(name);
  // A missing row is put down to the unreadable listing when there was one, otherwise to the name.
  if (!row) return unread ? *unread : failed("File not found: " + name);
  // remove takes no row of its own, so the row is selected first.
  model.select(*row);
  if (verb == "rm") {
    model.remove();
    return write_map(model, ui);
  }
  // The form starts from the row's current character, decimal code and comment.
  transfer::MapCharacterForm form(model.rows()[*row]);
  if (verb == "unmap") {
    // clear empties the form, and the row's comment is put back so that only the key mapping goes.
    form.clear();
    form.comment = model.rows()[*row].comment;
  } else {
    const std::string& key = operands[2];
    // A two-character key beginning with a quote names the character, so "'A" sets form.character
    // to "A". Anything else, such as "65", goes to the decimal field. The leave_ call follows, as
    // leaving that field would.
    if (key.size() == 2 && key[0] == '\'') {
      form.character = key.substr(1);
      form.leave_char();
    } else {
      form.dec = key;
      form.leave_dec();
    }
    // Without --comment the comment taken from the row stays.
    if (comment) form.comment = *comment;
  }
  form.edited();
  // A rejected form fails with the model's error text, and the map is then not written.
  if (auto applied = model.apply_mapping(form); !applied) return failed(applied.error);
  return write_map(model, ui);
}

}  // namespace
}  // namespace murivel::cli
