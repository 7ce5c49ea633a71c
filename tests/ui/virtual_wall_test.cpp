#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <string>

#include "support/widgets.h"
#include "core/function_codes.h"
#include "sim/simulator.h"
#include "ui/control_app.h"
#include "ui/main_window.h"
#include "ui/virtual_wall_window.h"

namespace murivel::ui {
namespace {

using testing::wait_until;

VirtualWallWindow* wall_window() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* wall = dynamic_cast<VirtualWallWindow*>(w); wall && wall->isVisible()) return wall;
  return nullptr;
}

// The simulated start shows the wall; running a stored sample show (as Remote
// Sequence's Run does) plays on it, redrawn at most once a field.
TEST(VirtualWall, FollowsAShowPlayedByTheSimulatedUnit) {
  ControlApp control({true, {}, true});
  ASSERT_TRUE(control.start());
  QAction* item = control.window().action(shell::Command::kVirtualWall);
  ASSERT_NE(item, nullptr);
  EXPECT_TRUE(item->isEnabled());
  EXPECT_EQ(item->text().remove(u'&'), "Virtual wall");
  ASSERT_TRUE(wait_until([] { return wall_window() != nullptr; }));
  VirtualWallWindow* wall = wall_window();
  EXPECT_EQ(wall->windowTitle(), "Virtual wall");
  ASSERT_TRUE(wait_until([&] { return control.unit_link().tcp_connected(); }));

  const std::string name = "wall_show.sfb";
  ASSERT_TRUE(control.unit_link().send_command(
      7, 0, FN_RUNSEQ, std::vector<std::uint8_t>(name.begin(), name.end())));
  ASSERT_TRUE(wait_until([&] {
    const auto& v = wall->view();
    return !v.units.empty() && v.units[0].sequence == name &&
           v.cells[0].shows == sim::Shows::kWash;
  }));
  const auto wash = wall->view().cells[0].wash;  // the first wash, or the second a second later
  EXPECT_TRUE(wash == (std::array<std::uint8_t, 3>{200, 30, 30}) ||
              wash == (std::array<std::uint8_t, 3>{30, 30, 200}));

  const int before = wall->redraws();
  QElapsedTimer t;
  t.start();
  wait_until([] { return false; }, 1500);
  const int fields = static_cast<int>(t.elapsed() / 20) + 1;
  EXPECT_LE(wall->redraws() - before, fields);
  EXPECT_GE(wall->redraws() - before, 1);  // the second wash came within the second
  testing::keep_picture(*wall, "virtual_wall");
  wall->close();
}

}  // namespace
}  // namespace murivel::ui
