/*
 * Declares MapCharacterDialog and RemoteSequenceDialog together with open_decode_window. Both
 * dialogs expose their fields, table, buttons and model through accessors so they can be driven
 * from outside.
 */
#pragma once
// The Remote Sequence dialog, its Map Character dialog and the remote Decode
// window: thin views over transfer::RemoteSequences.
#include <QDialog>
#include <functional>
#include <memory>

#include "shell/app_state.h"
#include "transfer/remote_sequences.h"
#include "ui/transfer_dialogs.h"

class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

namespace murivel::ui {

class UnitSelectorBox;

class MapCharacterDialog : public QDialog {
  Q_OBJECT
 public:
  MapCharacterDialog(transfer::RemoteSequences& model, QWidget* parent);
  QLineEdit* char_field() const { return char_; }
  QLineEdit* dec_field() const { return dec_; }
  QLineEdit* comment_field() const { return comment_; }

 private:
  void press_ok();
  void to_fields();

  transfer::RemoteSequences& model_;
  // A working copy of one row; the model changes only when apply_mapping accepts it.
  transfer::MapCharacterForm form_;
  QLineEdit* char_;
  QLineEdit* dec_;
  QLineEdit* file_;
  QLineEdit* comment_;
};

class RemoteSequenceDialog : public QDialog {
  Q_OBJECT
 public:
  using MessageLine = std::function<void(std::string_view)>;
  RemoteSequenceDialog(transfer::UnitLink& link, shell::AppState& app, MessageLine message,
                       QWidget* parent);
  ~RemoteSequenceDialog() override;

  transfer::RemoteSequences& model() { return model_; }
  QTableWidget* list() const { return list_; }
  QPushButton* button(const QString& caption) const;
  // Overridden so that every way of closing restores the unit that was current at opening when
  // none is current.
  void done(int result) override;

 private:
  void redraw();
  void modify();
  void decode();

  shell::AppState& app_;
  MessageLine message_;
  // Must stay declared before model_, which is built from it.
  DialogInteraction ui_;
  transfer::RemoteSequences model_;
  int unit_at_open_;
  QTableWidget* list_;
  UnitSelectorBox* units_;
  QPushButton *run_, *stop_, *delete_, *modify_, *startup_, *decode_;
};

// The listing of a fetched image, titled " Decode: NAME".
QDialog* open_decode_window(QWidget* parent, const std::string& name,
                            const std::vector<std::uint8_t>& image);

}  // namespace murivel::ui
