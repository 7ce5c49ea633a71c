#pragma once
// The sequences stored on a unit: the folder's listing, the keypad character map
// "/sequence/seqmap.conf" (reading, editing, writing) and the commands that run,
// stop, delete and promote a stored sequence. The Remote Sequence dialog and
// `murivel remote-seq` are views over RemoteSequences.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "transfer/bootflash.h"

namespace murivel::transfer {

inline constexpr std::string_view kSequenceFolder = "/sequence/";
inline constexpr std::string_view kMapName = "seqmap.conf";
inline constexpr std::string_view kMapPath = "/sequence/seqmap.conf";
inline constexpr std::string_view kStartupName = "startup.sfb";
inline constexpr int kRemoteDecodeRate = 50;
inline constexpr std::size_t kMaxSequenceName = 80;     // the flash file system's limit
inline constexpr std::size_t kMaxMapComment = 80;
inline constexpr std::string_view kDuplicateKey = "Selected character mapping is already used";

// What "/sequence/dir.txt" says: the ".sfb" files in order and whether a map exists.
struct SequenceListing {
  std::vector<std::string> files;
  bool has_map = false;
};
SequenceListing parse_sequence_listing(std::string_view text);

// One applicable line of the map: key 1..255, a file name, the comment (its
// leading blanks removed).
struct MapEntry {
  int key = 0;
  std::string file;
  std::string comment;
};
// None for a line that maps nothing: a comment or blank line, fewer than two
// tokens, a key outside 1..255, a bare apostrophe, a name over 80 characters.
std::optional<MapEntry> parse_map_line(std::string_view line);
// The lines of a map file (a line feed ends a line, a carriage return ends it early).
std::vector<std::string_view> map_lines(std::string_view text);
// The character a key shows in the "Char" column: letters and digits only.
std::string key_character(int key);
// A name the map file can carry: no blank, tab, "=", ";" or "#", at most 80 characters.
Status check_mappable_name(std::string_view name);

enum class Column { kChar = 0, kDec, kFilename, kComment };

struct SequenceRow {
  std::string character;  // "Char"
  std::string dec;        // "Dec": the key in decimal, empty when not mapped
  std::string file;       // "Filename"
  std::string comment;    // "Comment"

  int key() const;  // 0 when not mapped
};

// The written map: one line per mapped row, then the lines that mapped no row
// (comments, entries for files not in the folder), so a write loses nothing.
std::string map_text(const std::vector<SequenceRow>& rows, const std::vector<std::string>& kept);

// The Map Character dialog's fields and rules.
class MapCharacterForm {
 public:
  explicit MapCharacterForm(const SequenceRow& row);
  std::string character;  // one Latin-1 byte or empty
  std::string dec;        // up to three digits
  std::string file;       // not editable
  std::string comment;    // up to 80 characters
  bool changed = false;

  void leave_char();  // the character's code goes to Dec
  void leave_dec();   // Char becomes the character of that code, when it shows one
  void edited() { changed = true; }
  void clear();
};

enum class MapState {
  kAbsent,      // the listing names no map
  kRead,        // read and applied
  kUnreadable,  // listed (or the listing failed) but not read: never overwritten
};

class RemoteSequences {
 public:
  RemoteSequences(UnitLink& link, Interaction& ui) : link_(link), ui_(ui) {}

  // Reads the listing and the map of the current unit; also after a unit change,
  // so no command goes to a unit whose files are not shown.
  void open();

  const std::vector<SequenceRow>& rows() const { return rows_; }
  MapState map_state() const { return map_state_; }
  bool map_changed() const { return map_changed_; }
  std::optional<std::size_t> find(std::string_view file) const;

  std::optional<std::size_t> selected() const { return selected_; }
  void select(std::optional<std::size_t> row);
  bool row_actions_enabled() const { return selected_.has_value(); }  // Run, Delete, Modify, Decode
  bool make_startup_enabled() const;

  // Header click: the first sorts descending, the next ascending; empty fields last.
  void sort_by(Column column);

  void run();
  void stop();
  void remove();  // Delete
  void make_startup();
  // The OK of Map Character on the selected row; the refusal's text otherwise.
  Status apply_mapping(const MapCharacterForm& form);
  // The selected image, uploaded for the Decode window; none after a failure
  // (upload_file has shown why).
  std::optional<std::vector<std::uint8_t>> fetch_selected();
  std::optional<std::vector<std::uint8_t>> fetch_image(std::string_view file);

  std::string map_text() const { return transfer::map_text(rows_, kept_lines_); }
  // Whether that text maps any key; OK deletes a map that maps nothing.
  bool maps_something() const;

  enum class MapWrite { kUnchanged, kDeleted, kWritten, kFailed, kRefused };
  // OK: writes the changed map (or deletes it when nothing stays mapped).
  // kRefused: the unit's map could not be read, so writing would lose entries.
  MapWrite write_map();

 private:
  UnitLink& link_;
  Interaction& ui_;
  std::vector<SequenceRow> rows_;
  std::vector<std::string> kept_lines_;
  MapState map_state_ = MapState::kUnreadable;
  bool map_changed_ = false;
  std::optional<std::size_t> selected_;
  std::array<bool, 4> descending_next_{true, true, true, true};
  std::uint32_t server_address_ = 0;
};

std::string_view map_write_refusal();

}  // namespace murivel::transfer
