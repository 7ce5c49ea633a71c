/*
 * Checks the terminal interaction on string streams. Yes/no questions read one input line and
 * write a prompt to the error stream. Remote names, whether set in the options or suggested, must
 * pass the name rules, or last_error() holds the message.
 */
#include "transfer/console.h"

#include <gtest/gtest.h>

#include <sstream>

namespace murivel::transfer {
namespace {

TEST(Console, QuestionsAreAnsweredOnTheTerminalOrByYes) {
  struct Case {
    bool assume_yes;
    std::string input;
    bool answer;
  };
  const Case cases[] = {
      {false, "y\n", true}, {false, "Yes\n", true}, {false, "n\n", false},
      {false, "\n", false}, {false, "", false},     {true, "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    std::istringstream in(c.input);
    std::ostringstream err;
    ConsoleInteraction ui({.assume_yes = c.assume_yes}, in, err);
    EXPECT_EQ(ui.ask_yes_no(" Overwrite Warning", "File BF:a exists, overwrite?"), c.answer);
    // The prompt is the question text plus " [y/N] ", written even when assume_yes answers without
    // reading input; the title does not start it.
    EXPECT_EQ(err.str().rfind("File BF:a exists, overwrite? [y/N] ", 0), 0u);
  }
}

TEST(Console, RemoteNamesFollowTheNameRules) {
  std::istringstream in;
  std::ostringstream err;
  ConsoleInteraction ui({.remote_name = "/sequence/sh*w.sfb"}, in, err);
  EXPECT_FALSE(ui.choose_remote_name("x", TransferContext::kDownload));
  EXPECT_EQ(ui.last_error(), "ERROR: Filename format\r\n\r\n* - is an invalid filename character");

  ConsoleInteraction plain({}, in, err);
  EXPECT_EQ(plain.choose_remote_name("/sequence/show.sfb", TransferContext::kDownload),
            "/sequence/show.sfb");
  EXPECT_EQ(plain.choose_remote_name("show.sfb", TransferContext::kDownload), "show.sfb");
  EXPECT_FALSE(plain.choose_remote_name("a_very_long_bootflash_name", TransferContext::kDownload));
}

}  // namespace
}  // namespace murivel::transfer
