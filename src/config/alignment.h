#pragma once
// The monitor alignment of the wall: which unit channel drives which monitor,
// how the picture is split into tiles and how far each tile column and row is
// shifted. One model lives for the whole run so the dialog reopens on the last
// layout; the dialog, the command line and the tests drive it the same way and
// it reaches the units only through a UnitPort.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "core/unit_port.h"

namespace murivel::config {

inline constexpr int kGridSize = 10;
inline constexpr int kCells = kGridSize * kGridSize;
inline constexpr int kMaxChannels = 16;
inline constexpr int kColumnRange = 640;  // column offsets and the horizontal bar
inline constexpr int kRowRange = 480;     // row offsets and the vertical bar
inline constexpr std::uint8_t kNoUnit = 255;

inline constexpr std::string_view kReadError = " Error reading remote states";
inline constexpr std::string_view kResetTitle = " Reset all";
inline constexpr std::string_view kResetQuestion =
    "Reset all alignment settings for the current input resolution to defaults?\n";
inline constexpr std::string_view kInstallTitle = " Install error";
inline constexpr std::string_view kInstallError =
    "A Murivel must be installed for the selected unit(s)\nGo to File/Setup and select one.";

// What the program's settings say about the wall.
struct WallSetup {
  std::array<int, 4> channels{16, 0, 0, 0};  // per unit; 0 = not installed
  int master = 0;
  int current_unit = 0;  // 0..3, or -1 for all units
  // A channel count as the tables use it: 0..16.
  int channel_count(int unit) const;
};

struct Placement {
  std::uint8_t unit = kNoUnit;
  std::uint8_t channel = 0;  // 1..16
  bool empty() const { return unit == kNoUnit; }
  bool operator==(const Placement&) const = default;
};

// Cell names: "A1" .. "J10" (row letter, column number), index row * 10 + column.
std::string cell_name(int cell);
std::optional<int> parse_cell(std::string_view name);

struct Bezel {
  double bezel_width = 0, bezel_height = 0, picture_width = 0, picture_height = 0;
  bool operator==(const Bezel&) const = default;
};
// The stored setting: four numbers taken only when the picture fits the bezel.
std::optional<Bezel> parse_bezel_setting(std::string_view text);
// "%0.3f" with trailing zeros and a trailing point removed.
std::string bezel_field_text(double value);

// The four fields of the Bezel Adjustment dialog as typed.
struct BezelCheck {
  std::array<bool, 4> error_shown{};  // the red "Error" labels
  std::optional<Bezel> values;        // all four good
};
BezelCheck check_bezel_fields(const std::array<std::string, 4>& fields);

enum class Selection { kNone, kColumn, kRow, kCell, kPan };
enum class SwapState { kOff, kReady, kArmed };
enum class Look { kPlain, kSelected, kSwapSource };

struct Dimension {
  std::array<bool, 4> units{};  // the units whose channels are allocated
  int total = 0;
  int width = 4, height = 4;
  int start_row = 0, start_column = 0;
  bool in_columns = false;  // "Allocate in columns"
  bool complete = true;     // " Use complete rows/columns"
};

struct Placed {
  int cell;
  Placement channel;
  bool operator==(const Placed&) const = default;
};

class AlignmentModel {
 public:
  AlignmentModel(UnitPort& port, WallSetup setup, std::string_view bezel_setting = {});

  // The message line of the window (the command line prints the read failure).
  std::function<void(std::string_view)> on_message;

  WallSetup& setup() { return setup_; }
  const WallSetup& setup() const { return setup_; }
  int current_unit() const { return setup_.current_unit; }

  // Opening and Done.
  void open();
  void close();
  // The default layout; sends nothing.
  void default_layout();
  // Reads the alignment; false when the unit did not answer.
  bool read_alignment();
  // Reads one unit's channel map; false when the unit did not answer.
  bool read_map(int unit);
  // The maps of the current unit, or of every unit while all are current;
  // false when one did not answer.
  bool read_current_maps();

