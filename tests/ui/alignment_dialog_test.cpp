#include "ui/alignment_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTest>
#include <cstdlib>

#include "link/link_port.h"
#include "support/recording_port.h"
#include "ui/control_app.h"
#include "ui/main_window.h"

namespace murivel::ui {
namespace {

// Saves the window to MURIVEL_SCREENSHOT_DIR when that is set.
void screenshot(QWidget& w, const char* name) {
  if (const char* dir = std::getenv("MURIVEL_SCREENSHOT_DIR"))
    w.grab().save(QString("%1/%2.png").arg(dir, name));
}

TEST(AlignmentDialog, RepaintSendsNothing) {
  testing::RecordingPort port;
  shell::AppState app;
  app.settings.unit[1] = 16;
  config::AlignmentModel model(port, {{16, 16, 0, 0}, 0, 0});
  AlignmentDialog dialog(model, app, nullptr);
  dialog.show();
  dialog.open_model();
  QApplication::processEvents();
  model.press_column(1);
  model.click_cell(0);  // a washed cell, drawn selected
  port.frames.clear();
  dialog.resize(dialog.width() + 40, dialog.height() + 40);
  dialog.repaint();
  for (int k = 0; k < config::kCells; ++k) dialog.cell(k)->repaint();
  (void)dialog.grab();
  QApplication::processEvents();
  EXPECT_TRUE(port.frames.empty());
}

TEST(AlignmentDialog, AgainstSimulatedUnits) {
  ControlApp control({true, {}});
  ASSERT_TRUE(control.start());
  QElapsedTimer wait;
  wait.start();
  while (!control.unit_link().tcp_connected() && wait.elapsed() < 3000)
    QApplication::processEvents(QEventLoop::AllEvents, 10);
  auto& app = control.app();
  app.settings.unit[1] = 16;
  link::LinkPort port(control.unit_link());
  config::AlignmentModel model(port, {{16, 16, 0, 0}, 0, 0});
  AlignmentDialog dialog(model, app, nullptr);
  dialog.show();
  QElapsedTimer opening;
  opening.start();
  dialog.open_model();
  QApplication::processEvents();
  const auto open_ms = opening.elapsed();
  EXPECT_LT(open_ms, 300);
  std::printf("opening: %lld ms\n", static_cast<long long>(open_ms));
  EXPECT_EQ(model.cell_text(0), "0:1");

  // Column 2, then the bar: the unit holds the new offset.
  model.set_split(2, 1);
  model.press_column(1);
  dialog.horizontal_bar()->setValue(-25);
  EXPECT_EQ(model.column_offset(2, 1), -25);
  model.press_column(1);  // read back from the unit
  EXPECT_EQ(model.horizontal_bar(), -25);
  QTest::mouseClick(dialog.cell(0), Qt::LeftButton);
  EXPECT_EQ(model.selection(), config::Selection::kCell);
  screenshot(dialog, "alignment");
  dialog.accept();
}

}  // namespace
}  // namespace murivel::ui
