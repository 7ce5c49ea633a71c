#include "buttons/button_file.h"

#include <gtest/gtest.h>

#include <string>

namespace murivel::buttons {
namespace {

TEST(ButtonFileCheck, LinesAndFields) {
  struct Case {
    std::string text;
    bool ok;
  };
  const Case cases[] = {
      {"", true},
      {"\"Intro\",\"/shows/intro.seq\"\n\n\n", true},
      {"\"Intro\",\"/shows/intro.seq\"\r\n", true},
      {"\"Two words\", \"C:/a b.seq\"\n", true},
      {"\"Intro\",\"\"\n", true},  // what the panel writes for a slot without a file
      {"\"Intro\"\n", false},
      {"\"Intro\",\n", false},
      {"\"\"\"\"\n", false},
      {"plain text\n", false},  // one field only
      {std::string(280, '\n'), true},
      {std::string(281, '\n'), true},
      {std::string(282, '\n'), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    EXPECT_EQ(check_button_text(c.text), c.ok);
  }
}

TEST(ButtonFileCheck, LongLinesCountAsSeveral) {
  // A line of 131 characters and its line end are read as two pieces.
  const std::string line = "\"" + std::string(60, 'c') + "\",\"" + std::string(66, 'f') + "\"\n";
  ASSERT_EQ(line.size(), 132u);
  std::string text;
  for (int i = 0; i < 140; ++i) text += line;
  EXPECT_TRUE(check_button_text(text));  // 280 pieces
  text += line;
  EXPECT_FALSE(check_button_text(text));  // 282 pieces
}

TEST(ButtonFileCheck, MissingFileIsAccepted) {
  EXPECT_TRUE(check_button_file("/nonexistent/folder/wall.efx"));
}

}  // namespace
}  // namespace murivel::buttons
