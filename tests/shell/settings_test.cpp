/*
 * Checks the settings text reader and writer and the file handling around them.
 * parse_settings_text applies lines one at a time to a record that starts at the defaults, and
 * format_settings_text writes thirteen keys back, leaving WWWROOT and TCP_TIMEOUT out.
 * read_settings and save_settings work on Murivel.ini in the project folder under HOME and answer
 * a Status whose error names the file and the system error. The file tests run under TempHome,
 * some in a child process as the unprivileged user, since root passes every permission check.
 */
#include "shell/settings.h"

#include <arpa/inet.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <fstream>
#include <functional>

#include "home_fixture.h"
#include "platform/paths.h"

namespace murivel::shell {
namespace {

// inet_addr answers the address in network byte order, which is the form the tests compare against
// Settings.address.
std::uint32_t ipv4(const char* text) { return inet_addr(text); }

struct ReaderCase {
  std::string text;
  // Cases whose text should be ignored use unchanged, so the expected record stays at the
  // defaults.
  void (*expect)(Settings&);  // applied to the defaults to give the expected record
};

void unchanged(Settings&) {}

// Readable failures: the record as the writer would write it, plus the rest.
[[maybe_unused]] void PrintTo(const Settings& s, std::ostream* os) {
  *os << "\n" << format_settings_text(s) << "WWWROOT=" << s.wwwroot
      << " SERIAL_TIMEOUT=" << s.serial_timeout << " TCP_TIMEOUT=" << s.tcp_timeout;
}

const ReaderCase kReaderCases[] = {
    {"ip = ON\n", unchanged},  // keys are case-sensitive
    {"IP=on\n", [](Settings& s) { s.ip = 1; }},
    {"IP = TRUE\n", [](Settings& s) { s.ip = 1; }},
    {"IP = yes\r\n", [](Settings& s) { s.ip = 1; }},
    {"IP = Enabled\n", [](Settings& s) { s.ip = 1; }},
    {"IP = ON\nIP = FALSE\n", unchanged},
    {"IP = ON\nIP = maybe\n", [](Settings& s) { s.ip = 1; }},  // later bad value keeps earlier
    {"ComPort = COM3:\n", [](Settings& s) { s.com_port = 2; }},
    {"ComPort = 3\n", [](Settings& s) { s.com_port = 2; }},
    {"ComPort = com254\n", [](Settings& s) { s.com_port = 253; }},
    {"ComPort = COM3\nComPort = none\n", unchanged},
    {"ComPort = COM0\n", unchanged},
    {"ComPort = COM255\n", unchanged},
    {"ComPort = COM\n", unchanged},
    {"TCP = 65535\n", unchanged},
    {"TCP = 65534\n", [](Settings& s) { s.tcp = 65534; }},
    {"TCP = 40000\n", [](Settings& s) { s.tcp = 40000; }},
    {"TCP = -1\n", unchanged},
    {"TCP = 12x\n", unchanged},
    {"Address = 10.1.2.3\n", [](Settings& s) { s.address = ipv4("10.1.2.3"); }},
    {"Address = 255.255.255.255\n", unchanged},
    {"Address = 10.1.2\n", unchanged},
    {"Address = 10.1.2.300\n", unchanged},
    {"Key = \"abc def\"\n", [](Settings& s) { s.key = "abc def"; }},
    {"Key = abc def\n", [](Settings& s) { s.key = "abc"; }},
    {"Key = \"ab;cd\"\n", [](Settings& s) { s.key = "ab"; }},  // ';' always starts a comment
    {"Key = 0123456789abcdef\n", [](Settings& s) { s.key = "0123456789abcdef"; }},
    {"Key = 0123456789abcdefg\n", unchanged},
    {"FieldRate = 60 ; comment\n", [](Settings& s) { s.field_rate = 60; }},
    {"ID = -1\n", [](Settings& s) { s.id = -1; }},
    {"ID = 99999999999\n", unchanged},
    {"Unit1 = 254\n", [](Settings& s) { s.unit[1] = 254; }},
    {"Unit1 = 255\n", unchanged},
    {"Master = 3\n", [](Settings& s) { s.master = 3; }},
    {"BEZEL = \"1.000,2.000,3.000,4.000\"\n",
     [](Settings& s) { s.bezel = "1.000,2.000,3.000,4.000"; }},
    {"WWWROOT = \"/srv/my help\"\n", [](Settings& s) { s.wwwroot = "/srv/my help"; }},
    {"WWWROOT = /srv/my help\n", [](Settings& s) { s.wwwroot = "/srv/my"; }},
    {"WWWROOT = \"a\"b\"\n", [](Settings& s) { s.wwwroot = "a\"b"; }},  // up to the last quote
    // An unclosed quote still ends at the line end, which is never part of a value.
    {"Key = \"abc\r\nID = 2\n", [](Settings& s) { s.key = "abc", s.id = 2; }},
    {"BEZEL = \"x y\n", [](Settings& s) { s.bezel = "x y"; }},
    {"TCP_TIMEOUT = 1500\nSERIAL_TIMEOUT=20\n",
     [](Settings& s) { s.tcp_timeout = 1500, s.serial_timeout = 20; }},
    {"IP\n= ON\n", unchanged},  // key and value must share a line
    {"Bogus = 1\n\n   \nFieldRate 25 extra\n", [](Settings& s) { s.field_rate = 25; }},
    // A line is read in pieces of 79 characters: the rest of a long comment line
    // is a line of its own.
    {";" + std::string(78, 'x') + "ID = 3\n",
     [](Settings& s) { s.id = 3; }},
    // ... and a long value is cut at the end of the first piece.
    {"WWWROOT = /aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\n",
     [](Settings& s) { s.wwwroot = "/" + std::string(68, 'a'); }},
};

// The long-line cases trace the 79-character pieces: ';' plus 78 'x' fills one piece, so "ID = 3"
// is read as a line of its own. "WWWROOT = /" is 11 characters, which leaves 68 of the 'a'
// characters before the cut.
TEST(SettingsReader, AppliesTheLineRules) {
  for (const auto& c : kReaderCases) {
    SCOPED_TRACE(c.text);
    Settings parsed;
    parse_settings_text(parsed, c.text);
    Settings expected;
    c.expect(expected);
    // Settings compares field by field, and the PrintTo above prints a failing record in the
    // writer's own format.
    EXPECT_EQ(parsed, expected);
  }
}

TEST(SettingsWriter, DefaultFileIsThirteenLines) {
  EXPECT_EQ(format_settings_text(Settings{}),
            "IP = OFF\n"
            "ComPort = NONE\n"
            "TCP = 0\n"
            "Address = 0.0.0.0\n"
            "Key = \"\"\n"
            "FieldRate = 50\n"
            "Unit0 = 16\n"
            "Unit1 = 0\n"
            "Unit2 = 0\n"
            "Unit3 = 0\n"
            "Master = 0\n"
            "ID = 0\n"
            "BEZEL = \"\"\n");
}

// Every written key takes a non-default value here, so a dropped or misread key would show in the
// comparison.
TEST(SettingsWriter, RoundTripKeepsWrittenKeysAndDropsReadOnlyOnes) {
  Settings s;
  s.ip = 1;
  s.com_port = 4;
  s.tcp = 40000;
  s.address = ipv4("192.0.2.17");
  s.key = "se cret";
  s.field_rate = 60;
  s.unit[2] = 16;
  s.master = 2;
  s.id = -1;
  s.bezel = "1.500,0.000,1.500,0.000";
  s.wwwroot = "/srv/help";
  s.tcp_timeout = 900;
  const std::string text = format_settings_text(s);
  // com_port 4 is written as COM5:, which matches the reader storing COM numbers one lower.
  EXPECT_NE(text.find("ComPort = COM5:\n"), std::string::npos);
  EXPECT_NE(text.find("ID = -1\n"), std::string::npos);
  EXPECT_EQ(text.find("WWWROOT"), std::string::npos);
  EXPECT_EQ(text.find("TCP_TIMEOUT"), std::string::npos);

  Settings back;
  parse_settings_text(back, text);
  Settings expected = s;
  expected.wwwroot.clear();
  // TCP_TIMEOUT is never written, so reading back gives its default of 500 and not the 900 that
  // was set.
  expected.tcp_timeout = 500;
  EXPECT_EQ(back, expected);
}

using SettingsFile = testing::TempHome;

// Only the owner may read or write the file, since it can hold the Key.
TEST_F(SettingsFile, SaveCreatesOwnerOnlyFileAndReadsBack) {
  Settings s;
  s.field_rate = 25;
  ASSERT_TRUE(save_settings(s));
  const auto file = project() / "Murivel.ini";
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  Settings back;
  EXPECT_TRUE(read_settings(back));
  EXPECT_EQ(back.field_rate, 25);
  // Nothing but the settings file is left in the folder (no temporary files).
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(project()), {}), 1);
}

