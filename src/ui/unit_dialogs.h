#pragma once
// Dialogs that talk to the units: Reset, Sequence Keypad, Version Information and
// Connection. Their rules live in shell/unit_commands.h.
#include <QDialog>
#include <QGroupBox>
#include <QRadioButton>
#include <array>
#include <functional>

#include "link/link.h"
#include "shell/app_state.h"
#include "shell/unit_commands.h"

class QLabel;
class QPlainTextEdit;

namespace murivel::ui {

// The row of buttons 0, 1, 2, 3 and * shared by the dialogs.
class UnitSelectorBox : public QGroupBox {
  Q_OBJECT
 public:
  UnitSelectorBox(const QString& title, bool allow_all, QWidget* parent);
  // Applies the set-up rule; answers the current unit it settled on.
  int set_up(shell::AppState& app);
  QRadioButton* button(int index) const { return buttons_[index]; }

 signals:
  void unit_chosen(int unit);  // -1 for *

 private:
  bool allow_all_;
  std::array<QRadioButton*, 5> buttons_{};
};

class ResetDialog : public QDialog {
  Q_OBJECT
 public:
  ResetDialog(link::Link& link, int current_unit, QWidget* parent);
  // After OK: what was done, for the message line.
  QString outcome() const { return outcome_; }

 private:
  std::array<QRadioButton*, 5> choices_{};
  int chosen_ = 0;
  QString outcome_;
};

class KeypadDialog : public QDialog {
  Q_OBJECT
 public:
  KeypadDialog(link::Link& link, shell::AppState& app, QWidget* parent);
  void done(int result) override;
  // The feedback line: what the last key sent, or why it was not sent.
  QString outcome() const;

 private:
  void show_outcome(const std::string& text);

  shell::AppState& app_;
  int saved_unit_;
  QLabel* outcome_ = nullptr;
};

// Shows the version of every unit, refreshed by idle jobs 1..4 while open.
class VersionDialog : public QDialog {
  Q_OBJECT
 public:
  explicit VersionDialog(QWidget* parent);
  void show_text(const std::string& text);
  QString text() const;

 private:
  QPlainTextEdit* pane_;
};

// Offered by the link check when several units are installed.
class ConnectionDialog : public QDialog {
  Q_OBJECT
 public:
  ConnectionDialog(link::Link& link, shell::AppState& app, const std::string& text,
                   QWidget* parent);
  void reject() override;  // Cancel restores the unit that was current
  QString text() const;
  void choose(int unit);

 private:
  link::Link& link_;
  shell::AppState& app_;
  int saved_unit_;
  QLabel* label_;
  std::string text_;
};

}  // namespace murivel::ui
