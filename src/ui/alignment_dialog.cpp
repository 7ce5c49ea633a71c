/*
 * Builds the Monitor Alignment window, its Set Split, Bezel Adjustment and Array Dimension
 * dialogs, and the menu command that opens them, all working on one config::AlignmentModel. Every
 * button, bar or cell click calls one model method and then refresh(), which reads the bar
 * positions, split text and button states back from the model and asks each cell to repaint; the
 * cells paint straight from the model. install_alignment_commands makes the model and its link
 * port once and keeps them in a shared holder, so each opening of the dialog reuses the same
 * model. The window is shown before open_model() runs the opening reads, and done() closes the
 * model and passes the chosen unit back to the app state.
 */
#include "ui/alignment_dialog.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include "link/link_port.h"
#include "shell/settings.h"
#include "ui/control_app.h"
#include "ui/main_window.h"
#include "ui/unit_dialogs.h"

namespace murivel::ui {
namespace {

// Each component is a uint8_t, so it always lands in QColor's 0..255 range.
QColor colour(const std::array<std::uint8_t, 3>& rgb) { return QColor(rgb[0], rgb[1], rgb[2]); }

}  // namespace

// The model is held by const reference: a cell can read it but never change it, and clicks leave
// through the clicked signal instead.
AlignmentCell::AlignmentCell(const config::AlignmentModel& model, int index, QWidget* parent)
    : QWidget(parent), model_(model), index_(index) {
  // Expanding lets the grid share spare room among the cells, while the minimum size keeps the
  // centred text readable.
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  setMinimumSize(36, 22);
  setToolTip(QString::fromStdString(config::cell_name(index)));
}

void AlignmentCell::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // The whole cell is first cleared to the window colour, so the 1-pixel margin and any selection
  // inset show as background between tiles.
  p.fillRect(rect(), palette().window());
  QRect fill = rect().adjusted(1, 1, -1, -1);
  // For example, with a column selected and a 2x2 split, l is 5 and t is 0, so the fill shrinks 5
  // pixels at its left and right and stays full height; a pan selection insets all four sides.
  if (model_.look(index_) == config::Look::kSelected) {
    // The selected band leaves room so neighbouring tiles stay apart.
    const auto s = model_.selection();
    const int l = (s == config::Selection::kColumn && model_.split_y() != 1) ||
                          s == config::Selection::kPan
                      ? 5
                      : 0;
    const int t = (s == config::Selection::kRow && model_.split_x() != 1) ||
                          s == config::Selection::kPan
                      ? 5
                      : 0;
    fill = fill.adjusted(l, t, -l, -t);
  }
  p.fillRect(fill, colour(model_.cell_colour(index_)));
  // The text uses the full rect, not the inset fill, so it stays centred whether or not the cell
  // is selected.
  p.setPen(Qt::white);
  p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine,
             QString::fromStdString(model_.cell_text(index_)));
}

// Only left and right presses emit; the bool is true for the right button, and any other button is
// ignored.
void AlignmentCell::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton || event->button() == Qt::RightButton)
    emit clicked(index_, event->button() == Qt::RightButton);
}

