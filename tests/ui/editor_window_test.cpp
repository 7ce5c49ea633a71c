/*
 * Tests the sequence editor window: keys, indenting and the status bar, the Find/Replace dialog,
 * the compile-error path from the main window, and printing to PDF. Input files are written to one
 * shared temporary folder. Message boxes raised by saving or closing are answered through
 * when_modal, which is set up before the call that raises them.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QShortcut>
#include <QTextBlock>
#include <QTimer>
#include <filesystem>
#include <fstream>

#include "support/widgets.h"
#include "shell/window_model.h"
#include "ui/control_app.h"
#include "ui/editor_window.h"
#include "ui/main_window.h"

namespace murivel::ui {
namespace {

using testing::wait_until;
using testing::when_modal;

namespace fs = std::filesystem;

// Sends only a key press, with no release, straight to the widget, so focus and the window system
// are bypassed.
void press(QWidget* w, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QKeyEvent down(QEvent::KeyPress, key, modifiers);
  QApplication::sendEvent(w, &down);
}

// Matches the action's full text, including any & mnemonic; returns nullptr when no action
// matches.
QAction* action(QWidget* w, const QString& text) {
  for (QAction* a : w->findChildren<QAction*>())
    if (a->text() == text) return a;
  return nullptr;
}

// Writes the bytes in binary mode, so CR LF line ends reach the file unchanged; returns the file's
// path.
fs::path scratch(const std::string& name, const std::string& bytes) {
  const fs::path dir = fs::temp_directory_path() / "editor-window-test";
  fs::create_directories(dir);
  std::ofstream(dir / name, std::ios::binary) << bytes;
  return dir / name;
}

// With MURIVEL_SCREENSHOTS set, windows are saved there for a person to look at.
void grab(QWidget* w, const QString& name) {
  const QByteArray dir = qgetenv("MURIVEL_SCREENSHOTS");
  if (dir.isEmpty()) return;
  // The condition is never true, so the full 300 ms pass and the window can draw before it is
  // grabbed.
  wait_until([] { return false; }, 300);
  w->grab().save(QString::fromUtf8(dir) + "/" + name + ".png");
}

int pdf_pages(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return -1;
  // Counts page objects by "/Type /Page" not followed by "s", so the "/Pages" tree nodes are left
  // out; Latin-1 keeps each byte as one character, and -1 means the file could not be opened.
  return QString::fromLatin1(f.readAll()).count(QRegularExpression("/Type\\s*/Page[^s]"));
}

