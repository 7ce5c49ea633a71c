/*
 * Runs the sequence editor window: a plain-text pane with syntax colouring, its own Tab and Insert
 * handling, find/replace, printing and a background syntax check. Every window is recorded in a
 * process-wide list, so opening a file that is already shown raises that window instead of making
 * a new one. open_text edits a string in memory and hands it back through a callback rather than
 * writing a file. Search settings and the print size live in one shared Session, which
 * FindReplaceDialog::store fills before each search. Each edit restarts a single-shot timer that
 * runs the check on at most one worker thread at a time, and the result returns to check_done
 * through a queued call.
 */
#include "ui/editor_window.h"

#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QStatusBar>
#include <QSyntaxHighlighter>
#include <QTextBlock>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include "core/text.h"
#include "ui/dialogs.h"

namespace murivel::ui {

namespace {

// Kept for the life of the process, shared by every editor window.
struct Session {
  // Holds the last search text; every new find dialog starts with it.
  QString find;
  QString replace;
  bool match_case = false;
  bool whole_word = false;
  bool selection_only = false;
  // The printed point size, picked from the 8, 10 and 12 entries of the Print Text Size menu.
  int print_points = 10;
};
Session& session() {
  // A function-local static, built on the first call and shared by every window.
  static Session s;
  return s;
}

// Holds QPointers because windows delete themselves on close, so closed entries read as null.
// Entries are only appended, and open_file skips the null ones.
QList<QPointer<EditorWindow>>& open_editors() {
  static QList<QPointer<EditorWindow>> list;
  return list;
}

// Uses the view's length, so the text does not need a terminating null.
QString qs(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}
QString qs(const std::u16string& text) {
  return QString::fromStdU16String(text);
}
// Fills the pattern through with_arg, passing the argument as UTF-8 and converting the result back
// to QString.
QString with(std::string_view pattern, const QString& arg) {
  return qs(with_arg(pattern, arg.toStdString()));
}

// Shows a modal critical box with only an OK button.
void box(QWidget* parent, std::string_view title, const QString& text) {
  QMessageBox(QMessageBox::Critical, qs(title), text, QMessageBox::Ok, parent).exec();
}

// Carries only case and whole-word matching; replace_all passes the selection scope as a separate
// range.
editor::SearchOptions search_options() {
  return {session().match_case, session().whole_word};
}

// Tab, Shift+Tab and Insert belong to the editor's rules, not the control's.
class SourceEdit final : public QPlainTextEdit {
 public:
  // Receives back = true for Shift+Tab or Backtab, and false for a plain Tab.
  std::function<void(bool back)> on_tab;
  std::function<void()> on_context_menu;
  std::function<void()> on_mode;

 protected:
  void keyPressEvent(QKeyEvent* e) override {
    // "plain" means no modifier other than Shift or Keypad, so Ctrl+Tab and Alt+Tab still reach
    // the default handler.
    const bool plain = (e->modifiers() & ~Qt::ShiftModifier & ~Qt::KeypadModifier) == 0;
    if (plain && (e->key() == Qt::Key_Tab || e->key() == Qt::Key_Backtab)) {
      // Either Key_Backtab or Tab with Shift held counts as going backward.
      on_tab(e->key() == Qt::Key_Backtab || (e->modifiers() & Qt::ShiftModifier));
      return;
    }
    // Shift+Insert is left out of the toggle so it keeps its default behaviour.
    if (plain && e->key() == Qt::Key_Insert && !(e->modifiers() & Qt::ShiftModifier)) {
      setOverwriteMode(!overwriteMode());
      // Tells the window to refresh the INS/OVR status field.
      on_mode();
      return;
    }
    QPlainTextEdit::keyPressEvent(e);
  }
  // Replaces the default context menu with whatever on_context_menu opens.
  void contextMenuEvent(QContextMenuEvent*) override { on_context_menu(); }
  bool focusNextPrevChild(bool) override { return false; }  // Tab indents
};

class SourceHighlighter final : public QSyntaxHighlighter {
 public:
  explicit SourceHighlighter(QTextDocument* document) : QSyntaxHighlighter(document) {
    // Builds a format from a colour, with optional bold and italic.
    auto make = [](const QColor& colour, bool bold = false, bool italic = false) {
      QTextCharFormat f;
      f.setForeground(colour);
      if (bold) f.setFontWeight(QFont::Bold);
      f.setFontItalic(italic);
      return f;
    };
    using K = editor::SyntaxClass;
    formats_[static_cast<int>(K::kStatement)] = make(QColor(0x00, 0x30, 0xA0), true);
    formats_[static_cast<int>(K::kFunctionName)] = make(QColor(0x80, 0x00, 0x80));
    formats_[static_cast<int>(K::kNumber)] = make(QColor(0x00, 0x70, 0x70));
    formats_[static_cast<int>(K::kTime)] = make(QColor(0xA0, 0x50, 0x00));
    formats_[static_cast<int>(K::kString)] = make(QColor(0xA0, 0x10, 0x10));
    formats_[static_cast<int>(K::kComment)] = make(QColor(0x50, 0x80, 0x50), false, true);
  }

