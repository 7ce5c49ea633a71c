/*
 * Declares a dialog that edits a config::VideoOutput, kept by value in model_ and returned by
 * model(). The button groups modes_ and filters_ and two Group rows, one for kDvi and one for
 * kAnalog, hold its controls, and done() is overridden so the dialog sees its own result.
 */
#pragma once
// " Video Output Settings": a thin view over config::VideoOutput.
#include <QDialog>
#include <array>
#include <functional>
#include <string_view>

#include "config/video_output.h"
#include "shell/app_state.h"

class QButtonGroup;
class QCheckBox;
class QPushButton;

namespace murivel::ui {

class UnitSelectorBox;

class VideoOutputDialog final : public QDialog {
  Q_OBJECT
 public:
  using MessageLine = std::function<void(std::string_view)>;
  // Sets up the unit buttons and reads the selected unit's settings.
  VideoOutputDialog(UnitPort& port, shell::AppState& app, MessageLine message, QWidget* parent);
  void done(int result) override;
  const config::VideoOutput& model() const { return model_; }

 private:
  // One channel group's row of controls: boxes has one check box per channel and starts all null,
  // and check_all starts null as well.
  struct Group {
    config::ChannelGroup which;
    std::array<QCheckBox*, config::kChannelCount> boxes{};
    QPushButton* check_all = nullptr;
  };
  QWidget* make_group(Group& group, const QString& check_all_caption);
  void read_back(config::ReadOutcome outcome);
  void redraw();

  shell::AppState& app_;
  MessageLine message_;
  UnitSelectorBox* units_;
  config::VideoOutput model_;
  QButtonGroup* modes_;
  QButtonGroup* filters_;
  Group dvi_{config::ChannelGroup::kDvi};
  Group analog_{config::ChannelGroup::kAnalog};
};

}  // namespace murivel::ui
