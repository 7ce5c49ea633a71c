/*
 * Qt dialogs that send commands to the units over a link::Link and show the outcome. The shell
 * functions decide which buttons are enabled, what a click does and which text reports the result;
 * the widgets only draw that and forward clicks. UnitSelectorBox is the shared row of five radio
 * buttons, where index 4 stands for "*" and is reported as unit -1. The Keypad and Connection
 * dialogs change the application's current unit while they are open and put the unit they started
 * with back when they close.
 */
#include "ui/unit_dialogs.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "shell/window_model.h"
#include "ui/dialogs.h"

namespace murivel::ui {

UnitSelectorBox::UnitSelectorBox(const QString& title, bool allow_all, QWidget* parent)
    : QGroupBox(title, parent), allow_all_(allow_all) {
  auto* row = new QHBoxLayout(this);
  for (int i = 0; i < 5; ++i) {
    // Indexes 0 to 3 are labelled with their unit number and index 4 with "*"; the click signal
    // maps index 4 to -1.
    buttons_[i] = new QRadioButton(i < 4 ? QString::number(i) : QString("*"), this);
    row->addWidget(buttons_[i]);
    connect(buttons_[i], &QRadioButton::clicked, this,
            [this, i] { emit unit_chosen(i < 4 ? i : -1); });
  }
}

// shell::setup_unit_selector decides the enabled state and the checked button. A negative checked
// index leaves every button unchecked. If the rule settles on another unit, that unit is written
// back to the AppState, so the caller and the application agree on the unit returned.
int UnitSelectorBox::set_up(shell::AppState& app) {
  auto s = shell::setup_unit_selector(app.settings.unit, app.settings.master,
                                      app.current_unit(), allow_all_);
  setEnabled(s.group_enabled);
  for (int i = 0; i < 5; ++i) buttons_[i]->setEnabled(s.enabled[i]);
  if (s.checked >= 0) buttons_[s.checked]->setChecked(true);
  if (s.current != app.current_unit()) app.set_current_unit(s.current);
  return s.current;
}

ResetDialog::ResetDialog(link::Link& link, int current_unit, QWidget* parent) : QDialog(parent) {
  setWindowTitle("Reset");
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(shell::kResetExplanation, this));
  for (int i = 0; i < 5; ++i) {
    choices_[i] = new QRadioButton(i < 4 ? QString("Unit %1").arg(i) : QString("All Units"), this);
    layout->addWidget(choices_[i]);
  }
  // Example: current_unit -1 checks "All Units" (index 4) and 2 checks "Unit 2", while anything
  // above 3 checks nothing. With nothing checked, OK leaves chosen_ at 0 and outcome_ empty.
  if (current_unit <= 3) choices_[current_unit < 0 ? 4 : current_unit]->setChecked(true);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // The lambda keeps a reference to link, so the link must outlive every OK click on this dialog.
  connect(buttons, &QDialogButtonBox::accepted, this, [this, &link] {
    for (int i = 0; i < 5; ++i)
      if (choices_[i]->isChecked()) {
        chosen_ = i < 4 ? i : -1;
        // The reset is only sent here, on OK, and the outcome text is built from the unit chosen
        // and from what shell::reset_unit answered.
        outcome_ = QString::fromStdString(
            shell::reset_outcome_text(chosen_, shell::reset_unit(link, chosen_)));
      }
    accept();
  });
  add_mnemonics(this);
}

