/*
 * Drives the video-wall alignment screen. AlignmentModel keeps a square map of which unit channel
 * sits in each cell, along with column and row offset tables kept per split, and mirrors each
 * change to the units through the port. Opening reads the master's alignment and the channel maps
 * of the current unit or of every unit, and falls back to a default layout when the alignment read
 * gets no reply. selection_, set by header, cell and pan presses, decides what the scroll values
 * write. Cell marks live in looks_, and they wash monitors only when draw is told to. Free
 * functions convert cell names and bezel text.
 */
#include "config/alignment.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "config/alignment_records.h"
#include "core/function_codes.h"
#include "core/text.h"
#include "diagnostics/state_records.h"

namespace murivel::config {
namespace {

using Data = std::vector<std::uint8_t>;

constexpr std::uint8_t kAllChannels = 16;
constexpr std::uint8_t kVideo = 0, kWash = 1;
constexpr std::uint8_t kRestoreAlignment = 4;  // FN_SETDEF: the saved alignment
constexpr std::size_t kFieldChars = 18;

// The index is followed by the value as a 16-bit two's-complement number, low byte first. For
// example, -3 becomes 0xFFFD and is sent as {index, 0xFD, 0xFF}.
Data offset_data(int index, int value) {
  const auto v = static_cast<std::uint16_t>(static_cast<std::int16_t>(value));
  return {static_cast<std::uint8_t>(index), static_cast<std::uint8_t>(v & 0xFF),
          static_cast<std::uint8_t>(v >> 8)};
}

// A decimal number as the fields read it: leading blanks, an optional sign,
// the longest number that reads; nothing readable gives 0. Not locale-bound.
double read_real(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  // std::from_chars refuses a leading plus sign, so it is removed here.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double value = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec == std::errc::result_out_of_range) return HUGE_VAL;  // refused as not finite
  if (ec != std::errc{}) return 0;
  return value;
}

// Uses to_chars, which ignores the locale, as read_real does. A value too long for the buffer
// gives "0.000".
std::string fixed3(double value) {
  char buf[64];
  auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 3);
  if (ec != std::errc{}) return "0.000";
  return std::string(buf, ptr);
}

// Block offsets of channel index i in a unit's 4 x 4 block.
std::pair<int, int> default_offset(int count, int i) {
  // With more than nine channels, the unit's 4 x 4 block fills row by row, so i 5 gives row 1,
  // column 1. With nine or fewer, channels fill a 3 x 3 square, so i 5 gives row 1, column 2.
  if (count > 9) return {i / 4, i % 4};
  if (i < 9) return {i / 3, i % 3};
  if (i < 12) return {i - 9, 3};
  return {3, i - 12};
}

// The offset of tile i for the bezel: none when it leaves `range`.
std::optional<int> bezel_offset(int input, double ratio, int split, int i, int range) {
  // t is twice the shift of boundary i: the input size times the bezel ratio, divided by the
  // split, times i. For example, width 1920, ratio 0.05, split 2 and i 1 give t = 96, hence offset
  // -48. For t 97.4, trunc gives 97, the odd value rises to 98, and the offset is -49.
  const double t = static_cast<double>(input) * ratio / split * i * 2;
  // Values that are not finite or are far outside the range are refused before the cast to long.
  if (!std::isfinite(t) || std::fabs(t) > 2.0 * range + 2) return std::nullopt;
  auto whole = static_cast<long>(std::trunc(static_cast<float>(t)));
  if (whole % 2 != 0) whole += 1;
  const long offset = -(whole / 2);
  if (offset < -range || offset > range) return std::nullopt;
  return static_cast<int>(offset);
}

}  // namespace

// Units outside 0..3 have no channels. Counts are clamped to 0..kMaxChannels, so loops over a
// unit's channels stay in range.
int WallSetup::channel_count(int unit) const {
  if (unit < 0 || unit > 3) return 0;
  return std::clamp(channels[static_cast<std::size_t>(unit)], 0, kMaxChannels);
}

// The row k / kGridSize becomes a letter counted from 'A', and the column becomes a 1-based
// number, so cell 0 is "A1".
std::string cell_name(int cell) {
  return format("%c%d", 'A' + cell / kGridSize, cell % kGridSize + 1);
}

// The inverse of cell_name. Clearing bit 0x20 upper-cases a lowercase letter, so "b3" reads as
// "B3" and gives kGridSize + 2. The column text is handed to parse_number with the range
// 1..kGridSize.
std::optional<int> parse_cell(std::string_view name) {
  if (name.size() < 2) return std::nullopt;
  const char letter = static_cast<char>(name[0] & ~0x20);
  if (letter < 'A' || letter > 'J') return std::nullopt;
  auto column = parse_number<int>(name.substr(1), 1, kGridSize);
  if (!column) return std::nullopt;
  return (letter - 'A') * kGridSize + *column - 1;
}

