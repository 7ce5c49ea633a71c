/*
 * Checks decode_listing, which turns a sequence image into listing lines: an offset and the
 * record's bytes in hex, then the record as text from column 28. listing gathers the lines through
 * collect_lines at a chosen frame rate, and pad builds the expected column layout. The cases cover
 * record texts, indentation inside REPEAT, wrapping of long records and the error line that ends a
 * listing on a bad record. They also cover random images and golden listings stored beside sample
 * images.
 */
#include "sequence/decoder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace murivel::sequence {
namespace {

std::vector<std::string> listing(const std::vector<std::uint8_t>& image, int rate = 50) {
  std::vector<std::string> lines;
  decode_listing(collect_lines(lines), image, rate);
  return lines;
}

// Fills head with blanks up to column so expected lines line up as the decoder writes them; a head
// longer than column is cut.
std::string pad(std::string head, std::size_t column, const std::string& text) {
  head.resize(column, ' ');
  return head + text;
}

TEST(Decoder, SmallestImageListsCallEndProcAndReturn) {
  // The six-byte empty image lists as a call to offset 5, END, and a procedure at 5 holding only
  // ENDPROC.
  EXPECT_EQ(listing({0x08, 0x05, 0x00, 0x00, 0x10, 0x09}),
            (std::vector<std::string>{
                pad("00000:08050000", 28, "CALL PROC 00005"),
                pad("00004:10", 28, "END"),
                pad("00005:", 28, "PROC 00005"),
                pad("00005:09", 28, "ENDPROC"),
            }));
}

TEST(Decoder, RecordTexts) {
  struct Case {
    std::vector<std::uint8_t> record;
    int rate;
    const char* text;
  };
  // Wait times are fields divided by the rate: 200 fields at 50 Hz is 4 s, 100 at 60 Hz shows as
  // 1.66 s, and 0x0DBBA0 = 900000 fields at 25 Hz is 36000 s. A packed number of kind 4 lists as
  // Var:n.
  const Case cases[] = {
      {{0x02, 0x04, 0x07, 0x01, 0x16, 0x05}, 50, "SEND Murv:1 FN_SETOUT 05"},
      {{0x02, 0x04, 0x87, 0x00, 0x06, 0x02}, 50, "SEND 87:0 FN_SETID 02"},
      {{0x02, 0x03, 0x07, 0x00, 0x37}, 50, "SEND Murv:0 37"},
      {{0x02, 0x02, 0x41, 0x42}, 50, "SEND 41 42"},
      {{0x05, 0x01, 0xC8, 0x00}, 50, "WAIT FOR 00:00:04.0  (200 fields @ 50 Hz)"},
      {{0x05, 0x00, 0x64}, 60, "WAIT FOR 00:00:01.66 (100 fields @ 60 Hz)"},
      {{0x06, 0x02, 0xA0, 0xBB, 0x0D}, 25, "WAIT UNTIL 10:00:00.0  (900000 fields @ 25 Hz)"},
      {{0x07, 0x00, 0x19}, 50, "WAIT ELAPSED 00:00:00.5  (25 fields @ 50 Hz)"},
      {{0x0A, 0x00, 0xFF}, 50, "REPEAT "},
      {{0x0A, 0x01, 0xC8, 0x00}, 50, "REPEAT 200 "},
      {{0x0A, 0x04, 0x03}, 50, "REPEAT Var:3 "},
      {{0x03, 0x02, 0x00, 0x05, 0x04, 0x01}, 50, "SEND vars 5 Var:1 "},
      {{0x08, 0x20, 0x00, 0x02, 0x00, 0x01, 0x03, 0x00, 0x00, 0x00, 0x01},
       50,
       "CALL PROC 00032 1  16777216 "},
      {{0x0E, 0x02}, 50, "WAIT EVENT YPrPb-SYNC"},
      {{0x0E, 0x04}, 50, "WAIT EVENT ?"},
      {{0x0F, 0x3C}, 50, "RATE 60"},
      {{0x01, 'i', 'n', 0x00}, 50, "INCLUDE \"in\""},
      {{0x11, 'D', 'e', 'm', 'o', 0x00}, 50, "LEGEND \"Demo\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto lines = listing(c.record, c.rate);
    ASSERT_FALSE(lines.empty());
    ASSERT_GE(lines[0].size(), 28u);
    EXPECT_EQ(lines[0].substr(28), c.text);
  }
}

TEST(Decoder, ClosingRecordsMoveLeftAndRepeatIndents) {
  const auto lines = listing({0x0A, 0x00, 0x02, 0x0A, 0x00, 0xFF, 0x0B, 0x0C, 0x00, 0x32});
  ASSERT_EQ(lines.size(), 4u);
  // Lines inside a REPEAT start two columns further in; each closing record sits at the level of
  // the REPEAT it closes, so AGAIN stays at 30 and UNTIL returns to 28.
  EXPECT_EQ(lines[1], pad("00003:0A00FF", 30, "REPEAT "));
  EXPECT_EQ(lines[2], pad("00006:0B", 30, "AGAIN"));
  EXPECT_EQ(lines[3], pad("00007:0C0032", 28, "UNTIL 00:00:01.0  (50 fields @ 50 Hz)"));
}

TEST(Decoder, LongRecordsWrapTextAndBytes) {
  std::vector<std::uint8_t> send{0x02, 23, 0x07, 0x00, 0x01};
  for (std::uint8_t i = 1; i <= 20; ++i) send.push_back(i);
  const auto lines = listing(send);  // 25 bytes: three lines of hexadecimal
  ASSERT_EQ(lines.size(), 3u);
  // Ten bytes of hex follow the offset on each line, and later lines are indented by six blanks.
  EXPECT_EQ(lines[0].substr(0, 28), "00000:02170700010102030405  ");
  EXPECT_EQ(lines[1], "      060708090A0B0C0D0E0F");
  EXPECT_EQ(lines[2], "      1011121314");

  std::vector<std::uint8_t> wide{0x02, 63, 0x07, 0x00, 0x01};
  for (std::uint8_t i = 0; i < 60; ++i) wide.push_back(i);
  const auto wrapped = listing(wide);
  ASSERT_GE(wrapped.size(), 2u);
  // 25 data bytes fit before the counter passes column 100.
  EXPECT_EQ(wrapped[0].size(), 28u + std::string("SEND Murv:0 FN_SHELLCMD").size() + 25 * 3);
  // The second line continues the hex from byte 5, and its text resumes at data byte 0x19, after
  // the 25 already shown.
  EXPECT_EQ(wrapped[1].substr(0, 26), "      05060708090A0B0C0D0E");
  EXPECT_EQ(wrapped[1].substr(26, 6), "   19 ");
}

TEST(Decoder, UndecodableRecordsEndTheListing) {
  struct Case {
    std::vector<std::uint8_t> image;
    std::string last;
  };
  // Every bad record follows a valid RATE 50 at offset 0, so the error names offset 2.
  const std::string head = "00002: ERROR: 00002:                      ";
  const Case cases[] = {
      {{0x0F, 0x32, 0x04, 0x01, 0x41}, head + "Unknown 4 - File format error"},
      {{0x0F, 0x32, 0x12}, head + "Unknown 18 - File format error"},
      {{0x0F, 0x32, 0x0A, 0x05, 0x01}, head + "REPEAT - File format error"},
      {{0x0F, 0x32, 0x02, 0x05, 0x07, 0x00}, head + "SEND - File format error"},
      {{0x0F, 0x32, 0x05, 0x01, 0xC8}, head + "WAIT FOR - File format error"},
      {{0x0F, 0x32, 0x11, 'a', 'b'}, head + "LEGEND - File format error"},
      {{0x0F, 0x32, 0x08, 0x05}, head + "CALL PROC - File format error"},
      {{0x0F, 0x32, 0x0F}, head + "RATE - File format error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.last);
    const auto lines = listing(c.image);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], pad("00000:0F32", 28, "RATE 50"));
    EXPECT_EQ(lines[1], c.last);
  }
}

TEST(Decoder, HostileImagesEndWithTheirLastRecordOrAnError) {
  // The fixed seed makes the 3000 images repeatable; two bytes in three are below 0x13, so many
  // records have known types and get partly decoded.
  std::mt19937 rng(7);
  for (int round = 0; round < 3000; ++round) {
    std::vector<std::uint8_t> image(rng() % 48);
    for (auto& b : image) b = static_cast<std::uint8_t>(rng() % 3 ? rng() % 0x13 : rng());
    const auto lines = listing(image);
    // Only the last line may contain ERROR, because an error ends the listing.
    for (std::size_t i = 0; i + 1 < lines.size(); ++i)
      ASSERT_EQ(lines[i].find("ERROR"), std::string::npos) << i;
    if (!lines.empty() && lines.back().find(": ERROR: ") != std::string::npos) {
      EXPECT_TRUE(lines.back().ends_with("- File format error"));
    }
  }
}

// Golden listings: each tests/data/sequence/NAME.sfb beside NAME.lst. Run with
// MURIVEL_UPDATE_GOLDEN=1 to rewrite the .lst files, then review the diff.
TEST(Decoder, GoldenListings) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::path(MURIVEL_SOURCE_DIR) / "tests/data/sequence";
  int seen = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().extension() != ".sfb") continue;
    ++seen;
    SCOPED_TRACE(entry.path().filename().string());
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string raw((std::istreambuf_iterator<char>(in)), {});
    std::string text;
    for (const auto& line : listing(std::vector<std::uint8_t>(raw.begin(), raw.end())))
      text += line + "\n";
    fs::path golden = entry.path();
    golden.replace_extension(".lst");
    // When the variable is set, the listing is written first, so the comparison below passes and
    // the diff shows the change.
    if (std::getenv("MURIVEL_UPDATE_GOLDEN") != nullptr) std::ofstream(golden) << text;
    std::ifstream expected(golden);
    EXPECT_EQ(text, std::string((std::istreambuf_iterator<char>(expected)), {}));
  }
  // Guards against an empty or moved folder passing with no comparisons at all.
  EXPECT_GT(seen, 0);
}

}  // namespace
}  // namespace murivel::sequence
