/*
 * Qt view over the video output settings model and the menu commands that open both video dialogs.
 * Each click calls a model setter and then redraws everything from the model. Choosing a unit
 * reads that unit back through read_back, which also updates the message line. This dialog has no
 * timer, so reads happen only at construction and on a unit change. install_video_commands
 * registers handlers that check the link, wrap the unit link in a LinkPort and run the dialog
 * modally.
 */
#include "ui/video_output_dialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "link/link_port.h"
#include "ui/control_app.h"
#include "ui/main_window.h"
#include "ui/unit_dialogs.h"
#include "ui/video_input_dialog.h"

namespace murivel::ui {
namespace {

// Radio groups that may show no choice (a mode the unit reports without a button).
void check_only(QButtonGroup* group, std::optional<int> id) {
  // An exclusive group will not let its checked button be cleared. Turning exclusivity off allows
  // every button to be unchecked when id is nullopt.
  group->setExclusive(false);
  for (QAbstractButton* b : group->buttons()) b->setChecked(id && group->id(b) == *id);
  group->setExclusive(true);
}

}  // namespace

VideoOutputDialog::VideoOutputDialog(UnitPort& port, shell::AppState& app, MessageLine message,
                                     QWidget* parent)
    : QDialog(parent),
      app_(app),
      message_(std::move(message)),
      units_(new UnitSelectorBox("Configure Unit", true, this)),
      model_(port, units_->set_up(app)),
      modes_(new QButtonGroup(this)),
      filters_(new QButtonGroup(this)) {
  setWindowTitle(" Video Output Settings");

  auto* format = new QGroupBox("Output format", this);
  auto* format_row = new QHBoxLayout(format);
  // Button ids 0 to kModeCount - 1 follow the order of the captions, and the id is passed to
  // set_mode as it stands.
  const char* mode_captions[config::kModeCount] = {"&DVI", "Component (&YPrPb)",
                                                   "Component (&RGB)"};
  for (int i = 0; i < config::kModeCount; ++i) {
    auto* b = new QRadioButton(mode_captions[i], format);
    modes_->addButton(b, i);
    format_row->addWidget(b);
  }
  connect(modes_, &QButtonGroup::idClicked, this, [this](int mode) {
    model_.set_mode(mode);
    redraw();
  });

  auto* filter = new QGroupBox("Filter", this);
  auto* filter_row = new QHBoxLayout(filter);
  const char* filter_captions[4] = {"O&ff", "&Horizontal", "&Vertical", "O&n"};
  for (int i = 0; i < 4; ++i) {
    auto* b = new QRadioButton(filter_captions[i], filter);
    filters_->addButton(b, i);
    filter_row->addWidget(b);
  }
  connect(filters_, &QButtonGroup::idClicked, this, [this](int f) {
    model_.set_filter(f);
    redraw();
  });

  // The application's unit is set first, and then the newly chosen unit is read back and drawn.
  connect(units_, &UnitSelectorBox::unit_chosen, this, [this](int unit) {
    app_.set_current_unit(unit);
    read_back(model_.choose_unit(unit));
  });

  auto* ok = new QPushButton("OK", this);
  auto* save = new QPushButton("&Save", this);
  auto* copy = new QPushButton("&Copy", this);
  ok->setDefault(true);
  save->setAutoDefault(false);
  copy->setAutoDefault(false);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(save, &QPushButton::clicked, this, [this] { model_.save(); });
  connect(copy, &QPushButton::clicked, this, [this] {
    QGuiApplication::clipboard()->setText(QString::fromStdString(model_.copy_text()));
  });
  auto* buttons = new QVBoxLayout;
  buttons->addWidget(ok);
  buttons->addWidget(save);
  buttons->addWidget(copy);
  buttons->addStretch();

  auto* bottom = new QHBoxLayout;
  bottom->addWidget(filter);
  bottom->addWidget(units_);
  auto* left = new QVBoxLayout;
  left->addWidget(format);
  // The two groups use different mnemonic letters (A and k) so that each Check All button has its
  // own key.
  left->addWidget(make_group(dvi_, "Check &All"));
  left->addWidget(make_group(analog_, "Chec&k All"));
  left->addLayout(bottom);
  auto* layout = new QHBoxLayout(this);
  layout->addLayout(left);
  layout->addLayout(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);

  // The first read at construction fills every control.
  read_back(model_.read());
}

QWidget* VideoOutputDialog::make_group(Group& group, const QString& check_all_caption) {
  auto* box = new QGroupBox("Enable Channels", this);
  auto* grid = new QGridLayout(box);
  // Boxes are 0-based and channels are 1-based. Example: i = 10 is "Ch 11", placed at row 1,
  // column 2, and it sends set_channel(which, 11, on).
  for (int i = 0; i < config::kChannelCount; ++i) {
    auto* b = new QCheckBox(QString("Ch %1").arg(i + 1), box);
    b->setObjectName(QString(group.which == config::ChannelGroup::kDvi ? "dvi%1" : "analog%1").arg(i + 1));
    group.boxes[static_cast<std::size_t>(i)] = b;
    grid->addWidget(b, 0 + i / 8, i % 8);
    // The lambda copies group.which, so it does not depend on the Group reference after make_group
    // returns.
    connect(b, &QCheckBox::clicked, this, [this, which = group.which, i](bool on) {
      model_.set_channel(which, i + 1, on);
      redraw();
    });
  }
  group.check_all = new QPushButton(check_all_caption, box);
  group.check_all->setAutoDefault(false);
  // Check All takes column 8 and spans both rows, beside the eight-column grid of boxes.
  grid->addWidget(group.check_all, 0, 8, 2, 1);
  connect(group.check_all, &QPushButton::clicked, this, [this, which = group.which] {
    model_.check_all(which);
    redraw();
  });
  return box;
}

void VideoOutputDialog::read_back(config::ReadOutcome outcome) {
  // A kBadLength read leaves the message line as it was; every outcome still redraws.
  if (outcome != config::ReadOutcome::kBadLength) message_(model_.message_line());
  redraw();
}

void VideoOutputDialog::redraw() {
  check_only(modes_, model_.mode_button());
  // Only modes from 1 upward follow component_enabled, so mode button 0 stays enabled.
  for (int i = 1; i < config::kModeCount; ++i) modes_->button(i)->setEnabled(model_.component_enabled());
  check_only(filters_, model_.filter());
  for (QAbstractButton* b : filters_->buttons()) b->setEnabled(model_.filter_enabled());
  for (Group* g : {&dvi_, &analog_}) {
    const bool enabled = model_.group_enabled(g->which);
    const std::uint16_t mask = model_.mask(g->which);
    for (int i = 0; i < config::kChannelCount; ++i) {
      QCheckBox* b = g->boxes[static_cast<std::size_t>(i)];
      b->setEnabled(enabled);
      // Bit i of the mask checks box i (channel i + 1). Example: mask 0x0005 checks Ch 1 and Ch 3.
      b->setChecked((mask >> i) & 1);
    }
    g->check_all->setEnabled(enabled);
  }
}

void VideoOutputDialog::done(int result) {
  // Closing clears the message line and hands the model's unit for after closing to the
  // application if it differs.
  message_("");
  if (model_.unit_after_close() != app_.current_unit()) app_.set_current_unit(model_.unit_after_close());
  QDialog::done(result);
}

}  // namespace murivel::ui

namespace murivel::ui {

// The handlers keep references to control and to its window, so both must outlive every command
// call.
void install_video_commands(ControlApp& control) {
  MainWindow& w = control.window();
  const auto message = [&control](std::string_view text) { control.message_line(text); };
  w.set_command_handler(shell::Command::kVideoOut, [&control, &w, message] {
    // When the link check fails, no port or dialog is created.
    if (!control.link_check()) return;
    // The port is declared before the dialog, so it outlives the dialog that was built on it.
    link::LinkPort port(control.unit_link());
    VideoOutputDialog dialog(port, control.app(), message, &w);
    dialog.exec();
  });
  w.set_command_handler(shell::Command::kVideoIn, [&control, &w, message] {
    if (!control.link_check()) return;
    link::LinkPort port(control.unit_link());
    VideoInputDialog dialog(port, control.app(), message, &w);
    dialog.exec();
  });
}

}  // namespace murivel::ui
