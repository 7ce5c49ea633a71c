/*
 * Shows the simulated wall in its own window. A QTimer polls a snapshot function, refresh() keeps
 * the new sim::WallView only when it differs from the last one, and WallCanvas then repaints
 * either the whole grid or only the cells whose monitor changed. The canvas lays the cells out as
 * 16:9 tiles under row letters and column numbers, and paints each monitor as video, a wash,
 * colour bars or dark. Video cells copy from two caches: one test card rendered per input size,
 * and one scaled share image per cell that is rebuilt only when its rectangle, size or card
 * change. install_virtual_wall_commands binds the menu command to one shared window, and opens it
 * at start when a simulator exists.
 */
#include "ui/virtual_wall_window.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>
#include <algorithm>
#include <tuple>

#include "shell/window_model.h"
#include "sim/simulator.h"
#include "ui/control_app.h"
#include "ui/main_window.h"

namespace murivel::ui {
namespace {

// Timer interval: refresh() runs at most 50 times a second (1000 / 20).
constexpr int kFieldMs = 20;  // looked at once a field at most

// Draws the unit's input picture in picture coordinates: a test card that shows
// where each monitor's share falls (a frame, a grid, a circle and the diagonals).
void draw_picture(QPainter& p, double w, double h) {
  QLinearGradient sky(0, 0, 0, h);
  sky.setColorAt(0, QColor(40, 90, 160));
  sky.setColorAt(1, QColor(20, 40, 70));
  p.fillRect(QRectF(0, 0, w, h), sky);
  QPen pen(QColor(230, 230, 230));
  // Pen widths are fractions of the picture width, so the card looks the same at any input size
  // once card() has scaled it down.
  pen.setWidthF(w / 200);
  p.setPen(pen);
  // i runs from 1 to 7, which gives seven inner lines each way and divides the picture into an 8 x
  // 8 grid.
  for (int i = 1; i < 8; ++i) {
    p.drawLine(QPointF(w * i / 8, 0), QPointF(w * i / 8, h));
    p.drawLine(QPointF(0, h * i / 8), QPointF(w, h * i / 8));
  }
  pen.setColor(QColor(255, 200, 0));
  pen.setWidthF(w / 100);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  p.drawRect(QRectF(0, 0, w, h));
  // The radius is 0.4 of the height, so the circle keeps a margin of 0.1 h above and below
  // whatever the aspect ratio.
  p.drawEllipse(QPointF(w / 2, h / 2), h * 0.4, h * 0.4);
  p.drawLine(QPointF(0, 0), QPointF(w, h));
  p.drawLine(QPointF(w, 0), QPointF(0, h));
}

// Eight vertical colour bars across r. Each bar is one pixel wider than an eighth of the width, so
// fractional edges leave no gap between neighbours.
void draw_bars(QPainter& p, const QRectF& r) {
  static const QColor kBars[] = {Qt::white, Qt::yellow, Qt::cyan, Qt::green,
                                 Qt::magenta, Qt::red, Qt::blue, Qt::black};
  for (int i = 0; i < 8; ++i)
    p.fillRect(QRectF(r.left() + r.width() * i / 8, r.top(), r.width() / 8 + 1, r.height()),
               kBars[i]);
}

// One line per unit with its input, size and split. The sequence, legend and clock are added only
// while a sequence name is set, and a non-empty unit message gets its own line.
QString status_text(const sim::WallView& view) {
  QStringList lines;
  for (const auto& u : view.units) {
    QString line = QString("Unit %1: %2 %3x%4, split %5x%6")
                       .arg(u.id)
                       .arg(QString::fromStdString(u.input))
                       .arg(u.width)
                       .arg(u.height)
                       .arg(u.split_x)
                       .arg(u.split_y);
    if (!u.sequence.empty()) {
      line += QString(" - playing %1").arg(QString::fromStdString(u.sequence));
      if (!u.legend.empty()) line += QString(" \"%1\"").arg(QString::fromStdString(u.legend));
      line += QString(" at %1").arg(QString::fromStdString(sim::clock_text(u.clock_ms)));
    }
    lines << line;
    if (!u.message.empty()) lines << QString::fromStdString(u.message);
  }
  return lines.join('\n');
}

}  // namespace

WallCanvas::WallCanvas(QWidget* parent) : QWidget(parent) {
  // paintEvent fills its whole dirty rectangle itself, so Qt is told not to erase the background
  // first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

// The test card, drawn once per input size: redraws only copy from it.
const QImage& WallCanvas::card(int width, int height) {
  // The card is rebuilt only on first use or when the input size changes. Its longer side is 960
  // pixels: a 1920 x 1080 input gives scale 0.5 and a 960 x 540 image. The max(1, …) keeps each
  // side at least one pixel, and the painter scale lets draw_picture work in input pixels.
  if (card_.isNull() || card_size_ != QSize(width, height)) {
    card_size_ = QSize(width, height);
    const double scale = 960.0 / std::max(width, height);
    card_ = QImage(std::max(1, static_cast<int>(width * scale)),
                   std::max(1, static_cast<int>(height * scale)), QImage::Format_RGB32);
    QPainter p(&card_);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(scale, scale);
    draw_picture(p, width, height);
  }
  return card_;
}

// What a monitor shows of the picture, `wanted` in picture pixels, at `size`.
QImage WallCanvas::share_image(const QRectF& wanted, const sim::WallUnit& unit, QSize size) {
  // At least 1 x 1, so an empty screen rectangle still yields a valid image. Anything not drawn
  // below stays black.
  QImage out(size.expandedTo(QSize(1, 1)), QImage::Format_RGB32);
  out.fill(Qt::black);
  // `size` arrives in device pixels, so the ratio makes the image draw at the cell's logical size.
  out.setDevicePixelRatio(devicePixelRatioF());
  // The share is clipped to the picture. When nothing overlaps, the monitor shows plain black.
  const QRectF shown = wanted.intersected(QRectF(0, 0, unit.width, unit.height));
  if (shown.isEmpty()) return out;
  const QImage& picture = card(unit.width, unit.height);
  const QSizeF logical = out.deviceIndependentSize();
  // sx and sy map picture pixels to output pixels, and kx and ky map them to card pixels. For
  // example, a 960 x 540 share of a 1920 x 1080 input drawn at 192 x 108 gives sx = 0.2, and a
  // 960-wide card gives kx = 0.5.
  const double sx = logical.width() / wanted.width(), sy = logical.height() / wanted.height();
  const double kx = picture.width() / static_cast<double>(unit.width);
  const double ky = picture.height() / static_cast<double>(unit.height);
  QPainter p(&out);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  // The target is offset by how far the visible part starts inside `wanted`. A share that begins
  // left of the picture (negative x) therefore leaves its left strip black.
  p.drawImage(QRectF((shown.left() - wanted.left()) * sx, (shown.top() - wanted.top()) * sy,
                     shown.width() * sx, shown.height() * sy),
              picture,
              QRectF(shown.left() * kx, shown.top() * ky, shown.width() * kx,
                     shown.height() * ky));
  return out;
}

void WallCanvas::set_view(const sim::WallView& view) {
  // Only the monitors that changed are repainted, unless the units' settings did.
  // (The sequence and its clock are not drawn here.)
  auto picture = [](const sim::WallView& v) {
    // Collects per unit the fields that move every share: split, offsets and size. A difference
    // there, including a different unit count, repaints everything.
    std::vector<std::tuple<int, int, std::vector<int>, std::vector<int>, int, int>> p;
    for (const auto& u : v.units)
      p.emplace_back(u.split_x, u.split_y, u.column_offsets, u.row_offsets, u.width, u.height);
    return p;
  };
  const bool all = picture(view) != picture(view_);
  std::vector<QRect> changed;
  if (!all) {
    // Otherwise each cell is compared alone. Index i is row i / kWallSide and column i %
    // kWallSide; with a side of 10, i = 23 is row 2, column 3.
    for (int i = 0; i < sim::kWallSide * sim::kWallSide; ++i)
      if (view.cells[static_cast<std::size_t>(i)] != view_.cells[static_cast<std::size_t>(i)])
        changed.push_back(cell_rect(i / sim::kWallSide, i % sim::kWallSide).toAlignedRect());
  }
  // Stored only after the comparison above, which reads the old view_.
  view_ = view;
  if (all) {
    update();
    return;
  }
  // Each rectangle is grown by a pixel on every side so the edges of the fractional cell rectangle
  // are repainted too.
  for (const QRect& r : changed) update(r.adjusted(-1, -1, 1, 1));
}

// The left margin is the widest row letter plus 8 and the top margin is the font height plus 4.
// Cells take the largest 16:9 size that fits the remaining room both ways, at least 4 wide, and
// the grid is centred. For example, a room of 800 x 450 with side 10 gives min(80, 45 × 16 / 9 =
// 80), so cw = 80 and ch = 45.
WallCanvas::Geometry WallCanvas::geometry_now() const {
  const QFontMetricsF fm(font());
  Geometry g;
  double widest = 0;  // of the row letters A..J
  for (char row = 'A'; row <= 'J'; ++row)
    widest = std::max(widest, fm.horizontalAdvance(QChar(row)));
  g.left = widest + 8;
  g.top = fm.height() + 4;
  const double room_w = width() - g.left - 4, room_h = height() - g.top - 4;
  g.cw = std::max(4.0, std::min(room_w / sim::kWallSide, room_h / sim::kWallSide * 16 / 9));
  g.ch = g.cw * 9 / 16;
  g.x0 = g.left + (room_w - g.cw * sim::kWallSide) / 2;
  g.y0 = g.top + (room_h - g.ch * sim::kWallSide) / 2;
  return g;
}

// Recomputes the geometry on each call, so it always follows the current size and font.
QRectF WallCanvas::cell_rect(int row, int column) const {
  const Geometry g = geometry_now();
  return {g.x0 + column * g.cw, g.y0 + row * g.ch, g.cw, g.ch};
}

// Monitors are 16:9; a cell is wide enough for its longest label.
QSize WallCanvas::sizeHint() const {
  const QFontMetrics fm = fontMetrics();
  // A cell fits the label with " off" plus padding, and its height is 9/16 of its width.
  const int cell = fm.horizontalAdvance("0:16 off") + 16;
  return {sim::kWallSide * cell + fm.horizontalAdvance("J") + 16,
          sim::kWallSide * cell * 9 / 16 + fm.height() + 12};
}

QSize WallCanvas::minimumSizeHint() const {
  const QFontMetrics fm = fontMetrics();
  // Without " off" and with less padding: below the preferred size, paintEvent shrinks the label
  // font instead.
  const int cell = fm.horizontalAdvance("0:16") + 8;
  return {sim::kWallSide * cell + fm.horizontalAdvance("J") + 16,
          sim::kWallSide * cell * 9 / 16 + fm.height() + 12};
}

void WallCanvas::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  const QRectF dirty = event->rect();
  // Required by WA_OpaquePaintEvent: every dirty pixel is painted here first.
  p.fillRect(dirty, palette().window());
  const QFontMetricsF fm(font());
  const Geometry g = geometry_now();
  const double cw = g.cw, ch = g.ch, x0 = g.x0, y0 = g.y0, left = g.left, top = g.top;
  // Row letters and column numbers, as the alignment grid names the cells.
  p.setPen(palette().windowText().color());
  for (int i = 0; i < sim::kWallSide; ++i) {
    // Column numbers start at 1, and row letters start at 'A' for row 0.
    p.drawText(QRectF(x0 + i * cw, y0 - top, cw, top), Qt::AlignCenter, QString::number(i + 1));
    p.drawText(QRectF(0, y0 + i * ch, left - 4, ch), Qt::AlignRight | Qt::AlignVCenter,
               QString(QChar('A' + i)));
  }
  p.fillRect(QRectF(x0, y0, cw * sim::kWallSide, ch * sim::kWallSide).intersected(dirty),
             QColor(60, 60, 60));
  // The bezel is 4% of the cell width, but never under 1.5 pixels.
  const double bezel = std::max(1.5, cw * 0.04);
  // Labels shrink to fit small cells rather than being cut.
  QFont label_font = font();
  const double wanted = fm.horizontalAdvance("0:16 off");
  const double room = cw - 2 * bezel - 4;
  // The point size scales by room / wanted, with a floor of 4. For example, a label needing 60 px
  // in 30 px of room gets half the point size. The > 0 guard skips fonts sized in pixels, whose
  // pointSizeF() is -1.
  if (wanted > room && label_font.pointSizeF() > 0)
    label_font.setPointSizeF(std::max(4.0, label_font.pointSizeF() * room / wanted));
  p.setFont(label_font);
  for (int r = 0; r < sim::kWallSide; ++r) {
    for (int c = 0; c < sim::kWallSide; ++c) {
      // Same row-major index as shares_ and the cells array.
      const sim::Monitor& m = view_.cells[static_cast<std::size_t>(r * sim::kWallSide + c)];
      const QRectF outer(x0 + c * cw, y0 + r * ch, cw, ch);
      // Cells outside the dirty rectangle are skipped, so a partial update from set_view costs
      // only the changed cells.
      if (!outer.intersects(dirty)) continue;
      // A negative unit means there is no monitor at this position.
      if (m.unit < 0) {
        p.fillRect(outer.adjusted(1, 1, -1, -1), QColor(90, 90, 90));  // no monitor
        continue;
      }
      p.fillRect(outer.adjusted(1, 1, -1, -1), QColor(15, 15, 15));  // the bezel
      const QRectF screen = outer.adjusted(bezel, bezel, -bezel, -bezel);
      const sim::WallUnit* unit = nullptr;
      // If no unit matches, unit stays null and a video cell stays black.
      for (const auto& u : view_.units)
        if (u.id == m.unit) unit = &u;
      switch (m.shows) {
        case sim::Shows::kVideo:
          p.fillRect(screen, Qt::black);
          if (unit && unit->width > 0 && unit->height > 0) {
            // The monitor's share of the picture, moved by its tile's offsets; what
            // lies outside the picture stays black.
            const sim::PictureRect share = sim::picture_rect(m, *unit);
            const QRectF wanted(share.x, share.y, share.width, share.height);
            // Scaled once per share and size; a redraw only copies it.
            Share& kept = shares_[static_cast<std::size_t>(r * sim::kWallSide + c)];
            const QSize size = screen.toAlignedRect().size() * devicePixelRatioF();
            if (kept.image.isNull() || kept.wanted != wanted || kept.image.size() != size ||
                kept.card_size != card_size_) {
              kept.wanted = wanted;
              kept.image = share_image(wanted, *unit, size);
              kept.card_size = card_size_;
            }
            p.drawImage(screen.toAlignedRect().topLeft(), kept.image);
          }
          break;
        case sim::Shows::kWash:
          p.fillRect(screen, QColor(m.wash[0], m.wash[1], m.wash[2]));
          break;
        case sim::Shows::kTestPattern:
          draw_bars(p, screen);
          break;
        case sim::Shows::kDark:
          p.fillRect(screen, Qt::black);
          break;
      }
      // Unit and channel, with the tile when the picture is split.
      QString label = QString("%1:%2").arg(m.unit).arg(m.channel);
      if (m.shows == sim::Shows::kDark) label += " off";
      const QRectF text_box = screen.adjusted(2, 1, -2, -1);
      p.setPen(Qt::black);
      // A black copy one pixel down and right under the white text keeps the label readable on any
      // picture.
      p.drawText(text_box.translated(1, 1), Qt::AlignLeft | Qt::AlignTop, label);
      p.setPen(Qt::white);
      p.drawText(text_box, Qt::AlignLeft | Qt::AlignTop, label);
    }
  }
}

VirtualWallWindow::VirtualWallWindow(std::function<sim::WallView()> snapshot, QWidget* parent)
    : QWidget(parent, Qt::Window), snapshot_(std::move(snapshot)) {
  setWindowTitle("Virtual wall");
  canvas_ = new WallCanvas(this);
  status_ = new QLabel(this);
  status_->setTextFormat(Qt::PlainText);
  status_->setWordWrap(false);
  auto* close = new QPushButton("&Close", this);
  connect(close, &QPushButton::clicked, this, &QWidget::close);
  // Escape closes the window, the same as the Close button.
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  connect(escape, &QShortcut::activated, this, &QWidget::close);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(close);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(canvas_, 1);
  layout->addWidget(status_);
  layout->addLayout(buttons);
  timer_.setInterval(kFieldMs);
  // The timer runs for the window's lifetime, and the first refresh() below draws at once instead
  // of waiting for the first tick.
  timer_.setTimerType(Qt::PreciseTimer);
  connect(&timer_, &QTimer::timeout, this, [this] { refresh(); });
  timer_.start();
  refresh();
}

bool VirtualWallWindow::refresh() {
  sim::WallView now = snapshot_();
  // shown_ makes the first call draw even when the snapshot equals the default-constructed view_.
  if (shown_ && now == view_) return false;
  view_ = std::move(now);
  shown_ = true;
  // redraws_ counts only the refreshes that found a change.
  ++redraws_;
  canvas_->set_view(view_);
  // The label is set only when its text differs.
  if (const QString text = status_text(view_); text != status_->text()) status_->setText(text);
  return true;
}

void install_virtual_wall_commands(ControlApp& control) {
  MainWindow& w = control.window();
  auto open = [&control, &w] {
    sim::Simulator* simulator = control.simulator();
    // Without a simulator there is nothing to show, so the command only explains how to get one.
    if (simulator == nullptr) {
      QMessageBox::information(&w, " Virtual wall",
                               "The virtual wall shows the simulated unit.\n"
                               "Start the program with --simulate to use it.");
      return;
    }
    // A single window is shared by all calls. QPointer turns null once WA_DeleteOnClose deletes
    // it, so the next call builds a new window.
    static QPointer<VirtualWallWindow> window;
    if (!window) {
      window = new VirtualWallWindow(
          [simulator] {
            sim::WallView view;
            // The view is built inside with_model, so the snapshot is taken while the simulator
            // hands over its model.
            simulator->with_model([&view](sim::WallModel& m) { view = sim::wall_view(m); });
            return view;
          },
          &w);
      window->setAttribute(Qt::WA_DeleteOnClose);
    }
    window->show();
    window->raise();
  };
  w.set_command_handler(shell::Command::kVirtualWall, open);
  // With the simulated unit the wall is shown from the start, beside the main window.
  if (control.simulator() != nullptr) QTimer::singleShot(0, &w, open);
}

}  // namespace murivel::ui
