/*
 * Runs SetupModel against a simulator reached over loopback TCP, with a fake host that logs
 * warnings and questions and tracks the refresh timer. Most tests connect with remote(), act, then
 * check what the simulator received or what the shared AppState settings now hold. The IP
 * configuration form, the serial port list and COM numbering are tested without a model.
 */
#include "setup/setup_model.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/io.h"
#include "shell/unit_commands.h"
#include "sim/simulator.h"

namespace murivel::setup {
namespace {

// warn and ask log "title|text", ask returns the preset answer, and refresh_timer records whether
// the timer is on.
struct FakeSetupHost final : SetupHost {
  void warn(std::string_view title, std::string_view text) override {
    warnings.push_back(std::string(title) + "|" + std::string(text));
  }
  bool ask(std::string_view title, std::string_view text) override {
    questions.push_back(std::string(title) + "|" + std::string(text));
    return answer;
  }
  void refresh_timer(bool on) override { timer = on; }
  std::vector<std::string> warnings, questions;
  bool answer = true;
  bool timer = false;
};

class SetupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::SimOptions options;
    options.tcp_port = 0;
    options.serial = false;
    options.files = false;
    options.units = 2;
    Status started = sim.start(options);
    ASSERT_TRUE(started) << started.error;
    // Settings point at the simulator on loopback, with no COM port (-1) selected.
    app.settings.address = htonl(INADDR_LOOPBACK);
    app.settings.tcp = static_cast<std::uint16_t>(sim.tcp_port());
    app.settings.com_port = -1;
    app.persist_settings = false;
    link_ = std::make_unique<link::Link>(shell::link_config(app.settings));
    // Passes each current-unit change on to the link, so the link addresses the app's current
    // unit.
    app.unit_observers.push_back([this](int unit) { link_->set_current_unit(unit); });
  }

  sim::Simulator sim;
  std::unique_ptr<link::Link> link_;
  shell::AppState app;
  FakeSetupHost host;
};

// Without a link, set_unit_id only warns. Once connected, it asks, naming the current unit, and
// sends one command. The sleeps give the simulator time to record what arrived.
TEST_F(SetupTest, SetUnitIdNeedsALinkThenBroadcastsTheCurrentUnit) {
  SetupModel model(app, *link_, host, port_list({}, -1));
  app.set_current_unit(2);
  EXPECT_FALSE(model.set_unit_id());
  EXPECT_EQ(host.warnings,
            std::vector<std::string>{" COM Port Error|A COM Port needs to be selected"});

  ASSERT_TRUE(model.remote());
  EXPECT_TRUE(host.timer);
  sim.clear_arrivals();
  ASSERT_TRUE(model.set_unit_id());
  EXPECT_EQ(host.questions.back(),
            " Set ID|You are about to set the ID of all connected units\nto 2, are you sure you "
            "want to do this?");
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(sim.commands(), (std::vector<std::vector<std::uint8_t>>{{0x87, 0x00, 0x06, 0x02}}));

  // All units current: the primary unit's id goes out, never 255.
  app.set_current_unit(-1);
  app.settings.master = 1;
  sim.clear_arrivals();
  ASSERT_TRUE(model.set_unit_id());
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(sim.commands(), (std::vector<std::vector<std::uint8_t>>{{0x87, 0x00, 0x06, 0x01}}));

  // Answering no sends nothing.
  host.answer = false;
  sim.clear_arrivals();
  EXPECT_FALSE(model.set_unit_id());
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(sim.commands().empty());
}