 protected:
  void highlightBlock(const QString& text) override {
    // classify_line gives spans with a start, a length and a kind, and each span gets the format
    // stored at its kind's index.
    for (const auto& s : editor::classify_line(text.toStdU16String()))
      setFormat(static_cast<int>(s.start), static_cast<int>(s.length),
                formats_[static_cast<int>(s.kind)]);
  }

 private:
  // One format per SyntaxClass, indexed by the enum's value; the constructor fills six of them.
  QTextCharFormat formats_[6];
};

}  // namespace

// ---- Opening -------------------------------------------------------------------

EditorWindow::EditorWindow(QWidget* parent, const EditorHost& host) : QMainWindow(parent), host_(host) {
  // Makes it a separate top-level window even when it has a parent.
  setWindowFlag(Qt::Window);
  // Closing deletes the window, and open_editors then sees a null pointer.
  setAttribute(Qt::WA_DeleteOnClose);
  // Over a modal dialog, which owns it, the editor is modal to that dialog: the dialog
  // cannot close (and take unsaved text with it) while the editor is open.
  if (parent && parent->isModal()) setWindowModality(Qt::WindowModal);
  auto* edit = new SourceEdit;
  text_ = edit;
  edit->on_tab = [this](bool back) { indent(back); };
  edit->on_mode = [this] { update_status(); };
  text_->setLineWrapMode(QPlainTextEdit::NoWrap);
  QFont font("Monospace");
  font.setStyleHint(QFont::TypeWriter);
  text_->setFont(font);
  // The tab stop is the width of one space times editor::kLoadTabStop.
  text_->setTabStopDistance(QFontMetricsF(font).horizontalAdvance(' ') * editor::kLoadTabStop);
  setCentralWidget(text_);
  // The highlighter is parented to the document, which owns it, so no pointer to it is kept.
  new SourceHighlighter(text_->document());

  // Status fields: 0 shows INS/OVR, 1 the row, 2 the column, and 3, which stretches, the check
  // problem.
  for (int i = 0; i < 4; ++i) {
    status_[i] = new QLabel(this);
    if (i < 3) {
      // Wide enough for the longest text at any scale.
      const char* widest[] = {" OVR ", " Row: 99999 ", " Col: 99999 "};
      // The 8 pixels are a margin added to the width of the widest sample text.
      status_[i]->setMinimumWidth(status_[i]->fontMetrics().horizontalAdvance(widest[i]) + 8);
      statusBar()->addWidget(status_[i]);
    } else {
      statusBar()->addWidget(status_[i], 1);
    }
  }
  build_menu();
  // Finds the Edit menu by its caption "&Edit" and pops it up at the mouse, so it must run after
  // build_menu.
  edit->on_context_menu = [this] {
    for (QAction* a : menuBar()->actions())
      if (a->text() == "&Edit") a->menu()->exec(QCursor::pos());
  };

  connect(text_, &QPlainTextEdit::cursorPositionChanged, this, &EditorWindow::update_status);
  status_timer_ = new QTimer(this);
  connect(status_timer_, &QTimer::timeout, this, &EditorWindow::update_status);
  // Besides cursor moves, the status also refreshes once a second.
  status_timer_->start(1000);

  // The check runs a moment after typing stops, on a worker thread.
  check_timer_ = new QTimer(this);
  // Each contentsChanged restarts the 400 ms interval. For example, two seconds of steady typing
  // gives one check, 400 ms after the last key.
  check_timer_->setSingleShot(true);
  check_timer_->setInterval(400);
  connect(check_timer_, &QTimer::timeout, this, &EditorWindow::start_check);
  // qOverload<> selects the argument-less start(), which restarts the timer with its set interval.
  connect(text_->document(), &QTextDocument::contentsChanged, check_timer_,
          qOverload<>(&QTimer::start));

  // F3 repeats the search with the shared session text, even when the find dialog is closed.
  auto* f3 = new QShortcut(QKeySequence(Qt::Key_F3), this);
  connect(f3, &QShortcut::activated, this, &EditorWindow::find_next);
  resize(760, 560);
  update_status();
}

EditorWindow::~EditorWindow() {
  // The worker posts its answer to this window; let it finish first.
  if (check_thread_ != nullptr) check_thread_->wait();
}

EditorWindow* EditorWindow::open_file(QWidget* parent, const QString& file, int line,
                                      const EditorHost& host) {
  // An empty name means an untitled window. Other names become absolute paths, so two spellings of
  // one file still match.
  const QString full = file.isEmpty() ? QString() : QFileInfo(file).absoluteFilePath();
  for (const auto& w : open_editors()) {
    // In-memory windows and null pointers never match a file.
    if (w && !full.isEmpty() && !w->in_memory_ && w->file_ == full) {
      w->show();
      w->raise();
      w->activateWindow();
      // Lines count from 1; 0 or less leaves the caret where it is.
      if (line > 0) w->goto_line(line);
      return w;
    }
  }
  auto* w = new EditorWindow(parent, host);
  // If the load fails or the user declines to create the file, the window is deleted before it is
  // shown and the caller gets nullptr.
  if (!full.isEmpty() && !w->load(full)) {
    delete w;
    return nullptr;
  }
  // For an untitled window, set_file({}) sets the title and clears any problem mark.
  if (full.isEmpty()) w->set_file({});
  open_editors().append(w);
  w->show();
  if (line > 0) w->goto_line(line);
  // load's setPlainText has already started the check timer; check_now stops it and checks at
  // once.
  w->check_now();
  return w;
}

EditorWindow* EditorWindow::open_text(QWidget* parent, const QString& text,
                                      std::function<void(std::optional<QString>)> done,
                                      const EditorHost& host) {
  // Makes an in-memory window: the File actions are disabled and start_check skips it.
  auto* w = new EditorWindow(parent, host);
  w->in_memory_ = true;
  w->done_ = std::move(done);
  // file_actions_ holds New, Open, Save and Save As.
  for (QAction* a : w->file_actions_) a->setEnabled(false);
  w->text_->setPlainText(text);
  // Cleared so that closing with no edits asks nothing.
  w->text_->document()->setModified(false);
  w->setWindowTitle("Edit: ");
  open_editors().append(w);
  w->show();
  return w;
}

void EditorWindow::build_menu() {
  QMenu* file = menuBar()->addMenu("&File");
  // Helper that adds an action with an optional shortcut and connects triggered to the slot.
  auto add = [this](QMenu* menu, const QString& text, const QKeySequence& key, auto slot) {
    QAction* a = menu->addAction(text);
    if (!key.isEmpty()) a->setShortcut(key);
    connect(a, &QAction::triggered, this, slot);
    return a;
  };
  // New first asks about unsaved text, then empties the pane, resets the format and makes the
  // window untitled.
  file_actions_ << add(file, "&New", QKeySequence::New, [this] {
    if (!maybe_save()) return;
    text_->clear();
    format_ = {};
    set_file({});
    text_->document()->setModified(false);
  });
  file_actions_ << add(file, "&Open...", QKeySequence::Open, [this] {
    if (!maybe_save()) return;
    const QString path = QFileDialog::getOpenFileName(this, "Edit sequence", QString(),
                                                      "Sequence files (*.seq);;All files (*)");
    if (!path.isEmpty()) load(path);
  });
  file_actions_ << add(file, "&Save", QKeySequence::Save, [this] { save_command(); });
  file_actions_ << add(file, "Save &As...", QKeySequence(), [this] { save_text(true); });
  file->addSeparator();
  add(file, "&Print...", QKeySequence::Print, [this] { print_command(); });
  add(file, "Print to P&DF...", QKeySequence(), [this] { pdf_command(); });
  QMenu* sizes = file->addMenu("Print Text Si&ze");
  auto* group = new QActionGroup(this);
  // The three sizes share an exclusive action group.
  for (int points : {8, 10, 12}) {
    QAction* a = sizes->addAction(QString("&%1 Point").arg(points));
    a->setCheckable(true);
    a->setChecked(session().print_points == points);
    group->addAction(a);
    connect(a, &QAction::triggered, this, [points] { session().print_points = points; });
  }
  // Re-ticks the entries each time the menu opens, since another window may have changed the
  // shared size. The caption drops '&' before the compare, so "&10 Point" becomes "10 Point",
  // which starts with "10".
  connect(sizes, &QMenu::aboutToShow, this, [sizes] {
    for (QAction* a : sizes->actions())
      a->setChecked(a->text().remove('&').startsWith(QString::number(session().print_points)));
  });
  file->addSeparator();
  add(file, "E&xit", QKeySequence(), [this] { close(); });

  QMenu* edit = menuBar()->addMenu("&Edit");
  add(edit, "&Undo", QKeySequence::Undo, [this] { text_->undo(); });
  edit->addSeparator();
  add(edit, "Cu&t", QKeySequence::Cut, [this] { text_->cut(); });
  add(edit, "&Copy", QKeySequence::Copy, [this] { text_->copy(); });
  add(edit, "&Paste", QKeySequence::Paste, [this] { text_->paste(); });
  add(edit, "&Delete", QKeySequence(), [this] { text_->textCursor().removeSelectedText(); });
  edit->addSeparator();
  add(edit, "&Find/Replace...", QKeySequence::Find, [this] { show_find_dialog(); });
  // Ctrl+G asks for a number from 1 to the block count, starting at the current row.
  add(edit, "&Goto Line...", QKeySequence(Qt::CTRL | Qt::Key_G), [this] {
    bool ok = false;
    const int line = QInputDialog::getInt(this, " Goto Line", "&Line number:",
                                          text_->textCursor().blockNumber() + 1, 1,
                                          text_->document()->blockCount(), 1, &ok);
    if (ok) goto_line(line);
  });
  edit->addSeparator();
  add(edit, "Select &All", QKeySequence::SelectAll, [this] { text_->selectAll(); });

  QMenu* help = menuBar()->addMenu("&Help");
  add(help, "&About", QKeySequence(), [this] { show_about_box(this); });
  add(help, "Editor &Help", QKeySequence(), [this] {
    if (host_.open_help) host_.open_help();
  });
}

// ---- Files -----------------------------------------------------------------------

bool EditorWindow::load(const QString& path) {
  const std::string name = path.toStdString();
  // The result carries a problem kind, a message, and the loaded text with its format.
  auto r = editor::load_file(name);
  // For a missing file, the user is asked whether to create it; if the file is created, it is
  // loaded again.
  if (r.problem == editor::LoadProblem::kMissing) {
    QMessageBox ask(QMessageBox::Question, qs(editor::kTitle), qs(r.message),
                    QMessageBox::Yes | QMessageBox::No, this);
    if (ask.exec() != QMessageBox::Yes) return false;
    if (auto created = editor::create_file(name); !created.ok()) {
      box(this, editor::kTitle, qs(created.error));
      return false;
    }
    r = editor::load_file(name);
  }
  if (r.problem != editor::LoadProblem::kNone) {
    // A bad name gets its own box title; any other problem uses the editor title.
    box(this, r.problem == editor::LoadProblem::kBadName ? editor::kBadNameTitle : editor::kTitle,
        qs(r.message));
    return false;
  }
  // Remembered so that saving and the check encode the text with the format load_file reported.
  format_ = r.loaded.format;
  text_->setPlainText(qs(r.loaded.text));
  // setPlainText marks the document modified; this resets it so an untouched file does not prompt.
  text_->document()->setModified(false);
  set_file(QFileInfo(path).absoluteFilePath());
  return true;
}

void EditorWindow::set_file(const QString& path) {
  file_ = path;
  setWindowTitle("Edit: " + path);
  // Any old problem belonged to the previous text, so it is cleared and the mark removed.
  problem_.reset();
  mark_problem();
}

std::u16string EditorWindow::plain_text() const {
  return text_->toPlainText().toStdU16String();
}

// Returns false only on Cancel or a failed save. It returns true when nothing changed, when the
// user answers No, or after a good save.
bool EditorWindow::maybe_save() {
  if (!text_->document()->isModified()) return true;
  QMessageBox ask(QMessageBox::Question, qs(editor::kTitle),
                  with(editor::kAskSave, in_memory_ ? QString() : file_),
                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, this);
  const int answer = ask.exec();
  if (answer == QMessageBox::Cancel) return false;
  if (answer == QMessageBox::No) return true;
  return save_text(false);
}

// Save goes through the same Yes/No/Cancel prompt as closing; unmodified text writes nothing and
// returns true.
bool EditorWindow::save_command() {
  return maybe_save();
}

bool EditorWindow::save_text(bool ask_name) {
  if (in_memory_) {
    // In-memory text goes through text_for_caller. On error nothing is handed back and the text
    // stays modified.
    auto back = editor::text_for_caller(plain_text());
    if (!back.ok()) {
      box(this, editor::kTitle, qs(back.error));
      return false;
    }
    if (done_) done_(qs(*back));
    // handed_back_ stops closeEvent from also sending nullopt.
    handed_back_ = true;
    text_->document()->setModified(false);
    return true;
  }
  QString path = file_;
  // Save As, or an untitled window, asks for a path; cancelling returns false and leaves the text
  // modified.
  if (ask_name || path.isEmpty()) {
    QFileDialog dialog(this, "Edit sequence", path, "Sequence files (*.seq);;All files (*)");
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix("seq");
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
    path = QFileInfo(dialog.selectedFiles().front()).absoluteFilePath();
  }
  const auto saved = editor::save_file(path.toStdString(), editor::encode_file(plain_text(), format_));
  if (!saved.ok()) {
    box(this, editor::kTitle, qs(saved.error));  // the text stays marked changed
    return false;
  }
  text_->document()->setModified(false);
  // The path is set directly rather than through set_file, so the current problem mark stays.
  if (path != file_) {
    file_ = path;
    setWindowTitle("Edit: " + path);
  }
  return true;
}

void EditorWindow::closeEvent(QCloseEvent* event) {
  // If the user cancels the prompt, the window stays open.
  if (!maybe_save()) {
    event->ignore();
    return;
  }
  if (find_dialog_) find_dialog_->close();
  // A caller whose text was never handed back gets nullopt exactly once.
  if (in_memory_ && !handed_back_ && done_) done_(std::nullopt);
  event->accept();
}

// ---- Caret and status ----------------------------------------------------------------

void EditorWindow::update_status() {
  const QTextCursor c = text_->textCursor();
  status_[0]->setText(text_->overwriteMode() ? " OVR" : " INS");
  // Row and column are 1-based, taken from the block number and the position in the block.
  status_[1]->setText(QString(" Row: %1").arg(c.blockNumber() + 1));
  status_[2]->setText(QString(" Col: %1").arg(c.positionInBlock() + 1));
}

QString EditorWindow::status_text(int part) const {
  return status_[part]->text();
}

void EditorWindow::goto_line(int line) {
  QTextBlock block = text_->document()->findBlockByNumber(std::max(0, line - 1));
  if (!block.isValid()) block = text_->document()->lastBlock();
  QTextCursor c(block);
  text_->setTextCursor(c);
  text_->centerCursor();
  update_status();
}

void EditorWindow::apply(const editor::Change& change) {
  QTextCursor c = text_->textCursor();
  // An empty range with nothing to insert only moves the selection. A real edit goes in one edit
  // block, so it undoes in one step.
  if (change.from != change.to || !change.insert.empty()) {
    c.beginEditBlock();
    c.setPosition(static_cast<int>(change.from));
    c.setPosition(static_cast<int>(change.to), QTextCursor::KeepAnchor);
    c.insertText(qs(change.insert));
    c.endEditBlock();
  }
  // Anchor first, then the caret with KeepAnchor, gives a selection running from anchor to caret.
  c.setPosition(static_cast<int>(change.anchor));
  c.setPosition(static_cast<int>(change.caret), QTextCursor::KeepAnchor);
  text_->setTextCursor(c);
}

void EditorWindow::indent(bool back) {
  const QTextCursor c = text_->textCursor();
  const auto text = plain_text();
  // Offsets in characters; with no selection, start and end are both the caret position.
  const auto start = static_cast<std::size_t>(c.selectionStart());
  const auto end = static_cast<std::size_t>(c.selectionEnd());
  // Only tab takes the overwrite mode. Either call may return no change, and then nothing is
  // applied.
  const auto change = back ? editor::shift_tab(text, start, end)
                           : editor::tab(text, start, end, text_->overwriteMode());
  if (change) apply(*change);
}

// ---- Search ----------------------------------------------------------------------------

void EditorWindow::show_find_dialog() {
  // Created on first use, then shown and raised again on later calls.
  if (!find_dialog_) find_dialog_ = new FindReplaceDialog(*this);
  find_dialog_->show();
  find_dialog_->raise();
  find_dialog_->activateWindow();
}

void EditorWindow::find_next() {
  // Copies the dialog's fields into the session first, so what is typed counts even while the
  // dialog is open.
  if (find_dialog_) find_dialog_->store();
  const QString& needle = session().find;
  if (needle.isEmpty()) {
    box(find_dialog_ ? static_cast<QWidget*>(find_dialog_) : this, editor::kFindTitle,
        qs(editor::kEmptySearch));
    return;
  }
  // Searching from the selection's end lets repeated F3 presses step past the previous match.
  const auto at = editor::find(plain_text(), needle.toStdU16String(),
                               static_cast<std::size_t>(text_->textCursor().selectionEnd()),
                               search_options());
  if (!at) {
    QMessageBox(QMessageBox::Information, qs(editor::kFindTitle), with(editor::kNotFound, needle),
                QMessageBox::Ok, find_dialog_ ? static_cast<QWidget*>(find_dialog_) : this)
        .exec();
    return;
  }
  QTextCursor c = text_->textCursor();
  c.setPosition(static_cast<int>(*at));
  // Selects as many characters as the needle has; for example, a match of "wait" at 40 selects 40
  // to 44.
  c.setPosition(static_cast<int>(*at) + needle.size(), QTextCursor::KeepAnchor);
  text_->setTextCursor(c);
}

void EditorWindow::replace_one() {
  if (find_dialog_) find_dialog_->store();
  // With empty search text, find_next shows the empty-search box and nothing is replaced.
  if (session().find.isEmpty()) return find_next();  // refuses
  QTextCursor c = text_->textCursor();
  // Replaces the current selection, normally the match the last Find next selected, then moves on
  // to the next match.
  if (c.hasSelection()) {
    c.insertText(session().replace);
    text_->setTextCursor(c);
  }
  find_next();
}

void EditorWindow::replace_all() {
  if (find_dialog_) find_dialog_->store();
  if (session().find.isEmpty()) return find_next();  // refuses
  const QTextCursor c = text_->textCursor();
  const auto text = plain_text();
  // Scope "Selection only" applies only when there is a selection; otherwise the range is the
  // whole text, from 0 to its size.
  const bool selection = session().selection_only && c.hasSelection();
  const auto r = editor::replace_all(
      text, session().find.toStdU16String(), session().replace.toStdU16String(), search_options(),
      selection ? static_cast<std::size_t>(c.selectionStart()) : 0,
      selection ? static_cast<std::size_t>(c.selectionEnd()) : text.size());
  // All replacements arrive as one change, so they undo in a single step.
  if (r.count > 0) apply(r.change);
}

FindReplaceDialog::FindReplaceDialog(EditorWindow& editor) : QDialog(&editor) {
  setWindowTitle("Find / Replace");
  setAttribute(Qt::WA_DeleteOnClose);
  // The fields start from the session, so the last search carries over between dialogs and
  // windows.
  find_ = new QLineEdit(session().find, this);
  replace_ = new QLineEdit(session().replace, this);
  // Both fields are capped at editor::kMaxSearchText characters.
  find_->setMaxLength(static_cast<int>(editor::kMaxSearchText));
  replace_->setMaxLength(static_cast<int>(editor::kMaxSearchText));
  match_case_ = new QCheckBox(" Match &case", this);
  whole_word_ = new QCheckBox(" Match &whole word", this);
  match_case_->setChecked(session().match_case);
  whole_word_->setChecked(session().whole_word);
  auto* scope = new QGroupBox("Scope", this);
  selection_only_ = new QRadioButton("&Selection only", scope);
  whole_document_ = new QRadioButton("Whole &document", scope);
  (session().selection_only ? selection_only_ : whole_document_)->setChecked(true);
  auto* scope_layout = new QVBoxLayout(scope);
  scope_layout->addWidget(selection_only_);
  scope_layout->addWidget(whole_document_);

  auto* find_label = new QLabel("F&ind:", this);
  find_label->setBuddy(find_);
  auto* replace_label = new QLabel("Re&place:", this);
  replace_label->setBuddy(replace_);
  auto* next = new QPushButton(" Find &next", this);
  auto* one = new QPushButton(" &Replace", this);
  auto* all = new QPushButton("Replace &All", this);
  auto* cancel = new QPushButton("Cancel", this);
  next->setDefault(true);
  // The buttons call the editor's slots, and each slot reads the dialog through store().
  connect(next, &QPushButton::clicked, &editor, &EditorWindow::find_next);
  connect(one, &QPushButton::clicked, &editor, &EditorWindow::replace_one);
  connect(all, &QPushButton::clicked, &editor, &EditorWindow::replace_all);
  connect(cancel, &QPushButton::clicked, this, &QDialog::close);

  auto* grid = new QGridLayout(this);
  grid->addWidget(find_label, 0, 0);
  grid->addWidget(find_, 0, 1);
  grid->addWidget(replace_label, 1, 0);
  grid->addWidget(replace_, 1, 1);
  grid->addWidget(match_case_, 2, 1);
  grid->addWidget(whole_word_, 3, 1);
  grid->addWidget(scope, 4, 0, 1, 2);
  auto* buttons = new QVBoxLayout;
  for (auto* b : {next, one, all, cancel}) buttons->addWidget(b);
  buttons->addStretch();
  grid->addLayout(buttons, 0, 2, 5, 1);
  find_->setMinimumWidth(find_->fontMetrics().horizontalAdvance('x') * 32);
  // Whenever the dialog finishes, its fields are saved so F3 and later dialogs reuse them.
  connect(this, &QDialog::finished, this, [this] { store(); });
}

void FindReplaceDialog::store() {
  Session& s = session();
  s.find = find_->text();
  s.replace = replace_->text();
  s.match_case = match_case_->isChecked();
  s.whole_word = whole_word_->isChecked();
  s.selection_only = selection_only_->isChecked();
}

// ---- Live check -----------------------------------------------------------------------------

void EditorWindow::check_now() {
  // Stopping the pending timer keeps the same text from being checked twice.
  check_timer_->stop();
  start_check();
}

void EditorWindow::start_check() {
  // In-memory texts, and hosts with no check_options, are never checked.
  if (in_memory_ || !host_.check_options) return;
  if (check_thread_ != nullptr) {
    check_again_ = true;  // one check at a time; the newest text goes next
    return;
  }
  const auto options = host_.check_options();
  // If the host gives no options, no check runs.
  if (!options) return;
  // Each started check gets a new number, and check_done only shows a result whose number is still
  // the latest.
  const unsigned generation = ++check_generation_;
  // The worker gets an encoded copy of the text and the path, so it never touches the widget.
  std::string bytes = editor::encode_file(plain_text(), format_);
  std::filesystem::path source = file_.toStdString();
  check_thread_ = QThread::create([this, generation, bytes = std::move(bytes),
                                   source = std::move(source), options = *options] {
    auto problem = editor::check_source(bytes, source, options);
    // Queued, so check_done runs on the window's thread rather than the worker's.
    QMetaObject::invokeMethod(
        this, [this, generation, problem] { check_done(generation, problem); },
        Qt::QueuedConnection);
  });
  // The thread object deletes itself once it has finished.
  connect(check_thread_, &QThread::finished, check_thread_, &QObject::deleteLater);
  check_thread_->start(QThread::LowPriority);
}

void EditorWindow::check_done(unsigned generation, std::optional<editor::CheckProblem> problem) {
  // The queued call can arrive before the worker's function has fully returned, so the thread is
  // waited on before the pointer is dropped.
  check_thread_->wait();
  check_thread_ = nullptr;
  if (generation == check_generation_) {
    problem_ = std::move(problem);
    mark_problem();
  }
  // If a check was asked for while this one ran, it starts now with the newest text.
  if (std::exchange(check_again_, false)) start_check();
}

void EditorWindow::mark_problem() {
  QList<QTextEdit::ExtraSelection> marks;
  // marked_line_ is 0 when there is no problem or the problem has no line.
  marked_line_ = problem_ ? problem_->line : 0;
  if (problem_ && problem_->line > 0) {
    const QTextBlock block = text_->document()->findBlockByNumber(problem_->line - 1);
    if (block.isValid()) {
      QTextEdit::ExtraSelection mark;
      mark.cursor = QTextCursor(block);
      mark.format.setBackground(QColor(0xFF, 0xD8, 0xD8));
      // FullWidthSelection shades the whole width of the line, not just its text.
      mark.format.setProperty(QTextFormat::FullWidthSelection, true);
      mark.format.setToolTip(QString::fromStdString(problem_->message));
      marks << mark;
    }
  }
  text_->setExtraSelections(marks);
  // Field 3 shows nothing, "Line N: message", or the message alone.
  if (!problem_) {
    status_[3]->clear();
  } else if (problem_->line > 0) {
    status_[3]->setText(QString(" Line %1: %2").arg(problem_->line).arg(qs(problem_->message)));
  } else {
    status_[3]->setText(" " + qs(problem_->message));
  }
  // The tooltip repeats the text, which can be wider than the field.
  status_[3]->setToolTip(status_[3]->text());
}

// ---- Printing --------------------------------------------------------------------------------

void EditorWindow::print_command() {
  QPrinter printer(QPrinter::HighResolution);
  QPrintDialog dialog(&printer, this);
  // With selection and page range turned off, the whole document is always printed.
  dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
  dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
  if (dialog.exec() == QDialog::Accepted) print_to(printer);
}

void EditorWindow::pdf_command() {
  // The default name adds ".pdf" to the full file name, so "/a/b.seq" gives "/a/b.seq.pdf".
  QString name = file_.isEmpty() ? QString("untitled.pdf") : file_ + ".pdf";
  name = QFileDialog::getSaveFileName(this, " Print to PDF", name, "PDF files (*.pdf)");
  if (!name.isEmpty()) print_pdf(name);
}

bool EditorWindow::print_pdf(const QString& path) {
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(path);
  return print_to(printer);
}

bool EditorWindow::print_to(QPrinter& printer) {
  // The point size comes from the shared Print Text Size setting.
  QFont font("Courier New", session().print_points);
  font.setStyleHint(QFont::TypeWriter);
  font.setFixedPitch(true);
  QPainter painter;
  if (!painter.begin(&printer)) {
    box(this, editor::kPrintTitle, qs(editor::kPrintStartDoc));
    return false;
  }
  painter.setFont(font);
  // Measured on the printer, so all metrics are in printer units, which suits the high-resolution
  // page.
  const QFontMetrics fm(font, &printer);
  editor::PageMetrics m;
  m.width = printer.width();
  m.height = printer.height();
  m.char_width = fm.horizontalAdvance('A');
  m.line_height = fm.lineSpacing();
  // layout_pages splits the text into pages with a header, rows and a footer, and places the
  // rules.
  const auto layout = editor::layout_pages(plain_text(), file_.toStdU16String(), m);

  // A small window lets the user stop between pages.
  QDialog progress(this);
  progress.setWindowTitle(" Printing");
  // Set by the Cancel button; processEvents lets the click arrive before each page.
  bool cancelled = false;
  auto* label = new QLabel(&progress);
  auto* cancel = new QPushButton("Cancel", &progress);
  connect(cancel, &QPushButton::clicked, &progress, [&cancelled] { cancelled = true; });
  auto* layout_box = new QVBoxLayout(&progress);
  layout_box->addWidget(label);
  layout_box->addWidget(cancel);
  progress.show();

  // The pen is one twelfth of the line height, but at least 1; a line height of 120 gives 10.
  painter.setPen(QPen(Qt::black, std::max(1, m.line_height / 12)));
  const int ascent = fm.ascent();
  int number = 0;
  for (const auto& page : layout.pages) {
    ++number;
    label->setText(QString("Printing page %1 of %2").arg(number).arg(layout.pages.size()));
    QApplication::processEvents();
    if (cancelled) break;
    // A new page is started before every page after the first.
    if (number > 1 && !printer.newPage()) {
      box(this, editor::kPrintTitle, qs(format(editor::kPrintStartPage.data(), number)));
      painter.end();
      return false;
    }
    painter.drawText(layout.left, layout.header_top + ascent, qs(page.header));
    painter.drawLine(layout.left, layout.top_rule, layout.right, layout.top_rule);
    painter.drawLine(layout.left, layout.bottom_rule, layout.right, layout.bottom_rule);
    int y = layout.text_top;
    for (const auto& row : page.rows) {
      painter.drawText(layout.left, y + ascent, qs(row));
      y += m.line_height;
    }
    const QString footer = qs(page.footer);
    // The footer is centred: with a width of 5000 and a footer 400 wide, x is 2300.
    painter.drawText((m.width - fm.horizontalAdvance(footer)) / 2, layout.footer_top + ascent,
                     footer);
  }
  if (!painter.end()) {
    box(this, editor::kPrintTitle, qs(format(editor::kPrintEndPage.data(), number)));
    return false;
  }
  // After a cancel this returns false, even though the printed pages were completed.
  return !cancelled;
}

}  // namespace murivel::ui