AlignmentDialog::AlignmentDialog(config::AlignmentModel& model, shell::AppState& app,
                                 QWidget* parent)
    : QDialog(parent), model_(model), app_(app) {
  setWindowTitle("Monitor Alignment");

  // Left: the alignment actions and the split.
  auto* left = new QVBoxLayout;
  // Every button made here has autoDefault off, so Enter reaches Done, the only default button;
  // the pointer is returned so that Bezel and Swap can be enabled or disabled in refresh().
  auto add = [&](QBoxLayout* layout, const QString& caption, auto slot) {
    auto* b = new QPushButton(caption, this);
    b->setAutoDefault(false);
    connect(b, &QPushButton::clicked, this, slot);
    layout->addWidget(b);
    return b;
  };
  // Split and Bezel open their own dialogs; the other actions call the model directly and refresh
  // at once.
  add(left, "&Split", [this] { split(); });
  bezel_button_ = add(left, "&Bezel", [this] { bezel(); });
  add(left, "&Pan", [this] {
    model_.pan();
    refresh();
  });
  add(left, "C&lear", [this] {
    model_.clear();
    refresh();
  });
  add(left, "De&fault", [this] { reset_all(); });
  add(left, "Sa&ve", [this] {
    model_.save();
    refresh();
  });
  add(left, "&Restore", [this] {
    model_.restore();
    refresh();
  });
  // Copy only writes to the clipboard and changes nothing in the model, so it does not refresh.
  add(left, "&Copy", [this] {
    QApplication::clipboard()->setText(QString::fromStdString(model_.copy_text()));
  });
  // A read-only, unfocusable box that shows only the model's split text.
  split_box_ = new QLineEdit(this);
  split_box_->setReadOnly(true);
  split_box_->setFocusPolicy(Qt::NoFocus);
  split_box_->setAlignment(Qt::AlignCenter);
  split_box_->setMaximumWidth(80);
  left->addWidget(split_box_);
  auto* display = new QGroupBox("Display", this);
  auto* display_layout = new QVBoxLayout(display);
  auto* test = new QRadioButton("Test", display);
  auto* video = new QRadioButton("Video", display);
  video->setChecked(true);
  display_layout->addWidget(test);
  display_layout->addWidget(video);
  display->setEnabled(false);
  left->addWidget(display);
  left->addStretch();

  // Centre: the grid with its row, column and corner buttons and the two bars.
  auto* grid = new QGridLayout;
  grid->setSpacing(2);
  // Each bar runs symmetrically around zero, and single and page steps of 1 make each click move
  // exactly one position.
  hbar_ = new QScrollBar(Qt::Horizontal, this);
  hbar_->setRange(-config::kColumnRange, config::kColumnRange);
  vbar_ = new QScrollBar(Qt::Vertical, this);
  vbar_->setRange(-config::kRowRange, config::kRowRange);
  for (QScrollBar* bar : {hbar_, vbar_}) {
    bar->setSingleStep(1);
    bar->setPageStep(1);
  }
  // refresh() sets the bar values itself; without the updating_ check, that setValue would emit
  // valueChanged, feed the model's own value back into scroll_horizontal and start another
  // refresh.
  connect(hbar_, &QScrollBar::valueChanged, this, [this](int v) {
    if (updating_) return;
    model_.scroll_horizontal(v);
    refresh();
  });
  connect(vbar_, &QScrollBar::valueChanged, this, [this](int v) {
    if (updating_) return;
    model_.scroll_vertical(v);
    refresh();
  });
  // Row 0 holds the horizontal bar above the cells, row 1 the corner and column buttons, and rows
  // 2 onward the row letters and cells; the vertical bar fills the last column beside the cells.
  grid->addWidget(hbar_, 0, 1, 1, config::kGridSize);
  auto* corner = new QPushButton("X", this);
  corner->setAutoDefault(false);
  corner->setMaximumWidth(32);
  connect(corner, &QPushButton::clicked, this, [this] {
    model_.press_corner();
    refresh();
  });
  grid->addWidget(corner, 1, 0);
  for (int c = 0; c < config::kGridSize; ++c) {
    // Column buttons are labelled from 1, but the model gets the zero-based index c.
    auto* b = new QPushButton(QString::number(c + 1), this);
    b->setAutoDefault(false);
    b->setMinimumWidth(36);
    connect(b, &QPushButton::clicked, this, [this, c] {
      model_.press_column(c);
      refresh();
    });
    grid->addWidget(b, 1, c + 1);
  }
  for (int r = 0; r < config::kGridSize; ++r) {
    // Row letters count from 'A', so r = 0 is A and r = 2 is C.
    auto* b = new QPushButton(QString(QChar('A' + r)), this);
    b->setAutoDefault(false);
    b->setMaximumWidth(32);
    connect(b, &QPushButton::clicked, this, [this, r] {
      model_.press_row(r);
      refresh();
    });
    grid->addWidget(b, r + 2, 0);
    for (int c = 0; c < config::kGridSize; ++c) {
      // Cells are numbered row by row: row 1, column 2 gives k = kGridSize + 2, which is both the
      // model's cell index and the slot in cells_.
      const int k = r * config::kGridSize + c;
      auto* cell = new AlignmentCell(model_, k, this);
      // The right flag picks right_click_cell over click_cell; both are followed by a refresh so
      // the grid and buttons show the model's new state.
      connect(cell, &AlignmentCell::clicked, this, [this](int index, bool right) {
        if (right)
          model_.right_click_cell(index);
        else
          model_.click_cell(index);
        refresh();
      });
      cells_[static_cast<std::size_t>(k)] = cell;
      grid->addWidget(cell, r + 2, c + 1);
    }
  }
  grid->addWidget(vbar_, 2, config::kGridSize + 1, config::kGridSize, 1);

  // Right: the channel map, the unit selector and Done.
  auto* right = new QVBoxLayout;
  auto* mapping = new QGroupBox("Channel Mapping", this);
  auto* mapping_layout = new QVBoxLayout(mapping);
  swap_button_ = add(mapping_layout, "S&wap", [this] {
    model_.press_swap();
    refresh();
  });
  add(mapping_layout, "D&imension", [this] { dimension(); });
  add(mapping_layout, "Copy &Map", [this] {
    QApplication::clipboard()->setText(QString::fromStdString(model_.copy_map_text()));
  });
  add(mapping_layout, "Save M&ap", [this] { model_.save_map(); });
  right->addWidget(mapping);
  // The selector's chosen unit goes through choose_unit, which updates both the app state and the
  // model.
  units_ = new UnitSelectorBox("Configure Unit", true, this);
  connect(units_, &UnitSelectorBox::unit_chosen, this, [this](int unit) { choose_unit(unit); });
  right->addWidget(units_);
  right->addStretch();
  auto* done_button = new QPushButton("&Done", this);
  done_button->setDefault(true);
  // Done accepts the dialog, which goes through the done() override like any other way of closing.
  connect(done_button, &QPushButton::clicked, this, &QDialog::accept);
  right->addWidget(done_button);

  auto* layout = new QHBoxLayout(this);
  layout->addLayout(left);
  // Only the grid gets a stretch factor, so extra width goes to the cells and not to the button
  // columns.
  layout->addLayout(grid, 1);
  layout->addLayout(right);
  // set_up fills the selector from the app state and returns the unit it shows; the model takes
  // that unit before the first refresh paints anything.
  model_.setup().current_unit = units_->set_up(app_);
  refresh();
}

