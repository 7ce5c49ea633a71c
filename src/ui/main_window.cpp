/*
 * Builds the main window from four parts: a painted Background as the central widget, a menu bar
 * generated from shell::main_menu() with shortcuts and separators taken from a local table, and a
 * status bar holding the link text, unit text, two activity lamps, connection state and message
 * line. Each menu action starts disabled and is enabled only when set_command_handler connects a
 * handler to it. A lamp lights on signal_transmit or signal_receive, and a single-shot timer per
 * lamp darkens it kLampMs later. Dropped local files are filtered by shell::dropped_sequence_files
 * before sequence_files_dropped is emitted.
 */
#include "ui/main_window.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QStatusBar>

#include "ui/window_state.h"

namespace murivel::ui {

namespace {
// Used only once, in the constructor, to size the window for an 800 by 540 client area at start.
constexpr int kClientWidth = 800;
constexpr int kClientHeight = 540;
// How long a lamp stays lit after its last signal; each new signal restarts the timer, so steady
// traffic keeps the lamp lit.
constexpr int kLampMs = 200;
}  // namespace

// Our own background: a wall of sixteen monitors on a dark stage, drawn at any size.
class Background : public QWidget {
 public:
  explicit Background(MainWindow* parent) : QWidget(parent), window_(parent) {}
  void set_banner(const QString& text) {
    banner_ = text;
    update();
  }

 protected:
  // Everything is computed from the current width and height, so the picture scales with the
  // window and nothing is cached between paints.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, height());
    sky.setColorAt(0, QColor(18, 24, 48));
    sky.setColorAt(1, QColor(4, 6, 14));
    p.fillRect(rect(), sky);

    // The grid takes 56% of each dimension, is centred horizontally and starts 16% down; for an
    // 800 by 540 widget that gives w 448, h 302.4, x0 176, y0 86.4, and cells 112 by 75.6 drawn 3
    // px inside their slots.
    const double w = width() * 0.56, h = height() * 0.56;
    const double x0 = (width() - w) / 2, y0 = height() * 0.16;
    const double cw = w / 4, ch = h / 4, gap = 3;
    for (int r = 0; r < 4; ++r) {
      for (int c = 0; c < 4; ++c) {
        QRectF cell(x0 + c * cw + gap, y0 + r * ch + gap, cw - 2 * gap, ch - 2 * gap);
        QLinearGradient glow(cell.topLeft(), cell.bottomRight());
        // The hue steps by 9 per cell index r*4+c; for example row 1, column 2 is index 6, giving
        // hue 254.
        glow.setColorAt(0, QColor::fromHsv((200 + 9 * (r * 4 + c)) % 360, 170, 230));
        glow.setColorAt(1, QColor::fromHsv((250 + 7 * (r + c)) % 360, 200, 120));
        p.setPen(QPen(QColor(60, 64, 72), 2));
        p.setBrush(glow);
        p.drawRoundedRect(cell, 2, 2);
      }
    }
    p.setPen(QColor(210, 220, 240));
    QFont f = font();
    f.setPointSizeF(f.pointSizeF() * 2.2);
    f.setBold(true);
    p.setFont(f);
    // The title sits 18 px below the bottom edge of the grid.
    p.drawText(QRectF(0, y0 + h + 18, width(), 40), Qt::AlignHCenter, "Murivel Control");
    // The banner is painted last, so its 30 px band lies over the top of the gradient.
    if (!banner_.isEmpty()) {
      QRectF band(0, 0, width(), 30);
      p.fillRect(band, QColor(200, 120, 0));
      QFont b = font();
      b.setBold(true);
      p.setFont(b);
      p.setPen(Qt::black);
      p.drawText(band, Qt::AlignCenter, banner_);
    }
    // first_painted is emitted on the first paint only; painted_ stops later repaints from
    // emitting it again.
    if (!painted_) {
      painted_ = true;
      emit window_->first_painted();
    }
  }

 private:
  MainWindow* window_;
  QString banner_;
  bool painted_ = false;
};

