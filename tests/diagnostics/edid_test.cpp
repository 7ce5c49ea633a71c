/*
 * Tests the EDID checker and decoder against built blocks, hand-written byte patterns and stored
 * monitor fixtures. check_edid turns a raw or hex-text file into bytes or an error. decode_edid
 * writes its listing line by line through a sink from collect_lines, and the tests join those
 * lines and search them for expected runs of text. Helpers build a base block, write detailed
 * timings, add a CEA extension and seal checksums. Fixture tests decode each .bin file, compare
 * the result with facts parsed from the reference listing beside it, and compare whole listings
 * with golden .listing files.
 */
#include "diagnostics/edid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace murivel::diagnostics {
namespace {

namespace fs = std::filesystem;

// Both folders sit under the source tree named by MURIVEL_SOURCE_DIR, so the tests read their
// inputs in place.
const fs::path kFixtures = fs::path(MURIVEL_SOURCE_DIR) / "tests" / "data" / "edid";
const fs::path kGolden = fs::path(MURIVEL_SOURCE_DIR) / "tests" / "data" / "diagnostics";

std::string read_text(const fs::path& path) {
  // Binary mode keeps every byte, including CR and zero, for the fixtures read as bytes.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<std::uint8_t> read_bytes(const fs::path& path) {
  const std::string s = read_text(path);
  return {s.begin(), s.end()};
}

// This skips check_edid, so the unsealed blocks built below decode as they are.
std::vector<std::string> decode(std::span<const std::uint8_t> edid) {
  std::vector<std::string> lines;
  decode_edid(edid, collect_lines(lines));
  return lines;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& line : lines) s += line + "\n";
  return s;
}

std::vector<fs::path> fixture_files() {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(kFixtures))
    if (entry.path().extension() == ".bin") files.push_back(entry.path());
  // directory_iterator order is unspecified, so sorting keeps the fixture order, and with it any
  // failures, the same on each run.
  std::sort(files.begin(), files.end());
  return files;
}

// A valid base block: header, the given bytes, and a fixed checksum.
std::vector<std::uint8_t> base_block(std::initializer_list<std::pair<int, std::uint8_t>> bytes) {
  // Bytes 1 to 6 become 0xFF and bytes 0 and 7 stay zero, which is the fixed EDID header; bytes
  // 0x12 and 0x13 hold EDID version 1.3. The checksum byte 127 stays zero until seal is called.
  std::vector<std::uint8_t> b(128, 0);
  for (int i = 1; i < 7; ++i) b[i] = 0xFF;
  b[0x12] = 1;
  b[0x13] = 3;
  for (auto [at, v] : bytes) b[at] = v;
  return b;
}

void seal(std::vector<std::uint8_t>& edid) {
  for (std::size_t block = 0; block < edid.size(); block += 128) {
    unsigned sum = 0;
    for (std::size_t i = block; i < block + 127; ++i) sum += edid[i];
    // The vector's size must be a multiple of 128. Each block's last byte makes the block sum to 0
    // mod 256: if the first 127 bytes sum to 0x310, then sum % 256 is 0x10 and byte 127 becomes
    // 0xF0. A sum already at 0 mod 256 gives 0x100, which narrows to 0.
    edid[block + 127] = static_cast<std::uint8_t>(0x100 - sum % 256);
  }
}

std::vector<std::uint8_t> bytes_of(std::string_view text) {
  return {text.begin(), text.end()};
}

// ---- check ----