  // Grid buttons and cells.
  void press_column(int column);
  void press_row(int row);
  void press_corner();  // X
  // Marks cleared (their monitors back to video), no selection, swap off, bars 0.
  void leave_selection();
  void click_cell(int cell);
  void right_click_cell(int cell);
  void press_swap();

  // Scroll bars: the new value of the bar, clamped to its range.
  void scroll_horizontal(int value);
  void scroll_vertical(int value);

  void pan();
  void clear();
  void set_split(int x, int y);
  bool bezel_enabled() const { return split_x_ > 1 || split_y_ > 1; }
  // Bezel OK or Apply with good fields: stores them, reads the input size and
  // sets the offsets. Fails with the read-failure text; a result that would
  // leave the offsets' range is refused (the labels to show in `refused`).
  Status apply_bezel(const Bezel& values, std::array<bool, 4>* refused = nullptr);
  // The BEZEL setting that OK stores: the four values, or empty.
  std::string bezel_setting() const;

  // Array Dimension: the preset (an install error when the current unit has no
  // channels), the allocation, and what follows the dialog's closing.
  Result<Dimension> dimension_preset() const;
  std::vector<Placed> allocate(const Dimension& request);
  void after_dimension();
  // Places one channel in a cell, as the allocation does.
  void place(int cell, Placement channel);
  // Exchanges two cells' contents and tells the units, without the washes of
  // the clicks that do it in the window.
  void swap_cells(int a, int b);

  void save();      // Save
  void save_map();  // Save Map
  void reset();     // Default, after Yes
  void restore();   // Restore
  void choose_unit(int unit);

  // Washes one monitor so it can be found on the wall, or returns all to video.
  Status identify(int cell);
  void identify_off();

  std::string copy_text() const;
  std::string copy_map_text() const;

  // State for the views.
  const Placement& cell(int k) const { return map_[static_cast<std::size_t>(k)]; }
  Look look(int k) const { return looks_[static_cast<std::size_t>(k)]; }
  // "unit:channel" for a cell of the current unit (of any unit while all are
  // current), "-" otherwise.
  std::string cell_text(int k) const;
  int split_x() const { return split_x_; }
  int split_y() const { return split_y_; }
  std::string split_text() const;
  // The fill of a cell as drawn: red, green, blue.
  std::array<std::uint8_t, 3> cell_colour(int k) const;
  int column_offset(int split, int i) const;
  int row_offset(int split, int j) const;
  const Bezel& bezel() const { return bezel_; }
  Selection selection() const { return selection_; }
  SwapState swap_state() const { return swap_; }
  int selected_column() const { return selected_column_; }
  int selected_row() const { return selected_row_; }
  int selected_cell() const { return selected_cell_; }
  int horizontal_bar() const { return hbar_; }
  int vertical_bar() const { return vbar_; }
  int opened_unit() const { return opened_unit_; }
  bool allocate_in_columns = false;  // remembered between openings
  bool allocate_complete = true;

 private:
  using Table = std::array<std::array<int, kGridSize>, kGridSize + 1>;  // by split 1..10

  void message(std::string_view text);
  int read_unit() const;
  int send_unit() const;
  bool shows(const Placement& p) const;
  void remove(Placement p);
  void draw(int k, Look look, bool tell);
  void clear_marks();
  void mark_band(bool columns, int first, int step);
  void send_column(int i, int value);
  void send_row(int j, int value);
  void send_location(int k);

  UnitPort& port_;
  WallSetup setup_;
  std::array<Placement, kCells> map_{};
  std::array<Look, kCells> looks_{};
  int split_x_ = 1, split_y_ = 1;
  Table columns_{}, rows_{}, pan_columns_{}, pan_rows_{};
  Bezel bezel_;
  Selection selection_ = Selection::kNone;
  SwapState swap_ = SwapState::kOff;
  int selected_column_ = 0, selected_row_ = 0, selected_cell_ = 0;
  int hbar_ = 0, vbar_ = 0;
  int opened_unit_ = 0;
  std::set<int> washed_units_;  // units that showed a wash since opening
};

}  // namespace murivel::config
