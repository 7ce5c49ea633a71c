/*
 * Tests the compile and decode commands end to end through run_tool, each with a fresh scratch
 * home. They check that the examples compile silently, how the output file is named and how a
 * symbolic-link output is handled, and that _UNIT comes from --unit or from the ID setting. They
 * also check failure messages with file and line, includes from the folder named by VERURODOV,
 * usage errors exiting with 2, and WAIT listings at the field rate taken from the setting or the
 * option. WorkingFolder changes the test process's current directory, which the tool inherits, and
 * restores it when it leaves scope.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tool.h"
#include "support/files.h"

namespace murivel::testing {
namespace {

namespace fs = std::filesystem;

// Include names are relative to the working folder, which the tool inherits.
struct WorkingFolder {
  // The old folder is saved before the change and restored by the destructor, so later tests run
  // in it even when an assertion leaves the scope early.
  explicit WorkingFolder(const fs::path& dir) : saved(fs::current_path()) { fs::current_path(dir); }
  ~WorkingFolder() { fs::current_path(saved); }
  fs::path saved;
};

TEST(CliCompile, ExamplesCompileCleanly) {
  ScratchHome home;
  WorkingFolder cwd(fs::path(MURIVEL_SOURCE_DIR) / "examples");
  for (const char* name : {"show", "wall_setup"}) {
    SCOPED_TRACE(name);
    const fs::path out = fs::path(home.path) / (std::string(name) + ".sfb");
    auto r = run_tool({"compile", "-o", out.string(), std::string(name) + ".seq"}, home.env());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_GT(fs::file_size(out), 6u);
  }
}

TEST(CliCompile, WritesBesideTheSourceWithTitleAndUnit) {
  ScratchHome home;
  const fs::path src = fs::path(home.path) / "demo.seq";
  write_all(src, "SEND 7 _UNIT FN_SETOUT 3\n");
  // Without -o, the image goes beside the source, named demo.sfb after demo.seq.
  auto r = run_tool({"compile", "--title", "Demo", "--unit", "255", src.string()}, home.env());
  ASSERT_EQ(r.status, 0) << r.err;
  // The image is compared byte for byte; the explicit length is needed because the bytes contain
  // zeros.
  EXPECT_EQ(read_all(fs::path(home.path) / "demo.sfb"),
            std::string("\x11"
                        "Demo\0\x08\x0b\0\0\x10\x02\x04\x87\0\x16\x03\x09",
                        18));

  // An output that is a symbolic link stays one; its target gets the image.
  const fs::path kept = fs::path(home.path) / "kept.sfb", link = fs::path(home.path) / "link.sfb";
  // The link's target is relative, so it resolves to kept.sfb in the link's own folder.
  fs::create_symlink("kept.sfb", link);
  r = run_tool({"compile", "--title", "Demo", "--unit", "255", "-o", link.string(), src.string()},
               home.env());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(read_all(kept), read_all(fs::path(home.path) / "demo.sfb"));

  // Without --unit, _UNIT is the ID setting.
  ASSERT_EQ(run_tool({"settings", "set", "ID", "2"}, home.env()).status, 0);
  r = run_tool({"compile", src.string()}, home.env());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_all(fs::path(home.path) / "demo.sfb"),
            std::string("\x08\x05\0\0\x10\x02\x04\x07\x02\x16\x03\x09", 12));
}

TEST(CliCompile, FailurePrintsFileLineAndMessageAndWritesNothing) {
  ScratchHome home;
  const fs::path src = fs::path(home.path) / "bad.seq";
  write_all(src, "; header\n\nENDPROC\n");
  auto r = run_tool({"compile", "--no-std", src.string()}, home.env());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "File: " + src.string() + "\nError line: 3 - ENDPROC not expected\n");
  // A failed compile leaves no image behind.
  EXPECT_FALSE(fs::exists(fs::path(home.path) / "bad.sfb"));

  // --no-std leaves the function-code names undefined.
  write_all(src, "SEND 7 0 FN_RESET\n");
  r = run_tool({"compile", "--no-std", src.string()}, home.env());
  EXPECT_EQ(r.err, "File: " + src.string() +
                       "\nError line: 1 - Converting 'FN_RESET' to an integer.\n"
                       "FN_RESET is defined in std.inc, which --no-std leaves out\n");

  // For a missing relative source, the File line shows the absolute path built from the current
  // folder, while the Error line keeps the name as given.
  r = run_tool({"compile", "missing.seq"}, home.env());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "File: " + (fs::current_path() / "missing.seq").string() +
                       "\nError: Can't open file: missing.seq\n");
}

// An angle-bracket include is found in the folder named by VERURODOV.
TEST(CliCompile, IncludeFolderComesFromTheEnvironment) {
  ScratchHome home;
  const fs::path lib = fs::path(home.path) / "lib";
  fs::create_directories(lib);
  write_all(lib / "codes.inc", "DEFINE MY_CODE 9\n");
  const fs::path src = fs::path(home.path) / "inc.seq";
  write_all(src, "INCLUDE <codes.inc>\nSEND 7 0 MY_CODE\n");
  auto env = home.env();
  env["VERURODOV"] = lib.string();
  auto r = run_tool({"compile", "--no-std", src.string()}, env);
  EXPECT_EQ(r.status, 0) << r.err;
}

// Every one of these argument lists must exit with 2, the usage-error status.
TEST(CliCompile, UsageErrors) {
  for (const auto& args :
       std::vector<std::vector<std::string>>{{"compile"},
                                             {"compile", "a.seq", "b.seq"},
                                             {"compile", "--unit", "4", "a.seq"},
                                             {"compile", "--bogus", "a.seq"},
                                             {"decode"},
                                             {"decode", "--rate", "0", "x.sfb"}}) {
    auto r = run_tool(args);
    EXPECT_EQ(r.status, 2) << args.back();
  }
  EXPECT_EQ(run_tool({"compile", "--help"}).status, 0);
}

// The same image is decoded three times. At the default 50 Hz, 100 fields is 2.0 s. With FieldRate
// 60 it is 1.66 s (100/60 = 1.666…). With --rate 25 it is 4.0 s, because the option wins over the
// saved 60.
TEST(CliDecode, ListsWithTheRateOfTheSettingOrTheOption) {
  ScratchHome home;
  const fs::path img = fs::path(home.path) / "w.sfb";
  write_all(img, std::string("\x08\x05\0\0\x10\x05\x00\x64\x09", 9));
  const std::string head =
      "00000:08050000              CALL PROC 00005\n"
      "00004:10                    END\n"
      "00005:                      PROC 00005\n";
  auto r = run_tool({"decode", img.string()}, home.env());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, head +
                       "00005:050064                  WAIT FOR 00:00:02.0  (100 fields @ 50 Hz)\n"
                       "00008:09                    ENDPROC\n");

  ASSERT_EQ(run_tool({"settings", "set", "FieldRate", "60"}, home.env()).status, 0);
  r = run_tool({"decode", img.string()}, home.env());
  EXPECT_NE(r.out.find("WAIT FOR 00:00:01.66 (100 fields @ 60 Hz)\n"), std::string::npos);
  r = run_tool({"decode", "--rate", "25", img.string()}, home.env());
  EXPECT_NE(r.out.find("WAIT FOR 00:00:04.0  (100 fields @ 25 Hz)\n"), std::string::npos);

  r = run_tool({"decode", (fs::path(home.path) / "none.sfb").string()}, home.env());
  EXPECT_EQ(r.status, 1);
  // This message begins with a blank.
  EXPECT_EQ(r.err, " Error reading file: " + (fs::path(home.path) / "none.sfb").string() + "\n");
}

}  // namespace
}  // namespace murivel::testing
