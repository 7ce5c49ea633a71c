/*
 * Tests the settings command through run_tool, each test in a fresh scratch home. show prints the
 * defaults in a fixed order, and path points at Murivel.ini in the home's
 * Documents/Dezadoruvuzuvov folder. set normalizes and saves values it accepts, and refuses values
 * the file would ignore or would not read back unchanged. The last test checks the exit status of
 * --help and of an unknown command.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "tool.h"

namespace murivel::testing {
namespace {

TEST(CliSettings, ShowPrintsDefaultsThenReadOnlyKeys) {
  ScratchHome home;
  auto r = run_tool({"settings", "show"}, home.env());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "IP = OFF\nComPort = NONE\nTCP = 0\nAddress = 0.0.0.0\nKey = \"\"\nFieldRate = 50\n"
            "Unit0 = 16\nUnit1 = 0\nUnit2 = 0\nUnit3 = 0\nMaster = 0\nID = 0\nBEZEL = \"\"\n"
            "WWWROOT = \"\"\nSERIAL_TIMEOUT = 500\nTCP_TIMEOUT = 500\n");
}

TEST(CliSettings, PathNamesTheFileInTheProjectFolder) {
  ScratchHome home;
  auto r = run_tool({"settings", "path"}, home.env());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, home.path + "/Documents/Dezadoruvuzuvov/Murivel.ini\n");
}

TEST(CliSettings, SetSavesAcceptedValueAndRefusesIgnoredOne) {
  ScratchHome home;
  const std::string file = home.path + "/Documents/Dezadoruvuzuvov/Murivel.ini";
  // The value is saved normalized: com3 becomes COM3:.
  auto r = run_tool({"settings", "set", "ComPort", "com3"}, home.env());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "ComPort = COM3:\n");

  // A line break in a text value would smuggle a line of its own into the file.
  const std::pair<const char*, const char*> kIgnored[] = {{"TCP", "65535"},
                                                         {"BEZEL", "x\nIP = ON"}};
  // Each refused value exits with 1 and a message containing "ignored".
  for (const auto& [key, value] : kIgnored) {
    r = run_tool({"settings", "set", key, value}, home.env());
    EXPECT_EQ(r.status, 1) << key;
    EXPECT_NE(r.err.find("ignored"), std::string::npos) << key;
  }
  // Values the file would not give back: a comment sign, a line read in pieces.
  const std::pair<std::string, std::string> kLost[] = {{"Key", "a;b"},
                                                      {"BEZEL", std::string(100, 'x')}};
  // "a;b" would be read back cut at the comment sign, and a 100-character line would be read back
  // in pieces, so both are refused.
  for (const auto& [key, value] : kLost) {
    r = run_tool({"settings", "set", key, value}, home.env());
    EXPECT_EQ(r.status, 1) << key;
    EXPECT_NE(r.err.find("cannot be kept: the settings file would read it back as"),
              std::string::npos)
        << r.err;
  }

  std::ifstream in(file);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  // ComPort still holds its saved value and TCP is still 0, so none of the refused values reached
  // the file.
  EXPECT_NE(text.find("ComPort = COM3:\nTCP = 0\n"), std::string::npos);

  r = run_tool({"settings", "set", "ip", "ON"}, home.env());
  EXPECT_EQ(r.status, 2);  // keys are case-sensitive: an unknown key is a usage error
}

TEST(Cli, HelpAndUnknownCommand) {
  auto r = run_tool({"--help"});
  EXPECT_EQ(r.status, 0);
  // Top-level help exits 0 and mentions the settings command.
  EXPECT_NE(r.out.find("settings"), std::string::npos);
  r = run_tool({"settings", "--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("usage: murivel settings"), std::string::npos);
  // An unknown command is a usage error.
  r = run_tool({"no-such-command"});
  EXPECT_EQ(r.status, 2);
}

}  // namespace
}  // namespace murivel::testing
