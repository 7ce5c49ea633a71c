/*
 * Qt views over config::VideoInput. The model holds all state and rules; the dialog forwards
 * clicks to it and redraws from it. A single-shot window timer, restarted from the model's
 * ms_until_due after every redraw, runs model_.tick(). after_poll passes each poll's outcome to
 * the message line and to the details window, then redraws. show_details runs the details window
 * as a nested modal loop, between open_details and close_details, and details_ is non-null only
 * during that loop. On close, the application's current unit is set to the unit the model names
 * for after closing.
 */
#include "ui/video_input_dialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QFormLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "ui/unit_dialogs.h"

namespace murivel::ui {
namespace {

// Answers the Gang input question with a message box.
struct BoxAsk final : config::Ask {
  // Lets model_.choose_all put its Gang input question to the user. It answers true only when Yes
  // is pressed; No or closing the box gives false.
  QWidget* parent;
  explicit BoxAsk(QWidget* p) : parent(p) {}
  bool ask_yes_no(std::string_view title, std::string_view text) override {
    QMessageBox box(QMessageBox::Warning, QString::fromUtf8(title.data(), static_cast<int>(title.size())),
                    QString::fromUtf8(text.data(), static_cast<int>(text.size())),
                    QMessageBox::Yes | QMessageBox::No, parent);
    return box.exec() == QMessageBox::Yes;
  }
};

// Passes the view's explicit length, so views that do not end in a NUL convert correctly.
QString qtext(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }

}  // namespace

VideoInputDetailsDialog::VideoInputDetailsDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Video Input Diagnostic Details");
  pane_ = new QPlainTextEdit(this);
  pane_->setObjectName("details");
  pane_->setReadOnly(true);
  pane_->setLineWrapMode(QPlainTextEdit::NoWrap);
  // The colours are fixed, so the diagnostic text keeps the same look whatever the desktop style.
  pane_->setStyleSheet("QPlainTextEdit { background: white; color: black; }");
  QFont font("Monospace");
  font.setStyleHint(QFont::TypeWriter);
  font.setFixedPitch(true);
  font.setWeight(QFont::Medium);
  pane_->setFont(font);
  auto* ok = new QPushButton("OK", this);
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(pane_);
  layout->addWidget(ok, 0, Qt::AlignRight);
  resize(440, 640);
}

void VideoInputDetailsDialog::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  // The character height follows the field's height, as on a 4800-line page.
  QFont font = pane_->font();
  // Pixel size is the pane height times the vertical DPI divided by 4800, with a floor of 9.
  // Example: 600 px at 96 dpi gives 57600 / 4800 = 12 px, while 400 px at 96 dpi gives 8, which is
  // raised to 9.
  font.setPixelSize(std::max(9, pane_->height() * logicalDpiY() / 4800));
  pane_->setFont(font);
}

void VideoInputDetailsDialog::show_lines(const std::vector<std::string>& lines) {
  QStringList text;
  for (const auto& line : lines) text << QString::fromStdString(line);
  // Each call replaces the whole text; the lines are joined with single newlines.
  pane_->setPlainText(text.join('\n'));
}

QString VideoInputDetailsDialog::text() const { return pane_->toPlainText(); }