// Reads four comma-separated numbers into Bezel in the order bezel_setting writes them. A missing
// comma before the fourth number, or a value that is not finite, refuses the whole text. An
// unreadable number reads as 0. The picture must be strictly smaller than the bezel in both
// directions.
std::optional<Bezel> parse_bezel_setting(std::string_view text) {
  std::array<double, 4> v{};
  for (std::size_t i = 0; i < 4; ++i) {
    const auto comma = text.find(',');
    // Text after the fourth number is ignored.
    if (comma == std::string_view::npos && i < 3) return std::nullopt;
    v[i] = read_real(text.substr(0, comma));
    if (!std::isfinite(v[i])) return std::nullopt;
    if (comma != std::string_view::npos) text.remove_prefix(comma + 1);
  }
  const Bezel b{v[0], v[1], v[2], v[3]};
  if (!(b.picture_width < b.bezel_width && b.picture_height < b.bezel_height)) return std::nullopt;
  return b;
}

std::string bezel_field_text(double value) {
  std::string text = fixed3(value);
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  return text;
}

// Each field is cut to kFieldChars and must read as a finite positive number. An empty field fails
// the check without being flagged. Only when all four fields pass is field 2 compared with field 0
// and field 3 with field 1; a larger one is flagged. values is set only when nothing failed.
BezelCheck check_bezel_fields(const std::array<std::string, 4>& fields) {
  BezelCheck out;
  std::array<double, 4> v{};
  bool good = true;
  for (std::size_t i = 0; i < 4; ++i) {
    const std::string_view text = std::string_view(fields[i]).substr(0, kFieldChars);
    if (text.empty()) {
      good = false;
      continue;
    }
    v[i] = read_real(text);
    out.error_shown[i] = !(std::isfinite(v[i]) && v[i] > 0);
    good = good && !out.error_shown[i];
  }
  if (!good) return out;
  out.error_shown[2] = v[2] > v[0];
  out.error_shown[3] = v[3] > v[1];
  if (out.error_shown[2] || out.error_shown[3]) return out;
  out.values = Bezel{v[0], v[1], v[2], v[3]};
  return out;
}

// Starts from the default layout, so cell queries work before open(). A bezel setting that does
// not parse leaves bezel_ at its default. opened_unit_ lets close() restore the unit after an
// every-unit view.
AlignmentModel::AlignmentModel(UnitPort& port, WallSetup setup, std::string_view bezel_setting)
    : port_(port), setup_(setup) {
  default_layout();
  if (auto b = parse_bezel_setting(bezel_setting)) bezel_ = *b;
  opened_unit_ = setup_.current_unit;
}

void AlignmentModel::message(std::string_view text) {
  if (on_message) on_message(text);
}

// The master is the unit the wall's alignment and input size are read from.
int AlignmentModel::read_unit() const {
  // A master outside 0..3 falls back to unit 0.
  return setup_.master >= 0 && setup_.master <= 3 ? setup_.master : 0;
}

// Any current unit outside 0..3 means the every-unit view, in which messages are broadcast.
int AlignmentModel::send_unit() const {
  return setup_.current_unit >= 0 && setup_.current_unit <= 3 ? setup_.current_unit : kEveryUnit;
}

// In the every-unit view every placed cell shows; otherwise only cells of the current unit show.
bool AlignmentModel::shows(const Placement& p) const {
  return !p.empty() && (send_unit() == kEveryUnit || p.unit == setup_.current_unit);
}

std::string AlignmentModel::cell_text(int k) const {
  const Placement& p = cell(k);
  // Unit and 1-based channel, for example "2:5"; a cell that is not shown reads "-".
  return shows(p) ? format("%d:%d", p.unit, p.channel) : "-";
}

// A mark overrides the unit colour. Units 0..3 each have their own green shade, and empty cells or
// unit numbers above 3 are grey.
std::array<std::uint8_t, 3> AlignmentModel::cell_colour(int k) const {
  static constexpr std::array<std::uint8_t, 3> kUnitColours[] = {
      {0, 150, 100}, {0, 160, 120}, {0, 170, 140}, {0, 180, 160}};
  switch (look(k)) {
    case Look::kSelected:
      return {0, 0, 255};
    case Look::kSwapSource:
      return {192, 192, 0};
    case Look::kPlain:
      break;
  }
  const Placement& p = cell(k);
  if (p.empty() || p.unit > 3) return {128, 128, 128};
  return kUnitColours[p.unit];
}

