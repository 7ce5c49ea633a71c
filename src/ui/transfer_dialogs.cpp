/*
 * Qt views for the file transfer flow: a progress dialog, a remote file name dialog and
 * DialogInteraction, which answers the flow's questions with message boxes and file dialogs. The
 * progress dialog is fed from another thread through queued calls and is shown modally until the
 * transfer worker reports done. RemoteFilenameView only draws and forwards input;
 * transfer::RemoteFilenameDialog decides names, limits, entries and errors. DialogInteraction
 * keeps state between calls: progress_view() must create the dialog that wait_for_transfer() then
 * shows, choose_remote_name() records the name that choose_save_file() proposes, and
 * choose_save_file() records the path read back through saved_path().
 */
#include "ui/transfer_dialogs.h"

#include <algorithm>

#include <QApplication>
#include <QButtonGroup>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

namespace murivel::ui {

namespace {

// The size is passed explicitly, so a string_view that is not null-terminated converts correctly.
QString qstr(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// "Binary sequence (*.sfb);;All files (*)": "*.*" means every file, with or
// without an extension.
QString filter_of(const std::vector<transfer::FileType>& types) {
  QStringList parts;
  for (const auto& t : types) {
    QString pattern = t.pattern == "*.*" ? "*" : QString::fromStdString(t.pattern);
    parts << QString::fromStdString(t.name) + " (" + pattern + ")";
  }
  return parts.join(";;");
}

}  // namespace

// The bar's 0..100 range only holds until the first changed() call. Cancel goes through reject(),
// so during a transfer it stops the worker rather than closing the dialog.
TransferProgressDialog::TransferProgressDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(" File transfer progress");
  setModal(true);
  status_ = new QLabel(this);
  status_->setMinimumWidth(300);
  bar_ = new QProgressBar(this);
  bar_->setRange(0, 100);
  bar_->setValue(0);
  bar_->setTextVisible(false);
  amount_ = new QLabel(this);
  amount_->setObjectName("amount");
  button_ = new QPushButton("Cancel", this);
  connect(button_, &QPushButton::clicked, this, &TransferProgressDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(status_);
  layout->addWidget(bar_);
  auto* row = new QHBoxLayout;
  row->addWidget(amount_);
  row->addStretch();
  row->addWidget(button_);
  layout->addLayout(row);
}

void TransferProgressDialog::set_status(std::string_view text) {
  // Posted: the worker thread must not touch widgets.
  QMetaObject::invokeMethod(
      this, [this, t = qstr(text)] { status_->setText(t); }, Qt::QueuedConnection);
}

void TransferProgressDialog::changed() {
  // Range and position are read on the calling thread and copied into the lambda, so the GUI
  // thread draws the values as they were when this call was made.
  const int r = range();
  const int p = position();
  QMetaObject::invokeMethod(
      this,
      [this, r, p] {
        // A range of at least 1 keeps Qt from turning a 0..0 bar into a busy indicator. For
        // example, r=40 and p=10 gives 25% (10 of 40 blocks), while r=40 and p=45 is clamped to
        // 100% (40 of 40 blocks). With r=0 the text reads 0% (0 of 0 blocks). The 100LL keeps the
        // product from overflowing int.
        bar_->setRange(0, std::max(r, 1));
        bar_->setValue(std::min(p, std::max(r, 1)));
        const int shown = std::clamp(p, 0, std::max(r, 0));
        const int percent = r > 0 ? static_cast<int>(100LL * shown / r) : 0;
        amount_->setText(QString("%1% (%2 of %3 blocks)").arg(percent).arg(shown).arg(r));
      },
      Qt::QueuedConnection);
}

// The 20 ms timer closes exec() once the worker reports done. If the worker has already finished,
// the dialog is never shown. worker_ is set only while waiting, so a later reject() closes the
// dialog instead of cancelling.
void TransferProgressDialog::wait_for(transfer::TransferWorker& worker) {
  worker_ = &worker;
  QTimer poll;
  poll.setInterval(20);
  connect(&poll, &QTimer::timeout, this, [this] {
    if (worker_ != nullptr && worker_->done()) QDialog::accept();
  });
  poll.start();
  if (!worker.done()) exec();
  worker_ = nullptr;
}

// With closes false, the dialog runs modally a second time, showing the result. Because wait_for()
// has cleared worker_ by then, the same button, relabelled OK, reaches QDialog::reject and closes
// it.
void TransferProgressDialog::finished(transfer::TftpResult, std::string_view text, bool closes) {
  // Updates the worker posted are drawn first, so the result text is the last word.
  QApplication::sendPostedEvents(this);
  status_->setText(qstr(text));
  if (closes) {
    hide();
    return;
  }
  button_->setText("OK");
  exec();
}

QString TransferProgressDialog::amount_text() const {
  return amount_->text();
}

QString TransferProgressDialog::status_text() const {
  return status_->text();
}

void TransferProgressDialog::reject() {
  // While the worker runs, Cancel (or Escape) asks it to stop; the dialog waits
  // for its report.
  if (worker_ != nullptr) {
    worker_->cancel();
    return;
  }
  QDialog::reject();
}

// Each radio button's id is its index in model_.locations(), so idClicked passes that index
// straight to choose_location().
RemoteFilenameView::RemoteFilenameView(transfer::RemoteFilenameDialog& model, QWidget* parent)
    : QDialog(parent), model_(model) {
  setWindowTitle("Remote filename");
  name_ = new QLineEdit(this);
  volume_ = new QGroupBox("Target volume", this);
  volume_layout_ = new QVBoxLayout(volume_);
  locations_ = new QButtonGroup(this);
  for (std::size_t i = 0; i < model_.locations().size(); ++i) {
    auto* b = new QRadioButton(QString::fromStdString(model_.locations()[i]), volume_);
    locations_->addButton(b, static_cast<int>(i));
    volume_layout_->addWidget(b);
  }
  volume_layout_->addStretch();
  list_ = new QListWidget(this);
  error_ = new QLabel(this);
  error_->setWordWrap(true);
  auto* ok = new QPushButton("OK", this);
  ok->setDefault(true);
  delete_ = new QPushButton("Delete", this);
  auto* cancel = new QPushButton("Cancel", this);

  auto* form = new QHBoxLayout;
  form->addWidget(new QLabel("Filename:", this));
  form->addWidget(name_);
  auto* middle = new QHBoxLayout;
  middle->addWidget(volume_);
  middle->addWidget(list_, 1);
  auto* error_row = new QHBoxLayout;
  error_row->addWidget(new QLabel("Error:", this));
  error_row->addWidget(error_, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(delete_);
  buttons->addWidget(cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addLayout(middle);
  layout->addLayout(error_row);
  layout->addLayout(buttons);

  connect(name_, &QLineEdit::textEdited, this, [this](const QString& text) {
    // Setting the max length again after typing drops any extra length refresh() allowed for a
    // longer suggested name, limiting the field to the location's own limit.
    model_.type_name(text.toStdString());
    name_->setMaxLength(static_cast<int>(model_.name_limit()));
    error_->setText(QString::fromStdString(model_.error_text()));
    error_->setEnabled(!model_.error_text().empty());
  });
  connect(locations_, &QButtonGroup::idClicked, this, [this](int id) {
    model_.choose_location(id);
    refresh();
  });
  connect(list_, &QListWidget::currentRowChanged, this, [this](int row) {
    // A negative row is ignored, as is the entry already selected. setText() below emits no
    // textEdited, so the entry's name is not typed back into the model.
    if (row < 0 || row == model_.selected_entry()) return;
    model_.select_entry(row);
    name_->setText(QString::fromStdString(model_.name()));
    delete_->setEnabled(model_.delete_enabled());
  });
  connect(delete_, &QPushButton::clicked, this, [this] {
    model_.press_delete();
    refresh();
  });
  connect(ok, &QPushButton::clicked, this, &RemoteFilenameView::press_ok);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  refresh();
}

QList<QAbstractButton*> RemoteFilenameView::location_buttons() const {
  return locations_->buttons();
}

void RemoteFilenameView::refresh() {
  if (auto* b = locations_->button(model_.selected_location())) b->setChecked(true);
  // A longer suggested name is shown whole, so OK can name the rule it breaks;
  // typing is held to the location's limit.
  name_->setMaxLength(static_cast<int>(std::max(model_.name_limit(), model_.name().size())));
  name_->setText(QString::fromStdString(model_.name()));
  // Without the blocker, clear() and setCurrentRow() would emit currentRowChanged, which would
  // select an entry and overwrite the name the model just chose.
  const QSignalBlocker quiet(list_);
  list_->clear();
  for (const auto& e : model_.entries()) list_->addItem(QString::fromStdString(e));
  list_->setCurrentRow(model_.selected_entry());
  delete_->setEnabled(model_.delete_enabled());
  error_->setText(QString::fromStdString(model_.error_text()));
  error_->setEnabled(!model_.error_text().empty());
}

void RemoteFilenameView::press_ok() {
  // Text set without typing (a paste by program, say) reaches the model here.
  if (name_->text().toStdString() != model_.name()) model_.type_name(name_->text().toStdString());
  // chosen_ stays empty when the model refuses the name. The dialog then stays open and shows the
  // model's error.
  chosen_ = model_.press_ok();
  if (chosen_) {
    accept();
    return;
  }
  error_->setText(QString::fromStdString(model_.error_text()));
  error_->setEnabled(true);
}

DialogInteraction::~DialogInteraction() = default;

bool DialogInteraction::ask_yes_no(std::string_view title, std::string_view text) {
  QMessageBox box(QMessageBox::Question, qstr(title), qstr(text),
                  QMessageBox::Yes | QMessageBox::No, parent_);
  // Any answer other than Yes, including closing the box, counts as No.
  return box.exec() == QMessageBox::Yes;
}

void DialogInteraction::show_error(std::string_view title, std::string_view text) {
  QMessageBox box(QMessageBox::Critical, qstr(title), qstr(text), QMessageBox::Ok, parent_);
  box.exec();
}

std::optional<std::string> DialogInteraction::choose_open_file(
    std::string_view title, const std::vector<transfer::FileType>& types,
    std::string_view default_extension) {
  QFileDialog dialog(parent_, qstr(title), QString(), filter_of(types));
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setDefaultSuffix(qstr(default_extension));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().first().toStdString();
}

std::optional<std::string> DialogInteraction::choose_save_file(std::string_view title) {
  // The save dialog asks before replacing an existing file.
  QFileDialog dialog(parent_, qstr(title), QString(), "All files (*)");
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  // Propose the remote file's own name ("BF:show.sfb", "/sequence/show.sfb" give show.sfb).
  std::string proposed = remote_name_;
  if (proposed.starts_with("BF:")) proposed.erase(0, 3);
  if (const auto slash = proposed.find_last_of("/\\"); slash != std::string::npos)
    proposed.erase(0, slash + 1);
  if (!proposed.empty()) dialog.selectFile(QString::fromStdString(proposed));
  // The path is cleared before the dialog runs, so a cancelled save leaves saved_path() empty. The
  // upload command relies on this to skip its result box.
  saved_path_.reset();
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  saved_path_ = dialog.selectedFiles().first().toStdString();
  return saved_path_;
}

std::optional<std::string> DialogInteraction::choose_remote_name(
    std::string_view suggested, transfer::TransferContext::Direction direction) {
  // The model lists and checks names through link_, and asks its questions back through this
  // object.
  transfer::RemoteFilenameDialog model(link_, *this, direction);
  model.open(suggested);
  RemoteFilenameView view(model, parent_);
  if (view.exec() != QDialog::Accepted) return std::nullopt;
  // Only an accepted choice replaces remote_name_, which choose_save_file() later trims into the
  // proposed local name.
  if (view.chosen()) remote_name_ = *view.chosen();
  return view.chosen();
}

transfer::ProgressView& DialogInteraction::progress_view() {
  // Each call destroys any earlier progress dialog and creates a new one, so views are never
  // reused between transfers.
  progress_ = std::make_unique<TransferProgressDialog>(parent_);
  return *progress_;
}

transfer::TftpResult DialogInteraction::wait_for_transfer(transfer::TransferWorker& worker) {
  // With no progress view requested, this only blocks in worker.wait() and shows nothing.
  // Otherwise the dialog's event loop runs until the worker is done, and wait() then returns its
  // result.
  if (progress_) progress_->wait_for(worker);
  return worker.wait();
}

void DialogInteraction::set_busy(bool busy) {
  // Qt stacks override cursors, so each set_busy(true) needs its own set_busy(false) to restore
  // the normal cursor.
  if (busy)
    QApplication::setOverrideCursor(Qt::WaitCursor);
  else
    QApplication::restoreOverrideCursor();
}

}  // namespace murivel::ui