// units_->set_up(app) runs inside the initializer list, so the model is built for the unit the
// selector settled on. The model is also given clock_, which is declared before it.
VideoInputDialog::VideoInputDialog(UnitPort& port, shell::AppState& app, MessageLine message,
                                   QWidget* parent)
    : QDialog(parent),
      app_(app),
      message_(std::move(message)),
      units_(new UnitSelectorBox("Configure Unit", true, this)),
      model_(port, clock_, units_->set_up(app)),
      sources_(new QButtonGroup(this)) {
  // The elapsed clock starts before the first poll in open(), so now_ms counts from this point.
  clock_.elapsed.start();
  setWindowTitle("Video Input Source Selection");

  const char* source_captions[4] = {"D&VI", "Component (&YPrPb)", "Composite:1 (PAL/NTSC)",
                                    "S-Video:1 (PAL/NTSC)"};
  auto* hd = new QGroupBox("ED/HD", this);
  auto* sd = new QGroupBox("SD", this);
  auto* hd_column = new QVBoxLayout(hd);
  auto* sd_column = new QVBoxLayout(sd);
  for (int i = 0; i < 4; ++i) {
    auto* b = new QRadioButton(source_captions[i], i < 2 ? hd : sd);
    // Only the first kChoosableSources buttons can be clicked; the rest are shown disabled.
    b->setEnabled(i < config::kChoosableSources);
    sources_->addButton(b, i);
    (i < 2 ? hd_column : sd_column)->addWidget(b);
  }
  // This label is shown in place of a check mark when the model's source has no button.
  unknown_source_ = new QLabel(hd);
  hd_column->addWidget(unknown_source_);
  // A button's group id is its source index, so the clicked id goes straight to choose_source.
  connect(sources_, &QButtonGroup::idClicked, this, [this](int source) {
    model_.choose_source(source);
    redraw();
  });

  auto* status = new QGroupBox("Status", this);
  lamp_ = new QLabel(status);
  lamp_->setFixedSize(18, 18);
  lamp_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  auto* lock_row = new QHBoxLayout;
  lock_row->addWidget(lamp_);
  lock_row->addWidget(new QLabel("Lock", status));
  lock_row->addStretch();
  auto_detect_ = new QCheckBox("&Auto standard detect", status);
  connect(auto_detect_, &QCheckBox::clicked, this, [this](bool on) {
    model_.set_auto(on);
    redraw();
  });
  width_ = new QLineEdit(status);
  height_ = new QLineEdit(status);
  refresh_ = new QLineEdit(status);
  for (QLineEdit* e : {width_, height_, refresh_}) e->setMaxLength(6);
  interlace_ = new QCheckBox("&Interlace ", status);
  update_ = new QPushButton("&Update", status);
  // Not auto-default, so Return in the dialog does not press Update; keyPressEvent handles Return
  // in the fields.
  update_->setAutoDefault(false);
  connect(update_, &QPushButton::clicked, this, &VideoInputDialog::update_standard);
  auto* details = new QPushButton("De&tails", status);
  details->setAutoDefault(false);
  connect(details, &QPushButton::clicked, this, &VideoInputDialog::show_details);
  auto* fields = new QFormLayout;
  fields->addRow("Image &width", width_);
  fields->addRow("Image &height", height_);
  fields->addRow("&Refresh / Frame rate", refresh_);
  auto* status_buttons = new QHBoxLayout;
  status_buttons->addWidget(interlace_);
  status_buttons->addStretch();
  status_buttons->addWidget(update_);
  status_buttons->addWidget(details);
  auto* status_column = new QVBoxLayout(status);
  status_column->addLayout(lock_row);
  status_column->addWidget(auto_detect_);
  status_column->addLayout(fields);
  status_column->addLayout(status_buttons);

  auto* configure = new QPushButton("Configure", this);
  configure->setEnabled(false);
  configure->setAutoDefault(false);

  connect(units_, &UnitSelectorBox::unit_chosen, this, &VideoInputDialog::choose_unit);

  auto* ok = new QPushButton("OK", this);
  auto* save = new QPushButton("&Save", this);
  auto* copy = new QPushButton("&Copy", this);
  ok->setDefault(true);
  save->setAutoDefault(false);
  copy->setAutoDefault(false);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(save, &QPushButton::clicked, this, [this] {
    model_.save();
    rearm();
  });
  connect(copy, &QPushButton::clicked, this, [this] {
    QGuiApplication::clipboard()->setText(QString::fromStdString(model_.copy_text()));
  });

  auto* sources_column = new QVBoxLayout;
  sources_column->addWidget(hd);
  sources_column->addWidget(sd);
  sources_column->addWidget(configure);
  sources_column->addStretch();
  auto* top = new QHBoxLayout;
  top->addLayout(sources_column);
  top->addWidget(status);
  auto* left = new QVBoxLayout;
  left->addLayout(top);
  left->addWidget(units_);
  auto* buttons = new QVBoxLayout;
  buttons->addWidget(ok);
  buttons->addWidget(save);
  buttons->addWidget(copy);
  buttons->addStretch();
  auto* layout = new QHBoxLayout(this);
  layout->addLayout(left);
  layout->addLayout(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);

  timer_.setSingleShot(true);
  // Single-shot: each timeout polls once, and the redraw that follows restarts the timer. Polls
  // therefore never overlap and their spacing follows the model.
  connect(&timer_, &QTimer::timeout, this, [this] { after_poll(model_.tick()); });
  // The first poll runs at construction, and its outcome draws the dialog for the first time.
  after_poll(model_.open());
}

void VideoInputDialog::after_poll(std::optional<config::PollOutcome> outcome) {
  // No poll (nullopt) and kBadLength leave the message line as it is. The details window is
  // refreshed only when it is open and the poll was kApplied.
  if (outcome && *outcome != config::PollOutcome::kBadLength) message_(model_.message_line());
  if (details_ && outcome == config::PollOutcome::kApplied) details_->show_lines(model_.details_lines());
  redraw();
}

