#pragma once
// The sequence editor window: one file (or a caller's text) in a text control
// with colouring, a live compile check, search and replace, and printing. The
// rules of the text live in editor/text.h; this is the view over them.
#include <QDialog>
#include <QMainWindow>
#include <QPointer>
#include <functional>
#include <optional>

#include "editor/source_check.h"
#include "editor/text.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPrinter;
class QRadioButton;
class QThread;
class QTimer;

namespace murivel::ui {

// What the editor needs from the program around it.
struct EditorHost {
  std::function<void()> open_help;                                 // Help ▸ Editor Help
  std::function<std::optional<editor::CheckOptions>()> check_options;  // none: no live check
};

class FindReplaceDialog;

class EditorWindow final : public QMainWindow {
  Q_OBJECT
 public:
  // Opens `file` (empty: a new file) with the caret at the start of `line`
  // (0: none). An editor already open on the file is raised instead. Null when
  // the file could not be opened (the user was told) or the user declined to
  // create it.
  static EditorWindow* open_file(QWidget* parent, const QString& file, int line,
                                 const EditorHost& host);
  // In-memory mode: `done` receives the text saved, or none when closed unsaved.
  static EditorWindow* open_text(QWidget* parent, const QString& text,
                                 std::function<void(std::optional<QString>)> done,
                                 const EditorHost& host);
  ~EditorWindow() override;

  QPlainTextEdit* text_edit() const { return text_; }
  QString file_name() const { return file_; }
  QString status_text(int part) const;  // 0 insert/overwrite, 1 row, 2 column, 3 check
  int marked_line() const { return marked_line_; }
  bool check_running() const { return check_thread_ != nullptr; }
  FindReplaceDialog* find_dialog() const { return find_dialog_; }

  void goto_line(int line);
  void find_next();
  void replace_one();
  void replace_all();
  bool save_command();
  // Prints with the page layout; false after a failure (already shown) or Cancel.
  bool print_to(QPrinter& printer);
  bool print_pdf(const QString& path);
  void check_now();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  EditorWindow(QWidget* parent, const EditorHost& host);
  void build_menu();
  bool load(const QString& path);
  bool maybe_save();
  bool save_text(bool ask_name);
  void set_file(const QString& path);
  void update_status();
  void apply(const editor::Change& change);
  void indent(bool back);
  void show_find_dialog();
  void print_command();
  void pdf_command();
  void start_check();
  void check_done(unsigned generation, std::optional<editor::CheckProblem> problem);
  void mark_problem();
  std::u16string plain_text() const;

  EditorHost host_;
  bool in_memory_ = false;
  bool handed_back_ = false;
  std::function<void(std::optional<QString>)> done_;
  QString file_;
  editor::FileFormat format_;
  QPlainTextEdit* text_ = nullptr;
  QLabel* status_[4] = {};
  QTimer* status_timer_ = nullptr;
  QTimer* check_timer_ = nullptr;
  QThread* check_thread_ = nullptr;
  bool check_again_ = false;
  unsigned check_generation_ = 0;
  std::optional<editor::CheckProblem> problem_;
  int marked_line_ = 0;
  QPointer<FindReplaceDialog> find_dialog_;
  QList<QAction*> file_actions_;
};

// The modeless Find / Replace dialog of one editor window.
class FindReplaceDialog final : public QDialog {
  Q_OBJECT
 public:
  explicit FindReplaceDialog(EditorWindow& editor);
  QLineEdit* find_field() const { return find_; }
  QLineEdit* replace_field() const { return replace_; }
  // Copies the fields into the search settings kept between openings.
  void store();

 private:
  QLineEdit* find_;
  QLineEdit* replace_;
  QCheckBox* match_case_;
  QCheckBox* whole_word_;
  QRadioButton* selection_only_;
  QRadioButton* whole_document_;
};

}  // namespace murivel::ui
