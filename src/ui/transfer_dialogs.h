#pragma once
// The transfer flows' dialogs: the File transfer progress dialog, the Remote
// filename dialog and the questions, boxes and file dialogs, as one Interaction
// for the flows of transfer/bootflash.h.
#include <QDialog>
#include <QList>
#include <memory>
#include <optional>
#include <vector>

#include "transfer/bootflash.h"
#include "transfer/remote_filename.h"

class QAbstractButton;
class QButtonGroup;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QTimer;
class QVBoxLayout;

namespace murivel::ui {

// Status text, bar and Cancel (OK once the transfer ended). The worker thread
// reports through ProgressView; its calls reach the widgets as queued calls.
class TransferProgressDialog : public QDialog, public transfer::ProgressView {
  Q_OBJECT
 public:
  explicit TransferProgressDialog(QWidget* parent);

  // Modal until the worker is done; Cancel meanwhile only asks it to stop.
  void wait_for(transfer::TransferWorker& worker);

  void set_status(std::string_view text) override;
  // On the window thread: shows the result and waits for OK, or closes at once.
  void finished(transfer::TftpResult result, std::string_view text, bool closes) override;

  QString status_text() const;
  QPushButton* button() const { return button_; }
  QProgressBar* bar() const { return bar_; }
  QString amount_text() const;

  void reject() override;

 protected:
  void changed() override;

 private:
  QLabel* status_;
  QProgressBar* bar_;
  QLabel* amount_;  // "37% (96 of 260 blocks)"
  QPushButton* button_;
  transfer::TransferWorker* worker_ = nullptr;
};

// A view over RemoteFilenameDialog: draws what the model says, forwards clicks.
class RemoteFilenameView : public QDialog {
  Q_OBJECT
 public:
  RemoteFilenameView(transfer::RemoteFilenameDialog& model, QWidget* parent);
  // Answers the chosen remote name once OK passed the name rules.
  const std::optional<std::string>& chosen() const { return chosen_; }

  QLineEdit* name_field() const { return name_; }
  QListWidget* list() const { return list_; }
  QLabel* error_label() const { return error_; }
  QPushButton* delete_button() const { return delete_; }
  // The location buttons in the model's order.
  QList<QAbstractButton*> location_buttons() const;

 private:
  void refresh();
  void press_ok();

  transfer::RemoteFilenameDialog& model_;
  QLineEdit* name_;
  QGroupBox* volume_;
  QVBoxLayout* volume_layout_;
  QButtonGroup* locations_;
  QListWidget* list_;
  QLabel* error_;
  QPushButton* delete_;
  std::optional<std::string> chosen_;
};

// The flows' questions and dialogs as message boxes and windows over `parent`.
class DialogInteraction : public transfer::Interaction {
 public:
  DialogInteraction(QWidget* parent, transfer::UnitLink& link) : parent_(parent), link_(link) {}
  ~DialogInteraction() override;

  bool ask_yes_no(std::string_view title, std::string_view text) override;
  void show_error(std::string_view title, std::string_view text) override;
  std::optional<std::string> choose_open_file(std::string_view title,
                                              const std::vector<transfer::FileType>& types,
                                              std::string_view default_extension) override;
  std::optional<std::string> choose_save_file(std::string_view title) override;
  std::optional<std::string> choose_remote_name(
      std::string_view suggested, transfer::TransferContext::Direction direction) override;
  transfer::ProgressView& progress_view() override;
  transfer::TftpResult wait_for_transfer(transfer::TransferWorker& worker) override;
  void set_busy(bool busy) override;
  // The local file the last save dialog chose, if any.
  const std::optional<std::string>& saved_path() const { return saved_path_; }

 private:
  QWidget* parent_;
  transfer::UnitLink& link_;
  std::string remote_name_;  // the last remote name chosen: the save dialog proposes it
  std::optional<std::string> saved_path_;
  std::unique_ptr<TransferProgressDialog> progress_;
};

}  // namespace murivel::ui