// The model's opening reads happen here, not in the constructor, and the refresh that follows
// shows what they returned.
void AlignmentDialog::open_model() {
  model_.open();
  refresh();
}

void AlignmentDialog::refresh() {
  // updating_ is raised only around the two setValue calls, so user moves of the bars still reach
  // the model.
  updating_ = true;
  hbar_->setValue(model_.horizontal_bar());
  vbar_->setValue(model_.vertical_bar());
  updating_ = false;
  split_box_->setText(QString::fromStdString(model_.split_text()));
  bezel_button_->setEnabled(model_.bezel_enabled());
  // Swap stays usable in every swap state except kOff.
  swap_button_->setEnabled(model_.swap_state() != config::SwapState::kOff);
  // update() only schedules a repaint; each cell reads the model again in paintEvent.
  for (auto* c : cells_) c->update();
}

// Runs for Done, Escape and closing the window alike; the model is closed first, and the app's
// current unit is set only when the model's unit differs from it.
void AlignmentDialog::done(int result) {
  model_.close();
  if (model_.current_unit() != app_.current_unit()) app_.set_current_unit(model_.current_unit());
  QDialog::done(result);
}

void AlignmentDialog::split() {
  // The selection is left and the grid repainted before the Split dialog opens; set_split runs
  // only on OK, but the second refresh runs either way.
  model_.leave_selection();
  refresh();
  SplitDialog dialog(model_.split_x(), model_.split_y(), this);
  if (dialog.exec() == QDialog::Accepted) model_.set_split(dialog.x(), dialog.y());
  refresh();
}