// Status bar part 2: the transmit and receive lamps side by side.
class LampWidget : public QWidget {
 public:
  // 36 by 18 holds two 15 px circles, at x 2 and x 19.
  explicit LampWidget(QWidget* parent) : QWidget(parent) { setFixedSize(36, 18); }
  // Index 0 is the transmit lamp and index 1 the receive lamp; MainWindow sets and clears these
  // directly and then calls update().
  bool lit[2] = {false, false};

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < 2; ++i) {
      QRectF r(2 + i * 17, 1, 15, 15);
      p.setPen(QColor(40, 40, 40));
      // A lit transmit lamp is orange-red, a lit receive lamp green, and either lamp is grey when
      // dark.
      p.setBrush(lit[i] ? (i == 0 ? QColor(255, 80, 40) : QColor(60, 230, 60)) : QColor(70, 70, 70));
      p.drawEllipse(r.adjusted(1, 1, -1, -1));
    }
  }
};

MainWindow::MainWindow(shell::AppState& app, QWidget* parent) : QMainWindow(parent), app_(app) {
  setWindowTitle("Murivel Control");
  background_ = new Background(this);
  setCentralWidget(background_);
  build_menu();
  build_status_bar();
  setAcceptDrops(true);
  // Single-shot, so a lamp goes dark once, kLampMs after the last start() call.
  for (int i = 0; i < 2; ++i) {
    lamp_timer_[i].setSingleShot(true);
    lamp_timer_[i].setInterval(kLampMs);
    connect(&lamp_timer_[i], &QTimer::timeout, this, [this, i] {
      lamps_->lit[i] = false;
      lamps_->update();
    });
  }
  // The observer gets the new unit number and rewrites the unit label with
  // shell::unit_status_text.
  app_.unit_observers.push_back([this](int unit) {
    unit_label_->setText(QString::fromStdString(shell::unit_status_text(unit)));
  });
  // The minimum size makes adjustSize() fit the window to that client area; clearing it afterwards
  // lets the user shrink the window.
  background_->setMinimumSize(kClientWidth, kClientHeight);
  adjustSize();
  background_->setMinimumSize(0, 0);
}

namespace {

// Keys for the common commands, shown in the menus, and where a new group of
// a menu begins (a separator above the item).
struct MenuKeys {
  shell::Command command;
  const char* shortcut;
  bool group_start;
};
// Commands missing from this table get neither a shortcut nor a separator.
constexpr MenuKeys kMenuKeys[] = {
    {shell::Command::kReset, nullptr, true},
    {shell::Command::kFileDownload, nullptr, true},
    {shell::Command::kOptions, nullptr, true},
    {shell::Command::kHardwareInfo, nullptr, false},
    {shell::Command::kExit, "Ctrl+Q", true},
    {shell::Command::kSequenceNew, "Ctrl+N", false},
    {shell::Command::kSequenceEdit, "Ctrl+O", false},
    {shell::Command::kSequenceRun, "F5", true},
    {shell::Command::kSequenceCompile, "F7", false},
    {shell::Command::kSequenceDownload, nullptr, true},
    {shell::Command::kSequenceRemote, nullptr, true},
    {shell::Command::kHelp, "F1", false},
    {shell::Command::kAbout, "Alt+/", true},
};

// Linear search; returns nullptr for any command not listed.
const MenuKeys* menu_keys(shell::Command command) {
  for (const auto& k : kMenuKeys)
    if (k.command == command) return &k;
  return nullptr;
}

}  // namespace

// An entry with an empty item becomes an action on the bar itself; any other entry goes into the
// menu named by entry.menu, which is created the first time that name appears.
void MainWindow::build_menu() {
  std::map<std::string_view, QMenu*> menus;
  std::map<std::string_view, std::string> used;  // mnemonic letters per menu
  std::string bar_used;
  for (const auto& entry : shell::main_menu()) {
    QAction* action = nullptr;
    // A lambda, so with_mnemonic runs on bar_used only when a bar entry is really created, not for
    // every item added to an existing menu.
    const auto title = [&] {
      return QString::fromStdString(shell::with_mnemonic(entry.menu, bar_used));
    };
    const MenuKeys* keys = menu_keys(entry.command);
    if (entry.item.empty()) {
      action = menuBar()->addAction(title());
    } else {
      QMenu*& menu = menus[entry.menu];
      if (menu == nullptr) menu = menuBar()->addMenu(title());
      // A group start adds a separator only when the menu already has actions, so no menu begins
      // with a separator.
      if (keys && keys->group_start && !menu->actions().isEmpty()) menu->addSeparator();
      action = menu->addAction(
          QString::fromStdString(shell::with_mnemonic(entry.item, used[entry.menu])));
    }
    if (keys && keys->shortcut) {
      action->setShortcut(QKeySequence(QString::fromLatin1(keys->shortcut)));
      // F1 is the context help key of every window; in the menu it only
      // names the key (the event filter opens the page).
      if (entry.command == shell::Command::kHelp) action->setShortcutContext(Qt::WidgetShortcut);
    }
    action->setEnabled(false);  // enabled when its handler is installed
    // Keyed by command; a command listed twice would leave only its last action reachable here.
    actions_[entry.command] = action;
  }
}

