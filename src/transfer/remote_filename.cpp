/*
 * Models the Remote filename dialog as state that a view draws from. open splits the suggestion
 * into a folder and a name, builds the location list with the Bootflash at index 0, and reads the
 * listing. The other calls change the location, entry, name or delete state and reread the listing
 * where needed. press_ok checks and joins the result. location_ stays -1 until open has run.
 */
#include "transfer/remote_filename.h"

#include "core/text.h"
#include "transfer/unit_store.h"

namespace murivel::transfer {

RemoteFilenameDialog::RemoteFilenameDialog(UnitLink& link, Interaction& ui,
                                           TransferContext::Direction direction)
    : link_(link), ui_(ui), direction_(direction) {}

void RemoteFilenameDialog::open(std::string_view suggested) {
  // "/etc/a.edid" gives the folder "/etc/" and the name "a.edid". A name without a slash leaves
  // the folder empty, so the Bootflash stays chosen.
  auto slash = suggested.rfind('/');
  std::string folder =
      slash == std::string_view::npos ? std::string() : std::string(suggested.substr(0, slash + 1));
  name_ = std::string(slash == std::string_view::npos ? suggested : suggested.substr(slash + 1));
  // "/etc/" becomes "/etc" to match a location entry. A root "/" is kept because its size is 1.
  if (folder.size() > 2 && folder.back() == '/') folder.pop_back();

  locations_ = {std::string(kBootflash)};
  location_ = 0;
  // Folders are offered only when the unit reports a mounted file system.
  if (auto fs = query_file_system(link_); fs && fs->mounted) {
    locations_.push_back("/");
    for (const auto& f : folder_names(*fs)) locations_.push_back("/" + f);
    // Index 0 is skipped, and the comparison ignores case.
    for (std::size_t i = 1; i < locations_.size(); ++i) {
      if (iequals(locations_[i], folder)) location_ = static_cast<int>(i);
    }
  }
  entries_.clear();
  entry_ = -1;
  delete_enabled_ = false;
  // The whole suggestion is passed so the listing can preselect the matching entry.
  read_listing(suggested);
  error_.clear();
}

std::size_t RemoteFilenameDialog::name_limit() const {
  // Index 0 and -1 both use the Bootflash limit.
  return location_ <= 0 ? kBootflashNameMax : kFlashNameMax;
}

void RemoteFilenameDialog::read_listing(std::optional<std::string_view> select) {
  if (location_ < 0) return;
  std::optional<std::string_view> folder;
  if (location_ > 0) folder = locations_[static_cast<std::size_t>(location_)];
  auto listing = read_remote_directory(link_, ui_, folder, select);
  if (!listing) return;  // the list stays as it was
  entries_ = std::move(listing->entries);
  entry_ = listing->selected;
  // Delete is enabled only when the listing came back with an entry selected.
  delete_enabled_ = entry_ >= 0;
}

void RemoteFilenameDialog::choose_location(int index) {
  if (index < 0 || index >= static_cast<int>(locations_.size())) return;
  location_ = index;
  entry_ = -1;
  delete_enabled_ = false;
  read_listing(std::nullopt);
  // Only an upload clears the typed name on a location change.
  if (direction_ == TransferContext::kUpload) name_.clear();
}

void RemoteFilenameDialog::select_entry(int index) {
  if (index < 0 || index >= static_cast<int>(entries_.size())) return;
  entry_ = index;
  name_ = entries_[static_cast<std::size_t>(index)];
  delete_enabled_ = true;
}

void RemoteFilenameDialog::type_name(std::string_view text) {
  // With a limit of 16, a 20-character entry keeps its first 16 characters.
  name_ = std::string(text.substr(0, name_limit()));
  error_.clear();
}

void RemoteFilenameDialog::press_delete() {
  if (!delete_enabled_ || entry_ < 0 || location_ < 0) return;
  // An empty location stands for the Bootflash when building the delete command.
  std::string_view location =
      location_ == 0 ? std::string_view() : locations_[static_cast<std::size_t>(location_)];
  send_shell_command(link_, delete_command(location, entries_[static_cast<std::size_t>(entry_)]));
  delete_enabled_ = false;
  entry_ = -1;
  read_listing(std::nullopt);
}

std::optional<std::string> RemoteFilenameDialog::press_ok() {
  if (location_ < 0) {
    error_ = "File system directory not selected";
    return std::nullopt;
  }
  const Status valid =
      validate_remote_name(name_, location_ == 0 ? NameKind::kBootflash : NameKind::kFolderPath);
  // error_ takes the check's text whether or not the name passed.
  error_ = valid.error;
  if (!valid) return std::nullopt;
  if (location_ == 0) return name_;
  const std::string& location = locations_[static_cast<std::size_t>(location_)];
  // At "/" the name becomes "/a". In "/etc" it becomes "/etc/a".
  return location == "/" ? "/" + name_ : location + "/" + name_;
}

}  // namespace murivel::transfer
