/*
 * Holds the tables behind the image format and converts packed numbers. Function-code names are
 * looked up by linear search in either direction, and the event table's index is the event number.
 * read_packed and write_packed share one byte layout.
 */
#include "sequence/image.h"

#include "core/text.h"

#include <algorithm>
#include <array>

namespace murivel::sequence {
namespace {

static_assert(std::size(kFunctionCodes) == 41);

// The index is the event number. keyword is matched in any letter case, and listing is the text
// the decoder prints.
constexpr std::array<VideoEvent, 4> kEvents{{
    {"DVI-SYNC", "DVI-SYNC"},
    {"DVI-LOS", "DVI-LOS"},
    {"YPRPB-SYNC", "YPrPb-SYNC"},
    {"YPRPB-LOS", "YPrPb-LOS"},
}};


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
  // Kind 4 reads one value byte, like kind 0. Kind byte 01 followed by C8 00 reads two bytes and
  // gives 200.
  const std::size_t count = (n.kind & 3u) + 1;
  auto bytes = in.bytes(count);
  if (!in.ok()) return std::nullopt;
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < count; ++i) v |= std::uint32_t{bytes[i]} << (8 * i);
  // Sign-extends short values: kind 0 with byte FF gives -1.
  if (count < 4 && (bytes[count - 1] & 0x80)) v |= ~std::uint32_t{0} << (8 * count);
  n.value = static_cast<std::int32_t>(v);
  n.length = count + 1;
  return n;
}

void write_packed(std::vector<std::uint8_t>& out, std::int32_t value) {
  std::size_t count = 4;
  // 200 needs count 2 and is written as 01 C8 00.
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
