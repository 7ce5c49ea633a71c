/*
 * Holds the sequences stored on a unit and the keypad character map for them. open() reads the
 * folder listing and then the map over TFTP. Map lines are merged into rows by file name, and
 * lines that map no listed file are kept aside. Row edits, deletions and cleared forms set
 * map_changed_. write_map() then sends map_text() back, or deletes the map when nothing stays
 * mapped, but never while map_state_ is kUnreadable. Run, stop, delete and make-startup act on the
 * selected row through the unit link, so open() must have filled rows_ first.
 */
#include "transfer/remote_sequences.h"

#include <algorithm>

#include "core/text.h"
#include "link/exchanges.h"

namespace murivel::transfer {
namespace {

// Title passed to upload_file for every read made here: the listing, the map and sequence images.
constexpr std::string_view kUploadTitle = " File upload";

// ASCII letters and digits only; key_character uses it so a key shows in the Char column only when
// it is one of these.
bool is_alnum(int c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Token separators of a map line, so "65=a.sfb", "65 a.sfb" and "65\t= a.sfb" all split into the
// same two tokens.
bool is_separator(char c) {
  return c == ' ' || c == '\t' || c == '=';
}

// Removes blanks and tabs only; used on comments and to tell a blank map line from one worth
// keeping.
std::string_view strip_leading_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return s;
}

// The flash file system's name characters; anything else cannot be named in a command.
bool printable(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= 32 && c <= 126; });
}

// True for an empty string too, which is how sort_by puts unset fields last.
bool only_blanks(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c == ' '; });
}

// The received bytes as text: never past what arrived, whatever the buffer holds.
std::string_view received_text(const TransferContext& ctx) {
  // byte_count is signed: a negative count is taken as 0, and a count beyond the buffer is cut to
  // the buffer's size.
  const std::size_t n =
      std::min(ctx.buffer.size(), static_cast<std::size_t>(std::max(ctx.byte_count, 0)));
  return {reinterpret_cast<const char*>(ctx.buffer.data()), n};
}

// ASCII-only lowering for the case-insensitive sort; bytes outside A..Z stay as they are.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::vector<std::uint8_t> bytes_of(std::string_view s) {
  return {s.begin(), s.end()};
}

}  // namespace

// Splits on line feeds and drops a carriage return and all after it, so "Demo.SFB\r\n" gives
// "Demo.SFB". Each terminated line of 4 to 80 printable characters ending in ".sfb" in any case
// becomes a file, in the listing's order.
SequenceListing parse_sequence_listing(std::string_view text) {
  SequenceListing listing;
  while (!text.empty()) {
    const std::size_t lf = text.find('\n');
    const bool terminated = lf != std::string_view::npos;
    std::string_view line = text.substr(0, lf);
    text.remove_prefix(terminated ? lf + 1 : text.size());
    if (auto cr = line.find('\r'); cr != std::string_view::npos) line = line.substr(0, cr);
    // An unterminated last line is no row, but a map it names must not be
    // taken as absent (the next write would replace it).
    if (line == kMapName) listing.has_map = true;
    if (!terminated) break;
    // The map's own name fails the ".sfb" test, so it only sets has_map and never becomes a row;
    // size > 3 keeps substr from starting before the line.
    if (line.size() > 3 && line.size() <= kMaxSequenceName && printable(line) &&
        iequals(line.substr(line.size() - 4), ".SFB"))
      listing.files.emplace_back(line);
  }
  return listing;
}

// Unlike the listing, an unterminated last line and empty lines are kept, so open() sees every
// line: "a\r\n\nb" gives "a", "", "b".
std::vector<std::string_view> map_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    text.remove_prefix(lf == std::string_view::npos ? text.size() : lf + 1);
    if (auto cr = line.find('\r'); cr != std::string_view::npos) line = line.substr(0, cr);
    lines.push_back(line);
  }
  return lines;
}

