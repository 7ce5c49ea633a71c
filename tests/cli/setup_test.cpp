// units and config end to end against a simulated unit in its own process.
#include <gtest/gtest.h>

#include "tool.h"

namespace murivel::testing {
namespace {

class CliSetup : public SimWallTest {
 protected:
  CliSetup() : SimWallTest({"--units", "2", "--frames"}) {}
};

TEST_F(CliSetup, UnitsScanListsBothUnitsAndSetIdBroadcasts) {
  const auto scan = tool({"units", "scan", "--save"});
  ASSERT_EQ(scan.status, 0) << scan.err;
  EXPECT_EQ(scan.out,
            "Unit 0: installed\nUnit 1: installed\nUnit 2: not installed\n"
            "Unit 3: not installed\nPrimary: 0\n");
  auto settings = run_tool({"settings", "show"}, home.env());
  EXPECT_NE(settings.out.find("Unit1 = 16"), std::string::npos) << settings.out;

  // A stale Master does not outlive the scan: the current unit becomes the
  // primary one first, as when the Setup dialog opens.
  ASSERT_EQ(run_tool({"settings", "set", "Master", "3"}, home.env()).status, 0);
  EXPECT_TRUE(tool({"units", "scan", "--save"}).out.ends_with("Primary: 0\n"));
  settings = run_tool({"settings", "show"}, home.env());
  EXPECT_NE(settings.out.find("Master = 0"), std::string::npos) << settings.out;

  // Without --yes the question is asked; No sends nothing.
  const auto no = tool({"units", "set-id", "2"}, "n\n");
  EXPECT_EQ(no.status, 0);
  EXPECT_NE(no.out.find("to 2, are you sure"), std::string::npos);
  ASSERT_EQ(tool({"units", "set-id", "--yes", "2"}).status, 0);
  // The simulated unit prints each command frame it takes.
  bool seen = false;
  for (int i = 0; i < 50 && !seen; ++i) seen = sim.read_line() == "87 00 06 02";
  EXPECT_TRUE(seen);
  EXPECT_EQ(tool({"units", "set-id", "4"}).status, 2);
}

TEST_F(CliSetup, ConfigSetChangesOnlyWhatIsNamedAndRefusesBadValues) {
  const auto before = tool({"config", "show", "--unit", "1"});
  ASSERT_EQ(before.status, 0) << before.err;
  EXPECT_NE(before.out.find("timezone: +0\n"), std::string::npos) << before.out;
  EXPECT_NE(before.out.find("secret: (hidden)\n"), std::string::npos);

  const auto set = tool({"config", "set", "--unit", "1", "--yes", "timezone=-3"});
  ASSERT_EQ(set.status, 0) << set.err;
  const auto got = tool({"get", "FN_GETCFG", "--unit", "1"});
  EXPECT_NE(got.out.find("GMT -3"), std::string::npos) << got.out << got.err << set.out;

  const auto after = tool({"config", "show", "--unit", "1"});
  std::string expected = before.out;
  expected.replace(expected.find("timezone: +0"), 12, "timezone: -3");
  EXPECT_EQ(after.out, expected);

  const auto half = tool({"config", "set", "--unit", "1", "--yes", "timezone=+5.5"});
  EXPECT_EQ(half.status, 0) << half.err;
  EXPECT_NE(tool({"config", "show", "--unit", "1"}).out.find("timezone: +5.5\n"),
            std::string::npos);

  const auto bad = tool({"config", "set", "--unit", "1", "--yes", "timezone=13", "unit-id=4"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.err, "unit-id: Error\ntimezone: Error\n");
  // A value that cannot even be placed is listed with the ones the rules refuse.
  const auto mac = tool({"config", "set", "--unit", "1", "--yes", "mac=00:00", "timezone=13"});
  EXPECT_EQ(mac.status, 1);
  EXPECT_EQ(mac.err, "mac: Error\ntimezone: Error\n");
  const auto serial = tool({"config", "set", "--unit", "1", "--yes", "serial=0"});
  EXPECT_EQ(serial.status, 1);
  EXPECT_EQ(serial.err, "Error: Serial number out of range\nserial: Error\n");
  EXPECT_EQ(tool({"config", "set", "--unit", "1", "bogus=1"}).status, 2);
}

}  // namespace
}  // namespace murivel::testing