// A missing file is not an error; the record keeps its defaults.
TEST_F(SettingsFile, MissingFileKeepsDefaults) {
  Settings s;
  EXPECT_TRUE(read_settings(s));
  EXPECT_EQ(s, Settings{});
}

TEST_F(SettingsFile, SaveFailsWhenFolderCannotBeMade) {
  std::filesystem::create_directories(docs());
  std::ofstream(project()) << "a file where the folder should be";
  EXPECT_FALSE(save_settings(Settings{}));
}

TEST_F(SettingsFile, WriteFailureHalfWayLeavesOldFileUntouched) {
  Settings s;
  s.field_rate = 30;
  ASSERT_TRUE(save_settings(s));
  const auto file = project() / "Murivel.ini";
  const auto before = platform::read_file(file);

  // A file-size limit makes the write fail part-way, as a full disk would (and
  // works even for root, unlike permissions).
  signal(SIGXFSZ, SIG_IGN);
  // Writes beyond 20 bytes fail. With SIGXFSZ ignored the write answers EFBIG ("File too large")
  // and the process is not killed.
  rlimit old_limit{};
  getrlimit(RLIMIT_FSIZE, &old_limit);
  rlimit small = old_limit;
  small.rlim_cur = 20;
  setrlimit(RLIMIT_FSIZE, &small);
  s.field_rate = 99;
  const Status saved = save_settings(s);
  // The old limit comes back before any assertion, so a failing test cannot leave the limit in
  // place for later tests.
  setrlimit(RLIMIT_FSIZE, &old_limit);

  EXPECT_FALSE(saved);
  EXPECT_EQ(saved.error,
            "Unable to save the settings to \"" + file.string() + "\": File too large");
  // The earlier file survives byte for byte, and the folder count shows no partial file left next
  // to it.
  EXPECT_EQ(platform::read_file(file), before);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(project()), {}), 1);
}