// A ";" starts the comment even when a "#" comes before it; "#" starts it only when there is no
// ";". So "7 a#b.sfb ; x" maps key 7 to "a#b.sfb", which is how map_text writes such names.
std::optional<MapEntry> parse_map_line(std::string_view line) {
  std::size_t mark = line.find(';');
  if (mark == std::string_view::npos) mark = line.find('#');
  MapEntry entry;
  if (mark != std::string_view::npos) {
    entry.comment = std::string(strip_leading_blanks(line.substr(mark + 1)));
    line = line.substr(0, mark);
  }
  std::vector<std::string_view> tokens;
  // Only the first two tokens are taken, and anything between the file name and the comment is
  // ignored. A line that is empty or all separators gives no token and no entry.
  for (std::size_t i = 0; i < line.size() && tokens.size() < 2;) {
    if (is_separator(line[i])) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < line.size() && !is_separator(line[end])) ++end;
    tokens.push_back(line.substr(i, end - i));
    i = end;
  }
  if (tokens.size() < 2 || tokens[1].size() > kMaxSequenceName) return std::nullopt;
  const std::string_view key = tokens[0];
  // A token holds at least one non-separator byte, so front() is safe. An apostrophe key takes the
  // next byte's low seven bits ("'A" gives 65); a byte whose low bits are zero is then refused by
  // the range check.
  if (key.front() == '\'') {
    if (key.size() < 2) return std::nullopt;  // a bare apostrophe names no character
    entry.key = static_cast<unsigned char>(key[1]) & 0x7F;
  } else {
    // Malformed text or a number outside 1..255 becomes 0, which the range check below turns into
    // no entry.
    entry.key = parse_number<int>(key, 1, 255).value_or(0);
  }
  if (entry.key < 1 || entry.key > 255) return std::nullopt;
  entry.file = std::string(tokens[1]);
  return entry;
}

std::string key_character(int key) {
  // A code that is no letter or digit, e.g. 32 or 200, shows no character, though the row stays
  // mapped by its Dec value.
  return key > 0 && is_alnum(key) ? std::string(1, static_cast<char>(key)) : std::string();
}

// These are the bytes parse_map_line splits or cuts at; a name holding one would read back as
// another name or none.
Status check_mappable_name(std::string_view name) {
  if (name.size() > kMaxSequenceName || name.find_first_of(" \t=;#") != std::string_view::npos)
    return fail("A file name with blanks, \"=\", \";\" or \"#\" cannot be mapped: " +
                std::string(name));
  return {};
}

int SequenceRow::key() const {
  // Empty Dec, or text that is not a number in 0..999, gives 0, read as unmapped; apply_mapping
  // refuses codes above 255 before they reach a row.
  return parse_number<int>(dec, 0, 999).value_or(0);
}

std::string map_text(const std::vector<SequenceRow>& rows, const std::vector<std::string>& kept) {
  // Built by hand rather than with %s, which would stop at a zero byte.
  auto padded = [](std::string s, std::size_t width) {
    if (s.size() < width) s.resize(width, ' ');
    return s;
  };
  std::string text;
  for (const SequenceRow& row : rows) {
    // Unmapped rows write no line; their files stay known only from the listing.
    if (row.file.empty() || row.key() == 0) continue;
    const std::string_view comment = strip_leading_blanks(row.comment);
    // Dec is padded to two columns: key 7, file "a.sfb" and comment "x" give "7  " then "a.sfb"
    // padded to 16, then " ; x".
    text += padded(row.dec, 2) + " ";
    // A "#" in a name would start a comment on reading unless a ";" comes later.
    if (comment.empty() && row.file.find('#') == std::string::npos)
      text += row.file;
    else
      text += padded(row.file, 16) + " ; " + std::string(comment);
    text += "\n";
  }
  // Kept lines go out verbatim after the rows, each with its own line feed.
  for (const std::string& line : kept) text += line + "\n";
  return text;
}

// For an unmapped row Char and Dec start empty; for a mapped one Dec is the key and Char its
// letter or digit, if it has one.
MapCharacterForm::MapCharacterForm(const SequenceRow& row)
    : file(row.file), comment(row.comment) {
  if (const int key = row.key(); key != 0) {
    dec = std::to_string(key);
    character = key_character(key);
  }
}

void MapCharacterForm::leave_char() {
  // The byte is read as unsigned, so a Latin-1 character above 127 gives 128..255, not a negative
  // code.
  dec = character.empty() ? std::string()
                          : std::to_string(static_cast<unsigned char>(character[0]));
}

void MapCharacterForm::leave_dec() {
  // Dec text that is not a number, or a code that is no letter or digit, empties Char.
  character = key_character(parse_number<int>(dec, 0, 999).value_or(0));
}

void MapCharacterForm::clear() {
  character.clear();
  dec.clear();
  comment.clear();
  // Clearing counts as an edit, so apply_mapping marks the map changed even though nothing was
  // typed; the file name stays.
  changed = true;
}