std::string AlignmentModel::split_text() const { return format("%dx%d", split_x_, split_y_); }

// Both tables are indexed by split count first, so each split keeps its own offsets. split must
// lie in 1..kGridSize.
int AlignmentModel::column_offset(int split, int i) const {
  return columns_[static_cast<std::size_t>(split)][static_cast<std::size_t>(i)];
}
int AlignmentModel::row_offset(int split, int j) const {
  return rows_[static_cast<std::size_t>(split)][static_cast<std::size_t>(j)];
}

// Each unit gets a corner block of the grid. Unit 0 starts at the top left, unit 1 at column 4,
// unit 2 at row 4, and unit 3 at row 4, column 4. Placement channels are 1-based.
void AlignmentModel::default_layout() {
  map_.fill(Placement{});
  for (int n = 0; n < 4; ++n) {
    const int count = setup_.channel_count(n);
    const int base_row = n >= 2 ? 4 : 0, base_column = n % 2 ? 4 : 0;
    for (int i = 0; i < count; ++i) {
      auto [r, c] = default_offset(count, i);
      map_[static_cast<std::size_t>((base_row + r) * kGridSize + base_column + c)] =
          Placement{static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(i + 1)};
    }
  }
}

// Clears each cell holding this unit and channel, so placing the channel elsewhere leaves no copy
// behind.
void AlignmentModel::remove(Placement p) {
  for (auto& c : map_)
    if (c == p) c = Placement{};
}

// Clears marks and swap state, sends every unit's channels to video, and then reads the master's
// alignment. If that read gets no reply, the default layout replaces the map and the maps are not
// read.
void AlignmentModel::open() {
  looks_.fill(Look::kPlain);
  swap_ = SwapState::kOff;
  selection_ = Selection::kNone;
  washed_units_.clear();
  const Data all_video{kAllChannels, kVideo};
  port_.send(kEveryUnit, FN_DSPMODE, all_video);
  if (read_alignment()) {
    read_current_maps();
  } else {
    default_layout();
    message(kReadError);
  }
  hbar_ = vbar_ = 0;
  opened_unit_ = setup_.current_unit;
}

void AlignmentModel::close() {
  message("");
  const Data all_video{kAllChannels, kVideo};
  port_.send(send_unit(), FN_DSPMODE, all_video);
  // A selected cell of another unit left its monitor washed.
  if (send_unit() != kEveryUnit) {
    for (int unit : washed_units_)
      if (unit != setup_.current_unit) port_.send(unit, FN_DSPMODE, all_video);
  }
  washed_units_.clear();
  looks_.fill(Look::kPlain);
  // An every-unit view chosen while open is undone, so the setup returns with the unit it opened
  // with.
  if (setup_.current_unit == kEveryUnit) setup_.current_unit = opened_unit_;
}

// Answers false only when the unit gives no reply. A reply that does not decode still answers true
// and leaves the tables and split as they were. Only the table rows for the reported split are
// overwritten.
bool AlignmentModel::read_alignment() {
  auto reply = port_.get(read_unit(), FN_RDASYM);
  if (!reply) return false;
  auto a = diagnostics::decode_alignment(*reply);
  // A split outside the tables says the record is not one we can use.
  if (!a || a->split_x < 1 || a->split_x > kGridSize || a->split_y < 1 || a->split_y > kGridSize)
    return true;
  // The record has room for sixteen offsets each way; the wall uses the first ten.
  std::copy_n(a->rows.begin(), kGridSize, rows_[a->split_y].begin());
  std::copy_n(a->columns.begin(), kGridSize, columns_[a->split_x].begin());
  split_x_ = a->split_x;
  split_y_ = a->split_y;
  return true;
}

