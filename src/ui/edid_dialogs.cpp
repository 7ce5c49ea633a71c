/*
 * Shows two dialogs over the transfer models: Capture EDID and Set EDID. Each model gets the link,
 * the interaction, a callback that sets the app's current unit, and a starting unit from
 * set_up_units. Widget signals forward to the model, and redraw() then copies the model's state
 * back into the widgets. Each done() writes the model's unit_after_close back to the app.
 * install_edid_commands opens Set EDID on a TransferLink that uses the simulator's TFTP port or
 * the default one, with one EdidSort shared by every opening.
 */
#include "ui/edid_dialogs.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "shell/transfer_link.h"
#include "sim/simulator.h"
#include "ui/control_app.h"
#include "ui/edid_viewer.h"
#include "ui/main_window.h"
#include "ui/transfer_dialogs.h"
#include "ui/unit_dialogs.h"

namespace murivel::ui {
namespace {

// These dialogs work on one unit: with all units selected the master stands in.
int set_up_units(UnitSelectorBox* units, shell::AppState& app) {
  // A negative current unit means all units, so the master is made current before the selector is
  // set up. units_ must already exist when the models are built, because both use this call's
  // result.
  if (app.current_unit() < 0) app.set_current_unit(app.settings.master);
  return units->set_up(app);
}

}  // namespace

// ---- Capture EDID ----

EdidCaptureDialog::EdidCaptureDialog(transfer::UnitLink& link, transfer::Interaction& ui,
                                     shell::AppState& app, QWidget* parent)
    : QDialog(parent),
      app_(app),
      units_(new UnitSelectorBox("Unit", false, this)),
      model_(link, ui, [&app](int unit) { app.set_current_unit(unit); },
             set_up_units(units_, app)),
      opening_(model_.open()),
      suppress_(new QCheckBox("&Suppress HDMI Vendor Specific Data Block", this)),
      message_(new QLabel(this)) {
  setWindowTitle("Capture EDID");
  auto* group = new QGroupBox("Capture monitor EDID from output channel", this);
  auto* grid = new QGridLayout(group);
  // Four buttons per row: channel ch goes to row (ch-1)/4, column (ch-1)%4, e.g. Ch 6 sits at row
  // 1, column 1.
  for (int ch = 1; ch <= transfer::kCaptureChannels; ++ch) {
    auto* b = new QPushButton(QString("Ch %1").arg(ch), group);
    b->setAutoDefault(false);
    channels_[static_cast<std::size_t>(ch - 1)] = b;
    grid->addWidget(b, (ch - 1) / 4, (ch - 1) % 4);
    connect(b, &QPushButton::clicked, this, [this, ch] {
      // The suppress box is read at click time, so each capture uses its current state.
      model_.suppress_vendor_block = suppress_->isChecked();
      model_.capture(ch);
    });
  }
  connect(units_, &UnitSelectorBox::unit_chosen, this, [this](int unit) {
    model_.choose_unit(unit);
    redraw();
  });
  auto* ok = new QPushButton("OK", this);
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);

  auto* bottom = new QHBoxLayout;
  bottom->addWidget(units_);
  bottom->addStretch();
  bottom->addWidget(ok, 0, Qt::AlignBottom);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(group);
  layout->addWidget(suppress_);
  layout->addWidget(message_);
  layout->addLayout(bottom);
  redraw();
}

void EdidCaptureDialog::redraw() {
  for (int ch = 1; ch <= transfer::kCaptureChannels; ++ch)
    channels_[static_cast<std::size_t>(ch - 1)]->setEnabled(model_.channel_enabled(ch));
  message_->setText(QString::fromStdString(model_.message_line()));
  // An empty message hides the label, so it leaves no blank gap.
  message_->setVisible(!model_.message_line().empty());
}

// Every way of closing (OK, Escape, the window's close) goes through done(), so the model's final
// unit always reaches the app. The set is skipped when the unit has not changed.
void EdidCaptureDialog::done(int result) {
  if (app_.current_unit() != model_.unit_after_close())
    app_.set_current_unit(model_.unit_after_close());
  QDialog::done(result);
}

// ---- Set EDID ----

