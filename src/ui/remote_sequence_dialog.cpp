/*
 * Qt views over transfer::RemoteSequences, where the model holds every row and the selection and
 * the widgets only mirror it. RemoteSequenceDialog passes button presses, header clicks, selection
 * and unit changes to the model, then rebuilds the whole table through redraw().
 * MapCharacterDialog edits a MapCharacterForm copied from the selected row, converts Char and Dec
 * when those fields are left, and gives the form to apply_mapping on OK. open_decode_window shows
 * the listing of a fetched image. install_remote_sequence_commands builds a fresh link and dialog
 * each time the menu command runs. Text passes between Qt and the model as Latin-1.
 */
#include "ui/remote_sequence_dialog.h"

#include <QDialogButtonBox>
#include <QFont>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QStringList>
#include <QTableWidget>
#include <QVBoxLayout>

#include "sequence/decoder.h"
#include "shell/transfer_link.h"
#include "sim/simulator.h"
#include "ui/control_app.h"
#include "ui/main_window.h"
#include "ui/unit_dialogs.h"

namespace murivel::ui {
namespace {

// The explicit length also keeps any embedded zero bytes.
QString qs(const std::string& s) {
  return QString::fromLatin1(s.data(), static_cast<int>(s.size()));
}

std::string latin1(const QString& s) {
  return s.toLatin1().toStdString();
}

}  // namespace

// form_ copies the selected row, so model.selected() must hold a value; modify() checks this
// before building the dialog.
MapCharacterDialog::MapCharacterDialog(transfer::RemoteSequences& model, QWidget* parent)
    : QDialog(parent),
      model_(model),
      form_(model.rows()[*model.selected()]),
      char_(new QLineEdit(this)),
      dec_(new QLineEdit(this)),
      file_(new QLineEdit(this)),
      comment_(new QLineEdit(this)) {
  setWindowTitle(" Map Character");
  char_->setMaxLength(1);
  char_->setMaximumWidth(fontMetrics().horizontalAdvance("MMM") + 12);
  dec_->setMaxLength(3);
  // The pattern accepts an empty field or up to three digits (0 to 999); any narrower range is
  // left to the form.
  dec_->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,3}"), dec_));
  dec_->setMaximumWidth(fontMetrics().horizontalAdvance("00000") + 12);
  // Filename is shown but can be neither edited nor focused.
  file_->setReadOnly(true);
  file_->setFocusPolicy(Qt::NoFocus);
  comment_->setMaxLength(static_cast<int>(transfer::kMaxMapComment));
  comment_->setMinimumWidth(fontMetrics().horizontalAdvance(QString(40, 'x')));

  auto* form = new QFormLayout;
  // Each label is made the buddy of its field, so the & letter in its caption moves focus to that
  // field.
  auto add = [&](const QString& caption, QLineEdit* field) {
    auto* label = new QLabel(caption, this);
    label->setBuddy(field);
    form->addRow(label, field);
  };
  add("C&har", char_);
  add("&Dec", dec_);
  add("&Filename", file_);
  add("Co&mment", comment_);

  auto* ok = new QPushButton("OK", this);
  auto* clear = new QPushButton("C&lear", this);
  auto* cancel = new QPushButton("Cancel", this);
  // Only OK is the default button, and the others have autoDefault off, so Enter always presses
  // OK.
  ok->setDefault(true);
  clear->setAutoDefault(false);
  cancel->setAutoDefault(false);
  auto* buttons = new QVBoxLayout;
  buttons->addWidget(ok);
  buttons->addWidget(clear);
  buttons->addWidget(cancel);
  buttons->addStretch();
  auto* layout = new QHBoxLayout(this);
  layout->addLayout(form);
  layout->addLayout(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);

  // Leaving a field converts it only when it was typed in, so passing through
  // an empty Char does not wipe a Dec that has no character.
  connect(char_, &QLineEdit::editingFinished, this, [this] {
    // setText in to_fields also clears the modified flag, so an editingFinished with no typing
    // since returns here.
    if (!char_->isModified()) return;
    char_->setModified(false);
    form_.character = latin1(char_->text());
    form_.leave_char();
    to_fields();
  });
  connect(dec_, &QLineEdit::editingFinished, this, [this] {
    if (!dec_->isModified()) return;
    dec_->setModified(false);
    form_.dec = latin1(dec_->text());
    form_.leave_dec();
    to_fields();
  });
  for (QLineEdit* field : {char_, dec_, comment_})
    connect(field, &QLineEdit::textEdited, this, [this] { form_.edited(); });
  connect(clear, &QPushButton::clicked, this, [this] {
    form_.clear();
    to_fields();
  });
  connect(ok, &QPushButton::clicked, this, &MapCharacterDialog::press_ok);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  to_fields();
}

void MapCharacterDialog::to_fields() {
  char_->setText(qs(form_.character));
  dec_->setText(qs(form_.dec));
  file_->setText(qs(form_.file));
  comment_->setText(qs(form_.comment));
}