void MainWindow::build_status_bar() {
  // Part edges at 45, 80 and 116 pixels; the message line takes the rest.
  link_label_ = new QLabel(this);
  link_label_->setFixedWidth(45);
  unit_label_ = new QLabel(this);
  unit_label_->setFixedWidth(35);
  lamps_ = new LampWidget(this);
  state_label_ = new QLabel(this);
  state_label_->setObjectName("connection_state");
  message_label_ = new QLabel(this);
  statusBar()->addWidget(link_label_);
  statusBar()->addWidget(unit_label_);
  statusBar()->addWidget(lamps_);
  statusBar()->addWidget(state_label_);
  // Stretch factor 1 gives the message line all the width the fixed parts leave.
  statusBar()->addWidget(message_label_, 1);
  statusBar()->setSizeGripEnabled(false);
  refresh_link_text();
  unit_label_->setText(QString::fromStdString(shell::unit_status_text(app_.current_unit())));
}

// Besides the link label, this also retitles the window with the simulated_ flag and emits
// link_text_refreshed.
void MainWindow::refresh_link_text() {
  link_label_->setText(QString::fromStdString(
      shell::link_status_text(app_.settings.ip != 0, app_.settings.com_port)));
  setWindowTitle(window_title(app_.settings, simulated_));
  emit link_text_refreshed();
}

void MainWindow::set_connection_state(const QString& text) {
  state_label_->setText(text);
}
QString MainWindow::connection_state() const {
  return state_label_->text();
}

// The text holds until the next refresh_link_text() rewrites it from the settings.
void MainWindow::set_link_text(const QString& text) { link_label_->setText(text); }

void MainWindow::set_message(const QString& text) { message_label_->setText(text); }
QString MainWindow::message() const { return message_label_->text(); }
QString MainWindow::link_text() const { return link_label_->text(); }
QString MainWindow::unit_text() const { return unit_label_->text(); }

void MainWindow::signal_transmit() {
  lamps_->lit[0] = true;
  lamps_->update();
  lamp_timer_[0].start();
}

void MainWindow::signal_receive() {
  lamps_->lit[1] = true;
  lamps_->update();
  lamp_timer_[1].start();
}

// lamp is 0 for transmit and 1 for receive.
bool MainWindow::lamp_lit(int lamp) const { return lamps_->lit[lamp]; }

// at() throws for a command that build_menu never created. Each call adds one more connection, so
// a second call makes both handlers run.
void MainWindow::set_command_handler(shell::Command command, std::function<void()> handler) {
  QAction* a = actions_.at(command);
  a->setEnabled(true);
  connect(a, &QAction::triggered, this, [handler = std::move(handler)] { handler(); });
}

QAction* MainWindow::action(shell::Command command) const { return actions_.at(command); }

// A non-empty text sets simulated_ and an empty one clears it, so the title follows the banner.
void MainWindow::set_banner(const QString& text) {
  background_->set_banner(text);
  simulated_ = !text.isEmpty();
  refresh_link_text();
}

// Any drag that carries URLs is accepted here; the filtering happens in dropEvent.
void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

// URLs that are not local files are skipped. The drop is accepted even when no sequence file
// remains, but the signal fires only for a non-empty list.
void MainWindow::dropEvent(QDropEvent* event) {
  std::vector<std::string> files;
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile()) files.push_back(url.toLocalFile().toStdString());
  QStringList sequences;
  for (const auto& f : shell::dropped_sequence_files(files)) sequences << QString::fromStdString(f);
  if (!sequences.isEmpty()) emit sequence_files_dropped(sequences);
  event->acceptProposedAction();
}

}  // namespace murivel::ui