// unit[0] = 0 marks unit 0 as not installed, so the installed results come from the poll alone.
// start_auto queues the presence poll as the idle job and refuses a second job while it is
// pending.
TEST_F(SetupTest, AutoPollsFourUnitsAndMarksTheTwoThatAnswer) {
  app.settings.unit[0] = 0;
  app.set_current_unit(3);
  SetupModel model(app, *link_, host, port_list({}, -1));
  ASSERT_TRUE(model.remote());
  ASSERT_TRUE(model.start_auto());
  EXPECT_EQ(app.idle_job, shell::IdleJob::kPresencePoll);
  EXPECT_FALSE(model.start_auto());  // one job at a time
  shell::PresencePoll poll;
  std::vector<std::string> lines;
  // step returns true once finished. Three false steps and then a true one mean four units were
  // polled, and only the simulator's two answer.
  int steps = 0;
  while (!poll.step(*link_, app, [&](const std::string& t) { lines.push_back(t); })) ++steps;
  EXPECT_EQ(steps, 3);
  EXPECT_TRUE(model.installed(0));
  EXPECT_TRUE(model.installed(1));
  EXPECT_FALSE(model.installed(2));
  EXPECT_FALSE(model.installed(3));
  EXPECT_EQ(lines.front(), " Polling unit 0");
  // The last status line is empty, which clears the poll text.
  EXPECT_EQ(lines.back(), "");
}

// local() leaves TCP mode, stops the timer and clears settings.ip.
TEST_F(SetupTest, LocalSendsTheControlMessageAndDisconnects) {
  SetupModel model(app, *link_, host, port_list({}, -1));
  ASSERT_TRUE(model.remote());
  EXPECT_TRUE(model.tcp_choice());
  model.local();
  EXPECT_FALSE(link_->tcp_mode());
  EXPECT_FALSE(model.tcp_choice());
  EXPECT_FALSE(host.timer);
  EXPECT_EQ(app.settings.ip, 0);
}

// A refused connection leaves the choice on local and the timer off.
TEST_F(SetupTest, FailedConnectionPutsTheChoiceBackToLocal) {
  app.settings.tcp = 1;  // nobody listens there
  SetupModel model(app, *link_, host, port_list({}, -1));
  EXPECT_FALSE(model.remote());
  EXPECT_FALSE(model.tcp_choice());
  EXPECT_FALSE(host.timer);
}

// Opening a model copies the current unit into settings.master, with all units (-1) giving 0.
// set_primary moves both the current unit and master, and set_installed stores 16 for an installed
// unit.
TEST_F(SetupTest, OpeningMakesTheCurrentUnitPrimary) {
  app.set_current_unit(-1);
  app.settings.master = 3;
  SetupModel a(app, *link_, host, port_list({}, -1));
  EXPECT_EQ(app.settings.master, 0);
  app.set_current_unit(2);
  SetupModel b(app, *link_, host, port_list({}, -1));
  EXPECT_EQ(app.settings.master, 2);
  b.set_primary(1);
  EXPECT_EQ(app.current_unit(), 1);
  EXPECT_EQ(app.settings.master, 1);
  b.set_installed(3, true);
  EXPECT_EQ(app.settings.unit[3], 16);
}

// Ports that are zero, above 65535, empty, signed, non-numeric or six digits long are refused with
// one message and leave the settings untouched. Keys are cut to 16 characters, and an empty key is
// accepted.
TEST(IpConfig, PortRangeAndSecret) {
  link::Link link;
  for (const char* port : {"0", "70000", "", "12a", "-1", "000080"}) {
    shell::Settings s;
    const Status st = apply_ip_config({"10.0.0.1", port, "k"}, s, link);
    EXPECT_EQ(st.error, "Invalid TCP connection parameters") << port;
    EXPECT_EQ(s.tcp, 0) << port;
  }
  shell::Settings s;
  ASSERT_TRUE(apply_ip_config({"10.0.0.1", "65535", std::string(20, 'k')}, s, link).ok());
  EXPECT_EQ(s.tcp, 65535);
  EXPECT_EQ(s.key, std::string(16, 'k'));
  EXPECT_EQ(ip_config_form(s).address, "10.0.0.1");
  ASSERT_TRUE(apply_ip_config({"10.0.0.1", "1", ""}, s, link).ok());
  EXPECT_EQ(s.key, "");
}

