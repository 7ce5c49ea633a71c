#include "sequence/image.h"

#include <algorithm>
#include <array>

namespace murivel::sequence {
namespace {

constexpr std::array<FunctionCode, 41> kFunctionCodes{{
    {0, "FN_RESET"},    {1, "FN_SHELLCMD"},  {2, "FN_SETDEF"},   {3, "FN_GETCFG"},
    {4, "FN_GETRLS"},   {5, "FN_CLRQ"},      {6, "FN_SETID"},    {7, "FN_GO"},
    {8, "FN_HOLD"},     {9, "FN_IMM"},       {10, "FN_RDFPGA"},  {11, "FN_WRFPGA"},
    {12, "FN_RS232"},   {13, "FN_RDI2C"},    {14, "FN_WRI2C"},   {15, "FN_MONF"},
    {17, "FN_VFDMSG"},  {18, "FN_TSTCSR"},   {19, "FN_SETIN"},   {20, "FN_GETIN"},
    {22, "FN_SETOUT"},  {23, "FN_READOUT"},  {24, "FN_SAVEOUT"}, {25, "FN_SETLOC"},
    {26, "FN_RDMONST"}, {27, "FN_FILTER"},   {28, "FN_SAVEMAP"}, {29, "FN_ALGNCOL"},
    {30, "FN_ALGNROW"}, {31, "FN_ALGNSAVE"}, {32, "FN_RSTALGN"}, {33, "FN_RDASYM"},
    {34, "FN_AUXOUT"},  {40, "FN_SPLIT"},    {41, "FN_SETWASH"}, {42, "FN_DSPMODE"},
    {43, "FN_FREEZE"},  {50, "FN_SEQIRN"},   {51, "FN_RUNSEQ"},  {52, "FN_READSEQ"},
    {53, "FN_STOPSEQ"},
}};

constexpr std::array<VideoEvent, 4> kEvents{{
    {"DVI-SYNC", "DVI-SYNC"},
    {"DVI-LOS", "DVI-LOS"},
    {"YPRPB-SYNC", "YPrPb-SYNC"},
    {"YPRPB-LOS", "YPrPb-LOS"},
}};

bool iequals(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    auto up = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; };
    return up(x) == up(y);
  });
}

}  // namespace

std::span<const FunctionCode> function_codes() {
  return kFunctionCodes;
}

std::optional<std::string_view> function_name(std::uint8_t code) {
  for (const auto& f : kFunctionCodes)
    if (f.code == code) return f.name;
  return std::nullopt;
}

std::optional<std::uint8_t> function_code(std::string_view name) {
  for (const auto& f : kFunctionCodes)
    if (f.name == name) return f.code;
  return std::nullopt;
}

std::span<const VideoEvent> video_events() {
  return kEvents;
}

std::optional<std::uint8_t> event_number(std::string_view keyword) {
  for (std::size_t i = 0; i < kEvents.size(); ++i)
    if (iequals(kEvents[i].keyword, keyword)) return static_cast<std::uint8_t>(i);
  return std::nullopt;
}

std::optional<PackedNumber> read_packed(ByteReader& in) {
  PackedNumber n;
  n.kind = in.u8();
  if (!in.ok() || n.kind > kKindVariable) return std::nullopt;
  const std::size_t count = (n.kind & 3u) + 1;
  auto bytes = in.bytes(count);
  if (!in.ok()) return std::nullopt;
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < count; ++i) v |= std::uint32_t{bytes[i]} << (8 * i);
  if (count < 4 && (bytes[count - 1] & 0x80)) v |= ~std::uint32_t{0} << (8 * count);
  n.value = static_cast<std::int32_t>(v);
  n.length = count + 1;
  return n;
}

void write_packed(std::vector<std::uint8_t>& out, std::int32_t value) {
  std::size_t count = 4;
  if (value >= -128 && value <= 127)
    count = 1;
  else if (value >= -32768 && value <= 32767)
    count = 2;
  else if (value >= -8388608 && value <= 8388607)
    count = 3;
  out.push_back(static_cast<std::uint8_t>(count - 1));
  const auto u = static_cast<std::uint32_t>(value);
  for (std::size_t i = 0; i < count; ++i) out.push_back(static_cast<std::uint8_t>(u >> (8 * i)));
}

}  // namespace murivel::sequence