TEST(EdidCheck, ReportsTheFirstFailingRuleInOrder) {
  // The rules are tried in the order hex text, size, checksum, header; each case breaks only the
  // rule it names, or breaks two to show which one wins.
  auto good = base_block({});
  seal(good);

  auto bad_sum = good;
  // Flipping one bit after sealing breaks only the checksum.
  bad_sum[0x20] ^= 1;
  auto bad_header = good;
  bad_header[1] = 0xFE;
  // The block is resealed, so the header is the only rule broken.
  seal(bad_header);
  auto both = bad_header;
  // This breaks the checksum as well, and the checksum error must be reported ahead of the header
  // one.
  both[0x30] ^= 4;

  struct Case {
    const char* name;
    std::vector<std::uint8_t> file;
    std::string error;
  } cases[] = {
      {"valid", good, ""},
      {"not hex", bytes_of("00 ff zz"), "HEX conversion failure"},
      {"three hex digits", bytes_of("0x100"), "HEX conversion failure"},
      {"only a comment", bytes_of("# nothing here\n"), "HEX conversion failure"},
      {"short", std::vector<std::uint8_t>(good.begin(), good.begin() + 127),
       "Unknown EDID file format, not a multiple of 128 bytes "},
      {"empty", {}, "Unknown EDID file format, not a multiple of 128 bytes "},
      {"checksum", bad_sum, "Unknown EDID file format, checksum error"},
      {"checksum before header", both, "Unknown EDID file format, checksum error"},
      {"header", bad_header, "Unknown EDID file format, invalid header"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = check_edid(c.file);
    EXPECT_EQ(result.error, c.error);
    // On failure no bytes come back; on success the returned bytes match the file's length.
    EXPECT_EQ(result.bytes.size(), c.error.empty() ? c.file.size() : 0u);
  }
}

TEST(EdidCheck, HexTextWithCommentMatchesTheRawBytes) {
  auto raw = base_block({{0x08, 0x4C}, {0x09, 0x2D}});
  seal(raw);
  std::string text = "0x00 0xff 0xFF 0xff 0xff 0xff 0xff 0x00 # the header\n";
  for (std::size_t i = 8; i < raw.size(); ++i) {
    char hex[8];
    // Odd offsets are written as two upper-case digits and a comma, even ones as bare lower-case
    // hex and a tab, with CRLF after every sixteenth byte, so separators, case and padding all
    // vary.
    std::snprintf(hex, sizeof hex, i % 2 ? "%02X," : "%x\t", raw[i]);
    text += hex;
    if (i % 16 == 15) text += "\r\n";
  }
  // Byte 127 is odd and ends a row, so the text ends in its two digits, a comma, CR and LF;
  // dropping three characters leaves the digits last.
  text.resize(text.size() - 3);  // the last byte's digits end the file
  const auto result = check_edid(bytes_of(text));
  ASSERT_TRUE(result.ok()) << result.error;
  EXPECT_EQ(result.bytes, raw);
}

TEST(EdidCheck, HexFixturesConvertToTheirBinaries) {
  int seen = 0;
  for (const auto& bin : fixture_files()) {
    fs::path hex = bin;
    hex.replace_extension(".hex");
    // Only fixtures with a .hex twin are checked here, and the count guards against finding none.
    if (!fs::exists(hex)) continue;
    SCOPED_TRACE(hex.filename().string());
    const auto result = check_edid(read_bytes(hex));
    ASSERT_TRUE(result.ok()) << result.error;
    EXPECT_EQ(result.bytes, read_bytes(bin));
    ++seen;
  }
  EXPECT_GT(seen, 0) << "no EDID fixtures at " << kFixtures;
}

// ---- listing pieces ----

TEST(EdidDecode, BaseBlockOnlyEndsWithEmptyLineAndNoExtension) {
  auto edid = base_block({{0x26, 0xD1}, {0x27, 0xC0}});
  const auto lines = decode(edid);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "");
  // The extension count at 0x7E is zero here, so no extension line appears.
  EXPECT_EQ(joined(lines).find("ext blks"), std::string::npos);
}

TEST(EdidDecode, ExtensionCountOtherThanOneStopsAfterItsLine) {
  std::vector<std::uint8_t> edid = base_block({{0x26, 0xD1}, {0x27, 0xC0}, {0x7E, 2}});
  edid.resize(256, 0);
  edid[128] = 2;
  const auto lines = decode(edid);
  ASSERT_GE(lines.size(), 2u);
  // Two extensions are claimed at 0x7E, and the decoder prints that count followed only by the
  // closing empty line.
  EXPECT_EQ(lines[lines.size() - 2], "Number ext blks: 2");
  EXPECT_EQ(lines.back(), "");
}