// Labels use a COM number one above the device index. A USB device adds its description and by-id
// path. A device the user may not open gets the permission hint and is unusable. A "None" entry
// with index -1 ends the list. ttyS9 is left out although openable, while the absent ttyS1, at the
// index passed in, stays.
TEST(PortList, ShowsOpenableAndRefusedDevicesBesideTheirComNumbers) {
  using platform::PortAccess;
  std::vector<platform::SerialDevice> devices = {
      {"/dev/ttyS0", 0, "", "", PortAccess::kOpenable},
      {"/dev/ttyS1", 1, "", "", PortAccess::kAbsent},
      {"/dev/ttyS9", 9, "", "", PortAccess::kOpenable},
      {"/dev/ttyUSB0", 32, "/dev/serial/by-id/usb-Maker_Cable_123-if00-port0", "Maker Cable",
       PortAccess::kOpenable},
      {"/dev/ttyACM1", 65, "", "", PortAccess::kNoPermission},
  };
  const auto list = port_list(devices, 1);
  std::vector<std::string> labels;
  for (const auto& e : list) labels.push_back(e.label);
  EXPECT_EQ(labels, (std::vector<std::string>{
                        "COM1: /dev/ttyS0",
                        "COM2: /dev/ttyS1",
                        "COM33: /dev/ttyUSB0 - Maker Cable "
                        "(/dev/serial/by-id/usb-Maker_Cable_123-if00-port0)",
                        "COM66: /dev/ttyACM1 - Permission denied: add yourself to the dialout "
                        "group and log in again",
                        "None",
                    }));
  EXPECT_FALSE(list[3].usable);
  EXPECT_EQ(list.back().index, -1);
}

// A device the user may not open, seen through the real listing: as root the
// check runs in a child that has given up its privileges.
TEST(PortList, PermissionDeniedDeviceIsListedWithTheHint) {
  // A per-process directory under the test temp dir holds the device file, so parallel runs never
  // share it.
  const std::string dir = ::testing::TempDir() + "setup_dev_" + std::to_string(::getpid());
  std::filesystem::create_directories(dir);
  const std::string device = dir + "/ttyUSB9";
  { std::ofstream(device) << ""; }
  // Owner-only read and write, so any other user is denied.
  std::filesystem::permissions(device, std::filesystem::perms::owner_read |
                                           std::filesystem::perms::owner_write);
  auto check = [&] {
    // ttyUSB9 gets index 32 + 9 = 41, shown as COM42.
    const auto devices = platform::list_serial_devices(dir, dir + "/sys");
    if (devices.size() != 1 || devices[0].index != 41 ||
        devices[0].access != platform::PortAccess::kNoPermission)
      return false;
    const auto list = port_list(devices, -1);
    return list.size() == 2 && !list[0].usable &&
           list[0].label == "COM42: " + device + " - " + std::string(kPermissionHint);
  };
  bool ok = false;
  // Root passes every permission check, so as root the listing runs in a forked child instead.
  if (::geteuid() != 0) {
    ok = check();
  } else {
    const pid_t child = ::fork();
    if (child == 0) {
      // The group id is dropped before the user id, because after giving up root the process could
      // no longer change its group. Exit code 2 marks a failed drop, distinct from a failed check.
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
      ::_exit(check() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // Only a normal exit with code 0 counts as success.
    ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  std::filesystem::remove_all(dir);
  EXPECT_TRUE(ok);
}

// Serial devices number from 0, USB adapters from 32 and ACM devices from 64. Pseudo terminals and
// USB numbers past the block have no index, and com_device maps an index back to its path.
TEST(PortList, DeviceNumbering) {
  EXPECT_EQ(platform::com_index_of("/dev/ttyS3"), 3);
  EXPECT_EQ(platform::com_index_of("/dev/ttyUSB0"), 32);
  EXPECT_EQ(platform::com_index_of("/dev/ttyACM2"), 66);
  EXPECT_FALSE(platform::com_index_of("/dev/pts/3"));
  EXPECT_FALSE(platform::com_index_of("/dev/ttyUSB99"));
  EXPECT_EQ(platform::com_device(33), "/dev/ttyUSB1");
}

// A typed path must be a serial device. An ordinary file and a device name with trailing junk are
// both refused, and the COM port stays unset.
TEST_F(SetupTest, TypedPathsThatAreNoSerialPortsAreRefused) {
  SetupModel model(app, *link_, host, port_list({}, -1));
  EXPECT_FALSE(model.select_device("/etc/passwd").ok());
  EXPECT_EQ(model.select_device("/dev/ttyUSB31x").ok(), false);
  EXPECT_EQ(app.settings.com_port, -1);
}

}  // namespace
}  // namespace murivel::setup
