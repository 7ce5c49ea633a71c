#pragma once
// Turns a Copy text back into the frames its "send 7" lines make, with the
// sequence language's own operand parser, so a model's frames can be checked
// against what running its clipboard text would send.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sequence/image.h"
#include "sequence/language.h"
#include "support/recording_port.h"

namespace murivel::testing {

inline std::vector<SentFrame> replay_copy_text(std::string_view text) {
  std::vector<SentFrame> frames;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find("\r\n", start);
    EXPECT_NE(end, std::string_view::npos) << "every line ends in CR LF";
    if (end == std::string_view::npos) break;
    const std::string_view line = text.substr(start, end - start);
    start = end + 2;
    if (line.starts_with(";")) continue;
    const auto tokens = sequence::split_tokens(line, sequence::kByteDelimiters);
    EXPECT_GE(tokens.size(), 4u) << line;
    EXPECT_TRUE(sequence::iequals(tokens[0], "send")) << line;
    EXPECT_EQ(tokens[1], "7") << line;
    const int unit = std::stoi(tokens[2]);
    const auto fn = sequence::function_code(tokens[3]);
    EXPECT_TRUE(fn.has_value()) << line;
    const std::vector<std::string> operands(tokens.begin() + 4, tokens.end());
    auto data = sequence::operand_bytes(operands, 10, 90, sequence::Engine::kRunner);
    EXPECT_TRUE(data.ok()) << line << ": " << data.error;
    frames.push_back({unit, fn.value_or(0), data.value.value_or(std::vector<std::uint8_t>{}), false});
  }
  return frames;
}

}  // namespace murivel::testing