TEST(EdidDecode, EstablishedAndStandardTimingPrefixes) {
  auto edid = base_block({{0x23, 0x81},
                          {0x24, 0x01},
                          {0x26, 0x01},
                          {0x27, 0x01},
                          {0x28, 0x81},
                          {0x29, 0x40},
                          {0x2A, 0xD1},
                          {0x2B, 0xC0}});
  // This fills the last five standard-timing pairs with 01 01, the unused marker, leaving two
  // listed modes after the unused first pair.
  for (int i = 0x2C; i < 0x36; ++i) edid[i] = 0x01;
  const std::string text = joined(decode(edid));
  EXPECT_NE(text.find("  Estab. timing: 720x400p @ 70Hz\n"
                      "\t\t 800x600p @ 60Hz\n"
                      "\t\t 1280x1024p @ 75Hz\n"),
            std::string::npos);
  // The first entry is unused, so the first listed mode takes the later prefix.
  EXPECT_NE(text.find("     Std timing:\t\t 1280x960p @ 60 Hz (4:3)\n"
                      "\t\t 1920x1080p @ 60 Hz (16:9)\n"),
            std::string::npos);
}

// An 18-byte detailed timing with the given flags byte.
void put_timing(std::vector<std::uint8_t>& b, std::size_t at, std::uint8_t flags,
                std::uint16_t clock = 14850) {
  // The clock is stored low byte first in 10 kHz units: 14850 becomes bytes 0x02 and 0x3A and
  // prints as 148.50 MHz. The flags byte lands last, at offset 17.
  const std::uint8_t t[18] = {static_cast<std::uint8_t>(clock & 0xFF),
                              static_cast<std::uint8_t>(clock >> 8),
                              0x80,
                              0x18,
                              0x71,
                              0x38,
                              0x2D,
                              0x40,
                              0x58,
                              0x2C,
                              0x45,
                              0x00,
                              0xA0,
                              0x5A,
                              0x00,
                              0x00,
                              0x00,
                              flags};
  // The caller must leave 18 bytes from at inside the vector.
  std::copy(std::begin(t), std::end(t), b.begin() + at);
}

TEST(EdidDecode, DetailedTimingSyncTexts) {
  struct Case {
    std::uint8_t flags;
    const char* sync;
  } cases[] = {
      {0x1E, "Digital, separate, H-sync +ve, V-sync +ve"},
      {0x18, "Digital, separate, H-sync -ve, V-sync -ve"},
      {0x10, "Digital, composite, -ve"},
      {0x16, "Digital, composite, serrated, +ve"},
      {0x00, "Analogue, composite,  Sync-on-G"},
      {0x0C, "Analogue, composite, serrated,  Sync-on-G"},
      {0x02, "Analogue, composite,  Sync-on-R,G,B"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sync);
    auto edid = base_block({});
    put_timing(edid, 0x36, c.flags);
    const std::string text = joined(decode(edid));
    // Only the sync line changes with the flags; the 148.50 MHz clock over totals of 2200 × 1125
    // gives 148,500,000 / 2,475,000 = 60 Hz.
    EXPECT_NE(text.find(" Det timing #01: 1920x1080p/60\n"
                        "\t\t PxlClk: 148.50 MHz\n"
                        "\t\t Htotal: 2200 (1920 + 88,44,148)\n"
                        "\t\t Vtotal: 1125 (1080 + 4,5,36)\n"
                        "\t\t   Sync: " +
                        std::string(c.sync) + "\n\t\t   Size: 160x90 mm (16:9)\n"),
              std::string::npos);
  }
}

TEST(EdidDecode, ZeroTotalShowsRefreshZero) {
  auto edid = base_block({});
  put_timing(edid, 0x36, 0x1E);
  // Zeroing bytes 2 to 7 leaves both totals at zero, and the refresh prints as 0 instead of
  // dividing by zero.
  std::fill(edid.begin() + 0x36 + 2, edid.begin() + 0x36 + 8, 0);  // no active or blank
  EXPECT_NE(joined(decode(edid)).find(" Det timing #01: 0x0p/0\n"), std::string::npos);
}