void AlignmentDialog::bezel() {
  // The Bezel dialog applies its own changes to the model, so the grid is refreshed however it
  // closes.
  BezelDialog dialog(model_, app_, this);
  dialog.exec();
  refresh();
}

// When no preset can be made, an error box takes the dialog's place; in both cases after_dimension
// runs before the refresh.
void AlignmentDialog::dimension() {
  auto preset = model_.dimension_preset();
  if (!preset.ok()) {
    QMessageBox box(QMessageBox::Critical, QString::fromUtf8(config::kInstallTitle.data()),
                    QString::fromStdString(preset.error), QMessageBox::Ok, this);
    box.exec();
  } else {
    DimensionDialog dialog(model_, *preset, this);
    dialog.exec();
  }
  model_.after_dimension();
  refresh();
}

void AlignmentDialog::reset_all() {
  QMessageBox box(QMessageBox::Warning, QString::fromUtf8(config::kResetTitle.data()),
                  QString::fromUtf8(config::kResetQuestion.data()),
                  QMessageBox::Yes | QMessageBox::No, this);
  // Anything but Yes, including closing the box, leaves the model untouched.
  if (box.exec() != QMessageBox::Yes) return;
  model_.reset();
  refresh();
}

void AlignmentDialog::choose_unit(int unit) {
  // The app state is updated before the model, then the view is refreshed.
  app_.set_current_unit(unit);
  model_.choose_unit(unit);
  refresh();
}

SplitDialog::SplitDialog(int x, int y, QWidget* parent) : QDialog(parent), x_(x), y_(y) {
  setWindowTitle(" Set Split");
  auto* groups = new QHBoxLayout;
  // Each axis gets its own group box, so radio exclusivity holds within a column or row set and
  // not across them.
  for (int axis = 0; axis < 2; ++axis) {
    auto* group = new QGroupBox(axis == 0 ? "Column (X)" : "Row (Y)", this);
    auto* column = new QVBoxLayout(group);
    auto& buttons = axis == 0 ? columns_ : rows_;
    for (int n = 1; n <= 10; ++n) {
      auto* b = new QRadioButton(QString("x%1").arg(n), group);
      buttons[static_cast<std::size_t>(n - 1)] = b;
      column->addWidget(b);
      // A column choice sets both x and y, giving a square split, while a row choice changes only
      // y: choosing x3 then row x2 gives 3x2.
      connect(b, &QRadioButton::clicked, this, [this, axis, n] {
        if (axis == 0) x_ = y_ = n;
        else y_ = n;
        show_split();
      });
    }
    groups->addWidget(group);
  }
  box_ = new QLineEdit(this);
  box_->setReadOnly(true);
  box_->setAlignment(Qt::AlignCenter);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(groups);
  layout->addWidget(box_);
  layout->addWidget(buttons);
  show_split();
}

// x_ and y_ index ten-entry arrays by value minus one, so both must lie in 1..10; the values
// passed to the constructor are used as given.
void SplitDialog::show_split() {
  columns_[static_cast<std::size_t>(x_ - 1)]->setChecked(true);
  rows_[static_cast<std::size_t>(y_ - 1)]->setChecked(true);
  box_->setText(QString("%1x%2").arg(x_).arg(y_));
}

