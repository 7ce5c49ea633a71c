/*
 * Feeds input bytes one at a time to the serial decoder, stripping each completed record's
 * extension.
 */
#include <cstdint>

#include "link/frame.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  murivel::link::SerialDecoder decoder;
  for (std::size_t i = 0; i < size; ++i) {
    if (auto record = decoder.feed(data[i], nullptr)) murivel::link::strip_extension(*record);
  }
  return 0;
}