TEST(EdidDecode, DisplayDescriptors) {
  auto edid = base_block({});
  const std::uint8_t name[18] = {0, 0, 0, 0xFC, 0, 'W', 'A', 'L', 'L', 0x0A, ' ', ' ', 'x'};
  const std::uint8_t points[18] = {0, 0, 0, 0xFB, 0, 1, 0x05, 0x50, 0x54, 0x78, 0, 0};
  const std::uint8_t range[18] = {0, 0, 0, 0xFD, 0, 24, 75, 26, 81, 23};
  const std::uint8_t est3[18] = {0, 0, 0, 0xF7, 0, 10, 0x80, 0, 0, 0, 0, 0x20};
  // The four 18-byte descriptor slots start at 0x36, 0x48, 0x5A and 0x6C.
  std::copy(std::begin(name), std::end(name), edid.begin() + 0x36);
  std::copy(std::begin(points), std::end(points), edid.begin() + 0x48);
  std::copy(std::begin(range), std::end(range), edid.begin() + 0x5A);
  std::copy(std::begin(est3), std::end(est3), edid.begin() + 0x6C);
  const std::string text = joined(decode(edid));
  // The name stops at the 0x0A, so the spaces and 'x' after it are not printed.
  EXPECT_NE(text.find("   Monitor Name: WALL\n"), std::string::npos);
  EXPECT_NE(text.find("   Colour Point: #1 313,329 Gamma = 2.20\n"), std::string::npos);
  // The range descriptor's last byte, 23, is shown multiplied by ten, as 230 MHz.
  EXPECT_NE(text.find("  Min Vert Freq: 24 Hz\n  Max Vert Freq: 75 Hz\n Min Horiz Freq: 26 kHz\n"
                      " Max Horiz Freq: 81 kHz\nMax Pixel Clock: 230 MHz\n"),
            std::string::npos);
  EXPECT_NE(text.find("Est Timing III: 640 x 350 @ 85 Hz\n                 1920 x 1440 @ 75 Hz\n"),
            std::string::npos);
}

// A CEA extension with the given data blocks and one detailed timing after them.
std::vector<std::uint8_t> with_cea(std::vector<std::uint8_t> blocks) {
  auto edid = base_block({{0x7E, 1}});
  edid.resize(256, 0);
  // d is the offset of the detailed timings inside the extension: four header bytes plus the data
  // blocks, for example 4 + 24 = 28 for the CEA test below.
  const std::size_t d = 4 + blocks.size();
  edid[128] = 2;
  edid[129] = 3;
  edid[130] = static_cast<std::uint8_t>(d);
  // Going by the expected listing, 0xF1 reports underscan, basic audio, YCbCr 4:4:4 and 4:2:2 as
  // supported, and one native format.
  edid[131] = 0xF1;
  std::copy(blocks.begin(), blocks.end(), edid.begin() + 132);
  // 7425 is 74.25 MHz, so the same 2200 × 1125 raster lists as 1920x1080p/30.
  put_timing(edid, 128 + d, 0x1E, 7425);
  // Both blocks are sealed, since the extension has its own checksum.
  seal(edid);
  return edid;
}

TEST(EdidDecode, CeaDataBlocksAndFurtherTimings) {
  // Each data block starts with a byte holding its tag in the top three bits and its length in the
  // low five: 0x43 is tag 2 with 3 bytes, 0x6C is tag 3 with 12, 0x63 is tag 3 with 3, and 0xE2 is
  // tag 7 with 2.
  const auto edid = with_cea({0x43, 0x90, 0x14, 0x61,                          // video
                              0x6C, 0x03, 0x0C, 0x00, 0x10, 0x00, 0xB9, 0x2D,  // HDMI
                              0xC0, 0x0B, 0x15, 0xFF, 0x06,                    // latency
                              0x63, 0x00, 0x00, 0x00,                          // vendor
                              0xE2, 0x05, 0x03});                              // extended
  const std::string text = joined(decode(edid));
  EXPECT_NE(text.find("Number ext blks: 1\n      Ext block: 1\n   CEA EDID Rev: 3\n"
                      "Underscan suppt: Yes\n    Basic Audio: Yes\n    YCbCr 4:4:4: Yes\n"
                      "    YCbCr 4:2:2: Yes\n   Total Native: 1\n"
                      " Short Vid desc:      1080p   16:9 1920x1080p@59.94/60Hz  (Native)\n"
                      "\t\t    1080i25   16:9 1920x1080i@50Hz* \n"
                      "\t\t    2160p60   16:9 3840x2160p@59.94/60Hz \n"
                      "Vendor Specific: HDMI\nSource Phy Addr: 1.0.0.0\n  DVI Dual mode: Yes\n"
                      " MAX TDMS Clock: 225MHz\n    Supports AI: Yes\n    Deep Colour: 36 30 Y444\n"
                      "   Latency (A/V: progressive) 40 / 20\n"
                      "   Latency (A/V: interlaced) 10 / \n"
                      "Vendor Specific: 000000 len=3\n"
                      "   Extended Tag: Type 5 Size 3\n"
                      " Det timing #01: 1920x1080p/30\n"),
            std::string::npos)
      << text;
}