TEST_F(SettingsFile, UnreadableOrReadOnlyFileIsNeverReplaced) {
  const auto file = project() / "Murivel.ini";
  std::filesystem::create_directories(project());
  // The folders are opened to everyone, so any refusal can only come from the file's own mode.
  for (const auto& dir : {home_, docs(), project()}) chmod(dir.c_str(), 0777);
  const std::string content = "FieldRate = 25\nKey = \"secret\"\n";
  // Mode 0000 must fail on read with EACCES; mode 0444 must read fine. Both must refuse the save
  // with "Permission denied".
  for (unsigned mode : {0000u, 0444u}) {
    SCOPED_TRACE(mode);
    std::ofstream(file, std::ios::trunc) << content;
    chmod(file.c_str(), mode);
    const int code = testing::as_nobody([&] {
      Settings s;
      const Status read = read_settings(s);
      if (mode == 0000 && (read || read.error != "Unable to read the settings from \"" +
                                                     file.string() + "\": Permission denied"))
        return 1;
      if (mode == 0444 && (!read || s.field_rate != 25)) return 2;
      s.field_rate = 60;
      const Status saved = save_settings(s);
      if (saved || saved.error != "Unable to save the settings to \"" + file.string() +
                                      "\": Permission denied")
        return 3;
      return 0;
    });
    EXPECT_EQ(code, 0);
    // Content and mode are checked from the parent after the child exits, showing the save did not
    // replace the file.
    EXPECT_EQ(platform::read_file(file), content);
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, mode);
  }
  // Nothing else is left in the folder (no temporary file).
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(project()), {}), 1);
}

// A folder in place of the file fails both ways, and the folder is left in place.
TEST_F(SettingsFile, FolderInPlaceOfTheFileIsAnError) {
  std::filesystem::create_directories(project() / "Murivel.ini");
  Settings s;
  EXPECT_FALSE(read_settings(s));
  EXPECT_FALSE(save_settings(s));
  EXPECT_TRUE(std::filesystem::is_directory(project() / "Murivel.ini"));
}

TEST_F(SettingsFile, SymbolicLinkIsFollowedAndKept) {
  std::filesystem::create_directories(project());
  std::filesystem::create_directories(home_ / "dotfiles");
  const auto link = project() / "Murivel.ini";
  for (bool dangling : {false, true}) {
    SCOPED_TRACE(dangling);
    const auto target = home_ / "dotfiles" / "wall.ini";
    std::filesystem::remove(target);
    std::filesystem::remove(link);
    if (!dangling) std::ofstream(target) << "FieldRate = 25\n";
    // The relative target climbs from the project folder up to HOME and down into dotfiles.
    std::filesystem::create_symlink("../../dotfiles/wall.ini", link);

    Settings s;
    ASSERT_TRUE(read_settings(s));
    // A dangling link reads like a missing file (FieldRate stays 50), and saving then creates the
    // target through the link.
    EXPECT_EQ(s.field_rate, dangling ? 50 : 25);
    s.field_rate = 60;
    ASSERT_TRUE(save_settings(s));
    // The link itself stays a link after the save, and the new text lands in the target.
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    Settings back;
    ASSERT_TRUE(read_settings(back));
    EXPECT_EQ(back.field_rate, 60);
    EXPECT_EQ(platform::read_file(target), format_settings_text(s));
  }
}

TEST_F(SettingsFile, NoHomeMeansNoFolder) {
  unsetenv("HOME");
  EXPECT_FALSE(settings_file_path().has_value());
  EXPECT_FALSE(save_settings(Settings{}));
}

TEST_F(SettingsFile, DocumentsFolderFromUserDirs) {
  std::filesystem::create_directories(home_ / ".config");
  // "$HOME" in user-dirs.dirs is expanded, so the documents folder becomes Dokumente under the
  // temporary HOME.
  std::ofstream(home_ / ".config" / "user-dirs.dirs")
      << "# comment\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n";
  EXPECT_EQ(*settings_file_path(), home_ / "Dokumente" / "Dezadoruvuzuvov" / "Murivel.ini");
}

}  // namespace
}  // namespace murivel::shell
