#pragma once
// The Remote filename dialog without its window: the locations of the unit (the
// Bootflash, the root and the folders), the listing of the chosen one, Delete,
// and OK with the name rules. A view draws what it says and forwards the clicks.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "transfer/bootflash.h"

namespace murivel::transfer {

class RemoteFilenameDialog {
 public:
  static constexpr std::string_view kBootflash = "Bootflash:";

  RemoteFilenameDialog(UnitLink& link, Interaction& ui, TransferContext::Direction direction);

  // Sets the dialog up for a suggested remote name (may be empty): asks the unit
  // for its folders, selects the matching location and reads its listing.
  void open(std::string_view suggested);

  // Location buttons: "Bootflash:" first, then "/" and "/<folder>" when the unit
  // has a file system.
  const std::vector<std::string>& locations() const { return locations_; }
  int selected_location() const { return location_; }
  std::size_t name_limit() const;  // 16 at the Bootflash, 80 in a folder
  const std::string& name() const { return name_; }
  const std::vector<std::string>& entries() const { return entries_; }
  int selected_entry() const { return entry_; }
  bool delete_enabled() const { return delete_enabled_; }
  const std::string& error_text() const { return error_; }

  void choose_location(int index);
  void select_entry(int index);
  // Typing in the name field; text beyond the field's limit is not taken.
  void type_name(std::string_view text);
  void press_delete();
  // The chosen remote name, or none with the reason in error_text().
  std::optional<std::string> press_ok();

 private:
  void read_listing(std::optional<std::string_view> select);

  UnitLink& link_;
  Interaction& ui_;
  TransferContext::Direction direction_;
  std::vector<std::string> locations_;
  int location_ = -1;
  std::string name_;
  std::vector<std::string> entries_;
  int entry_ = -1;
  bool delete_enabled_ = false;
  std::string error_;
};

}  // namespace murivel::transfer