TEST(EdidDecode, VideoCodesBeyondTheFirstTable) {
  // Bytes 129-192 mark codes 1-64 native; from 193 the byte is the code itself.
  struct Case {
    std::uint8_t byte;
    const char* line;
  };
  const Case cases[] = {
      {64, "  1080p100   16:9 1920x1080p@100Hz "},
      {192, "  1080p100   16:9 1920x1080p@100Hz  (Native)"},
      {65, "   720p24W  64:27 1280x720p@23.98/24Hz "},
      {97, "   2160p60   16:9 3840x2160p@59.94/60Hz "},
      {102, "  2160p60D 256:135 4096x2160p@59.94/60Hz "},
      {127, "UW2160p100  64:27 5120x2160p@100Hz "},
      {128, "   VIC 128      ? Unknown "},
      {193, "UW2160p120  64:27 5120x2160p@119.88/120Hz "},
      {210, " UW4320p24  64:27 10240x4320p@23.98/24Hz "},
      {219, " 2160p120D 256:135 4096x2160p@119.88/120Hz "},
      {220, "   VIC 220      ? Unknown "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.byte));
    // 0x41 is a video block holding just the code byte under test; 64 and 192 differ only in the
    // native mark.
    const std::string text = joined(decode(with_cea({0x41, c.byte})));
    EXPECT_NE(text.find(std::string(" Short Vid desc: ") + c.line + "\n"), std::string::npos)
        << text;
  }
}

TEST(EdidDecode, ShortHdmiBlockShowsOnlyItsOwnFields) {
  // 0x65 gives the vendor block five bytes, so only its identifier and physical address are
  // listed, and the detailed timing comes next.
  const std::string text = joined(decode(with_cea({0x65, 0x03, 0x0C, 0x00, 0x10, 0x00})));
  EXPECT_NE(text.find("Vendor Specific: HDMI\nSource Phy Addr: 1.0.0.0\n Det timing #01"),
            std::string::npos)
      << text;
}

TEST(EdidDecode, BlocksTooShortForTheirFieldsAreNotDecoded) {
  // Each block is followed by a video block; its bytes must not be read as
  // the short block's missing ones, nor zeros stand in for them.
  struct Case {
    std::vector<std::uint8_t> blocks;
    const char* absent;
  };
  // 0x62 and 0x60 give vendor blocks of two bytes and zero bytes, and 0xE0 gives an extended block
  // with no tag byte; each is followed by 0x41 0x10, a one-code video block.
  const Case cases[] = {
      {{0x62, 0x03, 0x0C, 0x41, 0x10}, "Vendor Specific"},
      {{0x60, 0x41, 0x10}, "Vendor Specific"},
      {{0xE0, 0x41, 0x10}, "Extended Tag"},
  };
  for (const auto& c : cases) {
    const std::string text = joined(decode(with_cea(c.blocks)));
    EXPECT_EQ(text.find(c.absent), std::string::npos) << text;
    EXPECT_NE(text.find("Short Vid desc"), std::string::npos) << text;
  }
}

