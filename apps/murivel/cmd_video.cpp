// murivel video-out and video-in: the Video Output Settings and Video Input
// Source Selection dialogs on the command line, over the same models.
#include <iostream>

#include "command.h"
#include "config/video_input.h"
#include "config/video_output.h"
#include "core/text.h"
#include "link/link_port.h"
#include "link_options.h"

namespace murivel::cli {
namespace {

// Declared ahead so the Command tables below can point at them before their definitions.
int run_video_out(std::span<const std::string> args);
int run_video_in(std::span<const std::string> args);

// Built at dynamic initialisation from kLinkHelp. It is defined before kVideoOut because that
// Command's details view points into this string, and definitions in one file are initialised in
// order.
const std::string kOutDetails =
    "show prints the unit's output settings as name: value lines; set sends the\n"
    "frames of the dialog's controls in the dialog's order (format, channels,\n"
    "filter, Save). LIST is channel numbers 1..16 with commas and ranges (1,3,5-8).\n"
    "--sequence prints the dialog's Copy text instead.\n"
    "--unit takes 0..3, or all (also -1, 255): reads then go to the primary unit.\n" +
    std::string(kLinkHelp);
// Order 150 puts video-out just before video-in (151) in the sorted command list.
const Command kVideoOut{"video-out",
                        "show|set [LINK] [--unit N|all] [--mode dvi|yprpb|rgb] "
                        "[--channels all|none|LIST] [--filter off|horizontal|vertical|on] "
                        "[--save] [--sequence]",
                        "Show or change a unit's video output settings.",
                        kOutDetails,
                        &run_video_out,
                        150};
// Registers the command when this file's namespace-scope objects are initialised.
const CommandRegistrar kRegisterOut{kVideoOut};

const std::string kInDetails =
    "show prints the unit's input settings as name: value lines (the clock warning\n"
    "last, when it applies); --details prints the diagnostic details text instead;\n"
    "--sequence prints the dialog's Copy text. set sends the frames of the dialog's\n"
    "controls in order (source, auto detect, Update, Save); --standard WxH@R[i]\n"
    "types a standard and switches auto detect off. With all units selected the\n"
    "input is read from unit 0 and changes go to every unit.\n" +
    std::string(kLinkHelp);
const Command kVideoIn{"video-in",
                       "show|set [LINK] [--unit N|all] [--details] [--source dvi|yprpb] "
                       "[--auto on|off] [--standard WxH@R[i]] [--save] [--sequence]",
                       "Show or change a unit's video input source and standard.",
                       kInDetails,
                       &run_video_in,
                       151};
const CommandRegistrar kRegisterIn{kVideoIn};

// The index of `word` in `names` (any letter case), or none.
template <std::size_t N>
std::optional<int> choose(std::string_view word, const std::array<std::string_view, N>& names) {
  // Linear scan where the first match wins, e.g. "YPrPb" against kModeWords answers 1.
  for (std::size_t i = 0; i < N; ++i)
    if (iequals(word, names[i])) return static_cast<int>(i);
  return std::nullopt;
}

// The index that choose answers is the value passed to set_mode, set_filter and choose_source; for
// kOnOff, 1 means on.
constexpr std::array<std::string_view, 3> kModeWords = {"dvi", "yprpb", "rgb"};
constexpr std::array<std::string_view, 4> kFilterWords = {"off", "horizontal", "vertical", "on"};
constexpr std::array<std::string_view, 2> kSourceWords = {"dvi", "yprpb"};
constexpr std::array<std::string_view, 2> kOnOff = {"off", "on"};

const char* yes_no(bool b) { return b ? "yes" : "no"; }

// The verb, the LINK options and the open link, shared by both commands.
struct Session {
  std::string verb;
  LinkChoice choice;
  // Filled by open_for; each command's LinkPort borrows its link.
  OpenLink open;
  int unit = 0;  // 0..3 or kEveryUnit
};

// Consumes the verb by narrowing args in place, so the scanner sees only what follows. An empty
// list or any other first word is a usage error.
std::optional<int> take_verb(const Command& command, std::span<const std::string>& args,
                             std::string& verb) {
  if (args.empty() || (args[0] != "show" && args[0] != "set"))
    return usage_error(command, "the first word is show or set");
  verb = args[0];
  args = args.subspan(1);
  return std::nullopt;
}

// Runs after the command has taken every option it knows, so any leftover dash word is unknown and
// any leftover word is an extra operand. Only then is the link opened.
std::optional<int> open_session(const Command& command, ArgScanner& scanner, Session& s) {
  std::string unknown;
  if (auto taken = take_link_options(scanner, s.choice); !taken)
    return usage_error(command, taken.error);
  const auto operands = scanner.operands(&unknown);
  if (!unknown.empty()) return usage_error(command, "unknown option " + unknown);
  if (!operands.empty()) return usage_error(command, "unexpected " + operands[0]);
  if (auto status = open_for(command, s.choice, s.open)) return *status;
  // A negative unit from open_for becomes kEveryUnit for the models.
  s.unit = s.open.unit < 0 ? kEveryUnit : s.open.unit;
  return std::nullopt;
}

int refuse(std::string_view message) {
  return failed(message);
}

int run_video_out(std::span<const std::string> args) {
  Session s;
  if (auto status = take_verb(kVideoOut, args, s.verb)) return *status;
  ArgScanner scanner(args);
  // --sequence is taken for both verbs, but the set options only for set. With show they stay in
  // the scanner and open_session reports them as unknown.
  const bool sequence = scanner.flag("sequence");
  std::optional<std::string> mode_word, channels_word, filter_word;
  bool save = false;
  if (s.verb == "set") {
    mode_word = scanner.option("mode");
    channels_word = scanner.option("channels");
    filter_word = scanner.option("filter");
    save = scanner.flag("save");
  }
  std::optional<int> mode, filter;
  std::optional<std::uint16_t> channels;
  // Words are checked before the link is opened, so a bad value ends the command without
  // connecting.
  if (mode_word && !(mode = choose(*mode_word, kModeWords)))
    return usage_error(kVideoOut, "--mode takes dvi, yprpb or rgb");
  if (filter_word && !(filter = choose(*filter_word, kFilterWords)))
    return usage_error(kVideoOut, "--filter takes off, horizontal, vertical or on");
  if (channels_word) {
    auto parsed = config::parse_channel_list(*channels_word);
    if (!parsed) return usage_error(kVideoOut, parsed.error);
    channels = *parsed;
  }
  if (auto status = open_session(kVideoOut, scanner, s)) return *status;

  // The port and the model borrow the open link for the rest of the command.
  link::LinkPort port(*s.open.link);
  config::VideoOutput model(port, s.unit);
  // Nothing is changed unless the read succeeds, because the checks below use what the unit
  // reported.
  if (model.read() != config::ReadOutcome::kRead) return refuse(config::kReadFailed);

  // Every value is checked against what the unit allows before anything is sent.
  if (mode && *mode != config::kModeDvi && !model.component_enabled())
    return refuse("This unit has DVI outputs only");
  if (filter && !model.filter_enabled()) return refuse("This unit's filter cannot be changed");
  // Channels given alone need the unit's current mode to offer a channel choice; with --mode, the
  // new mode decides.
  if (channels && !mode && !model.mode_button())
    return refuse("The unit's output mode has no channels to choose: give --mode too");

  // The mode goes first because check_all takes the channel group of the mode just set.
  if (mode) model.set_mode(*mode);
  // Only the exact word all picks check_all; any other accepted list passes the parsed mask to
  // set_channels.
  if (channels && *channels_word == "all")
    model.check_all(model.mode_group());
  else if (channels)
    model.set_channels(*channels);
  if (filter) model.set_filter(*filter);
  // Save comes after the other controls, as in the dialog, so it stores the changes just made.
  if (save) model.save();

  // With --sequence the Copy text replaces the listing; set without it prints nothing.
  if (sequence) {
    std::cout << model.copy_text() << std::flush;
  } else if (s.verb == "show") {
    std::cout << "mode: " << config::mode_name(model.mode()) << "\n"
              << "dvi-channels: " << config::channel_list(model.mask(config::ChannelGroup::kDvi))
              << "\n"
              << "analog-channels: "
              << config::channel_list(model.mask(config::ChannelGroup::kAnalog)) << "\n"
              << "filter: " << config::kFilterNames[static_cast<std::size_t>(model.filter())]
              << "\n"
              << "dvi-only: " << yes_no(model.dvi_only()) << "\n"
              << "filter-fixed: " << yes_no(model.filter_fixed()) << "\n";
  }
  return kExitOk;
}

// Reads are instant on the command line: the clock jumps to each poll.
struct JumpClock final : config::PollClock {
  std::uint32_t ms = 0;
  std::uint32_t now_ms() const override { return ms; }
};

std::string megahertz(std::uint16_t clock) {
  // clock counts steps of 4 kHz: 6750 gives 27000 kHz, printed as 27.000 MHz. Even 65535 * 4 fits
  // an int.
  const int khz = clock * 4;
  return format("%d.%03d MHz", khz / 1000, khz % 1000);
}

void print_input(const config::VideoInput& model) {
  // When a button matches the source, its caption is shown; otherwise only the raw name is shown,
  // marked unknown.
  const int source = model.source();
  std::cout << "source: "
            << (model.source_button()
                    ? std::string(config::kSourceCaptions[static_cast<std::size_t>(source)])
                    : "unknown (" + std::string(config::kSourceNames[static_cast<std::size_t>(source)]) + ")")
            << "\n";
  std::cout << "auto: " << (model.auto_detect() ? "on" : "off") << "\n";
  // Lock values other than the three known ones print their number.
  const int lock = model.lock_state();
  std::cout << "lock: "
            << (lock == config::kNotLocked   ? std::string("not locked")
                : lock == config::kLocked    ? std::string("locked")
                : lock == config::kClockWarning ? std::string("clock warning")
                                                : format("unknown (%d)", lock))
            << "\n";
  const auto& f = model.fields();
  std::cout << "width: " << f.width << "\n"
            << "height: " << f.height << "\n"
            << "refresh: " << int{f.refresh} << "\n"
            << "interlace: " << yes_no(f.interlace) << "\n";
  // Status, pixel clock and limit appear only when the model has them; the message line comes
  // last.
  if (model.status()) std::cout << "status: " << *model.status() << "\n";
  if (model.pixel_clock()) std::cout << "pixel-clock: " << megahertz(*model.pixel_clock()) << "\n";
  if (model.limit()) std::cout << "limit: " << megahertz(*model.limit()) << "\n";
  if (!model.message_line().empty()) std::cout << model.message_line() << "\n";
}

int run_video_in(std::span<const std::string> args) {
  Session s;
  if (auto status = take_verb(kVideoIn, args, s.verb)) return *status;
  ArgScanner scanner(args);
  const bool sequence = scanner.flag("sequence");
  bool details = false, save = false;
  std::optional<std::string> source_word, auto_word, standard_word;
  // --details belongs to show and the set options to set. Whatever the verb does not take stays in
  // the scanner for open_session to report.
  if (s.verb == "show") {
    details = scanner.flag("details");
  } else {
    source_word = scanner.option("source");
    auto_word = scanner.option("auto");
    standard_word = scanner.option("standard");
    save = scanner.flag("save");
  }
  std::optional<int> source, autodetect;
  std::optional<config::Standard> standard;
  if (source_word && !(source = choose(*source_word, kSourceWords)))
    return usage_error(kVideoIn, "--source takes dvi or yprpb");
  if (auto_word && !(autodetect = choose(*auto_word, kOnOff)))
    return usage_error(kVideoIn, "--auto takes on or off");
  if (standard_word) {
    auto parsed = config::parse_standard(*standard_word);
    // A malformed standard fails with exit status 1 rather than with a usage error.
    if (!parsed) return refuse(parsed.error);
    standard = *parsed;
    // A typed standard needs auto detect off, so an explicit --auto on conflicts; otherwise auto
    // is forced off. The comparison with 1 is false when --auto was not given.
    if (autodetect == 1) return usage_error(kVideoIn, "--standard switches auto detect off");
    autodetect = 0;
  }
  if (details && sequence) return usage_error(kVideoIn, "--details and --sequence exclude each other");
  if (auto status = open_session(kVideoIn, scanner, s)) return *status;

  link::LinkPort port(*s.open.link);
  JumpClock clock;
  config::VideoInput model(port, clock, s.unit);
  if (model.open() != config::PollOutcome::kApplied) return refuse(config::kReadFailed);

  if (source) model.choose_source(*source);
  // set_auto is called only when the wanted state differs from what the unit reports.
  if (autodetect && (*autodetect == 1) != model.auto_detect()) model.set_auto(*autodetect == 1);
  if (standard) {
    // This follows set_auto, so with --standard auto detect is already off when the standard goes
    // out. A refusal from update ends the command with its message.
    if (auto done = model.update(*standard); !done) return refuse(done.error);
  }
  if (save) model.save();

  if (details) {
    // Details come from a single poll: open them, jump the clock to the due time, tick once, then
    // close. A failed tick or an empty list is a read failure.
    model.open_details();
    clock.ms = model.due_ms();
    const auto outcome = model.tick();
    model.close_details();
    if (outcome != config::PollOutcome::kApplied || model.details_lines().empty())
      return refuse(config::kReadFailed);
    for (const auto& line : model.details_lines()) std::cout << line << "\n";
  } else if (sequence) {
    std::cout << model.copy_text() << std::flush;
  } else if (s.verb == "show") {
    print_input(model);
  }
  return kExitOk;
}

}  // namespace
}  // namespace murivel::cli
