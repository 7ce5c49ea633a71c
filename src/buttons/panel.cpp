/*
 * Implements the Sequence Buttons panel model without widgets. It maps grid points to slots, loads
 * and saves the project, and routes each click or menu action by mode to cut, paste, add, rename,
 * erase or install, all of which act on a slot of the current page. Edits other than add record a
 * one-step undo first and set the modified flag. Most click handlers then return the mode to home:
 * Run when the link is usable, else Edit. A dropped file waits in pending_ until the next add
 * consumes it.
 */
#include "buttons/panel.h"

#include "core/text.h"

namespace murivel::buttons {

// Scales the offset into the grid to a column and row by integer division. For example, in a
// 400-wide grid a point 250 from the left gives column 250*4/400 = 2. Because dx stays below
// width, every result lies in 0..27. The size check keeps the divisions off zero.
std::optional<int> slot_at(const GridArea& grid, int x, int y) {
  if (grid.width <= 0 || grid.height <= 0) return std::nullopt;
  const int dx = x - grid.left;
  const int dy = y - grid.top;
  if (dx < 0 || dy < 0 || dx >= grid.width || dy >= grid.height) return std::nullopt;
  const int column = dx * kGridColumns / grid.width;
  const int row = dy * kGridRows / grid.height;
  return row * kGridColumns + column;
}

// Every piece of panel state is reset before loading, so nothing of a previous project survives.
// An empty path leaves an empty, unnamed project and counts as success.
bool PanelModel::open(const std::filesystem::path& project_file, bool link_usable) {
  project_ = {};
  clipboard_ = {};
  paste_enabled_ = false;
  pending_.reset();
  undo_.reset();
  modified_ = false;
  mode_ = Mode::kRun;
  link_usable_ = link_usable;
  path_ = project_file;
  if (path_.empty()) return true;
  return switch_project(path_);
}

// Unlike open, this keeps the clipboard and paste enablement, so a cut slot can be pasted into the
// other project. A failed load still leaves path_ set, so the next save writes that file.
bool PanelModel::switch_project(const std::filesystem::path& project_file) {
  path_ = project_file;
  modified_ = false;
  undo_.reset();
  mode_ = Mode::kRun;
  pending_.reset();
  auto loaded = load_project(path_);
  project_ = loaded ? *loaded : Project{};
  return loaded.ok();
}

// modified_ clears only after a successful write, so after a failed save the project still reports
// as modified.
Status PanelModel::save() {
  Status saved = save_project(path_, project_);
  if (saved) modified_ = false;
  return saved;
}

// Path, mode, page and the modified flag are left as they are.
void PanelModel::close() {
  project_ = {};
  clipboard_ = {};
  paste_enabled_ = false;
  pending_.reset();
  undo_.reset();
}

std::string PanelModel::title() const {
  if (path_.empty()) return {};
  std::string text = " Sequence Buttons: ";
  return text.append(path_.string());
}

// An out-of-range page is ignored, which keeps page_ valid for Project::at.
void PanelModel::select_page(int page) {
  if (page >= 0 && page < kPages) page_ = page;
}

void PanelModel::choose_mode(Mode mode) {
  mode_ = mode;
  pending_.reset();
}

// Paste becomes available only after a cut of a used slot, and open or close withdraws it again.
bool PanelModel::mode_enabled(Mode mode) const {
  switch (mode) {
    case Mode::kRun:
    case Mode::kInstall:
      return link_usable_;
    case Mode::kPaste:
      return paste_enabled_;
    default:
      return true;
  }
}

// In the Spare view (New or Paste), used slots show but are disabled, and empty slots become flat,
// enabled "Spare" buttons, so only empty slots take a click. In any other mode, used slots are
// enabled and empty slots are hidden.
ButtonView PanelModel::view(int button) const {
  const Slot& s = slot(button);
  if (spare_view()) {
    if (s.used()) return {*s.caption, true, false, false};
    return {std::string(kSpare), true, true, true};
  }
  if (s.used()) return {*s.caption, true, true, false};
  return {};
}

std::filesystem::path PanelModel::file_path(const Slot& s) const {
  return resolve_file(s.file, path_);
}

// The undo record stores the project-wide index rather than the page button, so undo restores the
// right slot after a page change. It also keeps the clipboard, which cut replaces.
void PanelModel::remember(int button) {
  undo_ = Undo{page_ * kSlotsPerPage + button, slot(button), clipboard_};
}

// Shows the error box and answers true when the slot has no file, so the caller skips its action.
bool PanelModel::no_file(int button, std::string_view title) {
  if (slot(button).has_file()) return false;
  host_.error_box(title, kNoFile);
  return true;
}

// Cutting an empty slot clears the clipboard, but records no undo and leaves Paste as it was.
void PanelModel::cut(int button) {
  if (!slot(button).used()) {
    clipboard_ = {};
    return;
  }
  remember(button);
  clipboard_ = std::exchange(slot_ref(button), Slot{});
  modified_ = true;
  paste_enabled_ = true;
}

// The clipboard is kept, so the same entry can be pasted into several slots.
void PanelModel::paste(int button) {
  if (!clipboard_.used()) return;
  remember(button);
  slot_ref(button) = clipboard_;
  modified_ = true;
}

// A pending dropped file prefills the dialog, and its stem becomes the legend: "/x/show.seq" gives
// "show". The pending file is used up even when the dialog is cancelled. An empty legend counts as
// a cancel. Add records no undo.
void PanelModel::add(int button) {
  Entry initial;
  if (pending_) {
    initial.filename = *pending_;
    initial.legend = std::filesystem::path(*pending_).stem().string();
    pending_.reset();
  }
  auto entry = host_.entry_dialog(initial, false);
  if (!entry || entry->legend.empty()) return;
  for (const std::string* text : {&entry->legend, &entry->filename}) {
    if (Status ok = check_entry_text(*text); !ok) {
      host_.error_box(kAddTitle, ok.error);
      return;
    }
  }
  // An empty filename stays empty, which gives a used slot without a file.
  slot_ref(button) = Slot{entry->legend, add_extension(entry->filename)};
  modified_ = true;
}

void PanelModel::rename(int button) {
  const Slot& s = slot(button);
  auto entry = host_.entry_dialog({s.caption.value_or(""), s.file}, true);
  if (!entry || entry->legend.empty()) return;
  for (const std::string* text : {&entry->legend, &entry->filename}) {
    if (Status ok = check_entry_text(*text); !ok) {
      host_.error_box(kRenameTitle, ok.error);
      return;
    }
  }
  remember(button);
  Slot& target = slot_ref(button);
  target.caption = entry->legend;
  // An empty Filename field keeps the slot's old file rather than clearing it.
  if (!entry->filename.empty()) target.file = entry->filename;
  modified_ = true;
}

// Answers true whenever the user confirms, even for an empty slot, so callers still leave Delete
// mode.
bool PanelModel::erase(int button) {
  if (!host_.confirm_delete()) return false;
  if (slot(button).used()) {
    remember(button);
    slot_ref(button) = {};
    modified_ = true;
  }
  return true;
}

// Callers first check has_file, which implies a caption, so *s.caption holds a value.
void PanelModel::install(int button) {
  const Slot& s = slot(button);
  const auto source = file_path(s);
  host_.install(source, install_output(source), *s.caption);
}

void PanelModel::click(int button) {
  // Buttons outside the page are ignored, which keeps slot() inside the current page.
  if (button < 0 || button >= kSlotsPerPage) return;
  const bool used = slot(button).used();
  switch (mode_) {
    case Mode::kRun:
      if (!link_usable_) {
        host_.error_box(" Run", kNoLink);
      } else if (!no_file(button, " Run")) {
        host_.start_run(file_path(slot(button)));
      }
      return;
    case Mode::kEdit:
      if (no_file(button, " Edit")) return;
      host_.open_editor(file_path(slot(button)));
      mode_ = home();
      return;
    case Mode::kNew:
      if (used) return;  // only Spare buttons take a new entry
      add(button);
      mode_ = home();
      return;
    case Mode::kCut:
      cut(button);
      // Cut always moves on to Paste mode, even after an empty slot cleared the clipboard.
      mode_ = Mode::kPaste;
      return;
    case Mode::kPaste:
      // Paste lands only on an empty slot; a click on a used slot keeps Paste mode.
      if (used) return;
      paste(button);
      mode_ = home();
      return;
    case Mode::kRename:
      if (used) rename(button);
      mode_ = home();
      return;
    case Mode::kDelete:
      // A cancelled confirmation stays in Delete mode.
      if (erase(button)) mode_ = Mode::kRun;
      return;
    case Mode::kInstall:
      if (!no_file(button, " Install")) install(button);
      mode_ = home();
      return;
  }
}

// Menu actions skip the mode checks of click, and only rename and delete change the mode.
void PanelModel::menu_cut(int button) {
  cut(button);
}

void PanelModel::menu_edit(int button) {
  if (slot(button).has_file()) host_.open_editor(file_path(slot(button)));
}

void PanelModel::menu_rename(int button) {
  if (slot(button).used()) rename(button);
  mode_ = home();
}

void PanelModel::menu_delete(int button) {
  if (erase(button)) mode_ = Mode::kRun;
}

void PanelModel::menu_install(int button) {
  if (slot(button).has_file()) install(button);
}

void PanelModel::menu_new(int button) {
  if (!slot(button).used()) add(button);
}

void PanelModel::menu_paste(int button) {
  if (!slot(button).used()) paste(button);
}

void PanelModel::drop(const std::vector<std::string>& files, const GridArea& grid, int x, int y) {
  // Only a single file whose extension matches ".seq" without regard to case is taken.
  if (files.size() != 1 || !iequals(std::filesystem::path(files[0]).extension().string(), ".seq"))
    return;
  const auto target = slot_at(grid, x, y);
  // A drop never replaces a used slot, whichever view is shown.
  if (target && !slot(*target).used()) {
    pending_ = files[0];
    add(*target);
    return;
  }
  choose_mode(Mode::kNew);
  // pending_ is set after choose_mode, because choose_mode clears it. The next click on a Spare
  // button then adds this file.
  pending_ = files[0];
}

// Restores the saved slot and clipboard, then drops the record, so only one step can be undone.
// The project counts as modified afterwards even if it now matches the file.
void PanelModel::undo() {
  if (!undo_) return;
  project_.entries[static_cast<std::size_t>(undo_->index)] = undo_->slot;
  clipboard_ = undo_->clipboard;
  undo_.reset();
  modified_ = true;
}

}  // namespace murivel::buttons