// A unit with no channels needs no read. The whole map is requested first (argument 255). If that
// reply does not decode, each channel is asked for in turn, stopping at the first one that gets no
// answer. Each channel is taken out of the map before being put at the cell its slot reports, so a
// channel without a cell ends up unplaced.
bool AlignmentModel::read_map(int unit) {
  const int count = setup_.channel_count(unit);
  if (count == 0) return true;
  const auto u = static_cast<std::uint8_t>(unit);
  message(format(" Reading Unit: %d", unit));
  const Data all{255};
  auto reply = port_.get(unit, FN_RDMONST, all);
  if (!reply) {
    message("");
    return false;
  }
  auto put = [&](int c, const ChannelSlot& slot) {
    const Placement p{u, static_cast<std::uint8_t>(c + 1)};
    remove(p);
    if (auto k = slot.cell()) map_[static_cast<std::size_t>(*k)] = p;
  };
  bool ok = true;
  if (auto slots = decode_channel_map(*reply)) {
    for (int c = 0; c < kMaxChannels; ++c) put(c, (*slots)[static_cast<std::size_t>(c)]);
  } else {
    for (int c = 0; c < count; ++c) {
      message(format(" Reading Unit: %d, Ch: %d", unit, c + 1));
      const Data one{static_cast<std::uint8_t>(c)};
      auto single = port_.get(unit, FN_RDMONST, one);
      if (!single) {
        message(kReadError);
        ok = false;
        break;
      }
      if (auto channel = diagnostics::decode_channel(*single))
        put(c, ChannelSlot{channel->state, channel_location(*channel)});
    }
  }
  // Channels above the unit's count are dropped, so a unit with 6 channels loses channels 7 and
  // up.
  for (int c = count + 1; c <= kMaxChannels; ++c) remove({u, static_cast<std::uint8_t>(c)});
  if (ok) message("");
  return ok;
}

bool AlignmentModel::read_current_maps() {
  if (send_unit() != kEveryUnit) return read_map(setup_.current_unit);
  bool ok = true;
  // The order inside ok = read_map(unit) && ok still reads the later units after a failure.
  for (int unit = 0; unit < 4; ++unit) ok = read_map(unit) && ok;
  return ok;
}

// Records the look locally. Only when `tell` is set and the cell holds a channel is that channel's
// unit messaged: video for a plain cell, a blue wash for a selected one, a yellow wash for a swap
// source. A selected cell is washed only under a cell selection or none. Washed units are
// remembered so close() can return them to video.
void AlignmentModel::draw(int k, Look look, bool tell) {
  looks_[static_cast<std::size_t>(k)] = look;
  const Placement p = cell(k);
  if (!tell || p.empty()) return;
  const auto ch = static_cast<std::uint8_t>(p.channel - 1);
  auto wash = [&](std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    const Data colour{ch, r, g, b}, mode{ch, kWash};
    port_.send(p.unit, FN_SETWASH, colour);
    port_.send(p.unit, FN_DSPMODE, mode);
    washed_units_.insert(p.unit);
  };
  switch (look) {
    case Look::kPlain: {
      const Data mode{ch, kVideo};
      port_.send(p.unit, FN_DSPMODE, mode);
      break;
    }
    case Look::kSelected:
      if (selection_ == Selection::kCell || selection_ == Selection::kNone) wash(0, 0, 128);
      break;
    case Look::kSwapSource:
      wash(128, 128, 0);
      break;
  }
}

// Only a mark that really goes away tells the unit; repaints never do.
void AlignmentModel::clear_marks() {
  for (int k = 0; k < kCells; ++k)
    if (look(k) != Look::kPlain) draw(k, Look::kPlain, true);
}

void AlignmentModel::leave_selection() {
  clear_marks();
  selection_ = Selection::kNone;
  swap_ = SwapState::kOff;
  hbar_ = vbar_ = 0;
}

// Marks every band from first onward, every step bands apart, which are the bands sharing one
// offset. With split 3 and column 7, first is 1, so columns 1, 4, 7 and so on are marked.
void AlignmentModel::mark_band(bool columns, int first, int step) {
  for (int g = first; g < kGridSize; g += step) {
    for (int other = 0; other < kGridSize; ++other) {
      const int k = columns ? other * kGridSize + g : g * kGridSize + other;
      if (shows(cell(k))) draw(k, Look::kSelected, false);
    }
  }
}

void AlignmentModel::send_column(int i, int value) {
  port_.send(send_unit(), FN_ALGNCOL, offset_data(i, value));
}
void AlignmentModel::send_row(int j, int value) {
  port_.send(send_unit(), FN_ALGNROW, offset_data(j, value));
}

// Rereads the alignment so the bar starts from the unit's offset for the column's place in the
// split. For example, column 7 with split 3 uses offset index 1.
void AlignmentModel::press_column(int column) {
  column = std::clamp(column, 0, kGridSize - 1);
  read_alignment();
  clear_marks();
  selection_ = Selection::kColumn;
  selected_column_ = column;
  hbar_ = column_offset(split_x_, column % split_x_);
  mark_band(true, column % split_x_, split_x_);
  swap_ = SwapState::kOff;
}

