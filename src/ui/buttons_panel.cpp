/*
 * Runs the Sequence Buttons panel, a modal dialog of mode radio buttons, page tabs, a grid of
 * sequence buttons, a run output pane and a run strip, all driven by the buttons model in model_.
 * Each user action calls into the model and then refresh() copies the model's view of every slot
 * onto the buttons. The panel also serves the model as its host, showing error boxes, the entry
 * dialog and the delete question, compiling and downloading on Install, and starting runs. For the
 * sequence runner it is the run host, with RunPacer pacing the steps. While a run prints output,
 * the pane takes the place of the controls that start or change runs.
 */
#include "ui/buttons_panel.h"

#include <QButtonGroup>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QTabBar>
#include <QUrl>
#include <QVBoxLayout>

#include "sequence/compiler.h"
#include "shell/project.h"
#include "shell/transfer_link.h"
#include "shell/unit_commands.h"
#include "sim/simulator.h"
#include "transfer/bootflash.h"
#include "ui/control_app.h"
#include "ui/main_window.h"
#include "ui/run_window.h"
#include "ui/transfer_dialogs.h"
#include "ui/unit_dialogs.h"

namespace murivel::ui {

namespace {

using buttons::Mode;

// The keys of the 28 buttons, row by row; shown on each button.
constexpr std::string_view kSlotKeys = "ABCDEFGHIJKLMNOPQRSTUVWXYZ,.";

// The explicit size lets views that have no terminating zero convert correctly.
QString qs(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Pairs a model mode with the caption of its radio button.
struct ModeButton {
  Mode mode;
  const char* caption;
};
// In the order the panel shows them, after Project.
constexpr ModeButton kModeButtons[] = {
    {Mode::kNew, "&New"},     {Mode::kInstall, "&Install"}, {Mode::kDelete, "&Delete"},
    {Mode::kCut, "C&ut"},     {Mode::kPaste, "P&aste"},     {Mode::kRename, "Re&name"},
    {Mode::kEdit, "&Edit"},   {Mode::kRun, "&Run"},
};

}  // namespace

// --- Add / Rename -------------------------------------------------------------------

ButtonEntryDialog::ButtonEntryDialog(const buttons::Entry& initial, bool rename, QWidget* parent)
    : QDialog(parent) {
  setWindowTitle(qs(rename ? buttons::kRenameTitle : buttons::kAddTitle));
  // Both fields start from the given entry, so Rename opens with the current legend and file.
  legend_ = new QLineEdit(qs(initial.legend), this);
  filename_ = new QLineEdit(qs(initial.filename), this);
  filename_->setMinimumWidth(360);
  auto* browse = new QPushButton("&Browse...", this);
  auto* file_row = new QHBoxLayout;
  file_row->addWidget(filename_, 1);
  file_row->addWidget(browse);
  auto* form = new QFormLayout;
  form->addRow("&Legend", legend_);
  form->addRow("&Filename", file_row);
  auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(box);
  connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(browse, &QPushButton::clicked, this, [this, rename] {
    // Rename's chooser starts in the working folder and leaves it as it was.
    const QString start = rename ? QDir::currentPath() : QString();
    QFileDialog chooser(this, " Button File", start,
                        "Sequence file (*.seq);;Include file (*.inc);;All files (*)");
    chooser.setDefaultSuffix("seq");
    chooser.setFileMode(QFileDialog::ExistingFile);
    const QString cwd = QDir::currentPath();
    // Only the first chosen file is used; Cancel leaves the field as it was.
    if (chooser.exec() == QDialog::Accepted && !chooser.selectedFiles().isEmpty())
      filename_->setText(chooser.selectedFiles().front());
    QDir::setCurrent(cwd);
  });
}

buttons::Entry ButtonEntryDialog::entry() const {
  // Returns the texts as typed; accept() has already checked them when the dialog was accepted.
  return {legend_->text().toStdString(), filename_->text().toStdString()};
}

void ButtonEntryDialog::accept() {
  // Refused here so that the user can mend the text instead of losing it.
  for (QLineEdit* field : {legend_, filename_}) {
    if (Status ok = buttons::check_entry_text(field->text().toStdString()); !ok) {
      QMessageBox::critical(this, windowTitle(), qs(ok.error));
      field->setFocus();
      return;
    }
  }
  QDialog::accept();
}

// --- The panel ----------------------------------------------------------------------

ButtonsPanel::ButtonsPanel(ControlApp& control, bool with_install, QWidget* parent)
    : QDialog(parent), control_(control), runner_(control.runner()), with_install_(with_install) {
  setWindowTitle(" Sequence Buttons");
  setAcceptDrops(true);

  auto* action_box = new QWidget(this);
  action_box_ = action_box;
  auto* action_row = new QHBoxLayout(action_box);
  action_row->setContentsMargins(0, 0, 0, 0);
  project_ = new QPushButton("&Project...", this);
  project_->setAutoDefault(false);
  action_row->addWidget(project_);
  mode_group_ = new QButtonGroup(this);
  for (const auto& m : kModeButtons) {
    // Without Install, modes_ has no entry for it, so mode_button returns nullptr for that mode.
    if (m.mode == Mode::kInstall && !with_install_) continue;
    auto* b = new QRadioButton(m.caption, action_box);
    modes_[m.mode] = b;
    mode_group_->addButton(b);
    action_row->addWidget(b);
    // A click only asks the model for the mode; the checked state is then set from the model in
    // refresh().
    connect(b, &QRadioButton::clicked, this, [this, mode = m.mode] {
      model_.choose_mode(mode);
      refresh();
    });
  }
  action_row->addStretch(1);

  tabs_ = new QTabBar(this);
  // Tabs are labelled from 1, while the tab index passed to select_page counts from 0.
  for (int p = 1; p <= buttons::kPages; ++p) tabs_->addTab(QString("  %1").arg(p));
  connect(tabs_, &QTabBar::currentChanged, this, [this](int page) {
    model_.select_page(page);
    refresh();
  });

  grid_ = new QWidget(this);
  // Right-clicks on the grid background and on a button both reach context_menu in grid
  // coordinates; a button's point is mapped into the grid first.
  grid_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(grid_, &QWidget::customContextMenuRequested, this,
          [this](QPoint at) { context_menu(at); });
  auto* grid = new QGridLayout(grid_);
  grid->setSpacing(4);
  for (int i = 0; i < buttons::kSlotsPerPage; ++i) {
    auto* b = new QPushButton(grid_);
    b->setAutoDefault(false);
    b->setMinimumSize(150, 44);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    policy.setRetainSizeWhenHidden(true);  // the grid keeps its 7 x 4 shape
    b->setSizePolicy(policy);
    b->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(b, &QPushButton::customContextMenuRequested, this,
            [this, b](QPoint at) { context_menu(b->mapTo(grid_, at)); });
    connect(b, &QPushButton::clicked, this, [this, i] { clicked(i); });
    // Slot i sits at row i / kGridColumns and column i % kGridColumns, so slot index = row *
    // kGridColumns + column.
    grid->addWidget(b, i / buttons::kGridColumns, i % buttons::kGridColumns);
    buttons_[static_cast<std::size_t>(i)] = b;
    // Each slot's key comes from kSlotKeys, which has 28 characters, so the loop needs
    // kSlotsPerPage of at most 28.
    auto* key = new QShortcut(QKeySequence(QString(QChar(kSlotKeys[static_cast<std::size_t>(i)]))),
                              this);
    connect(key, &QShortcut::activated, this, [this, b] {
      // The key clicks only a visible, enabled button, so hidden slots and the run view ignore it.
      if (b->isVisible() && b->isEnabled()) b->click();
    });
  }
  for (int p = 0; p < buttons::kPages; ++p) {
    // (p + 1) % 10 maps the first nine pages to Ctrl+1..Ctrl+9 and the tenth to Ctrl+0; the keys
    // do nothing while the tabs are disabled.
    auto* key = new QShortcut(QKeySequence(Qt::CTRL | (Qt::Key_0 + (p + 1) % 10)), this);
    connect(key, &QShortcut::activated, this, [this, p] {
      if (tabs_->isEnabled()) tabs_->setCurrentIndex(p);
    });
  }
  auto* undo = new QShortcut(QKeySequence::Undo, this);
  connect(undo, &QShortcut::activated, this, [this] {
    model_.undo();
    refresh();
  });

  // The pane stays hidden until the first run output arrives.
  pane_ = new QPlainTextEdit(this);
  pane_->setReadOnly(true);
  pane_->hide();

  units_ = new UnitSelectorBox("Unit", true, this);
  // The selector writes the app's current unit directly, without going through the model.
  connect(units_, &UnitSelectorBox::unit_chosen, this,
          [this](int unit) { control_.app().set_current_unit(unit); });
  strip_ = new RunControlStrip(this);
  done_ = new QPushButton("D&one", this);
  done_->setAutoDefault(false);
  connect(done_, &QPushButton::clicked, this, &QDialog::accept);

  auto* bottom = new QHBoxLayout;
  bottom->addWidget(units_);
  bottom->addWidget(strip_, 1);
  bottom->addWidget(done_, 0, Qt::AlignBottom);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(action_box);
  layout->addWidget(tabs_);
  layout->addWidget(grid_, 1);
  layout->addWidget(pane_, 1);
  layout->addLayout(bottom);

  // The pacer is made after the strip, which it is given by reference.
  pacer_ = new RunPacer(control_, runner_, *strip_, this);
  connect(project_, &QPushButton::clicked, this, &ButtonsPanel::choose_project);

  // The page saved by the last panel is restored before open_project, which then sets the tab from
  // the model's page.
  model_.select_page(control_.buttons_page);
  open_project();
}

// The page is kept for the next panel, an active run is stopped, and run_step is cleared so the
// control no longer calls step() on this panel.
ButtonsPanel::~ButtonsPanel() {
  control_.buttons_page = model_.page();
  if (runner_.active()) runner_.stop_run();
  control_.run_step = nullptr;
}

QRadioButton* ButtonsPanel::mode_button(Mode mode) const {
  auto it = modes_.find(mode);
  return it == modes_.end() ? nullptr : it->second;
}

void ButtonsPanel::open_project() {
  const auto& options = control_.app().options;
  // The link counts as usable when the check is skipped or the unit answers the probe.
  const bool usable =
      options.skip_link_check || control_.unit_link().probe_link(2) == link::ProbeResult::kAnswered;
  const std::string path = shell::resolve_project_file();
  const bool loaded = model_.open(path, usable);
  // The title changes only when a project file was found.
  if (!path.empty()) setWindowTitle(qs(model_.title()));
  // A failed load sets the project notice as idle job; done() clears it if it is still set.
  if (!loaded) control_.set_idle_job(shell::IdleJob::kProjectNotice);
  tabs_->setCurrentIndex(model_.page());
  // set_up fills the selector from the app state and returns the unit it shows.
  saved_unit_ = units_->set_up(control_.app());
  control_.window().set_message(QString());
  strip_->blank();
  refresh();
}

// Returns true when the panel may go on: without changes nothing is asked, Cancel gives false, and
// No, the default, goes on without saving.
bool ButtonsPanel::offer_save() {
  if (!model_.modified()) return true;
  QMessageBox box(QMessageBox::Question, " Save changes", "Save project changes?",
                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, this);
  box.setDefaultButton(QMessageBox::No);
  const int answer = box.exec();
  if (answer == QMessageBox::Cancel) return false;
  if (answer == QMessageBox::Yes) {
    if (Status saved = model_.save(); !saved) {
      QMessageBox::critical(this, " Save changes", qs(saved.error));
      return false;  // nothing is lost: the panel stays with its changes
    }
  }
  return true;
}

void ButtonsPanel::choose_project() {
  // A save-mode chooser without overwrite confirmation, so either an existing project or a new
  // file name can be chosen.
  QFileDialog chooser(this, " Project", QString(), "Project file (*.efx)");
  chooser.setDefaultSuffix("efx");
  chooser.setAcceptMode(QFileDialog::AcceptSave);
  chooser.setOption(QFileDialog::DontConfirmOverwrite);
  if (chooser.exec() == QDialog::Accepted && !chooser.selectedFiles().isEmpty()) {
    // Cancel at the question keeps the current project and its changes.
    if (offer_save()) {
      const std::string path = chooser.selectedFiles().front().toStdString();
      // When switch_project returns false, the model's project file is stored as the project
      // location and any warning from that is shown.
      if (!model_.switch_project(path)) {
        if (auto warning = shell::store_project_location(model_.project_file().string()))
          QMessageBox::warning(this, qs(warning->title), qs(warning->text));
      }
      setWindowTitle(qs(model_.title()));
    }
  }
  // The panel returns to Run mode whether a project was chosen or not.
  model_.choose_mode(Mode::kRun);
  refresh();
}

// Cancel at the save question keeps the panel open; otherwise any run is stopped, the model
// closed, the project location stored, and the project notice cleared only if it is still the idle
// job.
void ButtonsPanel::done(int result) {
  if (!offer_save()) return;
  if (runner_.active()) runner_.stop_run();
  model_.close();
  if (!model_.project_file().empty()) {
    if (auto warning = shell::store_project_location(model_.project_file().string()))
      QMessageBox::warning(this, qs(warning->title), qs(warning->text));
  }
  if (control_.idle_job() == shell::IdleJob::kProjectNotice) control_.set_idle_job(shell::IdleJob::kNone);
  QDialog::done(result);
}

void ButtonsPanel::refresh() {
  // Each mode button's enabled state follows the model, and the model's current mode is checked.
  for (const auto& [mode, b] : modes_) {
    b->setEnabled(model_.mode_enabled(mode));
    if (mode == model_.mode()) b->setChecked(true);
  }
  const int page = model_.page();
  for (int i = 0; i < buttons::kSlotsPerPage; ++i) {
    QPushButton* b = buttons_[static_cast<std::size_t>(i)];
    const auto v = model_.view(i);
    QString text = qs(v.text).replace('&', "&&");  // a caption's & is shown, not a mnemonic
    // running_ holds a slot index across all pages, page * kSlotsPerPage + slot, so the marker
    // shows only on the page the run started from.
    const bool running = running_ == page * buttons::kSlotsPerPage + i;
    // Only visible, non-flat buttons get the run marker and their key hint on a second line.
    if (v.visible && !v.flat) {
      if (running) text = QString::fromUtf8("\u25B6 ") + text;
      text += QString("\n[%1]").arg(QChar(kSlotKeys[static_cast<std::size_t>(i)]));
    }
    b->setText(text);
    b->setFlat(v.flat);
    b->setEnabled(v.enabled);
    b->setVisible(v.visible);
    QFont f = b->font();
    f.setBold(running);
    b->setFont(f);
    // An empty style sheet returns a button that no longer runs to the default look.
    b->setStyleSheet(running ? "QPushButton { background: #2e7d32; color: white; }" : QString());
  }
}

// started_slot_ holds the absolute slot only while model_.click runs, so a start_run reached
// during that call can record which button started the run; it is -1 at any other time.
void ButtonsPanel::clicked(int index) {
  started_slot_ = model_.page() * buttons::kSlotsPerPage + index;
  model_.click(index);
  started_slot_ = -1;
  refresh();
}

buttons::GridArea ButtonsPanel::grid_area() const {
  const QRect first = buttons_.front()->geometry();
  const QRect last = buttons_.back()->geometry();
  // QRect's right() and bottom() are inclusive, so one is added to get the width and height of the
  // area from the first button to the last.
  return {first.left(), first.top(), last.right() + 1 - first.left(),
          last.bottom() + 1 - first.top()};
}

void ButtonsPanel::context_menu(QPoint at_grid) {
  const auto slot = buttons::slot_at(grid_area(), at_grid.x(), at_grid.y());
  // No menu opens outside the slots or while a run is active.
  if (!slot || runner_.active()) return;
  const int i = *slot;
  QMenu menu(this);
  QPushButton* b = buttons_[static_cast<std::size_t>(i)];
  // A visible slot in use offers actions on its button; any other slot offers New and Paste, with
  // Paste enabled only when the model has something to paste.
  if (b->isVisible() && model_.slot(i).used()) {
    menu.addAction("Cut", this, [this, i] { model_.menu_cut(i); });
    menu.addAction("Edit", this, [this, i] { model_.menu_edit(i); });
    menu.addAction("Rename", this, [this, i] { model_.menu_rename(i); });
    menu.addAction("Delete", this, [this, i] { model_.menu_delete(i); });
    menu.addAction("Install", this, [this, i] { model_.menu_install(i); });
  } else {
    menu.addAction("New", this, [this, i] { model_.menu_new(i); });
    menu.addAction("Paste", this, [this, i] { model_.menu_paste(i); })
        ->setEnabled(model_.can_paste());
  }
  menu.addAction("    -")->setEnabled(false);
  menu.exec(grid_->mapToGlobal(at_grid));
  // Refreshed after the menu closes, whether or not an action was chosen.
  refresh();
}

void ButtonsPanel::dragEnterEvent(QDragEnterEvent* event) {
  // Only drags that carry URLs are accepted.
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void ButtonsPanel::dropEvent(QDropEvent* event) {
  QStringList files;
  // URLs that are not local files are left out of the drop.
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile()) files << url.toLocalFile();
  drop_files(files, event->position().toPoint());
  event->acceptProposedAction();
}

void ButtonsPanel::drop_files(const QStringList& files, QPoint at) {
  std::vector<std::string> names;
  for (const QString& f : files) names.push_back(f.toStdString());
  // The drop point arrives in panel coordinates and is mapped into the grid before the model picks
  // the slot.
  const QPoint in_grid = grid_->mapFrom(this, at);
  model_.drop(names, grid_area(), in_grid.x(), in_grid.y());
  refresh();
}

// --- PanelHost ----------------------------------------------------------------------

void ButtonsPanel::error_box(std::string_view title, std::string_view text) {
  QMessageBox::critical(this, qs(title), qs(text));
}

void ButtonsPanel::start_run(const std::filesystem::path& file) {
  sequence::StartOptions options;
  options.rate = control_.app().settings.field_rate;
  if (!control_.app().options.skip_std_include)
    options.standard_include = sequence::standard_include_path();
  // run_step is set before the run starts so the control's idle steps reach this panel's pacer.
  control_.run_step = [this] { step(); };
  const int slot = started_slot_;
  // The SourceFolder object lasts only for the start call.
  buttons::SourceFolder folder(file);
  // The run marker is set only when the runner accepts the run.
  if (runner_.start_run(*this, std::filesystem::absolute(file), options)) {
    running_ = slot;
    refresh();
    step();  // the first lines go out now, not at the next idle moment
  }
}

void ButtonsPanel::open_editor(const std::filesystem::path& file) {
  open_in_editor(control_, file.string(), 0);
}

std::optional<buttons::Entry> ButtonsPanel::entry_dialog(const buttons::Entry& initial,
                                                         bool rename) {
  ButtonEntryDialog dialog(initial, rename, this);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.entry();
}

bool ButtonsPanel::confirm_delete() {
  QMessageBox box(QMessageBox::Question, " Delete button",
                  "Delete button? Note this will not delete\n the associated sequence file.",
                  QMessageBox::Ok | QMessageBox::Cancel, this);
  box.setDefaultButton(QMessageBox::Cancel);
  return box.exec() == QMessageBox::Ok;
}

void ButtonsPanel::install(const std::filesystem::path& source,
                          const std::filesystem::path& output, const std::string& legend) {
  sequence::CompileOptions options;
  options.source = std::filesystem::absolute(source);
  options.output = std::filesystem::absolute(output);
  options.title = legend;
  if (!control_.app().options.skip_std_include)
    options.standard_include = sequence::standard_include_path();
  // The compiler gets the app's current unit along with the paths, title and include folders.
  options.unit = control_.app().current_unit();
  options.include_folder = sequence::include_folder_from_environment();
  sequence::CompileResult result;
  {
    // The inner block ends the SourceFolder's life before any error box or download.
    buttons::SourceFolder folder(options.source);
    result = sequence::compile(options);
  }
  if (!result.ok()) {
    QMessageBox box(QMessageBox::Critical, " Compile",
                    qs(sequence::error_text(*result.error)) + "\n\nEdit file?",
                    QMessageBox::Yes | QMessageBox::No, this);
    // Yes opens the editor at the file and line the compiler reported.
    if (box.exec() == QMessageBox::Yes) open_in_editor(control_, result.error->file, result.error->line);
    return;
  }
  // The embedded simulated unit serves TFTP on a port of its own.
  const int port = control_.simulator() != nullptr ? control_.simulator()->tftp_port() : 0;
  // Port 0 is passed when there is no embedded simulator.
  shell::TransferLink link(control_.unit_link(), static_cast<std::uint16_t>(port));
  DialogInteraction ui(this, link);
  // The progress dialog shows how it went.
  (void)transfer::download_file(link, ui, options.output->string(), "/sequence/");
}

// --- RunHost ------------------------------------------------------------------------

void ButtonsPanel::step() {
  // Run steps are paced by RunPacer.
  pacer_->step();
}

void ButtonsPanel::show_run_view(bool on) {
  // The output pane takes the place of everything that starts or changes a run.
  for (QWidget* w : std::initializer_list<QWidget*>{action_box_, tabs_, grid_, units_}) {
    w->setVisible(!on);
    w->setEnabled(!on);
  }
  pane_->setVisible(on);
  pane_->setEnabled(on);
}

void ButtonsPanel::run_started() {
  pacer_->run_started();
}

void ButtonsPanel::run_finished() {
  pacer_->run_finished();
  // The pane is emptied and the controls come back when the run is finished.
  pane_->clear();
  show_run_view(false);
}

// The run marker is cleared, and the unit selector is set up again from the app state, since a run
// can change the current unit.
void ButtonsPanel::sequence_ended() {
  strip_->set_running(false);
  running_ = -1;
  units_->set_up(control_.app());
  refresh();
}

void ButtonsPanel::show_line(int number) {
  strip_->show_line(number);
}

void ButtonsPanel::set_skip_enabled(bool on) {
  strip_->skip()->setEnabled(on);
}

void ButtonsPanel::set_pause_text(std::string_view text) {
  strip_->set_pause_text(text);
}

void ButtonsPanel::output(std::string_view text) {
  // The first output of a run switches to the run view and replaces the pane's text; later output
  // is appended.
  if (pane_->isHidden()) {
    show_run_view(true);
    pane_->setPlainText(qs(text));
  } else {
    pane_->appendPlainText(qs(text));
  }
}

void ButtonsPanel::message_line(std::string_view text) {
  control_.message_line(text);
}

void ButtonsPanel::error_box(const sequence::RunError& error) {
  QMessageBox box(QMessageBox::Critical, " Sequence", qs(error.text()),
                  error.offer_edit ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok, this);
  if (box.exec() == QMessageBox::Yes) open_in_editor(control_, std::filesystem::absolute(error.file).string(), error.line);
}

int ButtonsPanel::current_unit() const {
  return control_.app().current_unit();
}

void ButtonsPanel::set_current_unit(int unit) {
  control_.app().set_current_unit(unit);
}

// Whether the run may go on is decided by the pacer.
bool ButtonsPanel::yield() {
  return pacer_->yield();
}

// --- Entry from the main window -----------------------------------------------------

void install_buttons_commands(ControlApp& control) {
  MainWindow& w = control.window();
  // Each opening makes a new panel on the stack and runs it modally, so it is destroyed when it
  // closes.
  auto open = [&control](bool with_install) {
    ButtonsPanel panel(control, with_install, &control.window());
    panel.exec();
  };
  // The menu command opens the panel with Install mode; a right-click on the main window opens it
  // without Install.
  w.set_command_handler(shell::Command::kButtons, [open] { open(true); });
  w.setContextMenuPolicy(Qt::CustomContextMenu);
  QObject::connect(&w, &QWidget::customContextMenuRequested, &w, [open] { open(false); });
}

}  // namespace murivel::ui