void MapCharacterDialog::press_ok() {
  // A field still being typed in counts as left.
  if (char_->isModified()) emit char_->editingFinished();
  if (dec_->isModified()) emit dec_->editingFinished();
  // Comment has no leave step; its text is copied as it stands.
  form_.comment = latin1(comment_->text());
  // On failure the error is shown and the dialog stays open so the values can be corrected.
  if (auto applied = model_.apply_mapping(form_); !applied) {
    QMessageBox::critical(this, " Modify sequence", QString::fromStdString(applied.error));
    return;
  }
  // The result is 1 only when the form reports a change; modify() ignores the result and redraws
  // anyway.
  done(form_.changed ? 1 : 0);
}

// ui_ is declared before model_ and so is built first, as model_ needs it. unit_at_open_ keeps the
// unit for done() to restore.
RemoteSequenceDialog::RemoteSequenceDialog(transfer::UnitLink& link, shell::AppState& app,
                                           MessageLine message, QWidget* parent)
    : QDialog(parent),
      app_(app),
      message_(std::move(message)),
      ui_(parent, link),
      model_(link, ui_),
      unit_at_open_(app.current_unit()),
      list_(new QTableWidget(0, 4, this)),
      units_(new UnitSelectorBox(" Unit ID ", false, this)) {
  setWindowTitle(" Remote Sequence");
  list_->setHorizontalHeaderLabels({"Char", "Dec", "Filename", "Comment"});
  const int widths[] = {40, 40, 150, 400};
  for (int c = 0; c < 4; ++c) list_->setColumnWidth(c, widths[c]);
  // The last column, Comment, also takes any spare width.
  list_->horizontalHeader()->setStretchLastSection(true);
  list_->horizontalHeader()->setSortIndicatorShown(false);
  list_->verticalHeader()->hide();
  list_->setShowGrid(true);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->setTabKeyNavigation(false);
  list_->setMinimumSize(660, 260);
  // The chosen row stays visible while a button has the focus.
  QPalette palette = list_->palette();
  palette.setColor(QPalette::Inactive, QPalette::Highlight,
                   palette.color(QPalette::Active, QPalette::Highlight));
  palette.setColor(QPalette::Inactive, QPalette::HighlightedText,
                   palette.color(QPalette::Active, QPalette::HighlightedText));
  list_->setPalette(palette);

  // With autoDefault off, none of these buttons takes over Enter from OK when it has focus.
  auto make = [this](const QString& caption) {
    auto* b = new QPushButton(caption, this);
    b->setAutoDefault(false);
    return b;
  };
  run_ = make("&Run");
  stop_ = make("&Stop");
  delete_ = make("De&lete");
  modify_ = make("&Modify");
  startup_ = make("Make Start&up");
  decode_ = make("&Decode");
  auto* ok = new QPushButton("OK", this);
  auto* cancel = new QPushButton("Cancel", this);
  ok->setDefault(true);
  cancel->setAutoDefault(false);

  auto* side = new QVBoxLayout;
  for (QPushButton* b : {run_, stop_, delete_, modify_, startup_, decode_}) side->addWidget(b);
  side->addStretch();
  side->addWidget(ok);
  side->addWidget(cancel);
  auto* left = new QVBoxLayout;
  left->addWidget(list_);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(units_);
  bottom->addStretch();
  left->addLayout(bottom);
  auto* layout = new QHBoxLayout(this);
  layout->addLayout(left, 1);
  layout->addLayout(side);

  // With single selection, the first selected row is the only one; an empty selection clears the
  // model's choice.
  connect(list_, &QTableWidget::itemSelectionChanged, this, [this] {
    const auto rows = list_->selectionModel()->selectedRows();
    model_.select(rows.isEmpty() ? std::nullopt
                                 : std::optional<std::size_t>(rows.first().row()));
    redraw();
  });
  // The row is selected in the model explicitly before modify() reads it.
  connect(list_, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
    model_.select(static_cast<std::size_t>(row));
    modify();
  });
  connect(list_->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
    // The column index is cast directly, so the header order Char, Dec, Filename, Comment must
    // match the transfer::Column values.
    model_.sort_by(static_cast<transfer::Column>(column));
    redraw();
  });
  connect(run_, &QPushButton::clicked, this, [this] { model_.run(); });
  connect(stop_, &QPushButton::clicked, this, [this] { model_.stop(); });
  connect(delete_, &QPushButton::clicked, this, [this] {
    model_.remove();
    redraw();
  });
  connect(modify_, &QPushButton::clicked, this, &RemoteSequenceDialog::modify);
  connect(startup_, &QPushButton::clicked, this, [this] {
    model_.make_startup();
    redraw();
  });
  connect(decode_, &QPushButton::clicked, this, &RemoteSequenceDialog::decode);
  connect(units_, &UnitSelectorBox::unit_chosen, this, [this](int unit) {
    app_.set_current_unit(unit);
    // Read the new unit's files, so nothing is sent to it from another unit's list.
    model_.open();
    redraw();
  });
  connect(ok, &QPushButton::clicked, this, [this] {
    // A refused map write keeps the dialog open; any other result closes it with accept.
    if (model_.write_map() == transfer::RemoteSequences::MapWrite::kRefused) return;
    accept();
  });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

  // set_up runs before open(), so the first read uses the unit the selector was set up with.
  units_->set_up(app_);
  model_.open();
  redraw();
}

