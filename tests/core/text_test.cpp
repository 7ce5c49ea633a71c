/*
 * Checks parse_number's whole-token range rule, format's unbounded output, with_arg's literal
 * insertion, and how Result and Status carry an error message.
 */
#include "core/text.h"

#include <gtest/gtest.h>

#include "core/result.h"

namespace murivel {
namespace {

TEST(Text, ParseNumberTakesOnlyWholeTokensInRange) {
  struct Case {
    std::string_view text;
    std::optional<long long> want;
  } cases[] = {{"0", 0},       {"65535", 65535},  {"65536", std::nullopt}, {"-1", -1},
               {"", {}},       {" 1", {}},        {"1 ", {}},              {"12x", {}},
               {"+1", {}},     {"99999999999999999999", {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Bounds are inclusive, -1 to 65535. So 65536 fails, and so do a leading '+', surrounding
    // spaces, trailing letters, empty text and values too large for long long.
    EXPECT_EQ(parse_number(c.text, -1, 65535), c.want);
  }
  EXPECT_EQ(parse_number("ff", 0, 255, 16), 255);
  EXPECT_EQ(parse_port("0"), std::nullopt);
  EXPECT_EQ(parse_port("69"), 69);
}

TEST(Text, FormatHasNoLengthLimitAndWithArgKeepsPercentSigns) {
  const std::string long_arg(500, 'x');
  EXPECT_EQ(format("<%s> %d", long_arg.c_str(), 7), "<" + long_arg + "> 7");
  EXPECT_EQ(with_arg("Can't open file: %s", "100%s.seq"), "Can't open file: 100%s.seq");
}

TEST(Result, CarriesEitherAValueOrTheMessage) {
  auto half = [](int n) -> Result<int> {
    if (n % 2) return fail("odd");
    return n / 2;
  };
  EXPECT_EQ(*half(4), 2);
  EXPECT_EQ(half(3).error, "odd");
  // failure() turns a failed Result into a Status with the same message; a default Status counts
  // as ok.
  Status s = half(3).failure();
  EXPECT_FALSE(s.ok());
  EXPECT_EQ(s.error, "odd");
  EXPECT_TRUE(Status{}.ok());
}

}  // namespace
}  // namespace murivel
