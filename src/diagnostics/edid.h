#pragma once
// Checks EDID files (binary or HEX text) and lists their contents.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/text_sink.h"

namespace murivel::diagnostics {

inline constexpr std::string_view kEdidErrorCaption = " EDID error";

struct EdidCheck {
  std::vector<std::uint8_t> bytes;  // the EDID blocks; empty on failure
  std::string error;                // the message for the " EDID error" box
  bool ok() const { return error.empty(); }
};

// Converts HEX text (a file whose first byte is not 0) and checks the block
// count, the checksum and the header, in that order.
EdidCheck check_edid(std::span<const std::uint8_t> file);

// Lists checked EDID bytes. Only the bytes given are ever read; a field that
// would reach past its 128-byte block is left out.
void decode_edid(std::span<const std::uint8_t> edid, const TextSink& sink);

}  // namespace murivel::diagnostics
