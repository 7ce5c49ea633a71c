/*
 * Mirrors the selected unit's two-line front panel and sends its keys. The constructor builds a
 * fixed-size monospace field, the key buttons and a unit selector that writes the app's current
 * unit. refresh() reads the display once and blocks on the link. start_polling() then starts a 330
 * ms timer, and each tick begins a SteppedRequest whose steps run from a zero-interval timer, so
 * the event loop keeps turning between them. Every answer passes through show_record into text_
 * and brightness_, and show_text repaints the field from those two.
 */
#include "ui/display_panel.h"

#include <QFontMetrics>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "diagnostics/render.h"
#include "link/exchanges.h"
#include "ui/control_app.h"
#include "ui/dialogs.h"
#include "ui/main_window.h"

namespace murivel::ui {
namespace {

using link::kDeviceAddress;
constexpr std::uint8_t kFnVfdMsg = link::FN_VFDMSG;
constexpr std::uint8_t kReadDisplay = 2;
constexpr std::uint8_t kPressKey = 1;
constexpr int kPollMs = 330;
// kFieldColumns sets only the field's width, measured in 'W' widths; it does not cut the text.
constexpr int kFieldColumns = 22;    // a blank and the display's 20 characters, and a spare
constexpr int kFieldPixelSize = 24;  // the character height of the display's font
constexpr int kFieldMargin = 6;

// Text colour by the display's brightness level 0-3.
constexpr const char* kColours[4] = {"#00B285", "#00CC98", "#00E5AB", "#00FFBF"};

}  // namespace

DisplayPanelDialog::DisplayPanelDialog(link::Link& link, shell::AppState& app, QWidget* parent)
    : QDialog(parent), link_(link), app_(app) {
  setWindowTitle("Display panel");
  field_ = new QLabel(this);
  field_->setObjectName("display");
  QFont font("Monospace");
  font.setStyleHint(QFont::TypeWriter, QFont::PreferDefault);
  font.setFixedPitch(true);
  font.setWeight(QFont::Medium);
  font.setPixelSize(kFieldPixelSize);
  field_->setFont(font);
  // Two whole lines of the font as it is drawn: a line is taller than the
  // character height, and a field sized from that alone cut the second line.
  const QFontMetrics metrics(font);
  field_->setContentsMargins(kFieldMargin, kFieldMargin, kFieldMargin, kFieldMargin);
  // Width is the advance of 22 'W's plus 6 px on each side. Height is two full line spacings plus
  // the same margins, so both panel lines fit.
  field_->setFixedSize(metrics.horizontalAdvance(QString(kFieldColumns, 'W')) + 2 * kFieldMargin,
                       2 * metrics.lineSpacing() + 2 * kFieldMargin);
  field_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  field_->setTextFormat(Qt::PlainText);  // the panel shows "<" glyphs

  auto* keys = new QHBoxLayout;
  const std::pair<const char*, std::uint8_t> kKeys[] = {
      {"Up", '-'}, {"Down", '+'}, {"Enter", 13}, {"Cancel", 9}, {"Back", 8}};
  for (const auto& [caption, key] : kKeys) {
    auto* b = new QPushButton(caption, this);
    // Panel keys are not auto-default, so Return pressed in the dialog never sends a key to the
    // unit.
    b->setAutoDefault(false);
    connect(b, &QPushButton::clicked, this, [this, k = key] { press(k); });
    keys->addWidget(b);
  }

  auto* units = new QGroupBox("Select Unit", this);
  auto* unit_row = new QHBoxLayout(units);
  for (int i = 0; i < 4; ++i) {
    auto* b = new QRadioButton(QString::number(i), units);
    b->setObjectName(QString("unit%1").arg(i));
    // Units whose setting is 0 cannot be chosen. When current_unit() is none of 0-3, no button
    // starts checked.
    b->setEnabled(app_.settings.unit[i] != 0);
    b->setChecked(i == app_.current_unit());
    connect(b, &QRadioButton::clicked, this, [this, i] { app_.set_current_unit(i); });
    unit_row->addWidget(b);
  }

  auto* exit = new QPushButton("Exit", this);
  exit->setAutoDefault(false);
  connect(exit, &QPushButton::clicked, this, &QDialog::accept);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(units);
  bottom->addStretch();
  bottom->addWidget(exit, 0, Qt::AlignBottom);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(field_, 0, Qt::AlignHCenter);
  layout->addLayout(keys);
  layout->addLayout(bottom);

  timer_.setInterval(kPollMs);
  connect(&timer_, &QTimer::timeout, this, [this] {
    // At most one read is in flight: a tick that finds the last read unfinished is dropped rather
    // than queued.
    if (read_.waiting()) return;  // the last read is still going
    const std::uint8_t request = kReadDisplay;
    read_.start(link_, app_.current_unit(), kFnVfdMsg, std::span<const std::uint8_t>(&request, 1));
    // Stepping starts only when start() left the read waiting; a read that ends inside start()
    // needs no steps.
    if (read_.waiting()) step_timer_.start();
  });
  step_timer_.setInterval(0);  // between events; each step waits at most a few ms
  connect(&step_timer_, &QTimer::timeout, this, &DisplayPanelDialog::poll_step);
  // Both timers stop on any close, so no read is started or stepped after the dialog ends.
  connect(this, &QDialog::finished, &timer_, &QTimer::stop);
  connect(this, &QDialog::finished, &step_timer_, &QTimer::stop);
  add_mnemonics(this);
  show_text();
}

// A blocking read: false when the link gives no record or the record is not a front-panel reply,
// and in both cases the old text stays.
bool DisplayPanelDialog::refresh() {
  const std::uint8_t request = kReadDisplay;
  const auto record = link_.get_data(kDeviceAddress, app_.current_unit(), kFnVfdMsg,
                                     std::span<const std::uint8_t>(&request, 1));
  return record && show_record(*record);
}

bool DisplayPanelDialog::show_record(const link::FrameRecord& record) {
  const auto panel = diagnostics::front_panel_text(record);
  if (!panel) return false;
  brightness_ = panel->brightness;
  text_ = panel->text;
  show_text();
  return true;
}

void DisplayPanelDialog::poll_step() {
  const auto state = read_.step(link_);
  // Any state other than waiting ends the stepping, but only an answer changes the display; other
  // outcomes keep the old text until the next tick.
  if (state == shell::SteppedRequest::State::kWaiting) return;
  step_timer_.stop();
  if (state == shell::SteppedRequest::State::kAnswered) (void)show_record(read_.answer());
}

void DisplayPanelDialog::start_polling() {
  timer_.start();
}

void DisplayPanelDialog::press(std::uint8_t key) {
  const std::uint8_t data[2] = {kPressKey, key};
  (void)link_.send_command(kDeviceAddress, app_.current_unit(), kFnVfdMsg, data);
}

void DisplayPanelDialog::show_text() {
  // `& 3` keeps the colour index within the four entries, e.g. brightness 5 picks entry 1.
  field_->setStyleSheet(QString("background: black; color: %1;").arg(kColours[brightness_ & 3]));
  // Latin-1 maps each byte to one character, so no byte is dropped as invalid.
  QString shown = QString::fromLatin1(text_.data(), static_cast<int>(text_.size()));
  shown.replace("\r\n", "\n");
  // Dropping the final newline keeps QLabel from adding an empty third line under the two panel
  // lines.
  if (shown.endsWith('\n')) shown.chop(1);
  field_->setText(shown);
}

void install_display_commands(ControlApp& control) {
  MainWindow& w = control.window();
  w.set_command_handler(shell::Command::kDisplay, [&control, &w] {
    if (!control.link_check()) return;
    DisplayPanelDialog dialog(control.unit_link(), control.app(), &w);
    // The dialog is shown only if a first read succeeds; otherwise a Critical box is shown and the
    // dialog is dropped unshown.
    if (!dialog.refresh()) {
      QMessageBox box(QMessageBox::Critical, "Remote config", "Unable to read remote display",
                      QMessageBox::Ok, &w);
      box.exec();
      return;
    }
    dialog.start_polling();
    dialog.exec();
  });
}

}  // namespace murivel::ui