void AlignmentModel::press_row(int row) {
  row = std::clamp(row, 0, kGridSize - 1);
  read_alignment();
  clear_marks();
  selection_ = Selection::kRow;
  selected_row_ = row;
  vbar_ = row_offset(split_y_, row % split_y_);
  mark_band(false, row % split_y_, split_y_);
  swap_ = SwapState::kOff;
}

void AlignmentModel::press_corner() { leave_selection(); }

// A column selection sets the single offset that its column maps to. A row selection moves columns
// only when the split has one column. Pan adds the value to the offsets saved when pan began, each
// clamped. So a saved 5 scrolled to 3 gives 8, and then to 4 gives 9, not 12.
void AlignmentModel::scroll_horizontal(int value) {
  value = std::clamp(value, -kColumnRange, kColumnRange);
  hbar_ = value;
  auto& table = columns_[static_cast<std::size_t>(split_x_)];
  switch (selection_) {
    case Selection::kColumn: {
      const int i = selected_column_ % split_x_;
      table[static_cast<std::size_t>(i)] = value;
      send_column(i, value);
      break;
    }
    case Selection::kRow:
      if (split_x_ == 1) {
        columns_[1][0] = value;
        send_column(0, value);
      }
      break;
    case Selection::kPan:
      for (int i = 0; i < split_x_; ++i) {
        const auto at = static_cast<std::size_t>(i);
        table[at] = std::clamp(pan_columns_[static_cast<std::size_t>(split_x_)][at] + value,
                               -kColumnRange, kColumnRange);
        send_column(i, table[at]);
      }
      break;
    case Selection::kCell:
    case Selection::kNone:
      break;
  }
}

// Mirrors scroll_horizontal for rows, bounded by kRowRange.
void AlignmentModel::scroll_vertical(int value) {
  value = std::clamp(value, -kRowRange, kRowRange);
  vbar_ = value;
  auto& table = rows_[static_cast<std::size_t>(split_y_)];
  switch (selection_) {
    case Selection::kRow: {
      const int j = selected_row_ % split_y_;
      table[static_cast<std::size_t>(j)] = value;
      send_row(j, value);
      break;
    }
    case Selection::kColumn:
      if (split_y_ == 1) {
        rows_[1][0] = value;
        send_row(0, value);
      }
      break;
    case Selection::kPan:
      for (int j = 0; j < split_y_; ++j) {
        const auto at = static_cast<std::size_t>(j);
        table[at] = std::clamp(pan_rows_[static_cast<std::size_t>(split_y_)][at] + value,
                               -kRowRange, kRowRange);
        send_row(j, table[at]);
      }
      break;
    case Selection::kCell:
    case Selection::kNone:
      break;
  }
}

// Snapshots both tables as the base that pan scrolling adds to. A second call while panning keeps
// the first snapshot.
void AlignmentModel::pan() {
  if (selection_ == Selection::kPan) return;
  leave_selection();
  pan_columns_ = columns_;
  pan_rows_ = rows_;
  selection_ = Selection::kPan;
  for (int k = 0; k < kCells; ++k)
    if (shows(cell(k))) draw(k, Look::kSelected, false);
}

// Zeroes the selected column's or row's offset, and the other axis's single offset when that axis
// has one tile. With pan or no selection, both tables and the pan bases are zeroed locally, but
// zeros are sent to the units only while panning.
void AlignmentModel::clear() {
  switch (selection_) {
    case Selection::kColumn:
      if (split_y_ == 1) {
        rows_[1][0] = 0;
        vbar_ = 0;
        send_row(0, 0);
      }
      columns_[static_cast<std::size_t>(split_x_)]
              [static_cast<std::size_t>(selected_column_ % split_x_)] = 0;
      hbar_ = 0;
      send_column(selected_column_ % split_x_, 0);
      break;
    case Selection::kRow:
      if (split_x_ == 1) {
        columns_[1][0] = 0;
        hbar_ = 0;
        send_column(0, 0);
      }
      rows_[static_cast<std::size_t>(split_y_)][static_cast<std::size_t>(selected_row_ % split_y_)] =
          0;
      vbar_ = 0;
      send_row(selected_row_ % split_y_, 0);
      break;
    case Selection::kPan:
    case Selection::kNone:
      columns_ = rows_ = Table{};
      hbar_ = vbar_ = 0;
      // Panning on from here starts from the cleared offsets.
      pan_columns_ = pan_rows_ = Table{};
      if (selection_ == Selection::kPan) {
        for (int j = 0; j < split_y_; ++j) send_row(j, 0);
        for (int i = 0; i < split_x_; ++i) send_column(i, 0);
      }
      break;
    case Selection::kCell:
      break;
  }
}

