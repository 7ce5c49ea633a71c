/*
 * Exercises ByteReader on fixed arrays: big- and little-endian reads, a failure flag that stays
 * set after an overrun, and the bounds on bytes() and seek().
 */
#include "core/byte_reader.h"

#include <gtest/gtest.h>

#include <array>

namespace murivel {
namespace {

TEST(ByteReader, ReadsFieldsInBothByteOrders) {
  // Nine bytes are read as 1+2+2+4, which leaves the cursor exactly at the end; u16le takes 04
  // then 05, giving 0x0504.
  const std::array<std::uint8_t, 9> data{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09};
  ByteReader r(data);
  EXPECT_EQ(r.u8(), 0x01);
  EXPECT_EQ(r.u16be(), 0x0203);
  EXPECT_EQ(r.u16le(), 0x0504);
  EXPECT_EQ(r.u32be(), 0x06070809u);
  EXPECT_TRUE(r.ok());
  EXPECT_TRUE(r.at_end());
}

TEST(ByteReader, ReadPastEndIsStickyAndYieldsZero) {
  const std::array<std::uint8_t, 3> data{0xAA, 0xBB, 0xCC};
  ByteReader r(data);
  EXPECT_EQ(r.u16be(), 0xAABB);
  EXPECT_EQ(r.u16be(), 0);  // only one byte left
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.u8(), 0);  // sticky: even the byte that is there is refused
  EXPECT_TRUE(r.bytes(1).empty());
  // peek leaves the cursor where it is and ignores the failure flag; one past the end it gives 0.
  EXPECT_EQ(r.peek(), 0xCC);
  EXPECT_EQ(r.peek(1), 0);
}

TEST(ByteReader, BytesAndSeekStayInside) {
  const std::array<std::uint8_t, 4> data{1, 2, 3, 4};
  ByteReader r(data);
  auto s = r.bytes(3);
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[2], 3);
  r.seek(4);
  EXPECT_TRUE(r.ok());
  r.seek(5);
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.remaining(), 0u);
}

}  // namespace
}  // namespace murivel
