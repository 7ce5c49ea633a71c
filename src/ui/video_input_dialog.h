#pragma once
// "Video Input Source Selection" and its "Video Input Diagnostic Details"
// window: thin views over config::VideoInput, polled by a window timer.
#include <QDialog>
#include <QElapsedTimer>
#include <QTimer>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "config/video_input.h"
#include "shell/app_state.h"

class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace murivel::ui {

class UnitSelectorBox;

// The diagnostic text, in a fixed-pitch font that follows the window's height.
class VideoInputDetailsDialog final : public QDialog {
  Q_OBJECT
 public:
  explicit VideoInputDetailsDialog(QWidget* parent);
  void show_lines(const std::vector<std::string>& lines);
  QString text() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QPlainTextEdit* pane_;
};

class VideoInputDialog final : public QDialog {
  Q_OBJECT
 public:
  using MessageLine = std::function<void(std::string_view)>;
  // Sets up the unit buttons, polls the selected unit and starts the timer.
  VideoInputDialog(UnitPort& port, shell::AppState& app, MessageLine message, QWidget* parent);
  void done(int result) override;
  const config::VideoInput& model() const { return model_; }
  VideoInputDetailsDialog* details() const { return details_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  struct Clock final : config::PollClock {
    QElapsedTimer elapsed;
    std::uint32_t now_ms() const override { return static_cast<std::uint32_t>(elapsed.elapsed()); }
  };
  void after_poll(std::optional<config::PollOutcome> outcome);
  void redraw();
  void rearm();
  void update_standard();
  void show_details();
  void choose_unit(int unit);

  shell::AppState& app_;
  MessageLine message_;
  Clock clock_;
  UnitSelectorBox* units_;
  config::VideoInput model_;
  QTimer timer_;
  QButtonGroup* sources_;
  QLabel* unknown_source_;
  QLabel* lamp_;
  QCheckBox* auto_detect_;
  QLineEdit* width_;
  QLineEdit* height_;
  QLineEdit* refresh_;
  QCheckBox* interlace_;
  QPushButton* update_;
  // The standard fields are written only once a reply filled them: after a
  // failed first poll they stay empty, not "0".
  int fields_shown_ = 0;
  VideoInputDetailsDialog* details_ = nullptr;
};

}  // namespace murivel::ui
