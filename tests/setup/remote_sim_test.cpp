// The Remote Configuration model against the simulated unit over TCP.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include "link/link_port.h"
#include "setup/remote_config.h"
#include "sim/simulator.h"
#include "sim/unit_config.h"

namespace murivel::setup {
namespace {

// Answers yes to everything and keeps the adopted link, so apply always goes on to write and
// adopt.
struct YesHost final : ConfigHost {
  bool ask(std::string_view, std::string_view text) override {
    questions.emplace_back(text);
    return true;
  }
  RemoteLink remote_link() const override { return link; }
  Status adopt_remote_link(const RemoteLink& l) override {
    link = l;
    return {};
  }
  void set_shared_secret(const std::string& key) override { link.key = key; }
  void set_current_unit(int) override {}
  RemoteLink link;
  std::vector<std::string> questions;
};

class RemoteSim : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::SimOptions options;
    // Port 0 lets the simulator choose a free port, which is read back by sim.tcp_port().
    options.tcp_port = 0;
    options.serial = false;
    options.files = false;
    options.units = 2;
    options.key = "sesame";
    Status started = sim.start(options);
    ASSERT_TRUE(started) << started.error;
    host.link = {htonl(INADDR_LOOPBACK), static_cast<std::uint16_t>(sim.tcp_port()), "sesame"};
  }
  // Returns nullptr when the TCP link cannot be made, as happens with a key the unit no longer
  // accepts.
  std::unique_ptr<link::Link> connect(const std::string& key) {
    link::LinkConfig c;
    c.address = host.link.address;
    c.port = host.link.port;
    c.key = key;
    auto l = std::make_unique<link::Link>(c);
    if (!l->connect_tcp_link()) return nullptr;
    return l;
  }
  sim::Simulator sim;
  YesHost host;
};

// Writing a new secret also hands it to the host as the shared secret, and from then on the unit
// refuses the old key.
TEST_F(RemoteSim, WrittenSecretGuardsTheNextConnection) {
  auto link = connect("sesame");
  ASSERT_TRUE(link);
  link::LinkPort port(*link);
  RemoteConfig model(port, host, 0, {16, 16, 0, 0}, 0);
  ASSERT_TRUE(model.read().ok());
  EXPECT_EQ(model.form().secret, "sesame");
  ConfigForm form = model.form();
  form.secret = "opensesame";
  form.time_zone = "+5.5";
  const auto result = model.apply(form);
  ASSERT_TRUE(result.written);
  EXPECT_EQ(host.link.key, "opensesame");
  ASSERT_TRUE(model.reread().ok());
  EXPECT_EQ(model.form().time_zone, "+5.5");
  EXPECT_TRUE(model.form().http_switchable);  // the unit kept what it lets be switched

  EXPECT_FALSE(connect("sesame"));
  EXPECT_TRUE(connect("opensesame"));
}

// With DHCP off, the interface state reports the loopback address. After DHCP is turned on and the
// record reread, it reports the lease set in the simulator. Applying the unchanged form then only
// adopts that address and writes nothing.
TEST_F(RemoteSim, LeasedAddressIsReportedWhileDhcpIsOn) {
  sim::DhcpLease lease;
  lease.host = {10, 1, 2, 3};
  sim.with_model([&](sim::WallModel& m) { sim::set_dhcp_lease(m.unit(0), lease); });
  auto link = connect("sesame");
  ASSERT_TRUE(link);
  link::LinkPort port(*link);
  RemoteConfig model(port, host, 0, {16, 16, 0, 0}, 0);
  ASSERT_TRUE(model.read().ok());
  ASSERT_TRUE(model.interface_state());
  EXPECT_EQ(ipv4_text(model.interface_state()->host), "127.0.0.1");  // DHCP off

  ConfigForm form = model.form();
  form.dhcp = true;
  auto result = model.apply(form);
  ASSERT_TRUE(result.written);
  ASSERT_TRUE(model.reread().ok());
  EXPECT_EQ(ipv4_text(model.interface_state()->host), "10.1.2.3");
  // OK now offers the leased address for the remote link.
  host.questions.clear();
  result = model.apply(model.form());
  EXPECT_TRUE(result.adopted);
  EXPECT_EQ(host.link.address, ipv4_to_network({10, 1, 2, 3}));
  EXPECT_FALSE(result.written);
}

}  // namespace
}  // namespace murivel::setup
