// murivel align: the Monitor Alignment actions, headless.
#include <iostream>
#include <sstream>

#include "command.h"
#include "config/alignment.h"
#include "core/text.h"
#include "link/link_port.h"
#include "link_options.h"
#include "shell/settings.h"

namespace murivel::cli {
namespace {

// Declared ahead so kAlign below can point at it before its body appears further down.
int run_align(std::span<const std::string> args);

// The action list printed under the command's usage line, followed by the shared link options
// text.
const std::string kDetails =
    "  show [--sequence|--map-sequence]   split, offsets and the channel map (cells A1..J10\n"
    "                                     as UNIT:CHANNEL or -); or the Copy / Copy Map text\n"
    "  split X Y                          split the picture into X columns by Y rows (1..10)\n"
    "  offset column|row INDEX VALUE      shift tile column or row INDEX (0-based) by VALUE\n"
    "                                     (-640..640 for columns, -480..480 for rows)\n"
    "  bezel BW BH PW PH [--no-save]      hide the picture behind the bezels; stores BEZEL\n"
    "  place CELL UNIT:CHANNEL            put a unit's channel on a monitor (CELL is A1..J10)\n"
    "  swap CELL CELL                     exchange the channels of two monitors\n"
    "  allocate [--units LIST|all] [--start CELL] [--width W] [--height H] [--columns]\n"
    "           [--complete]              place the units' channels in a rectangle\n"
    "  identify CELL | off                wash one monitor so it can be found; all to video\n"
    "  save [--map]                       save the alignment (with --map: the channel map)\n"
    "  restore                            bring back the saved alignment and map\n"
    "  default [--yes]                    reset the alignment for the current input\n"
    "--unit N takes 0..3, or all (also -1) for all units.\n" +
    std::string(kLinkHelp);
// Registered through kRegister at static initialisation; run_align then receives the words that
// follow "align".
const Command kAlign{"align",
                     "[LINK] [--unit N] ACTION [ARGS...]",
                     "Monitor alignment and wall layout of the units.",
                     kDetails,
                     &run_align,
                     71};
const CommandRegistrar kRegister{kAlign};


// Builds one line of the show output: the label, then each tile's offset for the current split,
// for example "columns: 0 -12 8" when split_x is 3. The split count goes to the offset getters
// along with the index.
std::string offsets_line(const config::AlignmentModel& m, bool columns) {
  std::string out = columns ? "columns:" : "rows:";
  const int split = columns ? m.split_x() : m.split_y();
  for (int i = 0; i < split; ++i)
    out += format(" %d", columns ? m.column_offset(split, i) : m.row_offset(split, i));
  return out;
}

// Draws the channel map as one text line per grid row: the row letter counted from 'A', then each
// cell as " UNIT:CHANNEL", or " -" when empty. Row r and column c are cell index r * kGridSize +
// c.
std::string grid_text(const config::AlignmentModel& m) {
  std::string out;
  for (int r = 0; r < config::kGridSize; ++r) {
    out += static_cast<char>('A' + r);
    for (int c = 0; c < config::kGridSize; ++c) {
      const auto& p = m.cell(r * config::kGridSize + c);
      out += p.empty() ? std::string(" -") : format(" %d:%d", p.unit, p.channel);
    }
    out += "\n";
  }
  return out;
}

// Reads what an action needs; false (message printed) when the unit is silent.
bool read_alignment(config::AlignmentModel& m) {
  if (m.read_alignment()) return true;
  std::cerr << config::kReadError << "\n";
  return false;
}
// Reads the maps of units 0..3. read_map comes first in the &&, so a failure on one unit does not
// skip the reads of the later units, and a single message is printed for all of them.
bool read_all_maps(config::AlignmentModel& m) {
  bool ok = true;
  for (int unit = 0; unit < 4; ++unit) ok = m.read_map(unit) && ok;
  if (!ok) std::cerr << config::kReadError << "\n";
  return ok;
}

// Parses "UNIT:CHANNEL", so "2:5" gives unit 2, channel 5. A missing colon, a unit outside 0..3 or
// a channel outside 1..kMaxChannels gives nullopt.
std::optional<config::Placement> parse_channel(std::string_view text) {
  const auto colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  auto unit = parse_number<int>(text.substr(0, colon), 0, 3);
  auto channel = parse_number<int>(text.substr(colon + 1), 1, config::kMaxChannels);
  if (!unit || !channel) return std::nullopt;
  return config::Placement{static_cast<std::uint8_t>(*unit), static_cast<std::uint8_t>(*channel)};
}

// The flags and option values run_align takes from the command line; run_action reads only those
// its action uses.
struct Options {
  bool sequence = false, map_sequence = false, no_save = false, map = false, yes = false;
  bool columns = false, complete = false;
  std::optional<std::string> units, start, width, height;
};

// ops[0] is the action and n counts the words after it. An action runs only when both its name and
// n match; otherwise the last line reports a usage error.
int run_action(config::AlignmentModel& m, const std::vector<std::string>& ops, const Options& o,
               shell::Settings& settings) {
  const std::string& action = ops[0];
  const std::size_t n = ops.size() - 1;
  auto usage = [&](std::string_view text) { return usage_error(kAlign, text); };

  if (action == "show" && n == 0) {
    if (!read_alignment(m)) return kExitFailed;
    // --sequence needs only the alignment, so the maps are read just for --map-sequence and for
    // the plain display.
    if (o.sequence) {
      std::cout << m.copy_text();
      return kExitOk;
    }
    if (!read_all_maps(m)) return kExitFailed;
    if (o.map_sequence) {
      std::cout << m.copy_map_text();
      return kExitOk;
    }
    std::cout << "split: " << m.split_text() << "\n"
              << offsets_line(m, true) << "\n"
              << offsets_line(m, false) << "\n"
              << grid_text(m);
    return kExitOk;
  }
  if (action == "split" && n == 2) {
    // Arguments are checked before the link is touched, so a bad X or Y never reads from the unit.
    auto x = parse_number<int>(ops[1], 1, 10), y = parse_number<int>(ops[2], 1, 10);
    if (!x || !y) return usage("X and Y are 1..10");
    if (!read_alignment(m)) return kExitFailed;
    m.set_split(*x, *y);
    return kExitOk;
  }
  if (action == "offset" && n == 3) {
    const bool columns = ops[1] == "column";
    if (!columns && ops[1] != "row") return usage("expected 'column' or 'row'");
    const int range = columns ? config::kColumnRange : config::kRowRange;
    // INDEX is first checked against the largest split of 10 tiles, then after the read against
    // the actual split. With a split of 3x2, "offset row 2 5" passes here but fails below, because
    // 2 >= split_y.
    auto index = parse_number<int>(ops[2], 0, 9);
    auto value = parse_number<int>(ops[3], -range, range);
    if (!index) return usage("INDEX is 0..9");
    if (!value) return usage(format("VALUE is %d..%d", -range, range));
    if (!read_alignment(m)) return kExitFailed;
    const int split = columns ? m.split_x() : m.split_y();
    if (*index >= split)
      return failed(format("The split %s has %d tile %s", m.split_text().c_str(), split,
                           columns ? "columns" : "rows"));
    // The column or row is pressed before the scroll, so VALUE moves the tile that INDEX picked.
    if (columns) {
      m.press_column(*index);
      m.scroll_horizontal(*value);
    } else {
      m.press_row(*index);
      m.scroll_vertical(*value);
    }
    return kExitOk;
  }
  if (action == "bezel" && n == 4) {
    static constexpr const char* kFields[] = {"Bezel width", "Bezel height", "Picture width",
                                              "Picture height"};
    auto check = config::check_bezel_fields({ops[1], ops[2], ops[3], ops[4]});
    // Prints "Field: Error" for each field flagged in shown. When check_bezel_fields gave no
    // values, empty fields are flagged too.
    auto refuse = [&](const std::array<bool, 4>& shown) {
      for (std::size_t i = 0; i < 4; ++i)
        if (shown[i] || (!check.values && ops[i + 1].empty()))
          std::cerr << kFields[i] << ": Error\n";
      return kExitFailed;
    };
    if (!check.values) return refuse(check.error_shown);
    if (!read_alignment(m)) return kExitFailed;
    if (!m.bezel_enabled()) return failed("Bezel adjustment needs a split above 1x1");
    std::array<bool, 4> refused{};
    auto status = m.apply_bezel(*check.values, &refused);
    // A read failure is not a field refusal. It falls through, so the bezel setting is still
    // stored before the read error is returned.
    if (!status.ok() && status.error != config::kReadError) return refuse(refused);
    if (status.ok()) {
      // Offsets are printed only along a direction that is split above one tile.
      if (m.split_x() > 1) std::cout << offsets_line(m, true) << "\n";
      if (m.split_y() > 1) std::cout << offsets_line(m, false) << "\n";
    }
    // The setting is saved both on success and after a read failure; --no-save skips writing the
    // settings.
    if (!o.no_save) {
      settings.bezel = m.bezel_setting();
      if (!shell::save_settings(settings)) return failed("Unable to save the settings");
    }
    if (!status.ok()) return failed(status.error);
    return kExitOk;
  }
  if (action == "place" && n == 2) {
    auto cell = config::parse_cell(ops[1]);
    auto channel = parse_channel(ops[2]);
    if (!cell) return usage("CELL is A1..J10");
    if (!channel) return usage("expected UNIT:CHANNEL, unit 0..3 and channel 1..16");
    // Placing does not read the maps first, unlike swap and identify.
    m.place(*cell, *channel);
    return kExitOk;
  }
  if (action == "swap" && n == 2) {
    auto a = config::parse_cell(ops[1]), b = config::parse_cell(ops[2]);
    if (!a || !b) return usage("CELL is A1..J10");
    if (!read_all_maps(m)) return kExitFailed;
    m.swap_cells(*a, *b);
    return kExitOk;
  }
  if (action == "identify" && n == 1) {
    // "off" needs no map, so it is answered before any read.
    if (ops[1] == "off") {
      m.identify_off();
      return kExitOk;
    }
    auto cell = config::parse_cell(ops[1]);
    if (!cell) return usage("expected CELL (A1..J10) or off");
    if (!read_all_maps(m)) return kExitFailed;
    auto status = m.identify(*cell);
    return status.ok() ? kExitOk : failed(status.error);
  }
  if (action == "allocate" && n == 0) {
    // The closing draws every cell of the map as the units hold it.
    if (!read_all_maps(m)) return kExitFailed;
    auto preset = m.dimension_preset();
    // Without a preset from the unit the command can still go on when --units names the units; the
    // other fields then start from a default Dimension.
    if (!preset.ok() && !o.units) return failed(preset.error);
    config::Dimension d = preset.ok() ? *preset : config::Dimension{};
    if (o.units) {
      // The unit set is cleared so only the listed units take part: "1,3" marks units 1 and 3. An
      // empty or out-of-range item, as in "1,,2", is a usage error.
      d.units = {};
      if (*o.units == "all") {
        for (int u = 0; u < 4; ++u) d.units[static_cast<std::size_t>(u)] = true;
      } else {
        std::stringstream list(*o.units);
        std::string item;
        while (std::getline(list, item, ',')) {
          auto u = parse_number<int>(item, 0, 3);
          if (!u) return usage("--units takes unit numbers 0..3 separated by commas, or all");
          d.units[static_cast<std::size_t>(*u)] = true;
        }
      }
    }
    if (o.start) {
      auto cell = config::parse_cell(*o.start);
      if (!cell) return usage("--start is a cell A1..J10");
      // The cell index splits back into row and column, the inverse of r * kGridSize + c in
      // grid_text.
      d.start_row = *cell / config::kGridSize;
      d.start_column = *cell % config::kGridSize;
    }
    // Width and height share one parse loop through pointers to the option text and to the
    // Dimension field. An option that is not given keeps the preset's value.
    for (auto [text, field] : {std::pair{&o.width, &d.width}, std::pair{&o.height, &d.height}}) {
      if (!*text) continue;
      auto v = parse_number<int>(**text, 1, 10);
      if (!v) return usage("--width and --height are 1..10");
      *field = *v;
    }
    d.in_columns = o.columns;
    d.complete = o.complete;
    // Each placement is printed as the cell name and UNIT:CHANNEL, one per line.
    for (const auto& p : m.allocate(d))
      std::cout << config::cell_name(p.cell) << " " << int{p.channel.unit} << ":"
                << int{p.channel.channel} << "\n";
    m.after_dimension();  // the dialog's closing returns every monitor to video
    return kExitOk;
  }
  if (action == "save" && n == 0) {
    if (o.map)
      m.save_map();
    else
      m.save();
    return kExitOk;
  }
  if (action == "restore" && n == 0) {
    bool silent = false;
    // The model reports through on_message. Any message equal to kReadError marks the unit as
    // silent.
    m.on_message = [&](std::string_view text) { silent = silent || text == config::kReadError; };
    m.restore();
    // The window falls back to the default layout; a script is told.
    return silent ? failed(config::kReadError) : kExitOk;
  }
  if (action == "default" && n == 0) {
    // Without --yes the question is asked. A No answer leaves the alignment as it is and still
    // exits with kExitOk.
    if (!o.yes && !ask_yes(config::kResetTitle, config::kResetQuestion)) return kExitOk;
    m.reset();
    return kExitOk;
  }
  return usage("unknown action or wrong number of arguments: " + action);
}

int run_align(std::span<const std::string> args) {
  if (wants_help(args)) {
    print_command_help(kAlign);
    return kExitOk;
  }
  // Every flag and option is taken from the scanner before operands(), which hands back what
  // remains and names any leftover option in unknown.
  ArgScanner scanner(args);
  LinkChoice choice;
  if (auto taken = take_link_options(scanner, choice); !taken)
    return usage_error(kAlign, taken.error);
  Options o;
  o.sequence = scanner.flag("sequence");
  o.map_sequence = scanner.flag("map-sequence");
  o.no_save = scanner.flag("no-save");
  o.map = scanner.flag("map");
  o.yes = scanner.flag("yes");
  o.columns = scanner.flag("columns");
  o.complete = scanner.flag("complete");
  o.units = scanner.option("units");
  o.start = scanner.option("start");
  o.width = scanner.option("width");
  o.height = scanner.option("height");
  if (scanner.missing_value()) return usage_error(kAlign, "an option is missing its value");
  std::string unknown;
  auto ops = scanner.operands(&unknown);
  if (!unknown.empty()) return usage_error(kAlign, "unknown option " + unknown);
  if (ops.empty()) return usage_error(kAlign, "missing ACTION");
  // The two show variants print different texts, so asking for both is refused before the link
  // opens.
  if (o.sequence && o.map_sequence)
    return usage_error(kAlign, "--sequence and --map-sequence exclude each other");

  OpenLink open;
  if (auto status = open_for(kAlign, choice, open)) return *status;
  shell::Settings& settings = open.settings;
  config::WallSetup setup;
  // The wall setup copies each unit's channel setting and the master from the settings.
  for (std::size_t u = 0; u < 4; ++u) setup.channels[u] = settings.unit[u];
  setup.master = settings.master;
  // An open.unit outside 0..3, such as -1 for all units, becomes kEveryUnit.
  setup.current_unit = open.unit >= 0 && open.unit <= 3 ? open.unit : kEveryUnit;
  link::LinkPort port(*open.link);
  // The model starts from the stored bezel setting. port and model are locals, so both end with
  // this call.
  config::AlignmentModel model(port, setup, settings.bezel);
  return run_action(model, ops, o, settings);
}

}  // namespace
}  // namespace murivel::cli
