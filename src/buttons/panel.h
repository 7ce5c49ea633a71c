#pragma once
// The Sequence Buttons panel without its widgets: ten pages of 28 slots, the
// modes and what a click does in each, the clipboard, the pending dropped file
// and undo. The window (or a test) is the host that shows boxes and dialogs.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "buttons/button_file.h"

namespace murivel::buttons {

inline constexpr int kGridColumns = 4;
inline constexpr int kGridRows = 7;

enum class Mode { kRun, kEdit, kNew, kCut, kPaste, kRename, kDelete, kInstall };

inline constexpr std::string_view kNoFile = "No sequence file associated with button";
inline constexpr std::string_view kNoLink = "No link to remote unit";
inline constexpr std::string_view kAddTitle = " Add Sequence Button";
inline constexpr std::string_view kRenameTitle = " Rename Button";
inline constexpr std::string_view kSpare = "Spare";

// The Legend and Filename fields of the Add and Rename dialogs.
struct Entry {
  std::string legend;
  std::string filename;
};

class PanelHost {
 public:
  virtual ~PanelHost() = default;
  virtual void error_box(std::string_view title, std::string_view text) = 0;
  // Starts a live run of `file` hosted by the panel.
  virtual void start_run(const std::filesystem::path& file) = 0;
  virtual void open_editor(const std::filesystem::path& file) = 0;
  // The Add (`rename` clear) or Rename dialog opened with `initial`; none on Cancel.
  virtual std::optional<Entry> entry_dialog(const Entry& initial, bool rename) = 0;
  // "Delete button?": true on OK.
  virtual bool confirm_delete() = 0;
  // Compile `source` into `output` with `legend`, then put it into "/sequence/".
  virtual void install(const std::filesystem::path& source, const std::filesystem::path& output,
                       const std::string& legend) = 0;
};

// How one of the 28 buttons of the current page looks.
struct ButtonView {
  std::string text;
  bool visible = false;
  bool enabled = false;
  bool flat = false;  // a "Spare" button
};

// The grid area: from the top-left corner of button 0 to the bottom-right corner
// of button 27.
struct GridArea {
  int left = 0, top = 0, width = 0, height = 0;
};
// The slot under a point of the grid area; none outside it. The right and bottom
// edges belong outside, so every point inside maps to a real slot.
std::optional<int> slot_at(const GridArea& grid, int x, int y);

class PanelModel {
 public:
  explicit PanelModel(PanelHost& host) : host_(host) {}

  // Opening: empty slots, clipboard and pending file, mode Run, then the project
  // file loaded when there is one. False when a project was named but could
  // not be opened (the "no valid project" notice is due).
  bool open(const std::filesystem::path& project_file, bool link_usable);
  // Another project: the slots emptied and the file loaded; false when it
  // cannot be opened (a new project, created by the first save). Mode Run.
  bool switch_project(const std::filesystem::path& project_file);
  // Writes the project; the failure is reported, modified stays set.
  Status save();
  // Closing: slots and clipboard emptied.
  void close();

  const std::filesystem::path& project_file() const { return path_; }
  // " Sequence Buttons: PATH"; empty when there is no project file.
  std::string title() const;
  const Project& project() const { return project_; }
  bool modified() const { return modified_; }
  bool link_usable() const { return link_usable_; }

  int page() const { return page_; }
  void select_page(int page);
  Mode mode() const { return mode_; }
  void choose_mode(Mode mode);
  bool mode_enabled(Mode mode) const;
  bool spare_view() const { return mode_ == Mode::kNew || mode_ == Mode::kPaste; }
  ButtonView view(int button) const;

  // A click on button `button` of the current page, by mode.
  void click(int button);

  // The pop-up menu on a visible button and on an empty slot.
  void menu_cut(int button);
  void menu_edit(int button);
  void menu_rename(int button);
  void menu_delete(int button);
  void menu_install(int button);
  void menu_new(int button);
  void menu_paste(int button);
  bool can_paste() const { return clipboard_.used(); }

  // Dropped files at a point of the grid.
  void drop(const std::vector<std::string>& files, const GridArea& grid, int x, int y);
  const std::optional<std::string>& pending_file() const { return pending_; }

  // Undo of the last Cut, Paste, Rename or Delete.
  bool can_undo() const { return undo_.has_value(); }
  void undo();

  const Slot& slot(int button) const { return project_.at(page_, button); }
  // The slot's file as a path to open.
  std::filesystem::path file_path(const Slot& slot) const;

 private:
  struct Undo {
    int index;
    Slot slot;
    Slot clipboard;
  };
  Slot& slot_ref(int button) { return project_.at(page_, button); }
  Mode home() const { return link_usable_ ? Mode::kRun : Mode::kEdit; }
  void remember(int button);
  bool no_file(int button, std::string_view title);
  void cut(int button);
  void paste(int button);
  void add(int button);
  void rename(int button);
  bool erase(int button);
  void install(int button);

  PanelHost& host_;
  Project project_;
  std::filesystem::path path_;
  bool modified_ = false;
  bool link_usable_ = true;
  int page_ = 0;
  Mode mode_ = Mode::kRun;
  Slot clipboard_;
  bool paste_enabled_ = false;
  std::optional<std::string> pending_;
  std::optional<Undo> undo_;
};

}  // namespace murivel::buttons