// Selects the cell and washes it. If a swap source was armed by a right click or Swap, the two
// cells trade channels, and each unit is told its channel's new cell after the swap. The source
// then returns to video. Afterwards, Swap can arm this cell.
void AlignmentModel::click_cell(int k) {
  if (k < 0 || k >= kCells) return;
  clear_marks();
  selection_ = Selection::kCell;
  draw(k, Look::kSelected, true);
  const int s = selected_cell_;
  if (swap_ == SwapState::kArmed && k != s) {
    std::swap(map_[static_cast<std::size_t>(s)], map_[static_cast<std::size_t>(k)]);
    send_location(s);
    send_location(k);
    draw(s, Look::kPlain, true);
    draw(k, Look::kSelected, true);
  }
  selected_cell_ = k;
  swap_ = SwapState::kReady;
}

// Arms this cell as the swap source, so the next left click on another cell swaps with it.
void AlignmentModel::right_click_cell(int k) {
  if (k < 0 || k >= kCells) return;
  clear_marks();
  selection_ = Selection::kCell;
  selected_cell_ = k;
  swap_ = SwapState::kArmed;
  draw(k, Look::kSwapSource, true);
}

// Needs a cell chosen by a click first; with swap_ Off there is nothing to arm.
void AlignmentModel::press_swap() {
  if (swap_ == SwapState::kOff) return;
  swap_ = SwapState::kArmed;
  draw(selected_cell_, Look::kSwapSource, true);
}

// Tells the cell's unit the 0-based channel, followed by the cell's column and row. Empty cells
// send nothing.
void AlignmentModel::send_location(int k) {
  const Placement p = cell(k);
  if (p.empty()) return;
  const Data data{static_cast<std::uint8_t>(p.channel - 1), static_cast<std::uint8_t>(k % kGridSize),
                  static_cast<std::uint8_t>(k / kGridSize)};
  port_.send(p.unit, FN_SETLOC, data);
}

// A split out of range, or unchanged, sends nothing. The new split's offsets stay in its own table
// rows.
void AlignmentModel::set_split(int x, int y) {
  if (x < 1 || x > kGridSize || y < 1 || y > kGridSize) return;
  if (x == split_x_ && y == split_y_) return;
  split_x_ = x;
  split_y_ = y;
  const Data data{static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y)};
  port_.send(kEveryUnit, FN_SPLIT, data);
}

// h and v are the bezel gap as a fraction of the picture: bezel 110 over picture 100 gives 0.1.
// The input size comes from the master. When that read fails, the bezel is kept locally but
// nothing is sent. Tile 0's offset stays 0. On a refusal, entries 2 and 3 of `refused` name the
// column axis and the row axis.
Status AlignmentModel::apply_bezel(const Bezel& b, std::array<bool, 4>* refused) {
  if (!bezel_enabled()) return {};
  const double h = (b.bezel_width - b.picture_width) / b.picture_width;
  const double v = (b.bezel_height - b.picture_height) / b.picture_height;
  auto reply = port_.get(read_unit(), FN_GETIN);
  auto input = reply ? diagnostics::decode_input(*reply) : std::nullopt;
  if (!input) {
    bezel_ = b;
    message(kReadError);
    return fail(std::string(kReadError));
  }
  // Every offset is worked out before any is sent, so a refusal changes nothing.
  std::array<int, kGridSize> columns{}, rows{};
  bool columns_ok = true, rows_ok = true;
  for (int i = 1; i < split_x_ && split_x_ > 1; ++i) {
    auto o = bezel_offset(input->width, h, split_x_, i, kColumnRange);
    columns_ok = columns_ok && o.has_value();
    columns[static_cast<std::size_t>(i)] = o.value_or(0);
  }
  for (int j = 1; j < split_y_ && split_y_ > 1; ++j) {
    auto o = bezel_offset(input->height, v, split_y_, j, kRowRange);
    rows_ok = rows_ok && o.has_value();
    rows[static_cast<std::size_t>(j)] = o.value_or(0);
  }
  if (!columns_ok || !rows_ok) {
    if (refused) {
      (*refused)[2] = !columns_ok;
      (*refused)[3] = !rows_ok;
    }
    return fail("Error");
  }
  bezel_ = b;
  // An axis with a single tile keeps its offsets and sends nothing.
  if (split_x_ > 1) {
    for (int i = 0; i < split_x_; ++i) {
      columns_[static_cast<std::size_t>(split_x_)][static_cast<std::size_t>(i)] =
          columns[static_cast<std::size_t>(i)];
      send_column(i, columns[static_cast<std::size_t>(i)]);
    }
  }
  if (split_y_ > 1) {
    for (int j = 0; j < split_y_; ++j) {
      rows_[static_cast<std::size_t>(split_y_)][static_cast<std::size_t>(j)] =
          rows[static_cast<std::size_t>(j)];
      send_row(j, rows[static_cast<std::size_t>(j)]);
    }
  }
  return {};
}