BezelDialog::BezelDialog(config::AlignmentModel& model, shell::AppState& app, QWidget* parent)
    : QDialog(parent), model_(model), app_(app) {
  setWindowTitle(" Bezel Adjustment");
  const char* names[] = {"Bezel &width", "Bezel &height", "&Picture width", "Picture h&eight"};
  const auto& b = model_.bezel();
  const double values[] = {b.bezel_width, b.bezel_height, b.picture_width, b.picture_height};
  auto* form = new QGridLayout;
  for (std::size_t i = 0; i < 4; ++i) {
    // Each field starts from the model's current bezel value, formatted by bezel_field_text, and
    // takes at most 18 characters.
    fields_[i] = new QLineEdit(QString::fromStdString(config::bezel_field_text(values[i])), this);
    fields_[i]->setMaxLength(18);
    auto* label = new QLabel(names[i], this);
    label->setBuddy(fields_[i]);
    errors_[i] = new QLabel("Error", this);
    errors_[i]->setStyleSheet("color: red;");
    errors_[i]->setVisible(false);
    // Keep the row's width whether the label shows or not.
    auto policy = errors_[i]->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    errors_[i]->setSizePolicy(policy);
    form->addWidget(label, static_cast<int>(i), 0);
    form->addWidget(fields_[i], static_cast<int>(i), 1);
    form->addWidget(errors_[i], static_cast<int>(i), 2);
  }
  auto* buttons = new QDialogButtonBox(
      QDialogButtonBox::Ok | QDialogButtonBox::Apply | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(buttons->button(QDialogButtonBox::Apply), &QPushButton::clicked, this, [this] { apply(); });
  // OK does nothing while the bezel is disabled and keeps the dialog open when apply() fails; on
  // success the setting is copied into the app settings and, when persisting, saved, and a save
  // failure warns and still leaves the dialog open.
  connect(buttons, &QDialogButtonBox::accepted, this, [this] {
    if (!model_.bezel_enabled()) return;
    if (!apply()) return;
    app_.settings.bezel = model_.bezel_setting();
    if (app_.persist_settings) {
      if (auto saved = shell::save_settings(app_.settings); !saved) {
        QMessageBox::warning(this, windowTitle(), QString::fromStdString(saved.error));
        return;
      }
    }
    accept();
  });
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(buttons);
}

// The fields are checked first and their error labels set from that check; only when it yields
// values are they passed to the model.
bool BezelDialog::apply() {
  if (!model_.bezel_enabled()) return false;
  std::array<std::string, 4> texts;
  for (std::size_t i = 0; i < 4; ++i) texts[i] = fields_[i]->text().toStdString();
  auto check = config::check_bezel_fields(texts);
  for (std::size_t i = 0; i < 4; ++i) errors_[i]->setVisible(check.error_shown[i]);
  if (!check.values) return false;
  std::array<bool, 4> refused{};
  auto status = model_.apply_bezel(*check.values, &refused);
  // Fields the model refuses get their error labels shown; a kReadError status still counts as
  // applied and returns true.
  if (!status.ok() && status.error != config::kReadError) {
    for (std::size_t i = 0; i < 4; ++i) errors_[i]->setVisible(refused[i]);
    return false;
  }
  return true;
}

DimensionDialog::DimensionDialog(config::AlignmentModel& model, const config::Dimension& preset,
                                 QWidget* parent)
    : QDialog(parent), model_(model) {
  setWindowTitle(" Array Dimension");
  auto* units = new QGroupBox(" Units ", this);
  auto* units_row = new QHBoxLayout(units);
  // The unit boxes can be changed only when the model is set to every unit, and then only for
  // units that have channels.
  const bool all = model_.current_unit() == kEveryUnit;
  for (std::size_t u = 0; u < 4; ++u) {
    units_[u] = new QCheckBox(QString::number(u), units);
    units_[u]->setChecked(preset.units[u]);
    units_[u]->setEnabled(all && model_.setup().channel_count(static_cast<int>(u)) > 0);
    units_row->addWidget(units_[u]);
  }
  // A combo's items run from `from` to `to`, and `at` is an index into them, not a value.
  auto combo = [this](int from, int to, bool letters, int at) {
    auto* c = new QComboBox(this);
    for (int i = from; i <= to; ++i)
      c->addItem(letters ? QString(QChar('A' + i)) : QString::number(i));
    c->setCurrentIndex(at);
    return c;
  };
  // Width and height list 1..10, so the index is the value minus one; the row list shows letters
  // A..J for indices 0..9, and start_column is used as the index directly, so a start_column of 0
  // shows as "1".
  width_ = combo(1, 10, false, preset.width - 1);
  height_ = combo(1, 10, false, preset.height - 1);
  row_ = combo(0, 9, true, preset.start_row);
  column_ = combo(1, 10, false, preset.start_column);
  auto* form = new QFormLayout;
  form->addRow("&Width", width_);
  form->addRow("&Height", height_);
  form->addRow("Start &Row", row_);
  form->addRow("Start &Column", column_);
  rows_ = new QRadioButton("Allocate in &rows", this);
  columns_ = new QRadioButton("Allocate in c&olumns", this);
  (preset.in_columns ? columns_ : rows_)->setChecked(true);
  // The allocation choice is written to the model as soon as the button toggles, before OK and
  // even if the dialog is then cancelled.
  connect(columns_, &QRadioButton::toggled, this,
          [this](bool on) { model_.allocate_in_columns = on; });
  complete_ = new QCheckBox(" &Use complete rows/columns", this);
  complete_->setChecked(preset.complete);
  auto* to_default = new QPushButton("&Set array to default", this);
  to_default->setAutoDefault(false);
  // default_layout acts on the model at once; the combos and boxes in this dialog keep their
  // values.
  connect(to_default, &QPushButton::clicked, this, [this] { model_.default_layout(); });
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &DimensionDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(units);
  layout->addLayout(form);
  layout->addWidget(rows_);
  layout->addWidget(columns_);
  layout->addWidget(complete_);
  layout->addWidget(to_default);
  layout->addWidget(buttons);
}

// Reverses the constructor's mapping: width index 0 becomes width 1, and the row and column
// indices are stored as they are.
void DimensionDialog::accept() {
  config::Dimension d;
  for (std::size_t u = 0; u < 4; ++u) d.units[u] = units_[u]->isChecked();
  d.width = width_->currentIndex() + 1;
  d.height = height_->currentIndex() + 1;
  d.start_row = row_->currentIndex();
  d.start_column = column_->currentIndex();
  d.in_columns = columns_->isChecked();
  d.complete = complete_->isChecked();
  model_.allocate(d);
  QDialog::accept();
}

void install_alignment_commands(ControlApp& control) {
  auto& app = control.app();
  // The first setup is taken from the settings at start-up; each opening overwrites its channels
  // and master again.
  config::WallSetup setup;
  for (std::size_t u = 0; u < 4; ++u) setup.channels[u] = app.settings.unit[u];
  setup.master = app.settings.master;
  setup.current_unit = app.current_unit();
  // The link port shares the holder with the model, which is given holder->first, so the port
  // lives as long as the model; the handler's copy of the shared pointer keeps both alive.
  auto holder = std::make_shared<std::pair<link::LinkPort, std::unique_ptr<config::AlignmentModel>>>(
      link::LinkPort(control.unit_link()), nullptr);
  holder->second = std::make_unique<config::AlignmentModel>(holder->first, setup, app.settings.bezel);
  MainWindow& w = control.window();
  w.set_command_handler(shell::Command::kAlign, [&control, &w, holder] {
    // When the link check fails, the command returns without opening the dialog.
    if (!control.link_check()) return;
    auto& model = *holder->second;
    auto& settings = control.app().settings;
    // Setup may have changed the installed units since the last opening.
    for (std::size_t u = 0; u < 4; ++u) model.setup().channels[u] = settings.unit[u];
    model.setup().master = settings.master;
    // The message hook is set on each opening, so the model's messages go to the main window's
    // message line.
    model.on_message = [&control](std::string_view text) { control.message_line(text); };
    AlignmentDialog dialog(model, control.app(), &w);
    // The window is shown before open_model(), so it is on screen during the opening reads, and
    // exec() then runs it as a modal dialog.
    dialog.show();
    dialog.open_model();
    dialog.exec();
  });
}

}  // namespace murivel::ui
