/*
 * Hands the same bytes to the TFTP packet parser and, as text, the HTTP request parser.
 */
#include <cstdint>
#include <string_view>

#include "help/http.h"
#include "transfer/tftp.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)murivel::transfer::parse_packet({data, size});
  (void)murivel::help::parse_request(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
