#pragma once
// The monitor tables a unit keeps in /etc: the "Set EDID" list with its
// selection, sorting, Delete, View and Make Default, and "Capture EDID", which
// has the unit read the monitor on one of its output channels into a new file.
// The unit is reached through UnitLink (the current unit) and the user through
// Interaction; `select_unit` makes a unit current for the whole program.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "transfer/bootflash.h"

namespace murivel::transfer {

inline constexpr std::string_view kEdidFolder = "/etc";
inline constexpr std::string_view kDefaultEdid = "dvi.edid";
inline constexpr std::string_view kUploadTitle = " File upload";
inline constexpr std::string_view kUploadFailed = "Error uploading EDID file";
inline constexpr std::string_view kCaptureCaption = " EDID Capture";
inline constexpr std::string_view kNeedsDvi =
    "To capture a monitor EDID table DVI output must be enabled";
inline constexpr std::string_view kSetEdidTitle = " Set EDID";
inline constexpr int kCaptureChannels = 16;

// Whether a listing line names a table: its text from the last "." on is
// ".edid", in any letter case.
bool is_edid_name(std::string_view line);
// A name the unit can be asked about: the flash file name rules, no folder
// part, and short enough for every frame that carries it.
Status check_edid_name(std::string_view name);
// The tables of an /etc listing in its order. Only whole lines count (a last
// line without its line feed is left out); a CR before the line feed is not
// part of the name; names that fail check_edid_name are left out.
std::vector<std::string> parse_edid_listing(std::span<const std::uint8_t> data);
// "delete /etc/NAME", as sent with its terminating zero.
std::string edid_delete_command(std::string_view name);

// Reads a unit file into memory; none when nothing came (the transfer has shown
// why).
using FileFetch =
    std::function<std::optional<std::vector<std::uint8_t>>(const std::string& remote)>;
// The TFTP upload with the progress window " File upload".
FileFetch upload_fetch(UnitLink& link, Interaction& ui);

// A fetched and checked table with its decoded listing.
struct EdidTable {
  std::string name;
  std::vector<std::uint8_t> bytes;  // the checked EDID blocks
  std::vector<std::string> lines;   // the listing, one line each
};
// Fetches /etc/NAME and checks it. Failures are shown through `ui` (" EDID
// error": the upload failure or the check's message); none then.
std::optional<EdidTable> fetch_edid(const FileFetch& fetch, Interaction& ui,
                                    std::string_view name);

// The "Filename" column's sort direction; it lives as long as the program, so
// the owner keeps it and hands it to every dialog.
struct EdidSort {
  bool descending = false;  // the next click sorts the other way
};

enum class DeleteOutcome {
  kDeleted,      // a fresh listing no longer shows it
  kStillListed,  // the unit kept it
  kUnread,       // the listing could not be read again
  kDeclined,     // the question was answered No
  kRefused,      // nothing selected, or a name that cannot be sent
};

class EdidFiles {
 public:
  using SelectUnit = std::function<void(int unit)>;
  using Pause = std::function<void(int ms)>;
  // `unit`: the program's current unit (never all units here).
  EdidFiles(UnitLink& link, Interaction& ui, EdidSort& sort, SelectUnit select_unit, int unit);

  // Reads /etc/dir.txt; a failed read leaves the list empty. Clears the selection.
  bool read_list();
  const std::vector<std::string>& names() const { return names_; }

  // Selection and the buttons it enables.
  bool select(int index);  // false for an index outside the list
  bool select_name(std::string_view name);
  void clear_selection() { selected_.reset(); }  // also what a double click does
  std::optional<int> selected() const { return selected_; }
  const std::string* selected_name() const;
  bool delete_enabled() const { return selected_.has_value(); }
  bool view_enabled() const { return selected_.has_value(); }
  bool make_default_enabled() const;

  // A click on the column header: with two names or more, turns the direction
  // and sorts by name without regard to letter case. False when nothing moved.
  bool sort_by_name();

  // Sends the delete, asking first for the default table, then reads the list
  // again until it no longer shows the name (three looks at most).
  DeleteOutcome delete_selected();
  // Fetches, checks and decodes the selected table.
  std::optional<EdidTable> view_selected();
  // Sends the name as the new default, then reads the list again.
  Status make_default_selected();
  // After "Capture EDID" closed: a capture was sent, so the list is read again.
  void capture_closed(bool captured);
  // "0".."3": the unit becomes current and its list is read.
  void choose_unit(int unit);
  int unit() const { return unit_; }
  // The unit to make current again on closing.
  int unit_after_close() const { return opening_unit_; }

  // Where files come from (the TFTP upload unless replaced) and how the looks
  // after a delete wait.
  void set_fetch(FileFetch fetch) { fetch_ = std::move(fetch); }
  void set_pause(Pause pause) { pause_ = std::move(pause); }

 private:
  UnitLink& link_;
  Interaction& ui_;
  EdidSort& sort_;
  SelectUnit select_unit_;
  int unit_;
  int opening_unit_;
  std::vector<std::string> names_;
  std::optional<int> selected_;
  FileFetch fetch_;
  Pause pause_;
};

enum class CaptureOpening {
  kReady,       // the channel buttons follow the mask
  kNoSettings,  // no output settings: every channel button stays disabled
  kNoMask,      // no mask: every channel button stays disabled
  kNotDvi,      // the message was shown; the dialog closes
};

class EdidCapture {
 public:
  EdidCapture(UnitLink& link, Interaction& ui, EdidFiles::SelectUnit select_unit, int unit);

  // Reads the output settings and, with DVI output, the capturable channels.
  CaptureOpening open();
  bool channel_enabled(int channel) const;  // 1..16
  std::uint16_t mask() const { return mask_; }
  bool suppress_vendor_block = false;
  // "Ch n": sends the capture; false, sending nothing, for a disabled channel.
  bool capture(int channel);
  bool captured() const { return captured_; }
  // "0".."3": the unit becomes current and its channels are read again. A unit
  // without DVI output disables every channel instead of closing the dialog.
  CaptureOpening choose_unit(int unit);
  int unit() const { return unit_; }
  int unit_after_close() const { return opening_unit_; }
  const std::string& message_line() const { return message_; }

 private:
  CaptureOpening read_unit(bool show_box);

  UnitLink& link_;
  Interaction& ui_;
  EdidFiles::SelectUnit select_unit_;
  int unit_;
  int opening_unit_;
  std::uint16_t mask_ = 0;
  bool captured_ = false;
  std::string message_;
};

}  // namespace murivel::transfer
