/*
 * Tests the setup dialogs by code acting as a user. The Setup dialog runs against a SimulatedDesk
 * and is driven by a lambda queued before the action that opens it; the trigger returns only after
 * that lambda has run. Message boxes are answered through answer_next_box, armed before the click
 * that raises them. The remote configuration tests go through YesHost and read the unit's stored
 * record back through the desk's port. The last test checks that each dialog title maps to an
 * anchor present in the help index page.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <fstream>

#include "support/widgets.h"
#include "core/function_codes.h"
#include "help/server.h"
#include "platform/paths.h"
#include "link/link_port.h"
#include "setup/config_record.h"
#include "ui/control_app.h"
#include "ui/main_window.h"
#include "ui/setup_dialogs.h"

namespace murivel::ui {
namespace {

using testing::answer_next_box;
using testing::find_control;
using testing::keep_picture;
using testing::SimulatedDesk;
using testing::wait_until;

// The zero-delay timer fires inside the event loop that the Setup dialog's trigger runs, so the
// lambda sees the dialog as the active modal widget.
TEST(SetupDialogs, SetupAutoSetIdAndLinkChoiceAgainstTheSimulatedUnit) {
  SimulatedDesk s;
  // Set before the dialog opens: the presence poll started by Auto must clear it to 0, as the
  // check after the poll shows.
  s.control.app().settings.unit[2] = 16;  // the poll must find it missing
  bool ran = false;
  QTimer::singleShot(0, [&] {
    auto* d = qobject_cast<SetupDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->windowTitle(), " Setup IP");
    keep_picture(*d, "setup");
    EXPECT_TRUE(find_control<QRadioButton>(d, "Remote (TCP/IP)")->isChecked());
    EXPECT_EQ(d->findChild<QComboBox*>()->currentText(), "None");

    find_control<QPushButton>(d, "Auto")->click();
    EXPECT_EQ(s.control.idle_job(), shell::IdleJob::kPresencePoll);
    // The poll can take up to 20 s before the idle job returns to none.
    EXPECT_TRUE(wait_until([&] { return s.control.idle_job() == shell::IdleJob::kNone; }, 20000));
    EXPECT_TRUE(find_control<QCheckBox>(d, "Unit 0")->isChecked());
    EXPECT_FALSE(find_control<QCheckBox>(d, "Unit 2")->isChecked());
    EXPECT_EQ(s.control.app().settings.unit[2], 0);

    QString question, title;
    // The answer is armed before the click, because the question box comes up inside it. The box's
    // text and title are captured for the check.
    answer_next_box(QMessageBox::Yes, &question, &title);
    find_control<QPushButton>(d, "Set Unit ID")->click();
    EXPECT_EQ(title + "|" + question,
              " Set ID|You are about to set the ID of all connected units\nto 0, are you sure "
              "you want to do this?");

    // Switching to RS-232 drops the TCP link, and Auto then refuses because no COM port is chosen.
    find_control<QRadioButton>(d, "Local (RS-232)")->click();
    EXPECT_FALSE(s.control.unit_link().tcp_connected());
    EXPECT_TRUE(find_control<QRadioButton>(d, "Local (RS-232)")->isChecked());
    QString warning;
    answer_next_box(QMessageBox::Ok, &warning, &title);
    find_control<QPushButton>(d, "Auto")->click();
    EXPECT_EQ(title + "|" + warning, " COM Port Error|A COM Port needs to be selected");

    find_control<QRadioButton>(d, "Remote (TCP/IP)")->click();
    EXPECT_TRUE(s.control.unit_link().tcp_connected());
    // The refresh tick draws the primary unit, also while all units are current.
    s.control.app().settings.master = 2;
    s.control.app().set_current_unit(-1);
    auto* unit2 = find_control<QRadioButton>(d, "Unit 2");
    EXPECT_TRUE(wait_until([&] { return unit2->isChecked(); }, 3000));
    // A typed path is taken with Return, which does not close the dialog.
    auto* combo = d->findChild<QComboBox*>();
    // A path that is not a serial device is refused in a label. The combo stays at "None" and the
    // dialog stays open.
    combo->lineEdit()->setText("/etc/passwd");
    QTest::keyClick(combo->lineEdit(), Qt::Key_Return);
    EXPECT_TRUE(d->isVisible());
    EXPECT_NE(find_control<QLabel>(d, "Not a serial device this program can number: /etc/passwd"),
              nullptr);
    EXPECT_EQ(combo->currentText(), "None");

    find_control<QRadioButton>(d, "Unit 1")->click();
    EXPECT_EQ(s.control.app().current_unit(), 1);
    find_control<QPushButton>(d, "OK")->click();
    ran = true;
  });
  s.control.window().action(shell::Command::kSetup)->trigger();
  EXPECT_TRUE(ran);
}

// Port "0" is refused with a box and leaves the result Rejected with the dialog usable. Port 5001
// with a key is then accepted and written to the settings. The three line edits are taken in order
// as address, port and key.
TEST(SetupDialogs, IpConfigurationRefusesABadPortAndKeepsTheDialogOpen) {
  shell::Settings settings;
  link::Link link;
  IpConfigDialog dialog(settings, link, nullptr);
  EXPECT_EQ(dialog.windowTitle(), "IP Configuration");
  auto fields = dialog.findChildren<QLineEdit*>();
  ASSERT_EQ(fields.size(), 3);
  fields[0]->setText("10.0.0.9");
  fields[1]->setText("0");
  QString box, title;
  answer_next_box(QMessageBox::Ok, &box, &title);
  // accept() is called directly. With bad input it shows the box and does not set Accepted.
  dialog.accept();
  EXPECT_EQ(title + "|" + box, "TCP configuration|Invalid TCP connection parameters");
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  fields[1]->setText("5001");
  fields[2]->setText("key");
  dialog.accept();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(settings.tcp, 5001);
  EXPECT_EQ(settings.key, "key");
}

// A ConfigHost that answers every question yes and records its text. It holds the remote link the
// dialog reads and replaces, stores the shared secret in that link's key, and ignores unit
// changes.
struct YesHost final : setup::ConfigHost {
  bool ask(std::string_view, std::string_view text) override {
    questions.emplace_back(text);
    return true;
  }
  setup::RemoteLink remote_link() const override { return link; }
  Status adopt_remote_link(const setup::RemoteLink& l) override {
    link = l;
    return {};
  }
  void set_shared_secret(const std::string& key) override { link.key = key; }
  void set_current_unit(int) override {}
  setup::RemoteLink link;
  std::vector<std::string> questions;
};

// Zone "13" fails apply() with one visible Error label and asks nothing. Zone "-3" is accepted
// after one question and written to the unit, whose 98-byte record is then read back and byte 64
// checked.
TEST(SetupDialogs, RemoteConfigurationWritesTheTimeZoneAndShowsErrors) {
  SimulatedDesk s;
  YesHost host;
  host.link = {s.control.app().settings.address, s.control.app().settings.tcp, ""};
  RemoteConfigDialog dialog(*s.port, host, s.control.app(), nullptr, nullptr);
  ASSERT_TRUE(dialog.opened());
  keep_picture(dialog, "remote_configuration");
  EXPECT_EQ(dialog.form().time_zone, "+0");
  EXPECT_FALSE(find_control<QRadioButton>(&dialog, "0")->isEnabled());  // one unit installed

  // The zone field is the line edit showing "+0"; the first line edit is only a starting value for
  // the search.
  auto* zone = dialog.findChildren<QLineEdit*>().at(0);
  for (auto* e : dialog.findChildren<QLineEdit*>())
    if (e->text() == "+0") zone = e;
  zone->setText("13");
  EXPECT_FALSE(dialog.apply());
  int shown = 0;
  for (auto* l : dialog.findChildren<QLabel*>())
    if (l->text() == "Error" && !l->isHidden()) ++shown;
  EXPECT_EQ(shown, 1);
  EXPECT_TRUE(host.questions.empty());

  zone->setText("-3");
  dialog.accept();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(host.questions, std::vector<std::string>{"Update remote configuration"});
  // The record is read back from the unit through the desk's port, not from the dialog.
  const auto record = s.port->get(0, FN_GETCFG);
  ASSERT_TRUE(record && record->size() == 98);
  EXPECT_EQ((*record)[64], 0xFA);
}

TEST(SetupDialogs, AStoredUnitIdAboveNineIsShownWholeNotCut) {
  SimulatedDesk s;
  auto stored = s.port->get(0, FN_GETCFG);
  ASSERT_TRUE(stored && stored->size() == setup::kConfigSize);
  (*stored)[setup::cfg::kUnitId] = 255;  // erased flash
  // The changed record is written back so the dialog opens on a unit whose stored ID is 255.
  s.port->send(0, setup::kFnWriteConfig, *stored);
  YesHost host;
  host.link = {s.control.app().settings.address, s.control.app().settings.tcp, ""};
  RemoteConfigDialog dialog(*s.port, host, s.control.app(), nullptr, nullptr);
  ASSERT_TRUE(dialog.opened());
  // All three digits are shown, not just the first.
  EXPECT_EQ(dialog.form().unit_id, "255");
  // Untouched, it is kept: OK asks and sends nothing (a cut "2" would be written).
  dialog.accept();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_TRUE(host.questions.empty());
  // Byte kUnitId still holds 255 after OK, so nothing was written over it.
  EXPECT_EQ(s.port->get(0, FN_GETCFG)->at(setup::cfg::kUnitId), 255);
}

TEST(SetupDialogs, SerialNumberAndSntpServer) {
  // The dialog opens showing 4095. Serial 0 is refused with a visible error label and a Rejected
  // result, and 17 is then accepted.
  SerialNumberDialog serial(4095, nullptr);
  EXPECT_EQ(serial.windowTitle(), " Serial Number");
  auto* field = serial.findChild<QLineEdit*>();
  EXPECT_EQ(field->text(), "4095");
  field->setText("0");
  serial.accept();
  EXPECT_FALSE(find_control<QLabel>(&serial, "Error: Serial number out of range")->isHidden());
  EXPECT_EQ(serial.result(), QDialog::Rejected);
  field->setText("17");
  serial.accept();
  EXPECT_EQ(serial.serial(), 17);

  SntpDialog sntp(nullptr);
  EXPECT_EQ(sntp.windowTitle(), " SNTP Server");
  EXPECT_TRUE(find_control<QRadioButton>(
                  &sntp, QString("Operating system time service (%1)").arg(SntpDialog::kVendorHost))
                  ->isChecked());
  // Accept starts the time-server lookup. wait_until keeps events flowing for up to 8 s until the
  // result turns Accepted.
  sntp.accept();
  // The lookup never holds the window: events flow until it answers or gives up.
  EXPECT_TRUE(wait_until([&] { return sntp.result() == QDialog::Accepted; }, 8000));
}

// For each title, help_address builds a link whose part after '#' must appear as an id="..."
// attribute in the help index page. Only that fragment is used; the port 8080 never reaches the
// check.
TEST(SetupDialogs, EveryDialogHasItsHelpSection) {
  shell::Settings settings;
  link::Link link;
  SerialNumberDialog serial(1, nullptr);
  SntpDialog sntp(nullptr);
  IpConfigDialog ip(settings, link, nullptr);
  std::ifstream in(help::help_file(platform::data_path("help"), "index"));
  const std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(page.empty());
  // The first two titles are written out. The rest are read from the dialogs built just above.
  const QString titles[] = {" Setup IP", "Remote Configuration", ip.windowTitle(),
                            sntp.windowTitle(), serial.windowTitle()};
  for (const QString& title : titles) {
    const auto address = help::help_address(true, 8080, "index", title.toStdString());
    ASSERT_TRUE(address);
    // If the address held no '#', find would return npos, and npos + 1 wraps to 0, so the whole
    // address would be searched for as the anchor.
    const std::string anchor = address->substr(address->find('#') + 1);
    EXPECT_NE(page.find("id=\"" + anchor + "\""), std::string::npos) << anchor;
  }
}

}  // namespace
}  // namespace murivel::ui