RemoteSequenceDialog::~RemoteSequenceDialog() = default;

// The & is removed before comparing, so "Make Startup" finds "Make Start&up"; the result is
// nullptr when no button matches.
QPushButton* RemoteSequenceDialog::button(const QString& caption) const {
  for (auto* b : findChildren<QPushButton*>())
    if (b->text().remove('&') == caption) return b;
  return nullptr;
}

void RemoteSequenceDialog::redraw() {
  // The blocker stops clearSelection and selectRow from firing itemSelectionChanged, which would
  // call model_.select and redraw again.
  const QSignalBlocker block(list_);
  const auto& rows = model_.rows();
  list_->clearSelection();
  list_->setRowCount(static_cast<int>(rows.size()));
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const std::string* fields[] = {&rows[r].character, &rows[r].dec, &rows[r].file,
                                   &rows[r].comment};
    for (int c = 0; c < 4; ++c)
      list_->setItem(static_cast<int>(r), c, new QTableWidgetItem(qs(*fields[c])));
  }
  // The model's selection is put back on the rebuilt rows.
  if (auto s = model_.selected()) list_->selectRow(static_cast<int>(*s));
  const bool row = model_.row_actions_enabled();
  // Stop is not in this group, so it stays enabled whatever is selected.
  for (QPushButton* b : {run_, delete_, modify_, decode_}) b->setEnabled(row);
  startup_->setEnabled(model_.make_startup_enabled());
}

void RemoteSequenceDialog::modify() {
  if (!model_.selected()) return;
  MapCharacterDialog dialog(model_, this);
  dialog.exec();
  redraw();
}

void RemoteSequenceDialog::decode() {
  if (!model_.selected()) return;
  // The message line is cleared before the fetch.
  message_("");
  const std::string name = model_.rows()[*model_.selected()].file;
  // An empty result from fetch_selected opens no window.
  if (auto image = model_.fetch_selected()) open_decode_window(this, name, *image)->exec();
}

void RemoteSequenceDialog::done(int result) {
  // OK, Cancel and Escape all pass through done(); when no unit is current at close, the unit from
  // opening is restored.
  if (app_.current_unit() == -1) app_.set_current_unit(unit_at_open_);
  QDialog::done(result);
}

QDialog* open_decode_window(QWidget* parent, const std::string& name,
                            const std::vector<std::uint8_t>& image) {
  // WA_DeleteOnClose frees the window when it closes, so the returned pointer is valid only until
  // then.
  auto* window = new QDialog(parent);
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->setWindowTitle(" Decode: " + qs(name));
  window->setSizeGripEnabled(true);
  auto* pane = new QPlainTextEdit(window);
  pane->setReadOnly(true);
  pane->setLineWrapMode(QPlainTextEdit::NoWrap);
  pane->setFont(QFont("Monospace"));
  QStringList lines;
  // decode_listing passes the lines one at a time to the callback; they are collected and joined
  // with newlines.
  sequence::decode_listing(
      [&lines](std::string_view line) {
        lines << QString::fromUtf8(line.data(), static_cast<int>(line.size()));
      },
      image, transfer::kRemoteDecodeRate);
  pane->setPlainText(lines.join('\n'));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, window);
  QObject::connect(buttons, &QDialogButtonBox::accepted, window, &QDialog::accept);
  auto* layout = new QVBoxLayout(window);
  layout->setContentsMargins(0, 0, 0, 6);
  layout->addWidget(pane, 1);
  layout->addWidget(buttons);
  window->resize(760, 520);
  return window;
}

void install_remote_sequence_commands(ControlApp& control) {
  MainWindow& w = control.window();
  w.set_command_handler(shell::Command::kSequenceRemote, [&control, &w] {
    // When link_check() fails, no link or dialog is created.
    if (!control.link_check()) return;
    // A running simulator supplies its own TFTP port; otherwise the default port is used.
    const auto port = control.simulator() != nullptr
                          ? static_cast<std::uint16_t>(control.simulator()->tftp_port())
                          : shell::default_tftp_port();
    // The link and the dialog exist only for this exec() call.
    shell::TransferLink link(control.unit_link(), port);
    RemoteSequenceDialog dialog(link, control.app(),
                                [&control](std::string_view text) { control.message_line(text); },
                                &w);
    dialog.exec();
  });
}

}  // namespace murivel::ui
