// murivel edid-files: the Set EDID and Capture EDID dialogs on the command line,
// over the same models.
#include <chrono>
#include <iostream>
#include <thread>

#include "core/text.h"
#include "file_options.h"
#include "transfer/edid_files.h"

namespace murivel::cli {
namespace {

int run_edid_files(std::span<const std::string> args);

// The verbs' help is followed by the help shared with the other file commands and the link
// options.
const std::string kDetails =
    "  list               the EDID tables in the unit's /etc, one a line, in listing order\n"
    "  view NAME          fetch /etc/NAME, check it and print its listing\n"
    "  rm NAME            delete /etc/NAME (dvi.edid only after a question)\n"
    "  default NAME       make NAME the table the unit presents on its DVI input\n"
    "  channels           the output channels whose monitor can be captured\n"
    "  capture CHANNEL [--no-vendor-block]\n"
    "                     have the unit store the EDID of the monitor on CHANNEL (1..16)\n"
    "                     in /etc; prints the names that appeared\n"
    "rm and default read the listing again and fail when the unit's answer is not\n"
    "visible there. With all units selected the primary unit is used.\n" +
    std::string(kFileHelp) + std::string(kLinkHelp);
const std::string kSynopsis = "list|view|rm|default|channels|capture " +
                              std::string(kFileSynopsis) + " [--unit N] [NAME|CHANNEL]";
const Command kEdidFiles{"edid-files",
                         kSynopsis,
                         "List, view, delete and capture the unit's EDID tables.",
                         kDetails,
                         &run_edid_files,
                         145};
const CommandRegistrar kRegister{kEdidFiles};

// A verb's operand count is used both as the minimum and the maximum, so each verb takes exactly
// that many operands.
struct Verb {
  std::string_view word;
  std::size_t operands;  // NAME or CHANNEL
};
// Of these, view, rm, default and capture each need one operand, and list and channels take none.
constexpr Verb kVerbs[] = {{"list", 0}, {"view", 1},     {"rm", 1},
                           {"default", 1}, {"channels", 0}, {"capture", 1}};

// Prints one name a line and returns success even for an empty list.
int list_names(const std::vector<std::string>& names) {
  for (const auto& name : names) std::cout << name << "\n";
  return kExitOk;
}

// The list as the dialog shows it; the read's failure is already printed.
std::optional<int> read_list(transfer::EdidFiles& model, transfer::ConsoleInteraction& ui) {
  // Returns nullopt on success, so callers can write "if (auto status = read_list(...)) return
  // *status;".
  if (model.read_list()) return std::nullopt;
  return failed_flow(ui);
}

// The list was read before the capture window opened, as Set EDID reads it.
int capture(transfer::EdidFiles& files, transfer::EdidCapture& capture,
            transfer::ConsoleInteraction& ui, int channel) {
  // The names are copied before the capture, because the re-reads below replace what files.names()
  // returns.
  const auto before = files.names();
  if (!capture.capture(channel))
    return failed(format("Channel %d has no monitor whose EDID can be captured", channel));
  // The unit writes the file in its own time: look up to three times.
  std::vector<std::string> added;
  // The first look is immediate and each later one waits 200 ms, so at most about 400 ms of
  // waiting; the loop stops at the first look that finds any new name.
  for (int look = 0; look < 3 && added.empty(); ++look) {
    if (look > 0) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // A failed re-read ends the command with the flow's status, even after the capture was
    // accepted.
    if (auto status = read_list(files, ui)) return *status;
    // A name counts as new only if it was absent before, so overwriting an existing table in place
    // adds nothing.
    for (const auto& name : files.names())
      if (std::find(before.begin(), before.end(), name) == before.end()) added.push_back(name);
  }
  // Captures are not acknowledged: a capture that replaced a table the unit already
  // had adds no name, and is not a failure.
  if (added.empty())
    std::cerr << format("No new EDID file appeared for channel %d; the unit may have replaced "
                        "one it had\n",
                        channel);
  // Succeeds even when nothing was added; the new names, if any, go to standard output.
  return list_names(added);
}

int run_edid_files(std::span<const std::string> args) {
  // The verb must be the first argument; options and operands come after it.
  if (args.empty()) return usage_error(kEdidFiles, "missing list, view, rm, default, channels or capture");
  const Verb* verb = nullptr;
  // Linear search over kVerbs; if a word appeared twice, the last match would win.
  for (const Verb& v : kVerbs)
    if (args[0] == v.word) verb = &v;
  if (!verb) return usage_error(kEdidFiles, "unknown verb " + args[0]);
  ArgScanner scanner(args.subspan(1));
  // Only capture takes --no-vendor-block here; for other verbs the flag is left in the scanner.
  const bool no_vendor_block = verb->word == "capture" && scanner.flag("no-vendor-block");
  std::vector<std::string> operands;
  UnitFiles files;
  // Passing verb->operands as both bounds makes open_unit_files require an exact operand count.
  if (auto status =
          open_unit_files(kEdidFiles, scanner, verb->operands, verb->operands, operands, files))
    return *status;
  std::optional<int> channel;
  // The channel is parsed only for capture; the range is 1..kCaptureChannels, while the message
  // states 16.
  if (verb->word == "capture" &&
      !(channel = parse_number<int>(operands[0], 1, transfer::kCaptureChannels)))
    return usage_error(kEdidFiles, "CHANNEL takes 1..16");
  transfer::ConsoleInteraction ui(files.console_options(), std::cin, std::cerr);

  // These dialogs never address all units: the primary unit stands in.
  link::Link& link = *files.open.link;
  // Any unit outside 0..3 is replaced by the link's master unit, and the link is switched to it
  // before the models are built.
  int unit = files.open.unit;
  if (unit < 0 || unit > 3) {
    unit = link.config().master;
    link.set_current_unit(unit);
  }
  // The models switch units through this callback rather than by touching the link directly.
  const auto select = [&link](int u) { link.set_current_unit(u); };
  transfer::EdidSort sort;
  transfer::EdidFiles model(*files.link, ui, sort, select, unit);

  const std::string word(verb->word);
  std::string name;
  // The name is checked before any request is made, so an invalid name costs no traffic with the
  // unit.
  if (word == "view" || word == "rm" || word == "default") {
    name = operands[0];
    if (auto valid = transfer::check_edid_name(name); !valid) return failed(valid.error);
  }

  if (word == "list") {
    if (auto status = read_list(model, ui)) return *status;
    return list_names(model.names());
  }
  if (word == "view") {
    // The transfer's own status goes first, as the progress window shows it.
    const auto upload = transfer::upload_fetch(*files.link, ui);
    // Wraps the upload so that a failed fetch with a known, non-OK transfer result prints that
    // result before fetch_edid reports its own failure.
    const auto fetch = [&](const std::string& remote) {
      auto data = upload(remote);
      if (!data && ui.last_result() && ui.last_result() != transfer::TftpResult::kOk)
        std::cerr << ui.last_result_text() << "\n";
      return data;
    };
    auto table = transfer::fetch_edid(fetch, ui, name);
    // fetch_edid has already printed why, so only the exit status is set here.
    if (!table) return kExitFailed;  // the message is printed
    return list_names(table->lines);
  }
  if (word == "rm" || word == "default") {
    // The list must be read and the name found in it before the model can select it, as the dialog
    // requires.
    if (auto status = read_list(model, ui)) return *status;
    if (!model.select_name(name)) return failed("File not found: " + name);
    if (word == "default") {
      if (auto done = model.make_default_selected(); !done) return failed(done.error);
      return kExitOk;
    }
    // Delete succeeds only when the re-read listing no longer shows the name.
    switch (model.delete_selected()) {
      case transfer::DeleteOutcome::kDeleted: return kExitOk;
      case transfer::DeleteOutcome::kStillListed: return failed("Unable to delete: " + name);
      case transfer::DeleteOutcome::kUnread:
        return failed_flow(ui);
      case transfer::DeleteOutcome::kDeclined:
      // A declined question or a refusal already told the user why, so the command only returns
      // failure.
      case transfer::DeleteOutcome::kRefused: return kExitFailed;
    }
  }

  // Capture is reached from Set EDID, which has read the list on opening.
  if (word == "capture")
    if (auto status = read_list(model, ui)) return *status;
  // Only channels and capture reach this point; the other verbs have returned above.
  transfer::EdidCapture capturer(*files.link, ui, select, unit);
  // For kNotDvi, open() has printed its own message; the two read failures share one message here.
  switch (capturer.open()) {
    case transfer::CaptureOpening::kNotDvi: return kExitFailed;  // the message is printed
    case transfer::CaptureOpening::kNoSettings:
    case transfer::CaptureOpening::kNoMask: return failed(" Error reading remote states");
    case transfer::CaptureOpening::kReady: break;
  }
  // Builds a space-separated list of the enabled channels, for example "1 3 4", or prints "none"
  // when no channel is enabled.
  if (word == "channels") {
    std::string channels;
    for (int ch = 1; ch <= transfer::kCaptureChannels; ++ch)
      if (capturer.channel_enabled(ch)) channels += (channels.empty() ? "" : " ") + std::to_string(ch);
    std::cout << (channels.empty() ? "none" : channels) << "\n";
    return kExitOk;
  }
  // The choice must be set before capture() is called, since that call performs the capture.
  capturer.suppress_vendor_block = no_vendor_block;
  // *channel is set here, because only the capture verb reaches this line and capture always
  // parses a channel.
  return capture(model, capturer, ui, *channel);
}

}  // namespace
}  // namespace murivel::cli
