#pragma once
// The Sequence Buttons panel: ten pages of 28 buttons over a PanelModel, the
// run-control strip of the live runner, the unit selector and Done; and the Add
// and Rename dialog.
#include <QDialog>
#include <array>
#include <map>

#include "buttons/panel.h"
#include "sequence/runner.h"

class QButtonGroup;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTabBar;

namespace murivel::ui {

class ControlApp;
class RunControlStrip;
class RunPacer;
class UnitSelectorBox;

// " Add Sequence Button" / " Rename Button": Legend, Filename, Browse.
class ButtonEntryDialog final : public QDialog {
  Q_OBJECT
 public:
  ButtonEntryDialog(const buttons::Entry& initial, bool rename, QWidget* parent);
  buttons::Entry entry() const;
  QLineEdit* legend() const { return legend_; }
  QLineEdit* filename() const { return filename_; }
  void accept() override;

 private:
  QLineEdit* legend_;
  QLineEdit* filename_;
};

class ButtonsPanel final : public QDialog, public sequence::RunHost, public buttons::PanelHost {
  Q_OBJECT
 public:
  // `with_install`: the menu's layout; the right-click layout has no Install.
  ButtonsPanel(ControlApp& control, bool with_install, QWidget* parent);
  ~ButtonsPanel() override;

  void done(int result) override;
  buttons::PanelModel& model() { return model_; }
  QPushButton* button(int index) const { return buttons_[static_cast<std::size_t>(index)]; }
  QRadioButton* mode_button(buttons::Mode mode) const;
  QTabBar* tabs() const { return tabs_; }
  RunControlStrip& strip() { return *strip_; }
  QPlainTextEdit& pane() { return *pane_; }
  // The button whose sequence runs; -1 when none.
  int running_button() const { return running_; }
  // Redraws the grid and the mode buttons from the model.
  void refresh();
  // One pass of the runner (idle job 9), then the next wake-up is arranged.
  void step();
  // A file drop at a point of the panel.
  void drop_files(const QStringList& files, QPoint at);

  // PanelHost
  void error_box(std::string_view title, std::string_view text) override;
  void start_run(const std::filesystem::path& file) override;
  void open_editor(const std::filesystem::path& file) override;
  std::optional<buttons::Entry> entry_dialog(const buttons::Entry& initial, bool rename) override;
  bool confirm_delete() override;
  void install(const std::filesystem::path& source, const std::filesystem::path& output,
               const std::string& legend) override;

  // RunHost
  void run_started() override;
  void run_finished() override;
  void sequence_ended() override;
  void show_line(int number) override;
  void set_skip_enabled(bool on) override;
  void set_pause_text(std::string_view text) override;
  void output(std::string_view text) override;
  void message_line(std::string_view text) override;
  void error_box(const sequence::RunError& error) override;
  int current_unit() const override;
  void set_current_unit(int unit) override;
  bool yield() override;

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void open_project();
  void choose_project();
  // The save question; false on Cancel.
  bool offer_save();
  void clicked(int index);
  void context_menu(QPoint at_grid);
  buttons::GridArea grid_area() const;
  void show_run_view(bool on);

  ControlApp& control_;
  sequence::Runner& runner_;
  buttons::PanelModel model_{*this};
  bool with_install_;
  QPushButton* project_ = nullptr;
  std::map<buttons::Mode, QRadioButton*> modes_;
  QButtonGroup* mode_group_ = nullptr;
  QWidget* action_box_ = nullptr;
  QTabBar* tabs_ = nullptr;
  QWidget* grid_ = nullptr;
  std::array<QPushButton*, buttons::kSlotsPerPage> buttons_{};
  UnitSelectorBox* units_ = nullptr;
  RunControlStrip* strip_ = nullptr;
  QPlainTextEdit* pane_ = nullptr;
  QPushButton* done_ = nullptr;
  RunPacer* pacer_ = nullptr;
  int saved_unit_ = 0;
  int running_ = -1;       // slot index of the running button
  int started_slot_ = -1;  // the slot a click is starting
};

// Buttons in the menu and a right-click on the main window.
void install_buttons_commands(ControlApp& control);

}  // namespace murivel::ui