// Each call starts from nothing, so the object can be reopened for another unit. If the listing
// read fails, no rows remain and the map stays kUnreadable, so write_map refuses.
void RemoteSequences::open() {
  rows_.clear();
  kept_lines_.clear();
  selected_.reset();
  map_changed_ = false;
  descending_next_ = {true, true, true, true};
  // Until both reads succeed the unit's map is unknown and must not be replaced.
  map_state_ = MapState::kUnreadable;

  TransferContext ctx;
  auto result = upload_file(link_, ui_, ctx, kUploadTitle, std::nullopt,
                            std::string(kSequenceFolder) + "dir.txt");
  if (result != TftpResult::kOk) return;
  // The listing's server address is kept so write_map sends the map to the same server.
  server_address_ = ctx.server_address;
  const SequenceListing listing = parse_sequence_listing(received_text(ctx));
  // Rows start unmapped; the map, once read, fills them in below.
  for (const std::string& file : listing.files) rows_.push_back({{}, {}, file, {}});
  if (!listing.has_map) {
    map_state_ = MapState::kAbsent;
    return;
  }

  TransferContext map;
  result = upload_file(link_, ui_, map, kUploadTitle, std::nullopt, std::string(kMapPath));
  if (result != TftpResult::kOk) return;
  // Each map line is matched to a row by exact file name, and a later line for the same file
  // overwrites an earlier one. Comments, malformed lines and entries for unlisted files are kept
  // verbatim for map_text; only wholly blank lines are dropped.
  for (std::string_view line : map_lines(received_text(map))) {
    auto entry = parse_map_line(line);
    auto row = entry ? find(entry->file) : std::nullopt;
    if (!row) {
      if (!strip_leading_blanks(line).empty()) kept_lines_.emplace_back(line);
      continue;
    }
    SequenceRow& r = rows_[*row];
    r.dec = std::to_string(entry->key);
    r.character = key_character(entry->key);
    r.comment = entry->comment;
  }
  // kRead is set only after both the listing and the map were read.
  map_state_ = MapState::kRead;
}

std::optional<std::size_t> RemoteSequences::find(std::string_view file) const {
  for (std::size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i].file == file) return i;
  return std::nullopt;
}

void RemoteSequences::select(std::optional<std::size_t> row) {
  // An index past the end clears the selection instead of keeping one that points at no row.
  selected_ = row && *row < rows_.size() ? row : std::nullopt;
}

bool RemoteSequences::make_startup_enabled() const {
  // Case-insensitive, so a selected "STARTUP.SFB" cannot be promoted either.
  return selected_ && !iequals(rows_[*selected_].file, kStartupName);
}

void RemoteSequences::sort_by(Column column) {
  if (rows_.size() < 2) return;
  const auto c = static_cast<std::size_t>(column);
  // Each column flips its own direction per click: Dec clicked twice sorts descending, then
  // ascending; other columns keep their next direction.
  const bool descending = descending_next_[c];
  descending_next_[c] = !descending;
  auto field = [column](const SequenceRow& r) -> const std::string& {
    switch (column) {
      case Column::kChar: return r.character;
      case Column::kDec: return r.dec;
      case Column::kFilename: return r.file;
      case Column::kComment: break;
    }
    return r.comment;
  };
  std::optional<std::string> chosen;
  // The selected row is remembered by file name since sorting moves it; find returns the first row
  // with that name.
  if (selected_) chosen = rows_[*selected_].file;
  std::stable_sort(rows_.begin(), rows_.end(), [&](const SequenceRow& a, const SequenceRow& b) {
    const bool a_empty = only_blanks(field(a)), b_empty = only_blanks(field(b));
    // Empty or all-blank fields go after every non-empty one in either direction, and two empty
    // fields compare equal, so stable_sort keeps their order.
    if (a_empty || b_empty) return !a_empty && b_empty;
    // Dec compares as numbers, so "9" and "10" sort by value; other columns compare lowered text,
    // so "a.sfb" and "A.sfb" tie and keep their order.
    if (column == Column::kDec)
      return descending ? a.key() > b.key() : a.key() < b.key();
    const std::string la = lower(field(a)), lb = lower(field(b));
    return descending ? la > lb : la < lb;
  });
  // The selection follows its row.
  if (chosen) selected_ = find(*chosen);
}

void RemoteSequences::run() {
  if (!selected_) return;
  link_.send_command(link::FN_RUNSEQ, bytes_of(rows_[*selected_].file));
}

void RemoteSequences::stop() {
  link_.send_command(link::FN_STOPSEQ, {});
}

void RemoteSequences::remove() {
  if (!selected_) return;
  const SequenceRow& row = rows_[*selected_];
  send_shell_command(link_, "delete " + std::string(kSequenceFolder) + row.file);
  // Deleting a mapped file changes the map, since map_text no longer writes that row's line;
  // deleting an unmapped file leaves it as it was.
  if (row.key() != 0) map_changed_ = true;
  // row refers into rows_, so it is read before the erase.
  rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(*selected_));
  selected_.reset();
}

