#pragma once
// Button (project) files: 280 lines of "caption","file" or empty lines, one per
// slot, page 0 slot 0 first.
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace murivel::buttons {

inline constexpr int kPages = 10;
inline constexpr int kSlotsPerPage = 28;
inline constexpr int kSlots = kPages * kSlotsPerPage;

struct Slot {
  std::optional<std::string> caption;  // a slot is used when it has a caption
  std::string file;                    // as entered or browsed; empty: no file

  bool used() const { return caption.has_value(); }
  bool has_file() const { return used() && !file.empty(); }
  bool operator==(const Slot&) const = default;
};

// The slots of one project, in file order.
struct Project {
  std::array<Slot, kSlots> entries;

  Slot& at(int page, int slot) { return entries[static_cast<std::size_t>(page * kSlotsPerPage + slot)]; }
  const Slot& at(int page, int slot) const {
    return entries[static_cast<std::size_t>(page * kSlotsPerPage + slot)];
  }
  bool operator==(const Project&) const = default;
};

// Reads the text of a button file: one slot per line, whole lines however long,
// lines after the 280th ignored.
Project parse_project(std::string_view text);
// The file's text: exactly 280 lines.
std::string project_text(const Project& project);

// Loads a button file; fails when it cannot be opened (a new project).
Result<Project> load_project(const std::filesystem::path& path);
// Writes through a temporary file renamed over the old one, so a failed save
// leaves the old file as it was; the failure is reported.
Status save_project(const std::filesystem::path& path, const Project& project);

// A caption or file name the format can store: no double quote, no line end.
Status check_entry_text(std::string_view text);

// The file an Add dialog stores: a name without an extension gets ".seq".
std::string add_extension(std::string file);

// The slot's file as a path to open: a relative name is taken from the
// project file's folder, not from whatever the working folder is.
std::filesystem::path resolve_file(const std::string& file, const std::filesystem::path& project);

// Include files of a sequence are named relative to the working folder, so a
// button's sequence is compiled and run from its own folder; the previous
// working folder comes back when the object goes.
class SourceFolder {
 public:
  explicit SourceFolder(const std::filesystem::path& source);
  ~SourceFolder();
  SourceFolder(const SourceFolder&) = delete;
  SourceFolder& operator=(const SourceFolder&) = delete;

 private:
  std::filesystem::path previous_;
};

// The image Install writes beside the source: its extension becomes "sfb".
std::filesystem::path install_output(const std::filesystem::path& source);

// The start-up check of a button file named on the command line. A file that
// cannot be opened passes (it becomes a new project).
bool check_button_file(const std::filesystem::path& path);
// The same rule over the file's text.
bool check_button_text(std::string_view text);

}  // namespace murivel::buttons
