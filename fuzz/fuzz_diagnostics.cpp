#include <cstdint>

#include "diagnostics/edid.h"
#include "diagnostics/render.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  auto sink = [](std::string_view) {};
  murivel::diagnostics::render_record(bytes, sink);
  // Checked or not, the decoder must stay inside the bytes it is given.
  auto check = murivel::diagnostics::check_edid(bytes);
  if (check.ok()) murivel::diagnostics::decode_edid(check.bytes, sink);
  murivel::diagnostics::decode_edid(bytes, sink);
  return 0;
}