TEST(EdidDecode, EmptyVideoBlockLeavesItsPieceOpen) {
  // Like an all-unused standard-timing run: the next piece continues the line.
  const std::string text = joined(decode(with_cea({0x40})));
  EXPECT_NE(text.find("   Total Native: 1\n Short Vid desc:  Det timing #01: 1920x1080p/30\n"),
            std::string::npos)
      << text;
}

TEST(EdidDecode, DataBlockRunningPastItsAreaIsNotDecoded) {
  // The block claims 31 bytes but the detailed timings start 3 bytes later.
  auto edid = with_cea({0x5F, 0x01, 0x02});
  const std::string text = joined(decode(edid));
  EXPECT_EQ(text.find("Short Vid desc"), std::string::npos);
  EXPECT_NE(text.find("   Total Native: 1\n Det timing #01"), std::string::npos);
}

TEST(EdidDecode, HostileBytesStayInsideTheBuffer) {
  // Every byte value in every position: the decoder must neither crash nor
  // read outside its buffer (run it under a sanitizer build to see the latter).
  std::vector<std::uint8_t> edid(256);
  // The fill steps by 17 from 0 to 255, giving sixteen patterns; each byte is fill + 31·i mod 256,
  // so the values shift at every position.
  for (int fill = 0; fill < 256; fill += 17) {
    for (std::size_t i = 0; i < edid.size(); ++i)
      edid[i] = static_cast<std::uint8_t>(fill + i * 31);
    // Forcing one extension with tag 2 makes the CEA decoder run over the patterned second block.
    edid[0x7E] = 1;
    edid[128] = 2;
    std::vector<std::string> lines;
    decode_edid(edid, collect_lines(lines));
    // Whatever the bytes, the listing still closes with an empty line.
    EXPECT_EQ(lines.back(), "");
  }
}

// ---- real monitors ----

struct Reference {
  // These are facts parsed from a reference listing; -1 marks a serial or week that was absent,
  // and its check is then skipped, while empty lists simply check nothing.
  std::string manufacturer;
  long model = -1;
  long serial = -1;
  int week = -1, year = -1;
  struct Timing {
    int w, h;
    bool interlaced;
    std::string clock;
  };
  std::vector<Timing> dtds;
  std::vector<std::tuple<int, int, int>> standard;  // w, h, rounded refresh
  std::vector<std::string> names, serials, strings;
  std::vector<std::string> ranges;  // our five range-limit lines, joined
  struct Vic {
    int code;
    bool native;
    std::string mode;  // "3840x2160", the reference's raster
    int hz;            // its refresh, rounded
    std::string aspect;
  };
  std::vector<Vic> vics;
};