TEST(EditorWindow, KeysMoveAndIndentAndTheStatusFollows) {
  const auto path = scratch("keys.seq", "RATE 50\r\n\tSEND 7 0 1\r\n");
  EditorWindow* w = EditorWindow::open_file(nullptr, QString::fromStdString(path.string()), 2, {});
  ASSERT_NE(w, nullptr);
  QPlainTextEdit* text = w->text_edit();
  EXPECT_EQ(w->windowTitle(), "Edit: " + QString::fromStdString(path.string()));
  EXPECT_EQ(text->toPlainText(), "RATE 50\n        SEND 7 0 1\n");
  EXPECT_EQ(w->status_text(1), " Row: 2");
  EXPECT_EQ(w->status_text(2), " Col: 1");
  EXPECT_EQ(w->status_text(0), " INS");

  // Tab moves the caret from column 1 to 5. Shift+Tab with no selection moves it back to 1, yet
  // the four spaces stay in the text, as checked below.
  press(text, Qt::Key_Tab);
  EXPECT_EQ(w->status_text(2), " Col: 5");
  press(text, Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(w->status_text(2), " Col: 1");
  // Insert switches to overwrite, and the second press switches back to insert.
  press(text, Qt::Key_Insert);
  EXPECT_EQ(w->status_text(0), " OVR");
  press(text, Qt::Key_Insert);

  const QString indented = "RATE 50\n            SEND 7 0 1\n";  // the Tab above added four
  EXPECT_EQ(text->toPlainText(), indented);
  text->selectAll();
  press(text, Qt::Key_Backtab, Qt::ShiftModifier);  // "RATE 50" has no indent: nothing
  EXPECT_EQ(text->toPlainText(), indented);
  QTextCursor c(text->document()->findBlockByNumber(1));
  c.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
  text->setTextCursor(c);
  press(text, Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(text->toPlainText(), "RATE 50\n        SEND 7 0 1\n");
  // Saving asks a question, answered Yes; the file is written with CR LF line ends restored.
  when_modal([](QWidget* m) { static_cast<QMessageBox*>(m)->done(QMessageBox::Yes); });
  ASSERT_TRUE(w->save_command());
  std::ifstream in(path, std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "RATE 50\r\n        SEND 7 0 1\r\n");
  w->close();
}

TEST(EditorWindow, FindAndReplaceFromTheDialog) {
  const auto path = scratch("find.seq", "WAIT 1\nwait 2\nWAIT 3\nWAIT 4\n");
  EditorWindow* w = EditorWindow::open_file(nullptr, QString::fromStdString(path.string()), 0, {});
  ASSERT_NE(w, nullptr);
  QPlainTextEdit* text = w->text_edit();
  action(w, "&Find/Replace...")->trigger();
  FindReplaceDialog* dialog = w->find_dialog();
  ASSERT_NE(dialog, nullptr);
  // The find field accepts at most 79 characters.
  EXPECT_EQ(dialog->find_field()->maxLength(), 79);
  grab(dialog, "find_replace");

  // An empty search is refused.
  QString refused;
  when_modal([&](QWidget* m) {
    refused = static_cast<QMessageBox*>(m)->text();
    static_cast<QMessageBox*>(m)->accept();
  });
  testing::find_control<QPushButton>(dialog, " Find next")->click();
  EXPECT_EQ(refused, "Nothing to find: the Find text is empty");

  dialog->find_field()->setText("wait");
  testing::find_control<QPushButton>(dialog, " Find next")->click();
  EXPECT_EQ(text->textCursor().selectionStart(), 0);
  auto* f3 = w->findChild<QShortcut*>();
  ASSERT_EQ(f3->key(), QKeySequence(Qt::Key_F3));
  emit f3->activated();  // F3 repeats from the caret
  // The search ignores case: "WAIT" at 0 matched first, and F3 finds "wait" at 7, just after "WAIT
  // 1\n".
  EXPECT_EQ(text->textCursor().selectionStart(), 7);
  EXPECT_EQ(text->textCursor().selectedText(), "wait");

  // Replace: the selection, then the next match is selected.
  dialog->replace_field()->setText("HOLD");
  testing::find_control<QPushButton>(dialog, " Replace")->click();
  EXPECT_TRUE(text->toPlainText().startsWith("WAIT 1\nHOLD 2\nWAIT 3"));
  // The next match, "WAIT 3", begins at 14: seven characters for "WAIT 1\n" plus seven for "HOLD
  // 2\n".
  EXPECT_EQ(text->textCursor().selectionStart(), 14);

  // Replace All within the selection (lines 3 and 4), case sensitive.
  QTextCursor c = text->textCursor();
  c.setPosition(14);
  c.setPosition(static_cast<int>(text->toPlainText().size()), QTextCursor::KeepAnchor);
  text->setTextCursor(c);
  for (auto* r : dialog->findChildren<QRadioButton*>())
    if (r->text() == "&Selection only") r->setChecked(true);
  dialog->find_field()->setText("WAIT");
  testing::find_control<QPushButton>(dialog, "Replace All")->click();
  EXPECT_EQ(text->toPlainText(), "WAIT 1\nHOLD 2\nHOLD 3\nHOLD 4\n");
  text->undo();  // one step undoes the whole Replace All
  EXPECT_EQ(text->toPlainText(), "WAIT 1\nHOLD 2\nWAIT 3\nWAIT 4\n");

  // A miss says so, titled " Find".
  dialog->find_field()->setText("zzz");
  QString title, said;
  when_modal([&](QWidget* m) {
    title = m->windowTitle();
    said = static_cast<QMessageBox*>(m)->text();
    static_cast<QMessageBox*>(m)->accept();
  });
  testing::find_control<QPushButton>(dialog, " Find next")->click();
  EXPECT_EQ(title, " Find");
  EXPECT_EQ(said, "Can't find zzz\n");
  // The text was changed, so closing asks to save; No discards the changes.
  when_modal([](QWidget* m) { static_cast<QMessageBox*>(m)->done(QMessageBox::No); });
  w->close();
}

TEST(EditorWindow, CompileErrorOpensTheEditorAtTheLineAndTheCheckMarksIt) {
  const auto path = scratch("broken.seq", "RATE 50\nSEND 7 0 FN_SETOUT 3\nBOGUS 1\nWAIT 00:00:01\n");
  ControlApp control({});
  ASSERT_TRUE(control.start());
  when_modal([&](QWidget* m) {
    auto* files = qobject_cast<QFileDialog*>(m);
    ASSERT_NE(files, nullptr);
    // Typed into the name field: selectFile() races the dialog's folder loading.
    auto* name = files->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(name, nullptr);
    name->setText(QString::fromStdString(path.string()));
    when_modal([](QWidget* box) {
      EXPECT_TRUE(static_cast<QMessageBox*>(box)->text().endsWith("\n\nEdit file?"));
      static_cast<QMessageBox*>(box)->done(QMessageBox::Yes);
    });
    // Accepting the file dialog starts the compile, whose error box is answered Yes by the handler
    // set just above.
    QMetaObject::invokeMethod(files, "accept");
  });
  control.window().action(shell::Command::kSequenceCompile)->trigger();

  EditorWindow* w = nullptr;
  ASSERT_TRUE(wait_until([&] {
    w = control.window().findChild<EditorWindow*>();
    return w != nullptr;
  }));
  EXPECT_EQ(w->file_name(), QString::fromStdString(path.string()));
  EXPECT_EQ(w->text_edit()->textCursor().blockNumber() + 1, 3);
  ASSERT_TRUE(wait_until([&] { return w->marked_line() == 3; }));
  EXPECT_EQ(w->status_text(3), " Line 3: 'BOGUS' is not a valid command.");
  grab(w, "editor");

  // Mending the line clears the mark once the background check has run.
  QTextCursor c(w->text_edit()->document()->findBlockByNumber(2));
  c.select(QTextCursor::BlockUnderCursor);
  // BlockUnderCursor also takes the line break before the block, so the inserted text starts with
  // a line break to keep the lines apart.
  c.insertText("\nREM mended");
  // The mark clears only after the background check has finished running.
  ASSERT_TRUE(wait_until([&] { return w->marked_line() == 0 && !w->check_running(); }));
  EXPECT_EQ(w->status_text(3), "");
  when_modal([](QWidget* m) { static_cast<QMessageBox*>(m)->done(QMessageBox::No); });
  w->close();
}

TEST(EditorWindow, PrintsToPdfOnAnyPage) {
  // One line of 31999 characters, long enough to fill more than three A4 pages.
  const auto path = scratch("long.seq", std::string(31999, 'x'));
  EditorWindow* w = EditorWindow::open_file(nullptr, QString::fromStdString(path.string()), 0, {});
  ASSERT_NE(w, nullptr);
  const QString pdf = QString::fromStdString((path.parent_path() / "long.pdf").string());
  ASSERT_TRUE(w->print_pdf(pdf));
  const int a4_pages = pdf_pages(pdf);
  EXPECT_GT(a4_pages, 3);

  // A label far narrower than the margins still prints, one character a row.
  QPrinter narrow(QPrinter::HighResolution);
  narrow.setOutputFormat(QPrinter::PdfFormat);
  narrow.setOutputFileName(pdf);
  narrow.setPageSize(QPageSize(QSizeF(10, 20), QPageSize::Millimeter));
  narrow.setPageMargins(QMarginsF(0, 0, 0, 0));
  w->text_edit()->setPlainText("ab\ncd");
  ASSERT_TRUE(w->print_to(narrow));
  // Four characters give four pages, so each 10 by 20 mm page holds only one row.
  EXPECT_EQ(pdf_pages(pdf), 4);
  // Clearing the modified flag lets the window close without asking to save.
  w->text_edit()->document()->setModified(false);
  w->close();
}

}  // namespace
}  // namespace murivel::ui
