#pragma once
// The Display panel: a mirror of the unit's two-line front panel, polled while
// open, with the panel's keys.
#include <QDialog>
#include <QTimer>
#include <cstdint>
#include <string>

#include "link/link.h"
#include "shell/app_state.h"
#include "shell/unit_commands.h"

class QLabel;

namespace murivel::ui {

class DisplayPanelDialog : public QDialog {
  Q_OBJECT
 public:
  DisplayPanelDialog(link::Link& link, shell::AppState& app, QWidget* parent);
  // Reads the display of the selected unit and shows it; false (text kept)
  // when the unit gave no front-panel answer.
  bool refresh();
  // Polls three times a second until the dialog closes. Each read is spread
  // over short steps, so a unit that stops answering never holds the window.
  void start_polling();
  const std::string& text() const { return text_; }
  int brightness() const { return brightness_; }

 private:
  void press(std::uint8_t key);
  void show_text();
  void poll_step();
  // Shows a front-panel reply; false when the record is none.
  bool show_record(const link::FrameRecord& record);

  link::Link& link_;
  shell::AppState& app_;
  QLabel* field_;
  QTimer timer_;       // the 330 ms refresh
  QTimer step_timer_;  // the steps of a read in progress
  shell::SteppedRequest read_;
  std::string text_;
  int brightness_ = 0;
};

}  // namespace murivel::ui
