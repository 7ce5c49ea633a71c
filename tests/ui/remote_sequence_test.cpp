// The Remote Sequence and Map Character dialogs driven as a user would, against
// the embedded simulated unit.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "support/widgets.h"
#include "shell/transfer_link.h"
#include "sim/simulator.h"
#include "ui/control_app.h"
#include "ui/main_window.h"
#include "ui/remote_sequence_dialog.h"
#include "support/files.h"

namespace murivel::ui {
namespace {

using testing::read_all;

using testing::keep_picture;
using testing::wait_until;
using testing::when_shown;

namespace fs = std::filesystem;

// Drives the dialog end to end: three sequence files and a one-line map are seeded, then the test
// checks the listing, which buttons follow the selection, a refused and then an accepted mapping,
// the Dec sort, and the map file written back on OK.
TEST(RemoteSequenceDialog, ListMapAndWriteBack) {
  ControlApp control{{true, {}}};
  ASSERT_TRUE(control.start());
  ASSERT_TRUE(wait_until([&] { return control.unit_link().tcp_connected(); }));
  const fs::path folder = control.simulator()->files_folder() / "flash" / "sequence";
  for (const char* name : {"show.sfb", "intro.sfb", "startup.sfb"})
    std::ofstream(folder / name) << "\x10";
  // Key 65 goes to show.sfb with the comment "opening". This is the taken key the Map Character
  // dialog must refuse later.
  std::ofstream(folder / "seqmap.conf") << "65 show.sfb ; opening\n";

  shell::TransferLink link(control.unit_link(),
                           static_cast<std::uint16_t>(control.simulator()->tftp_port()));
  RemoteSequenceDialog dialog(link, control.app(), [](std::string_view) {}, &control.window());
  dialog.show();
  QTableWidget* list = dialog.list();
  ASSERT_EQ(list->rowCount(), 3);
  // Row 1 is show.sfb: column 0 shows 65 as the character "A", column 1 the decimal key, and
  // column 3 the comment. So intro.sfb sorts to row 0 and startup.sfb to row 2.
  EXPECT_EQ(list->item(1, 0)->text() + list->item(1, 1)->text() + list->item(1, 3)->text(),
            "A65opening");
  EXPECT_EQ(list->columnWidth(2), 150);
  EXPECT_TRUE(list->showGrid());
  // Nothing is selected yet, so Run starts disabled.
  EXPECT_FALSE(dialog.button("Run")->isEnabled());

  list->selectRow(2);  // startup.sfb
  EXPECT_TRUE(dialog.button("Run")->isEnabled());
  // Make Startup is off for the row that is already startup.sfb and comes on for intro.sfb.
  EXPECT_FALSE(dialog.button("Make Startup")->isEnabled());
  list->selectRow(0);  // intro.sfb
  EXPECT_TRUE(dialog.button("Make Startup")->isEnabled());
  keep_picture(dialog, "remote_sequence");
  // A click below the rows clears the selection.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                    QPoint(10, list->viewport()->height() - 5));
  EXPECT_TRUE(list->selectionModel()->selectedRows().isEmpty());
  EXPECT_FALSE(dialog.button("Run")->isEnabled());
  list->selectRow(0);

  // A taken key is refused and the dialog stays; a free one is taken.
  QString refusal;
  // The handler is registered before the Modify click that opens the dialog, because the
  // expectations after that click rely on it having run.
  when_shown<MapCharacterDialog>([&](MapCharacterDialog* map) {
    keep_picture(*map, "map_character");
    map->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(map));
    map->dec_field()->setFocus();
    QTest::keyClicks(map->dec_field(), "65");
    // A second handler, nested inside the first, answers the refusal box that Return on a taken
    // key raises. It keeps the box's title and text for the check after the click.
    when_shown<QMessageBox>([&](QMessageBox* box) {
      refusal = box->windowTitle() + ": " + box->text();
      box->accept();
    });
    QTest::keyClick(map->dec_field(), Qt::Key_Return);
    EXPECT_TRUE(wait_until([&] { return !refusal.isEmpty(); }));
    // After the refusal the map dialog stays open, and the Char field has followed Dec to "A".
    EXPECT_TRUE(map->isVisible());
    EXPECT_EQ(map->char_field()->text(), "A");
    map->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(map));
    map->char_field()->setFocus();
    map->char_field()->selectAll();
    QTest::keyClicks(map->char_field(), "B");
    QTest::keyClick(map->char_field(), Qt::Key_Tab);
    // Leaving the Char field recomputes Dec from the character: "B" gives 66, a key no row holds.
    EXPECT_EQ(map->dec_field()->text(), "66");
    // Return in the comment field accepts the dialog with the free key.
    QTest::keyClick(map->comment_field(), Qt::Key_Return);
  });
  dialog.button("Modify")->click();
  EXPECT_EQ(refusal, " Modify sequence: Selected character mapping is already used");
  // intro.sfb, still at row 0, now carries B and 66.
  EXPECT_EQ(list->item(0, 0)->text() + list->item(0, 1)->text(), "B66");

  // Sorting by Dec: descending first, unmapped rows last.
  list->horizontalHeader()->sectionClicked(1);
  // After the Dec sort, row 0 is intro.sfb (66), row 1 is show.sfb (65) and row 2 is the unmapped
  // startup.sfb.
  EXPECT_EQ(list->item(0, 2)->text() + " " + list->item(2, 2)->text(), "intro.sfb startup.sfb");

  dialog.button("OK")->click();
  EXPECT_TRUE(wait_until([&] { return !dialog.isVisible(); }));
  // The written map lists 66 before 65, leaves out the unmapped startup.sfb, and pads show.sfb
  // with spaces before its kept comment.
  EXPECT_EQ(read_all(folder / "seqmap.conf"),
            "66 intro.sfb\n65 show.sfb         ; opening\n");
}

}  // namespace
}  // namespace murivel::ui
