// Set EDID, Capture EDID and the " Browse file" viewer against the embedded
// simulated unit.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>

#include "support/widgets.h"
#include "shell/transfer_link.h"
#include "sim/simulator.h"
#include "ui/control_app.h"
#include "ui/edid_dialogs.h"
#include "ui/edid_viewer.h"
#include "ui/main_window.h"
#include "ui/transfer_dialogs.h"

namespace murivel::ui {
namespace {

using testing::keep_picture;
using testing::wait_until;

// Returns the first-column text of each row, which is the file names in the order shown; every row
// must have an item in column 0.
QStringList rows(QTableWidget* list) {
  QStringList names;
  for (int r = 0; r < list->rowCount(); ++r) names << list->item(r, 0)->text();
  return names;
}

TEST(EdidDialogs, ListViewCaptureAndSaveAgainstTheSimulatedUnit) {
  ControlApp control{{true, {}}};
  ASSERT_TRUE(control.start());
  ASSERT_TRUE(wait_until([&] { return control.unit_link().tcp_connected(); }));
  // With all units chosen (-1), making the dialog switches the current unit to 0, as checked
  // below.
  control.app().set_current_unit(-1);  // all units: the master stands in
  // The transfer link talks to the simulator's TFTP port.
  shell::TransferLink link(control.unit_link(),
                           static_cast<std::uint16_t>(control.simulator()->tftp_port()));
  DialogInteraction ui(&control.window(), link);
  transfer::EdidSort sort;

  // The empty callback ignores whatever text the dialog reports.
  EdidFilesDialog dialog(link, ui, control.app(), sort, [](std::string_view) {},
                         &control.window());
  EXPECT_EQ(control.app().current_unit(), 0);
  QTableWidget* list = dialog.list();
  EXPECT_EQ(rows(list), QStringList({"dvi-30in.edid", "dvi.edid", "hdmi-24in.edid",
                                     "vga-hex.edid"}));
  EXPECT_FALSE(dialog.button("Delete")->isEnabled());
  // Emitting the signals acts as a click without needing the mouse or window focus.
  emit list->cellClicked(1, 0);
  EXPECT_TRUE(dialog.button("Delete")->isEnabled() && dialog.button("View")->isEnabled());
  EXPECT_FALSE(dialog.button("Make Default")->isEnabled());
  emit list->cellClicked(2, 0);
  EXPECT_TRUE(dialog.button("Make Default")->isEnabled());
  // Clicking the first header reverses the sort; the selection follows its file, moving from row 2
  // to row 1.
  emit list->horizontalHeader()->sectionClicked(0);
  EXPECT_EQ(rows(list).front(), "vga-hex.edid");
  EXPECT_EQ(list->selectionModel()->selectedRows().value(0).row(), 1) << "hdmi-24in.edid stays selected";
  // A double-click on row 1 is expected to leave View disabled, unlike the single clicks above.
  emit list->cellDoubleClicked(1, 0);
  EXPECT_FALSE(dialog.button("View")->isEnabled());

  // Capture: the channels with a monitor, one capture, and the list read again.
  {
    EdidCaptureDialog capture(link, ui, control.app(), &dialog);
    ASSERT_EQ(capture.opening(), transfer::CaptureOpening::kReady);
    // Channel 4 has a monitor and channel 5 has none, so only channels with a monitor can be
    // picked.
    EXPECT_TRUE(capture.channel_button(4)->isEnabled());
    EXPECT_FALSE(capture.channel_button(5)->isEnabled());
    capture.channel_button(2)->click();
    EXPECT_TRUE(capture.captured());
    keep_picture(capture, "edid_capture");
  }
  // Replacing run_capture skips the capture dialog, so Capture only rereads the list, which must
  // now hold the file captured above.
  dialog.run_capture = [] { return true; };
  dialog.button("Capture")->click();
  EXPECT_TRUE(rows(list).contains("unit0-ch02.edid"));
  keep_picture(dialog, "edid_files");

  // View: the table is fetched, checked and shown in the viewer.
  std::optional<transfer::EdidTable> shown;
  // show_table is replaced so the fetched table is kept here instead of opening a viewer.
  dialog.show_table = [&](transfer::EdidTable t) { shown = std::move(t); };
  emit list->cellClicked(static_cast<int>(rows(list).indexOf("dvi.edid")), 0);
  dialog.button("View")->click();
  ASSERT_TRUE(shown);
  EdidViewer viewer(*shown, &dialog);
  EXPECT_EQ(viewer.windowTitle(), " Browse file");
  EXPECT_TRUE(viewer.pane()->isReadOnly());
  EXPECT_TRUE(QFontInfo(viewer.pane()->font()).fixedPitch());
  EXPECT_TRUE(viewer.pane()->toPlainText().contains("   Monitor Name: Murivel DVI\n"));
  keep_picture(viewer, "edid_viewer");
  const auto path = std::filesystem::temp_directory_path() / "murivel-edid-viewer.bin";
  // The saved file must hold the table's bytes unchanged, compared byte for byte.
  ASSERT_TRUE(viewer.save_to(QString::fromStdString(path.string())));
  std::ifstream in(path, std::ios::binary);
  EXPECT_EQ(std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {}), shown->bytes);
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace murivel::ui