Reference read_reference(const fs::path& path) {
  Reference r;
  std::istringstream in(read_text(path));
  std::smatch m;
  std::string section;
  for (std::string line; std::getline(in, line);) {
    // A line made of two spaces and a title ending in ':' opens a section, and the standard-timing
    // and VIC patterns count only inside their own section.
    if (std::regex_match(line, m, std::regex(R"(  (\S.*):)"))) section = m[1];
    if (std::regex_match(line, m, std::regex(R"(\s+Manufacturer: (\w+))"))) r.manufacturer = m[1];
    if (std::regex_match(line, m, std::regex(R"(\s+Model: (\d+))"))) r.model = std::stol(m[1]);
    if (std::regex_match(line, m, std::regex(R"(\s+Serial Number: (\d+))")))
      r.serial = std::stol(m[1]);
    if (std::regex_match(line, m, std::regex(R"(\s+Made in: week (\d+) of (\d+))"))) {
      r.week = std::stoi(m[1]);
      r.year = std::stoi(m[2]);
    }
    if (std::regex_search(line, m, std::regex(R"(^\s+DTD +\d+: +(\d+)x(\d+)(i?) .* ([\d.]+) MHz)")))
      r.dtds.push_back({std::stoi(m[1]), std::stoi(m[2]), m[3] == "i", m[4]});
    // The refresh is rounded half up, so 59.94 becomes 60.
    if (section == "Standard Timings" &&
        std::regex_search(line, m, std::regex(R"(: +(\d+)x(\d+) +([\d.]+) Hz)")))
      r.standard.emplace_back(std::stoi(m[1]), std::stoi(m[2]),
                              static_cast<int>(std::stod(m[3]) + 0.5));
    // Group 5 matches only when the line ends in " (native)", and that sets the native flag.
    if (section == "Video Data Block" &&
        std::regex_search(
            line, m,
            std::regex(R"(^\s+VIC +(\d+): +(\d+x\d+)i? +([\d.]+) Hz +(\S+).*?( \(native\))?$)")))
      r.vics.push_back(
          {std::stoi(m[1]), m[5].matched, m[2], static_cast<int>(std::stod(m[3]) + 0.5), m[4]});
    if (std::regex_search(line, m, std::regex(R"(Display Product Name: '(.*)')")))
      r.names.push_back(m[1]);
    if (std::regex_search(line, m, std::regex(R"(Display Product Serial Number: '(.*)')")))
      r.serials.push_back(m[1]);
    if (std::regex_search(line, m, std::regex(R"(Alphanumeric Data String: '(.*)')")))
      r.strings.push_back(m[1]);
    // The range limits are rebuilt into the decoder's five-line form so the whole run can be
    // searched at once.
    if (std::regex_search(line, m,
                          std::regex(R"(Monitor ranges.*: (\d+)-(\d+) Hz V, (\d+)-(\d+) kHz H, )"
                                     R"(max dotclock (\d+) MHz)")))
      r.ranges.push_back("  Min Vert Freq: " + m[1].str() + " Hz\n  Max Vert Freq: " + m[2].str() +
                         " Hz\n Min Horiz Freq: " + m[3].str() + " kHz\n Max Horiz Freq: " +
                         m[4].str() + " kHz\nMax Pixel Clock: " + m[5].str() + " MHz\n");
  }
  return r;
}

// Trailing spaces in reference strings are not part of the decoder's lines, so they are cut before
// searching.
std::string rtrim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The reference listing stored beside a fixture: same stem, a further suffix, ".txt".
fs::path reference_listing(const fs::path& bin) {
  const std::string stem = bin.stem().string() + ".";
  for (const auto& entry : fs::directory_iterator(bin.parent_path())) {
    const std::string name = entry.path().filename().string();
    // rfind at position 0 is a prefix test: for a.bin, a.ref.txt qualifies but ab.txt does not.
    // With several matches the directory order decides, and no match gives an empty path.
    if (name.rfind(stem, 0) == 0 && entry.path().extension() == ".txt") return entry.path();
  }
  return {};
}