// Empty unless both picture sizes exceed 1 and are smaller than the bezel, so only a usable bezel
// is written out, in the order parse_bezel_setting reads.
std::string AlignmentModel::bezel_setting() const {
  const Bezel& b = bezel_;
  if (!(b.picture_width > 1 && b.picture_height > 1 && b.picture_width < b.bezel_width &&
        b.picture_height < b.bezel_height))
    return {};
  return fixed3(b.bezel_width) + "," + fixed3(b.bezel_height) + "," + fixed3(b.picture_width) +
         "," + fixed3(b.picture_height);
}

// Proposes the largest square side n with n*n no larger than the channel total, capped at
// kGridSize; 10 channels give 3. The every-unit view with no channels proposes 4, and a single
// unit with none fails. A selected cell becomes the start corner. Fill direction and completeness
// repeat the last allocation.
Result<Dimension> AlignmentModel::dimension_preset() const {
  Dimension d;
  if (send_unit() == kEveryUnit) {
    for (int u = 0; u < 4; ++u) {
      d.units[static_cast<std::size_t>(u)] = setup_.channel_count(u) > 0;
      d.total += setup_.channel_count(u);
    }
  } else {
    d.total = setup_.channel_count(setup_.current_unit);
    if (d.total == 0) return fail(std::string(kInstallError));
    d.units[static_cast<std::size_t>(setup_.current_unit)] = true;
  }
  int n = 4;
  if (d.total > 0) {
    n = 1;
    while (n < kGridSize && (n + 1) * (n + 1) <= d.total) ++n;
  }
  d.width = d.height = n;
  if (selection_ == Selection::kCell) {
    d.start_row = selected_cell_ / kGridSize;
    d.start_column = selected_cell_ % kGridSize;
  }
  d.in_columns = allocate_in_columns;
  d.complete = allocate_complete;
  return d;
}

// Lists the chosen units' channels in order. Channels within whole groups of the height (column
// fill) or of the width (row fill) are marked grouped, so 7 channels in groups of 3 group channels
// 1 to 6. With complete set, grouped channels move first in their order. Cells of the clipped
// rectangle are then filled until the channels run out, and the filled cells are returned.
std::vector<Placed> AlignmentModel::allocate(const Dimension& request) {
  allocate_in_columns = request.in_columns;
  struct Entry {
    Placement channel;
    bool in_group;
  };
  std::vector<Entry> list;
  const int group = request.in_columns ? request.height : request.width;
  for (int u = 0; u < 4; ++u) {
    if (!request.units[static_cast<std::size_t>(u)]) continue;
    const int count = setup_.channel_count(u);
    const int grouped = group > 0 ? group * (count / group) : 0;
    for (int c = 1; c <= count; ++c)
      list.push_back({{static_cast<std::uint8_t>(u), static_cast<std::uint8_t>(c)}, c <= grouped});
  }
  // An empty list leaves allocate_complete as it was.
  if (list.empty()) return {};
  allocate_complete = request.complete;
  if (request.complete)
    std::stable_partition(list.begin(), list.end(), [](const Entry& e) { return e.in_group; });

  // A rectangle that would leave the grid is cut at its edge.
  const int row0 = std::clamp(request.start_row, 0, kGridSize - 1);
  const int column0 = std::clamp(request.start_column, 0, kGridSize - 1);
  const int height = std::clamp(request.height, 0, kGridSize - row0);
  const int width = std::clamp(request.width, 0, kGridSize - column0);
  std::vector<Placed> placed;
  std::size_t next = 0;
  auto take = [&](int r, int c) {
    if (next >= list.size()) return;
    const int k = r * kGridSize + c;
    place(k, list[next++].channel);
    placed.push_back({k, cell(k)});
  };
  if (request.in_columns) {
    for (int c = column0; c < column0 + width; ++c)
      for (int r = row0; r < row0 + height; ++r) take(r, c);
  } else {
    for (int r = row0; r < row0 + height; ++r)
      for (int c = column0; c < column0 + width; ++c) take(r, c);
  }
  return placed;
}

