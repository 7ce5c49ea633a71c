/*
 * Checks packed numbers, where the first byte gives the kind and kinds 0 to 3 hold 1 to 4
 * little-endian signed bytes, plus the lookup tables for function codes and video events.
 */
#include "sequence/image.h"

#include <gtest/gtest.h>

namespace murivel::sequence {
namespace {

TEST(PackedNumber, ReadsEveryKindAndRefusesInvalidOnes) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::optional<std::int32_t> value;
    std::size_t length;
  };
  // 0x030D40 = 200000; a kind byte that needs more bytes than remain gives nullopt, as does an
  // empty buffer.
  const Case cases[] = {
      {{0x00, 0x64}, 100, 2},
      {{0x00, 0xFF}, -1, 2},
      {{0x00, 0x80}, -128, 2},
      {{0x01, 0x80, 0x00}, 128, 3},
      {{0x02, 0x40, 0x0D, 0x03}, 200000, 4},
      {{0x03, 0xFF, 0xFF, 0xFF, 0x7F}, 2147483647, 5},
      {{0x04, 0x05}, 5, 2},  // variable reference 5
      {{0x05, 0x01, 0x00}, std::nullopt, 0},
      {{0x07, 0x01}, std::nullopt, 0},
      {{0x01, 0x80}, std::nullopt, 0},  // cut off
      {{}, std::nullopt, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    ByteReader in(c.bytes);
    auto n = read_packed(in);
    ASSERT_EQ(n.has_value(), c.value.has_value());
    if (!n) continue;
    EXPECT_EQ(n->value, *c.value);
    EXPECT_EQ(n->length, c.length);
  }
}

TEST(PackedNumber, WritesTheSmallestSize) {
  struct Case {
    std::int32_t value;
    std::vector<std::uint8_t> bytes;
  };
  // write_packed picks the fewest bytes that hold the signed value: 127 fits one, 128 and -32768
  // two, 32768 three and 8388608 four; each is read back.
  const Case cases[] = {
      {-1, {0x00, 0xFF}},
      {127, {0x00, 0x7F}},
      {128, {0x01, 0x80, 0x00}},
      {200, {0x01, 0xC8, 0x00}},
      {-32768, {0x01, 0x00, 0x80}},
      {32768, {0x02, 0x00, 0x80, 0x00}},
      {8388608, {0x03, 0x00, 0x00, 0x80, 0x00}},
  };
  for (const auto& c : cases) {
    std::vector<std::uint8_t> out;
    write_packed(out, c.value);
    EXPECT_EQ(out, c.bytes) << c.value;
    ByteReader in(out);
    EXPECT_EQ(read_packed(in)->value, c.value);
  }
}

TEST(FunctionCodes, NamesAndCodesLookUpBothWays) {
  EXPECT_EQ(function_codes().size(), 41u);
  for (const auto& f : function_codes()) {
    EXPECT_EQ(function_code(f.name), f.code);
    EXPECT_EQ(function_name(f.code), f.name);
  }
  EXPECT_EQ(function_code("FN_SETOUT"), 22);
  EXPECT_EQ(function_name(53), "FN_STOPSEQ");
  // Codes with no entry have no name.
  for (int unnamed : {16, 21, 35, 39, 44, 49, 54, 55, 255})
    EXPECT_FALSE(function_name(static_cast<std::uint8_t>(unnamed))) << unnamed;
  // Name lookup is exact, so the lowercase name fails.
  EXPECT_FALSE(function_code("fn_setout"));
}

TEST(VideoEvents, KeywordsMatchInAnyCase) {
  // Keywords match whatever their case, but only whole keywords do.
  EXPECT_EQ(event_number("yprpb-los"), 3);
  EXPECT_EQ(event_number("DVI-SYNC"), 0);
  EXPECT_FALSE(event_number("DVI"));
  EXPECT_EQ(video_events()[2].listing, "YPrPb-SYNC");
}

}  // namespace
}  // namespace murivel::sequence
