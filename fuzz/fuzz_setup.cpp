// The unit's configuration and interface records and the texts typed into the
// Remote Configuration dialog: no read past the input, and a record built from
// controls filled by the record is the record again.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "setup/config_record.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace murivel::setup;
  const std::span<const std::uint8_t> bytes(data, size);
  (void)decode_interface_state(bytes);
  const std::string text(reinterpret_cast<const char*>(data), size);
  (void)parse_time_zone(text);
  (void)parse_ipv4(text);
  if (size >= kConfigSize) {
    const auto raw = bytes.first<kConfigSize>();
    const auto held = held_record(raw);
    ConfigForm form = form_from_record(raw);
    const BuiltRecord again = build_record(*held, form);
    // Texts with bytes the fields refuse come back as errors; all else is unchanged.
    if (again.errors.empty() && again.record != *held) std::abort();
    form.time_zone = text.substr(kConfigSize);
    (void)build_record(*held, form);
  }
  return 0;
}
