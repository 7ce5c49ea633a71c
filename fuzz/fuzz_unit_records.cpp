// Replies of the unit that the setup dialogs decode (configuration, alignment,
// video output), and the texts those dialogs read from the user.
#include <cstdint>
#include <string_view>

#include "config/alignment.h"
#include "config/alignment_records.h"
#include "config/video_input.h"
#include "config/video_output.h"
#include "diagnostics/state_records.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace murivel;
  const std::span<const std::uint8_t> bytes(data, size);
  (void)diagnostics::decode_config(bytes);
  (void)diagnostics::decode_interface(bytes);
  (void)diagnostics::decode_alignment(bytes);
  (void)config::decode_channel_map(bytes);
  (void)diagnostics::decode_channel(bytes);
  (void)diagnostics::decode_input(bytes);
  (void)config::decode_output_settings(bytes);

  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto cell = config::parse_cell(text)) (void)config::cell_name(*cell);
  (void)config::parse_bezel_setting(text);
  if (auto mask = config::parse_channel_list(text)) (void)config::channel_list(*mask);
  (void)config::parse_standard(text);
  return 0;
}
