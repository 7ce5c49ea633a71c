#pragma once
// The "Virtual wall" window: the simulated units' monitors as the wall would
// show them, following every frame they apply. A thin view over sim::WallView.
#include <QImage>
#include <QTimer>
#include <QWidget>
#include <array>
#include <functional>

#include "sim/virtual_wall.h"

class QLabel;

namespace murivel::ui {

// Paints the 10 x 10 wall: bezels, each monitor's share of the picture, washes,
// the test pattern, and each monitor's unit and channel.
class WallCanvas final : public QWidget {
 public:
  explicit WallCanvas(QWidget* parent = nullptr);
  void set_view(const sim::WallView& view);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  struct Geometry {
    double left = 0, top = 0, cw = 0, ch = 0, x0 = 0, y0 = 0;
  };
  Geometry geometry_now() const;
  QRectF cell_rect(int row, int column) const;
  const QImage& card(int width, int height);
  QImage share_image(const QRectF& wanted, const sim::WallUnit& unit, QSize size);

  struct Share {
    QRectF wanted;
    QSize card_size;
    QImage image;
  };
  sim::WallView view_;
  QImage card_;
  QSize card_size_;
  std::array<Share, sim::kWallSide * sim::kWallSide> shares_{};
};

class VirtualWallWindow final : public QWidget {
 public:
  // `snapshot` reads the units' state (under their lock).
  explicit VirtualWallWindow(std::function<sim::WallView()> snapshot, QWidget* parent = nullptr);
  // Looks at the units once; true when the view changed and was redrawn.
  bool refresh();
  const sim::WallView& view() const { return view_; }
  int redraws() const { return redraws_; }

 private:
  std::function<sim::WallView()> snapshot_;
  WallCanvas* canvas_;
  QLabel* status_;
  QTimer timer_;
  sim::WallView view_;
  bool shown_ = false;
  int redraws_ = 0;
};

}  // namespace murivel::ui
