#pragma once
// Monitor Alignment and its three sub-dialogs (Set Split, Bezel Adjustment,
// Array Dimension): thin views over config::AlignmentModel. Painting only reads
// the model, so a repaint never reaches a unit.
#include <QDialog>
#include <array>

#include "config/alignment.h"
#include "shell/app_state.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QScrollBar;

namespace murivel::ui {

class ControlApp;
class UnitSelectorBox;

// One owner-drawn cell of the wall grid.
class AlignmentCell final : public QWidget {
  Q_OBJECT
 public:
  AlignmentCell(const config::AlignmentModel& model, int index, QWidget* parent);
  QSize sizeHint() const override { return {46, 30}; }

 signals:
  void clicked(int index, bool right);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  const config::AlignmentModel& model_;
  int index_;
};

class AlignmentDialog final : public QDialog {
  Q_OBJECT
 public:
  AlignmentDialog(config::AlignmentModel& model, shell::AppState& app, QWidget* parent);
  // Runs the opening reads; separate so a caller can show the window first.
  void open_model();
  void done(int result) override;

  AlignmentCell* cell(int k) const { return cells_[static_cast<std::size_t>(k)]; }
  QScrollBar* horizontal_bar() const { return hbar_; }
  QScrollBar* vertical_bar() const { return vbar_; }

 private:
  void refresh();
  void split();
  void bezel();
  void dimension();
  void reset_all();
  void choose_unit(int unit);

  config::AlignmentModel& model_;
  shell::AppState& app_;
  std::array<AlignmentCell*, config::kCells> cells_{};
  QScrollBar* hbar_ = nullptr;
  QScrollBar* vbar_ = nullptr;
  QLineEdit* split_box_ = nullptr;
  QPushButton* bezel_button_ = nullptr;
  QPushButton* swap_button_ = nullptr;
  UnitSelectorBox* units_ = nullptr;
  bool updating_ = false;  // bars moved by the view, not by the user
};

class SplitDialog final : public QDialog {
  Q_OBJECT
 public:
  SplitDialog(int x, int y, QWidget* parent);
  int x() const { return x_; }
  int y() const { return y_; }

 private:
  void show_split();
  int x_, y_;
  std::array<QRadioButton*, 10> columns_{}, rows_{};
  QLineEdit* box_ = nullptr;
};

class BezelDialog final : public QDialog {
  Q_OBJECT
 public:
  BezelDialog(config::AlignmentModel& model, shell::AppState& app, QWidget* parent);
  QLineEdit* field(int i) const { return fields_[static_cast<std::size_t>(i)]; }
  QLabel* error_label(int i) const { return errors_[static_cast<std::size_t>(i)]; }

 private:
  bool apply();
  config::AlignmentModel& model_;
  shell::AppState& app_;
  std::array<QLineEdit*, 4> fields_{};
  std::array<QLabel*, 4> errors_{};
};

class DimensionDialog final : public QDialog {
  Q_OBJECT
 public:
  DimensionDialog(config::AlignmentModel& model, const config::Dimension& preset, QWidget* parent);

 private:
  void accept() override;
  config::AlignmentModel& model_;
  std::array<QCheckBox*, 4> units_{};
  QComboBox *width_ = nullptr, *height_ = nullptr, *row_ = nullptr, *column_ = nullptr;
  QRadioButton *rows_ = nullptr, *columns_ = nullptr;
  QCheckBox* complete_ = nullptr;
};

// Align in the menu; the model is made here, at start-up, and lives with the window.
void install_alignment_commands(ControlApp& control);

}  // namespace murivel::ui
