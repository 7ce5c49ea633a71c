#pragma once
// "Set EDID" and "Capture EDID": thin views over transfer::EdidFiles and
// transfer::EdidCapture. The unit is reached through the transfer link and the
// user through the transfer dialogs' Interaction.
#include <QDialog>
#include <array>
#include <functional>
#include <string_view>

#include "shell/app_state.h"
#include "transfer/edid_files.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QTableWidget;

namespace murivel::ui {

class ControlApp;
class UnitSelectorBox;

using MessageLine = std::function<void(std::string_view)>;

class EdidCaptureDialog final : public QDialog {
  Q_OBJECT
 public:
  // Sets up the unit buttons and reads the unit's output mode and channels;
  // opening() says whether the dialog should be shown at all.
  EdidCaptureDialog(transfer::UnitLink& link, transfer::Interaction& ui, shell::AppState& app,
                    QWidget* parent);
  transfer::CaptureOpening opening() const { return opening_; }
  bool captured() const { return model_.captured(); }
  QPushButton* channel_button(int channel) const { return channels_[channel - 1]; }
  QCheckBox* suppress_box() const { return suppress_; }
  void done(int result) override;

 private:
  void redraw();

  shell::AppState& app_;
  UnitSelectorBox* units_;
  transfer::EdidCapture model_;
  transfer::CaptureOpening opening_;
  std::array<QPushButton*, transfer::kCaptureChannels> channels_{};
  QCheckBox* suppress_;
  QLabel* message_;
};

class EdidFilesDialog final : public QDialog {
  Q_OBJECT
 public:
  EdidFilesDialog(transfer::UnitLink& link, transfer::Interaction& ui, shell::AppState& app,
                  transfer::EdidSort& sort, MessageLine message, QWidget* parent);
  const transfer::EdidFiles& model() const { return model_; }
  QTableWidget* list() const { return list_; }
  QPushButton* button(std::string_view caption) const;
  // Shows a fetched table; the test replaces it to look at the viewer itself.
  std::function<void(transfer::EdidTable)> show_table;
  // Runs "Capture EDID" and answers whether a capture was sent.
  std::function<bool()> run_capture;
  void done(int result) override;

 private:
  void redraw();
  void press_delete();

  shell::AppState& app_;
  MessageLine message_;
  UnitSelectorBox* units_;
  transfer::EdidFiles model_;
  QTableWidget* list_;
  QPushButton* delete_;
  QPushButton* view_;
  QPushButton* default_;
  QPushButton* capture_;
};

void install_edid_commands(ControlApp& control);  // File ▸ Edid

}  // namespace murivel::ui