KeypadDialog::KeypadDialog(link::Link& link, shell::AppState& app, QWidget* parent)
    : QDialog(parent), app_(app), saved_unit_(app.current_unit()) {
  setWindowTitle("Sequence Keypad");
  auto* grid = new QGridLayout;
  for (int d = 0; d < 10; ++d) {
    auto* b = new QPushButton(QString::number(d), this);
    b->setObjectName(QString("digit%1").arg(d));
    b->setMinimumSize(48, 40);
    // 1-9 like a telephone keypad, 0 below.
    b->setShortcut(QKeySequence(Qt::Key_0 + d));  // the digit keys press the digits
    // Example: d = 5 goes to row (4 / 3) = 1 and column (4 % 3) = 1, the middle key. d = 9 goes to
    // row 2, column 2, and 0 goes to row 3, under the 8.
    if (d == 0)
      grid->addWidget(b, 3, 1);
    else
      grid->addWidget(b, (d - 1) / 3, (d - 1) % 3);
    connect(b, &QPushButton::clicked, this, [this, &link, d] {
      // The unit is read at click time, so a change in the selector below applies to the next key
      // pressed.
      const int unit = app_.current_unit();
      show_outcome(shell::keypad_outcome_text(unit, d, shell::keypad_digit(link, unit, d)));
    });
  }
  auto* stop = new QPushButton("Stop running sequence", this);
  connect(stop, &QPushButton::clicked, this, [this, &link] {
    const int unit = app_.current_unit();
    // Digit -1 tells keypad_outcome_text that this result came from Stop and not from a digit key.
    show_outcome(shell::keypad_outcome_text(unit, -1, shell::keypad_stop(link, unit)));
  });
  // Feedback for each key: the unit gives none of its own.
  outcome_ = new QLabel(" ", this);
  outcome_->setObjectName("outcome");
  // "*" is allowed here. set_up may already change the application's current unit before the
  // dialog is shown.
  auto* units = new UnitSelectorBox("Unit", true, this);
  units->set_up(app_);
  connect(units, &UnitSelectorBox::unit_chosen, this,
          [this](int unit) { app_.set_current_unit(unit); });
  auto* close = new QPushButton("Close", this);
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addWidget(stop);
  layout->addWidget(units);
  layout->addWidget(outcome_);
  layout->addWidget(close);
  add_mnemonics(this);
}

void KeypadDialog::show_outcome(const std::string& text) {
  outcome_->setText(QString::fromStdString(text));
}

QString KeypadDialog::outcome() const {
  return outcome_->text();
}

void KeypadDialog::done(int result) {
  // Accept, reject and Escape all pass through done. If the dialog is left on "*" (a negative
  // unit), the unit from before it opened comes back; a single unit chosen here stays current.
  if (app_.current_unit() < 0) app_.set_current_unit(saved_unit_);
  QDialog::done(result);
}

VersionDialog::VersionDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Version Information");
  pane_ = new QPlainTextEdit(this);
  pane_->setReadOnly(true);
  pane_->setFont(QFont("Monospace"));
  auto* ok = new QPushButton("OK", this);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(pane_);
  layout->addWidget(ok, 0, Qt::AlignRight);
  resize(420, 460);
}

void VersionDialog::show_text(const std::string& text) {
  QString t = QString::fromStdString(text);
  // CRLF pairs become single newlines before the text reaches the pane.
  t.replace("\r\n", "\n");
  pane_->setPlainText(t);
}

QString VersionDialog::text() const { return pane_->toPlainText(); }

ConnectionDialog::ConnectionDialog(link::Link& link, shell::AppState& app, const std::string& text,
                                   QWidget* parent)
    : QDialog(parent), link_(link), app_(app), saved_unit_(app.current_unit()), text_(text) {
  setWindowTitle("Connection");
  label_ = new QLabel(QString::fromStdString(text_), this);
  auto* row = new QHBoxLayout;
  for (int i = 0; i < 4; ++i) {
    auto* b = new QRadioButton(QString::number(i), this);
    b->setObjectName(QString("unit%1").arg(i));
    // A unit's button is enabled only when its settings.unit entry is non-zero. None is checked
    // when the current unit is outside 0 to 3.
    b->setEnabled(app_.settings.unit[i] != 0);
    b->setChecked(i == app_.current_unit());
    connect(b, &QRadioButton::clicked, this, [this, i] { choose(i); });
    row->addWidget(b);
  }
  auto* cancel = new QPushButton("Cancel", this);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(label_);
  layout->addLayout(row);
  layout->addWidget(cancel, 0, Qt::AlignRight);
}

void ConnectionDialog::choose(int unit) {
  // Only kAnswered closes the dialog. Any other result keeps it open and redraws the label from
  // text_, so the user can try another unit.
  if (shell::connection_try_unit(link_, app_, unit, text_) == link::ProbeResult::kAnswered) {
    accept();
    return;
  }
  label_->setText(QString::fromStdString(text_));
}

void ConnectionDialog::reject() {
  // Cancel puts back the unit that was current when the dialog opened, which undoes any unit
  // change made while units were being tried.
  app_.set_current_unit(saved_unit_);
  QDialog::reject();
}

QString ConnectionDialog::text() const { return label_->text(); }

}  // namespace murivel::ui