TEST(EdidFixtures, AgreeWithTheReferenceListings) {
  const auto files = fixture_files();
  ASSERT_FALSE(files.empty()) << "no EDID fixtures at " << kFixtures;
  for (const auto& bin : files) {
    SCOPED_TRACE(bin.filename().string());
    const Reference ref = read_reference(reference_listing(bin));
    const auto check = check_edid(read_bytes(bin));
    ASSERT_TRUE(check.ok()) << check.error;
    const auto lines = decode(check.bytes);
    const std::string text = joined(lines);

    char id[40];
    // %04lX prints the model as four upper-case hex digits, so model 4660 with code ABC gives
    // ABC1234.
    std::snprintf(id, sizeof id, " Plug & Play ID: %s%04lX\n", ref.manufacturer.c_str(), ref.model);
    EXPECT_NE(text.find(id), std::string::npos) << id;
    if (ref.serial >= 0) {
      EXPECT_NE(text.find("  Serial num ID: " + std::to_string(ref.serial) + "\n"),
                std::string::npos);
    }
    if (ref.week >= 0) {
      EXPECT_NE(text.find("   Manufactured: Week " + std::to_string(ref.week) + " " +
                          std::to_string(ref.year) + "\n"),
                std::string::npos);
    }

    // Detailed timings: ours lists an interlaced timing by its field height.
    // An empty standard-timing run leaves its line open for the first one.
    std::vector<std::string> ours;
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
      const auto at = lines[i].find(" Det timing #");
      // A detailed-timing heading either starts its line or follows an open standard-timing line.
      // 17 characters skip " Det timing #01: ", the text up to '/' is the mode, and it is joined
      // to the pixel-clock line after it.
      if (at == 0 || (at != std::string::npos && lines[i].starts_with("     Std timing:")))
        ours.push_back(lines[i].substr(at + 17, lines[i].find('/') - at - 17) + " " + lines[i + 1]);
    }
    ASSERT_EQ(ours.size(), ref.dtds.size());
    for (std::size_t i = 0; i < ours.size(); ++i) {
      const auto& t = ref.dtds[i];
      // The clock is cut to two decimals and padded to six characters, so 74.250 becomes " 74.25"
      // to match the PxlClk field.
      const std::string clock = t.clock.substr(0, t.clock.find('.') + 3);
      char expected[80];
      // An interlaced 1920x1080 reference is expected as 1920x540i.
      std::snprintf(expected, sizeof expected, "%dx%d%c \t\t PxlClk: %6s MHz", t.w,
                    t.interlaced ? t.h / 2 : t.h, t.interlaced ? 'i' : 'p', clock.c_str());
      EXPECT_EQ(ours[i], expected);
    }

    for (const auto& [w, h, hz] : ref.standard) {
      if (w <= 640) continue;  // never listed
      const std::string mode =
          std::to_string(w) + "x" + std::to_string(h) + "p @ " + std::to_string(hz) + " Hz (";
      EXPECT_NE(text.find(mode), std::string::npos) << mode;
    }
    for (const auto& name : ref.names)
      EXPECT_NE(text.find("   Monitor Name: " + rtrim(name) + "\n"), std::string::npos) << name;
    for (const auto& serial : ref.serials)
      EXPECT_NE(text.find("  Serial number: " + rtrim(serial) + "\n"), std::string::npos);
    for (const auto& s : ref.strings)
      EXPECT_NE(text.find("         String: " + rtrim(s) + "\n"), std::string::npos) << s;
    for (const auto& range : ref.ranges) EXPECT_NE(text.find(range), std::string::npos) << range;

    std::vector<std::string> vics;
    bool in_video = false;
    for (const auto& line : lines) {
      // A video run starts at the Short Vid desc line and continues through the lines that begin
      // with two tabs and a space.
      if (line.starts_with(" Short Vid desc: "))
        in_video = true;
      else if (!line.starts_with("\t\t "))
        in_video = false;
      if (in_video) vics.push_back(line);
    }
    ASSERT_EQ(vics.size(), ref.vics.size());
    for (std::size_t i = 0; i < vics.size(); ++i) {
      const auto& want = ref.vics[i];
      SCOPED_TRACE(vics[i]);
      EXPECT_EQ(vics[i].ends_with(" (Native)"), want.native) << "VIC #" << i;
      // Codes up to 63 are checked only for the native mark.
      if (want.code > 63) {
        // The later codes: raster, refresh and aspect as the reference has them.
        const std::string hz = std::to_string(want.hz) + "Hz ";
        EXPECT_NE(vics[i].find(" " + want.aspect + " " + want.mode + "p@"), std::string::npos);
        // A refresh of 60 may print as @60Hz or as the second half of @59.94/60Hz.
        EXPECT_TRUE(vics[i].find("@" + hz) != std::string::npos ||
                    vics[i].find("/" + hz) != std::string::npos);
      }
    }
  }
}

TEST(EdidFixtures, MatchOurGoldenListings) {
  int seen = 0;
  for (const auto& entry : fs::directory_iterator(kGolden)) {
    if (entry.path().extension() != ".listing") continue;
    // Each .listing in the golden folder names its fixture by stem, and listings without a
    // matching .bin are skipped.
    const fs::path bin = kFixtures / entry.path().stem().concat(".bin");
    if (!fs::exists(bin)) continue;
    SCOPED_TRACE(bin.filename().string());
    const auto check = check_edid(read_bytes(bin));
    ASSERT_TRUE(check.ok()) << check.error;
    // The whole joined listing must match the golden file byte for byte.
    EXPECT_EQ(joined(decode(check.bytes)), read_text(entry.path()));
    ++seen;
  }
  EXPECT_GT(seen, 0) << "no EDID fixtures at " << kFixtures;
}

}  // namespace
}  // namespace murivel::diagnostics
