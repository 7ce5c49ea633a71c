#pragma once
// Lists a sequence image: offset, record bytes in hexadecimal and the record's
// meaning, procedures indented.
#include <cstdint>
#include <span>

#include "core/text_sink.h"

namespace murivel::sequence {

// Files this large are no sequence image: the Decode window and `murivel
// decode` do not list them.
inline constexpr std::size_t kMaxListedImage = 24000;

// Appends the listing of `image` to `out`, one call per line. `rate` is the
// field rate assumed until the first RATE record.
void decode_listing(const TextSink& out, std::span<const std::uint8_t> image, int rate);

}  // namespace murivel::sequence