EdidFilesDialog::EdidFilesDialog(transfer::UnitLink& link, transfer::Interaction& ui,
                                 shell::AppState& app, transfer::EdidSort& sort,
                                 MessageLine message, QWidget* parent)
    : QDialog(parent),
      app_(app),
      message_(std::move(message)),
      units_(new UnitSelectorBox("Unit", false, this)),
      model_(link, ui, sort, [&app](int unit) { app.set_current_unit(unit); },
             set_up_units(units_, app)),
      list_(new QTableWidget(0, 1, this)),
      delete_(new QPushButton("&Delete", this)),
      view_(new QPushButton("&View", this)),
      default_(new QPushButton("Make De&fault", this)),
      capture_(new QPushButton("&Capture", this)) {
  setWindowTitle("Set EDID");
  show_table = [this](transfer::EdidTable table) {
    EdidViewer viewer(std::move(table), this);
    viewer.exec();
  };
  // link and ui are references held by install_edid_commands for as long as this dialog lives. A
  // capture that opens as kNotDvi returns false without showing the dialog; otherwise the result
  // is whether something was captured.
  run_capture = [this, &link, &ui] {
    EdidCaptureDialog dialog(link, ui, app_, this);
    if (dialog.opening() == transfer::CaptureOpening::kNotDvi) return false;
    dialog.exec();
    return dialog.captured();
  };

  list_->setHorizontalHeaderLabels({"Filename"});
  list_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  list_->horizontalHeader()->setSectionsClickable(true);
  list_->verticalHeader()->hide();
  list_->setShowGrid(true);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->setMinimumWidth(260);
  connect(list_, &QTableWidget::cellClicked, this, [this](int row, int) {
    model_.select(row);
    redraw();
  });
  // The check for an unchanged row keeps a click, which already selected through cellClicked, from
  // selecting and redrawing a second time.
  connect(list_, &QTableWidget::currentCellChanged, this, [this](int row, int, int, int) {
    // Keyboard moves select as clicks do.
    if (row >= 0 && model_.selected() != row) {
      model_.select(row);
      redraw();
    }
  });
  connect(list_, &QTableWidget::cellDoubleClicked, this, [this](int, int) {
    model_.clear_selection();
    redraw();
  });
  connect(list_->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int) {
    // Redraws only when sort_by_name reports a change.
    if (model_.sort_by_name()) redraw();
  });

  connect(delete_, &QPushButton::clicked, this, &EdidFilesDialog::press_delete);
  connect(view_, &QPushButton::clicked, this, [this] {
    if (auto table = model_.view_selected()) show_table(std::move(*table));
  });
  connect(default_, &QPushButton::clicked, this, [this] {
    if (auto done = model_.make_default_selected(); !done) message_(done.error);
    redraw();
  });
  connect(capture_, &QPushButton::clicked, this, [this] {
    // The old message line is cleared first; the model learns whether the capture succeeded so it
    // can update the list.
    message_("");
    model_.capture_closed(run_capture());
    redraw();
  });
  connect(units_, &UnitSelectorBox::unit_chosen, this, [this](int unit) {
    model_.choose_unit(unit);
    redraw();
  });
  auto* ok = new QPushButton("OK", this);
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);

  auto* side = new QVBoxLayout;
  // Side buttons are not auto-default, so Return reaches OK.
  for (QPushButton* b : {delete_, view_, default_, capture_}) {
    b->setAutoDefault(false);
    side->addWidget(b);
  }
  side->addStretch();
  side->addWidget(units_);
  side->addWidget(ok);
  auto* layout = new QHBoxLayout(this);
  layout->addWidget(list_, 1);
  layout->addLayout(side);

  // The list is read once before the first redraw; after that only model actions change it.
  model_.read_list();
  redraw();
}

// Matches the caption with '&' markers removed, e.g. "Make Default" finds "Make De&fault"; nullptr
// when no button matches.
QPushButton* EdidFilesDialog::button(std::string_view caption) const {
  for (QPushButton* b : findChildren<QPushButton*>())
    if (b->text().remove('&') == QString::fromUtf8(caption.data(), static_cast<int>(caption.size())))
      return b;
  return nullptr;
}

void EdidFilesDialog::press_delete() {
  // The name is taken before the delete, so the message names the file that was tried; an empty
  // name stands for no selection.
  const std::string name = model_.selected_name() ? *model_.selected_name() : std::string();
  switch (model_.delete_selected()) {
    // Only a file still listed after the delete gets a message; the other outcomes are silent
    // here.
    case transfer::DeleteOutcome::kStillListed:
      message_("Unable to delete: " + name);
      break;
    case transfer::DeleteOutcome::kDeleted:
    case transfer::DeleteOutcome::kUnread:
    case transfer::DeleteOutcome::kDeclined:
    case transfer::DeleteOutcome::kRefused:
      break;
  }
  redraw();
}

void EdidFilesDialog::redraw() {
  const auto& names = model_.names();
  // The blocker stops setCurrentCell and selectRow from firing currentCellChanged back into the
  // model during the rebuild.
  const QSignalBlocker block(list_);
  // All rows are rebuilt from the model's names each time; the table takes ownership of each new
  // item.
  list_->setRowCount(static_cast<int>(names.size()));
  for (int row = 0; row < static_cast<int>(names.size()); ++row)
    list_->setItem(row, 0, new QTableWidgetItem(QString::fromStdString(names[static_cast<std::size_t>(row)])));
  list_->clearSelection();
  if (auto row = model_.selected()) list_->selectRow(*row);
  else list_->setCurrentCell(-1, -1);
  delete_->setEnabled(model_.delete_enabled());
  view_->setEnabled(model_.view_enabled());
  default_->setEnabled(model_.make_default_enabled());
}

// Same write-back as the capture dialog's done().
void EdidFilesDialog::done(int result) {
  if (app_.current_unit() != model_.unit_after_close())
    app_.set_current_unit(model_.unit_after_close());
  QDialog::done(result);
}

void install_edid_commands(ControlApp& control) {
  MainWindow& w = control.window();
  // The sort direction lives as long as the program.
  auto sort = std::make_shared<transfer::EdidSort>();
  w.set_command_handler(shell::Command::kEdid, [&control, &w, sort] {
    if (!control.link_check()) return;
    // With the simulator running, transfers go to its TFTP port; otherwise the default port is
    // used.
    const auto port = control.simulator() != nullptr
                          ? static_cast<std::uint16_t>(control.simulator()->tftp_port())
                          : shell::default_tftp_port();
    shell::TransferLink link(control.unit_link(), port);
    DialogInteraction ui(&w, link);
    // Errors from the dialog are routed to the main window's message line through
    // ControlApp::message_line.
    EdidFilesDialog dialog(link, ui, control.app(), *sort,
                           [&control](std::string_view t) { control.message_line(t); }, &w);
    dialog.exec();
  });
}

}  // namespace murivel::ui
