// The "dir.txt" listings a unit sends: the Bootflash or a folder, the EDID
// folder and the sequence folder.
#include <cstdint>
#include <string_view>

#include "transfer/bootflash.h"
#include "transfer/edid_files.h"
#include "transfer/remote_sequences.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace murivel::transfer;
  const std::span<const std::uint8_t> bytes(data, size);
  for (const auto& name : parse_listing(bytes)) (void)name.size();
  for (const auto& name : parse_edid_listing(bytes)) (void)check_edid_name(name);
  (void)parse_sequence_listing(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
