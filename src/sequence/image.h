#pragma once
// The binary sequence image a unit plays from flash: record opcodes, the packed
// number, the function-code names and the video events.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/byte_reader.h"
#include "core/function_codes.h"

namespace murivel::sequence {

enum Opcode : std::uint8_t {
  kOpInclude = 0x01,  // run another sequence file of the unit
  kOpSend = 0x02,
  kOpSendVars = 0x03,
  kOpOutput = 0x04,
  kOpWaitFor = 0x05,
  kOpWaitUntil = 0x06,
  kOpWaitElapsed = 0x07,
  kOpCallProc = 0x08,
  kOpEndProc = 0x09,
  kOpRepeat = 0x0A,
  kOpAgain = 0x0B,
  kOpUntil = 0x0C,
  kOpUntilElapsed = 0x0D,
  kOpWaitEvent = 0x0E,
  kOpRate = 0x0F,
  kOpEnd = 0x10,
  kOpLegend = 0x11,
};

// A SEND record to all units: this bit in the address byte, unit byte 0.
inline constexpr std::uint8_t kAllUnitsFlag = 0x80;

// The compiler keeps an image at most this long (8192 + 10, then the final return).
inline constexpr std::size_t kMaxImageSize = 8203;

using murivel::FunctionCode;

// The 41 named function codes, in code order.
std::span<const FunctionCode> function_codes();
// Code -> name; none for codes without a name.
std::optional<std::string_view> function_name(std::uint8_t code);
// Exact (case-sensitive) name -> code, e.g. "FN_SETOUT" -> 22.
std::optional<std::uint8_t> function_code(std::string_view name);

// Video events of WAIT EVENT, by number: source keyword and listing name.
struct VideoEvent {
  std::string_view keyword;
  std::string_view listing;
};
std::span<const VideoEvent> video_events();
// Keyword in any letter case -> event number.
std::optional<std::uint8_t> event_number(std::string_view keyword);

// The packed number: kind byte (low two bits = value bytes - 1; 0..3 integer,
// 4 variable reference), then the value little-endian, sign-extended.
struct PackedNumber {
  std::uint8_t kind = 0;
  std::int32_t value = 0;
  std::size_t length = 0;  // bytes occupied, kind byte included
};
inline constexpr std::uint8_t kKindVariable = 4;

// Reads one packed number at the reader's position. None (and the reader's
// position undefined) when the kind is invalid or the bytes run out.
std::optional<PackedNumber> read_packed(ByteReader& in);
// Appends `value` in the smallest size whose signed range holds it.
void write_packed(std::vector<std::uint8_t>& out, std::int32_t value);

}  // namespace murivel::sequence