// The channel leaves its old cell before landing here, and the unit is told the new location.
void AlignmentModel::place(int k, Placement channel) {
  if (k < 0 || k >= kCells || channel.empty()) return;
  remove(channel);
  map_[static_cast<std::size_t>(k)] = channel;
  send_location(k);
}

// Ignores out-of-range cells and a cell swapped with itself.
void AlignmentModel::swap_cells(int a, int b) {
  if (a < 0 || a >= kCells || b < 0 || b >= kCells || a == b) return;
  std::swap(map_[static_cast<std::size_t>(a)], map_[static_cast<std::size_t>(b)]);
  send_location(a);
  send_location(b);
}

// Every cell, marked or not, is told to return to video, and the selection, scroll positions and
// swap are reset.
void AlignmentModel::after_dimension() {
  selection_ = Selection::kNone;
  for (int k = 0; k < kCells; ++k) draw(k, Look::kPlain, true);
  hbar_ = vbar_ = 0;
  swap_ = SwapState::kOff;
}

void AlignmentModel::save() {
  swap_ = SwapState::kOff;
  port_.send(kEveryUnit, FN_ALGNSAVE);
}

void AlignmentModel::save_map() { port_.send(kEveryUnit, FN_SAVEMAP); }

void AlignmentModel::reset() {
  port_.send(send_unit(), FN_RSTALGN);
  leave_selection();
}

// Asks the current unit, or every unit, for the saved alignment, then reads the alignment and maps
// back as open() does.
void AlignmentModel::restore() {
  const Data saved{kRestoreAlignment};
  port_.send(send_unit(), FN_SETDEF, saved);
  leave_selection();
  if (read_alignment()) {
    read_current_maps();
  } else {
    default_layout();
    message(kReadError);
  }
}

// Any value outside 0..3 picks the every-unit view. Marks are cleared before the unit changes so
// that the old unit's monitors are told.
void AlignmentModel::choose_unit(int unit) {
  leave_selection();
  setup_.current_unit = unit >= 0 && unit <= 3 ? unit : kEveryUnit;
  read_current_maps();
}

// Washes the cell's channel blue on its unit without touching looks_ or washed_units_.
// identify_off then broadcasts video to every unit.
Status AlignmentModel::identify(int k) {
  if (k < 0 || k >= kCells || cell(k).empty())
    return fail(format("%s holds no channel", k >= 0 && k < kCells ? cell_name(k).c_str() : "?"));
  const Placement p = cell(k);
  const auto ch = static_cast<std::uint8_t>(p.channel - 1);
  const Data colour{ch, 0, 0, 128}, mode{ch, kWash};
  port_.send(p.unit, FN_SETWASH, colour);
  port_.send(p.unit, FN_DSPMODE, mode);
  return {};
}

void AlignmentModel::identify_off() {
  const Data all_video{kAllChannels, kVideo};
  port_.send(kEveryUnit, FN_DSPMODE, all_video);
}

// A script text with the split and then each offset by 0-based index, addressed to send_unit(), so
// the every-unit view names kEveryUnit. Lines end in CR LF.
std::string AlignmentModel::copy_text() const {
  const int unit = send_unit();
  std::string out = format("; Alignment settings for split of (x,y) %d,%d\r\n", split_x_, split_y_);
  out += format("send 7 %d FN_SPLIT %d %d\r\n", unit, split_x_, split_y_);
  for (int i = 0; i < split_x_; ++i)
    out += format("send 7 %d FN_ALGNCOL %d &%d\r\n", unit, i, column_offset(split_x_, i));
  for (int j = 0; j < split_y_; ++j)
    out += format("send 7 %d FN_ALGNROW %d &%d\r\n", unit, j, row_offset(split_y_, j));
  out += "\r\n";
  return out;
}

// DEFINE gives each cell name its 0-based channel. Each FN_SETLOC line then gives column and then
// row, matching send_location.
std::string AlignmentModel::copy_map_text() const {
  std::string out = "; Channel assignment\r\n";
  for (int k = 0; k < kCells; ++k) {
    const Placement& p = cell(k);
    if (!p.empty()) out += format("DEFINE %s %d\r\n", cell_name(k).c_str(), p.channel - 1);
  }
  out += "\r\n; Set channel mapping\r\n";
  // Each line names the cell's own unit: a broadcast would move every unit's
  // channel of that number.
  for (int k = 0; k < kCells; ++k) {
    const Placement& p = cell(k);
    if (!p.empty())
      out += format("send 7 %d FN_SETLOC %s %2d %2d\r\n", p.unit, cell_name(k).c_str(),
                    k % kGridSize, k / kGridSize);
  }
  out += "\r\n";
  return out;
}

}  // namespace murivel::config
