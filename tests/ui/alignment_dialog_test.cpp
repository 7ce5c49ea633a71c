/*
 * Checks the alignment dialog against a recording port and against a simulated desk. The first
 * test resizes and repaints the dialog, each cell and a grab, and requires that no frame reaches
 * the port, so drawing never talks to a unit. The second drives the model and the horizontal bar,
 * then reads the offset back from a simulated unit.
 */
#include "ui/alignment_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollBar>
#include <QTest>

#include "link/link_port.h"
#include "support/recording_port.h"
#include "support/widgets.h"
#include "ui/control_app.h"
#include "ui/main_window.h"

namespace murivel::ui {
namespace {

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
  // Frames from opening, pressing and clicking are dropped here, so any frame counted below can
  // only come from the repaint steps.
  port.frames.clear();
  dialog.resize(dialog.width() + 40, dialog.height() + 40);
  dialog.repaint();
  for (int k = 0; k < config::kCells; ++k) dialog.cell(k)->repaint();
  (void)dialog.grab();
  QApplication::processEvents();
  EXPECT_TRUE(port.frames.empty());
}

TEST(AlignmentDialog, AgainstSimulatedUnits) {
  testing::SimulatedDesk s;
  auto& app = s.control.app();
  app.settings.unit[1] = 16;
  config::AlignmentModel model(*s.port, {{16, 16, 0, 0}, 0, 0});
  AlignmentDialog dialog(model, app, nullptr);
  dialog.show();
  dialog.open_model();
  QApplication::processEvents();
  EXPECT_EQ(model.cell_text(0), "0:1");

  // Column 2, then the bar: the unit holds the new offset.
  model.set_split(2, 1);
  model.press_column(1);
  // Setting the bar's value goes through the dialog to the model, which is why the offset for
  // column 2, split 1 must become -25.
  dialog.horizontal_bar()->setValue(-25);
  EXPECT_EQ(model.column_offset(2, 1), -25);
  // A second press reads the offset back, so -25 in the bar shows the unit stored it and the
  // dialog is not only displaying it.
  model.press_column(1);  // read back from the unit
  EXPECT_EQ(model.horizontal_bar(), -25);
  QTest::mouseClick(dialog.cell(0), Qt::LeftButton);
  EXPECT_EQ(model.selection(), config::Selection::kCell);
  testing::keep_picture(dialog, "alignment");
  dialog.accept();
}

}  // namespace
}  // namespace murivel::ui