void VideoInputDialog::redraw() {
  const auto button = model_.source_button();
  // An exclusive group will not let its checked button be cleared, so exclusivity is turned off
  // while every button is unchecked for a source that has no button.
  sources_->setExclusive(false);
  for (QAbstractButton* b : sources_->buttons()) b->setChecked(button && sources_->id(b) == *button);
  sources_->setExclusive(true);
  unknown_source_->setVisible(!button);
  // The text is set even while the label is hidden, using the model's source as the index into
  // kSourceNames.
  unknown_source_->setText(
      QString("Unknown source (%1)").arg(qtext(config::kSourceNames[static_cast<std::size_t>(model_.source())])));

  const auto colour = config::lock_colour(model_.lock_state());
  // When lock_colour gives no colour, the lamp is drawn grey (128,128,128).
  lamp_->setStyleSheet(colour ? QString("background: rgb(%1,%2,%3);")
                                    .arg(colour->red).arg(colour->green).arg(colour->blue)
                              : QString("background: rgb(128,128,128);"));
  lamp_->clear();

  auto_detect_->setChecked(model_.auto_detect());
  const bool manual = model_.manual_enabled();
  for (QWidget* w : std::initializer_list<QWidget*>{width_, height_, refresh_, interlace_, update_})
    w->setEnabled(manual);
  // redraw runs after every poll, but the fields are rewritten only when fields_filled changes, so
  // a poll does not overwrite what the user is typing.
  if (model_.fields_filled() != fields_shown_) {
    fields_shown_ = model_.fields_filled();
    const auto& f = model_.fields();
    width_->setText(QString::number(f.width));
    height_->setText(QString::number(f.height));
    refresh_->setText(QString::number(f.refresh));
    interlace_->setChecked(f.interlace);
  }
  rearm();
}

// Each redraw, save or details change restarts the single shot from the model's current due time.
void VideoInputDialog::rearm() { timer_.start(static_cast<int>(model_.ms_until_due())); }

void VideoInputDialog::update_standard() {
  // The raw field texts go to the model, which checks them. A failure shows the model's error text
  // in a box, and the dialog redraws in either case.
  const Status done = model_.update(width_->text().toStdString(), height_->text().toStdString(),
                                    refresh_->text().toStdString(), interlace_->isChecked());
  if (!done) {
    QMessageBox box(QMessageBox::Warning, " Error", QString::fromStdString(done.error),
                    QMessageBox::Ok, this);
    box.exec();
  }
  redraw();
}

void VideoInputDialog::show_details() {
  // The model enters details mode and the timer is restarted before the window opens. Polls keep
  // running, because exec's event loop still delivers the timer.
  model_.open_details();
  rearm();
  VideoInputDetailsDialog details(this);
  // details_ points at this stack object only while exec runs and is cleared before the object is
  // destroyed, so after_poll never feeds a closed window.
  details_ = &details;
  details.exec();
  details_ = nullptr;
  message_("");
  model_.close_details();
  rearm();
}

void VideoInputDialog::choose_unit(int unit) {
  // For "*", the model asks the Gang question. The application's unit changes only if the model
  // accepts. The check is then moved to the model's unit (index 4 for every unit), so a refused
  // question puts the mark back on the previous unit.
  if (unit == kEveryUnit) {
    BoxAsk ask(this);
    if (model_.choose_all(ask)) app_.set_current_unit(kEveryUnit);
    units_->button(model_.unit() == kEveryUnit ? 4 : model_.unit())->setChecked(true);
    return;
  }
  // The application's unit changes before the new unit is polled, and that poll's outcome is drawn
  // like a timer poll.
  app_.set_current_unit(unit);
  after_poll(model_.choose_unit(unit));
}

void VideoInputDialog::keyPressEvent(QKeyEvent* event) {
  // Return in a standard field means Update, not OK.
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  QWidget* focus = focusWidget();
  // Return or Enter in the width, height or refresh field runs Update instead of the default OK.
  // Every other key takes the normal dialog path.
  if (enter && (focus == width_ || focus == height_ || focus == refresh_)) {
    update_standard();
    return;
  }
  QDialog::keyPressEvent(event);
}

void VideoInputDialog::done(int result) {
  // The timer stops first so that no poll fires during closing. The message line is cleared, and
  // the application gets the model's unit for after closing if it differs.
  timer_.stop();
  message_("");
  if (model_.unit_after_close() != app_.current_unit()) app_.set_current_unit(model_.unit_after_close());
  QDialog::done(result);
}

}  // namespace murivel::ui