void RemoteSequences::make_startup() {
  if (!make_startup_enabled()) return;
  link_.send_command(link::kFnMakeStartup, bytes_of(rows_[*selected_].file));
  // The startup row is added, unmapped, only when none exists, so promoting twice does not
  // duplicate it.
  if (!find(kStartupName)) rows_.push_back({{}, {}, std::string(kStartupName), {}});
  selected_.reset();
}

Status RemoteSequences::apply_mapping(const MapCharacterForm& form) {
  if (!selected_) return fail("No sequence selected");
  // Empty Dec unmaps. Other text must parse as 0..999 and then be at most 255, so "300" and "x"
  // fail while "0" unmaps like an empty field.
  if (!form.dec.empty() && !parse_number<int>(form.dec, 0, 999))
    return fail("Character code must be a number from 1 to 255");
  const int key = form.dec.empty() ? 0 : parse_number<int>(form.dec, 0, 999).value_or(0);
  if (key > 255) return fail("Character code must be a number from 1 to 255");
  // The duplicate-key and file-name checks apply only when mapping; unmapping skips them.
  if (key != 0) {
    for (std::size_t i = 0; i < rows_.size(); ++i)
      if (i != *selected_ && rows_[i].key() == key) return fail(std::string(kDuplicateKey));
    if (auto name = check_mappable_name(form.file); !name) return name;
  }
  // The comment must fit on one map line: up to 80 characters and no line break, since map_text
  // puts it after " ; ".
  if (form.comment.size() > kMaxMapComment ||
      form.comment.find_first_of("\r\n") != std::string::npos)
    return fail("A comment holds at most 80 characters on one line");
  SequenceRow& row = rows_[*selected_];
  row.dec = key == 0 ? std::string() : std::to_string(key);
  row.character = key_character(key);
  row.file = form.file;
  row.comment = form.comment;
  // Only an edited or cleared form marks the map changed; an untouched form rewrites the row
  // without forcing a write.
  if (form.changed) map_changed_ = true;
  return {};
}

std::optional<std::vector<std::uint8_t>> RemoteSequences::fetch_selected() {
  if (!selected_) return std::nullopt;
  return fetch_image(rows_[*selected_].file);
}

std::optional<std::vector<std::uint8_t>> RemoteSequences::fetch_image(std::string_view file) {
  TransferContext ctx;
  auto result = upload_file(link_, ui_, ctx, kUploadTitle, std::nullopt,
                            std::string(kSequenceFolder) + std::string(file));
  // On failure there is no image; the transfer already cleared its buffer.
  if (result != TftpResult::kOk) return std::nullopt;
  const std::string_view data = received_text(ctx);
  // Taken through received_text, so only the counted bytes are returned.
  return std::vector<std::uint8_t>(data.begin(), data.end());
}

std::string_view map_write_refusal() {
  return "The character map of the unit could not be read, so it was not written";
}

// Kept lines that still parse as entries, such as a mapping for a file not in the folder, count
// too, so such a map is written rather than deleted.
bool RemoteSequences::maps_something() const {
  return std::any_of(rows_.begin(), rows_.end(),
                     [](const SequenceRow& r) { return !r.file.empty() && r.key() != 0; }) ||
         std::any_of(kept_lines_.begin(), kept_lines_.end(),
                     [](const std::string& line) { return parse_map_line(line).has_value(); });
}

RemoteSequences::MapWrite RemoteSequences::write_map() {
  // Nothing is sent unless an edit, a cleared form or the deletion of a mapped file changed the
  // map.
  if (!map_changed_) return MapWrite::kUnchanged;
  // kAbsent passes: there is no unit map to lose, so a new one may be written.
  if (map_state_ == MapState::kUnreadable) {
    ui_.show_error(" Remote Sequence", map_write_refusal());
    return MapWrite::kRefused;
  }
  const std::string text = map_text();
  // With nothing mapped, the map file is deleted rather than written empty.
  if (!maps_something()) {
    send_shell_command(link_, "delete " + std::string(kMapPath));
    map_changed_ = false;
    return MapWrite::kDeleted;
  }
  // The text goes out as a TFTP write from memory, to the listing's server address and the link's
  // TFTP port.
  TransferContext ctx;
  ctx.direction = TransferContext::kDownload;
  ctx.buffer = bytes_of(text);
  ctx.have_buffer = true;
  ctx.byte_count = static_cast<std::int32_t>(ctx.buffer.size());
  ctx.remote_name = std::string(kMapPath);
  ctx.server_address = server_address_;
  ctx.server_port = link_.tftp_port();
  ctx.close_when_done = true;
  // map_changed_ stays set after a failed write, so the next write_map tries again.
  if (run_transfer_dialog(ctx, link_, ui_) != TftpResult::kOk) return MapWrite::kFailed;
  map_changed_ = false;
  return MapWrite::kWritten;
}

}  // namespace murivel::transfer
